// Kit editing and delivery: what the user does with a kit after it was
// generated.
//
// The server keeps no kit between requests. A pad swap, a zone swap or a kit
// sync carries the whole kit as the web UI holds it (the pad records and, for
// a 64-zone kit, the zone records); the choices here edit their own copy, the
// operations (src/ops) write the kit folder again when the request names the
// kit and its output folder and answer with the edited lists, which the UI
// then holds. Kit download copies
// a finished kit folder into the user's Downloads folder and packs the copy
// into a zip archive beside it.
//
// Nothing here throws. The swaps draw
// their random choices from the kit generator's per-thread generator, which
// the system seeds; seed_thread_random gives it a fixed seed instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kitgen/kitgen.h"
#include "records/drive_outcomes.h"
#include "records/kit_replies.h"
#include "records/kit_requests.h"
#include "records/pad_preset.h"
#include "records/sample_info.h"

namespace db {
struct LibraryDb;
}

namespace kitgen {

// Seeds the calling thread's generators (the kit generator's and the pad
// placement's), so that the same library, kit and seed give the same choices
// again (tests and benchmarks call it; the routes
// never do, and their threads keep the system's seed).
void seed_thread_random(std::uint32_t seed);

// --- The candidate pool of a swap --------------------------------------------
// A swap chooses from the library when `use_library` is true; otherwise from
// `pre_scanned_samples` when given, else from the analysed `folder_paths` in
// request order; an empty list falls back to the library. A library that
// cannot be read offers nothing.

// --- Pad swap ------------------------------------------------------------------

inline constexpr std::string_view kNoPadCandidateError =
    "No unused sound matches this pad category. Add more matching sounds to the library.";

// What a replacement for one pad is measured against.
struct KitMatchContext {
  // From the lower-cased category of the pad being replaced.
  bool target_kick = false;   // contains "kick"
  bool target_bass = false;   // contains "bass" or "808"
  bool target_tonal = false;  // bass, 808, synth, vocal, lead or pad
  // Copies of the first kick and the first bass/808 record of the pad list
  // (the replaced pad included).
  std::optional<SampleInfo> kick_reference;
  std::optional<SampleInfo> bass_reference;
  // The bass reference's note, else the kick reference's, else "C".
  std::string kit_key = "C";
  CurationSettings settings;
  PathSet recent;     // last five recorded kits and the recent-sample ring
  UsageCounts usage;  // file path -> recorded kits that used it
};

// The context for replacing pad `pad` (which must address an entry of `pads`).
KitMatchContext kit_match_context(const std::vector<SampleInfo>& pads, std::size_t pad, CurationSettings settings,
                                  PathSet recent, UsageCounts usage);

// How well a candidate fits the kit, without the random part: the fit of the
// low end (kick against the bass, bass against the kick) or of the key for a
// tonal pad, the curation mode's length and loop terms, recent use, usage in
// recorded kits and the rating.
float kit_match_score_fixed(const SampleInfo& candidate, const KitMatchContext& ctx);
// The same plus a jitter drawn uniformly from [0, 15).
float kit_match_score(const SampleInfo& candidate, const KitMatchContext& ctx);

// The shared parts a pad swap reads and writes.
struct KitEditServices {
  const db::LibraryDb& library;
  RecentSampleRing& recent;
  // The pad layout the kit written again plays (notes, mute groups, zone
  // play); none keeps the exporter's defaults.
  const records::PadTopographyPreset* layout = nullptr;
};

// A pad swap chosen (POST /api/swap-pad, ops::swap_pad): pad `pad` replaced
// by one of the four best unused sounds of exactly its category, its zones
// rebuilt around it when the request carries zones; nothing is written.
struct PadSwap {
  records::Kit kit;        // the request's kit name and mode, the lists as edited
  bool has_zones = false;  // the request carried zones
  std::size_t pad = 0;
  CurationSettings settings;
  std::vector<records::PassedOver> passed_over;
};
// The refusal names an index outside the kit, or no sound that fits (with
// the sounds passed over). `req` gives up its lists.
std::expected<PadSwap, records::SwapRefusal> choose_pad_swap(const KitEditServices& services,
                                                             records::SwapPadRequest& req);

// --- Zone swap -----------------------------------------------------------------

// The zone labels of a kit: quadrant code and default role of zone q (0-3).
std::string_view quadrant_code(std::size_t q);
std::string_view default_quadrant_role(std::size_t q);

// A zone swap chosen (POST /api/swap-quadrant, ops::swap_zones): zone
// pad_index * 4 + quadrant_index replaced by a sound chosen for the zone's
// articulation (the zone's own sound when nothing qualifies), mirrored into
// the pad list for zone 0; nothing is written.
struct ZoneSwap {
  records::Kit kit;  // the request's kit name, the lists as edited
  std::size_t zone = 0;
  SampleInfo replacement;
  std::vector<records::PassedOver> passed_over;
};
// The refusal names an index outside the kit. `req` gives up its lists.
std::expected<ZoneSwap, records::SwapRefusal> choose_zone_swap(const db::LibraryDb& library,
                                                               records::SwapQuadrantRequest& req);

// --- Kit sync (ops::sync_kit) -------------------------------------------------

// The 64 zones a four-zone sync writes: zone q of pad p is entry p * 4 + q of
// `zones` when that entry has a file path, else a copy of pad p's sound (an
// empty record when there is no pad p) numbered p and q.
std::vector<SampleInfo> sync_zone_list(const std::vector<SampleInfo>& pads,
                                       const std::optional<std::vector<SampleInfo>>& zones);

// --- The kit's own pad layout ----------------------------------------------------

// Keeps, by the kit's folder, the pad layout its program was written along: a
// copy of the whole layout, so that a later rewrite plays it even after the
// layout was changed or deleted; none (the exporter's own notes and groups)
// for a kit built without one. A failure is the sentence for layout_not_held
// that says so.
std::optional<std::string> remember_kit_layout(const db::LibraryDb& library, const std::filesystem::path& kit_dir,
                                               const records::PadTopographyPreset* layout);

// The layout a rewrite of the kit `kit_name` in `output_dir` plays: the one
// kept for its folder (possibly none), else `active`, and then `not_held`
// says that the kit's own could not be kept.
struct KitLayoutChoice {
  std::optional<records::PadTopographyPreset> layout;
  std::vector<std::string> not_held;
  const records::PadTopographyPreset* get() const { return layout ? &*layout : nullptr; }
};
KitLayoutChoice kit_layout_for(const db::LibraryDb& library, std::string_view output_dir, std::string_view kit_name,
                               const records::PadTopographyPreset& active);
// The same for the kit's folder itself (a polish names the folder, not where
// it was exported to).
KitLayoutChoice kit_layout_of(const db::LibraryDb& library, const std::filesystem::path& kit_dir,
                              const records::PadTopographyPreset& active);

// --- Kit download ----------------------------------------------------------------

inline constexpr std::string_view kFallbackDownloadName = "DED_Ovo";

// The last real component of a kit folder's path (trailing separators and "."
// components ignored); "DED_Ovo" when it ends in "..", is a bare root, is not
// valid UTF-8 or is blank.
std::string download_kit_name(std::string_view kit_dir);

// The user's Downloads folder (USERPROFILE, else HOME, then "Downloads"), else
// the system's temporary folder.
std::filesystem::path download_folder();

// Packs the folder `root / name` into a zip archive at `archive`: every entry
// lies under "name/", folders included, links stored as links. The archive is
// written under a temporary name in the archive's folder and renamed over
// `archive` only when complete, so a failure leaves an older archive as it was.
std::expected<void, std::string> write_folder_zip(const std::filesystem::path& root, const std::string& name,
                                                  const std::filesystem::path& archive);

using DownloadKitReply = records::DownloadKitReply;

// GET /api/download-kit: copies the kit folder into Downloads under its own
// name (a sibling name when that folder or its archive is someone else's),
// tidies the fresh copy with `tidy` (the handler passes the expansion
// builder's normalising and pruning) and zips it beside it, without the
// engine's record of its files. The user's kit folder is only read.
DownloadKitReply download_kit_handler(const std::optional<std::string>& kit_dir,
                                      const std::function<void(const std::filesystem::path&)>& tidy = {});

}  // namespace kitgen
