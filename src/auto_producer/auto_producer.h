// The quick builder: drum kits made from a genre and a kick style without the
// language model.
//
// The genre catalogue is fixed in the program. A kit is assembled from the
// user's library by what each sound is (sound_identity) into family buckets, sixteen pads along a
// fixed role plan, each pad scored for freshness, past use, rating, genre
// words, kick-to-808 fit and key, then one of the best four taken at random
// (two runs of the same request give different kits). The kit is recorded,
// curated, polished per role into a private working folder, written as an MPC
// drum expansion and given a cover: the user's picture, a procedural drawing
// or none. The local image engines are probed last, for the UI's cover choice.
//
// Packs are a series of kits in one pack folder that becomes a single
// expansion; a loop chopped at its hits (sixteen at most) is packaged as a kit of its
// own.
//
// Failures are values (the message text the API shows). Everything runs on
// the caller's thread and keeps no state between calls, except the per-thread
// random generator of the pad choice.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/library_db.h"
#include "records/auto_replies.h"
#include "records/auto_requests.h"
#include "records/enhancer_params.h"
#include "records/file_reasons.h"
#include "records/kit_requests.h"
#include "records/pad_preset.h"
#include "records/sample_info.h"
#include "sample_enhancer/sample_enhancer.h"
#include "sound_identity/sound_identity.h"

namespace auto_producer {

namespace fs = std::filesystem;
using records::AutoProduceKitResult;
using records::EnhancerParams;
using records::GenreInfo;
using records::KickStyleInfo;
using records::LocalImageEngines;
using records::SampleInfo;

// ---------------------------------------------------------------------------
// Catalogue

// The eight genres with their kick styles, in the order the UI offers them
// (the first genre and its first style are the fall-backs). A fresh copy on
// every call.
std::vector<GenreInfo> genre_catalog();

// ---------------------------------------------------------------------------
// Per-role polish

// The enhancer settings of a pad: one class per family (kick; bass; snare;
// clap; closed and open hats; cymbals; rims, toms and percussion; everything
// else general). The role text form asks sound_identity which family the role
// names. Kick pads take four values from the kick style, found only within the
// genre of that id (byte for byte). vibe_name is the genre id as given, "_"
// and the class word.
EnhancerParams role_enhancer_params(std::string_view genre_id, std::string_view kick_style_id, std::string_view role);
EnhancerParams role_enhancer_params(std::string_view genre_id, std::string_view kick_style_id,
                                    std::optional<sound_identity::Family> family);

// Reads, processes with `params` and writes one sample (16-bit below 24-bit
// sources, 24-bit from there). Input and output may be the same path.
// Failure: the reader's text, "Sample is empty", kPolishInaudible (nothing is
// written then), or the writer's text.
std::expected<void, std::string> enhance_sample_file(const fs::path& input, const fs::path& output,
                                                     const EnhancerParams& params);

inline constexpr std::string_view kPolishInaudible = "polish would leave it inaudible";

// The pad's line of notes: "Notched @ 290Hz (-3.5dB), Att +5.0dB, Drive 1.5dB,
// Ceiling -0.8dBFS".
std::string dsp_notes(const EnhancerParams& params);

// ---------------------------------------------------------------------------
// Pad choice

// A library sound a kit did not take although the library offered it, and
// why (its file is gone, is no sound any more, was cut short, or is silent).
using PassedOver = records::FileReason;

// Why a sound the library lists may not go on a pad or a zone now: its file
// is gone, no longer opens as a sound of at least two frames, or holds less
// than the length measured for it (cut short since); nothing when it may.
// Every placement of the quick builder asks this, pads and zones alike.
std::optional<std::string> why_not_on_disk(const SampleInfo& s);

// What every chooser of one kit sees: the pool, the history, the genre's badge
// words, the paths already chosen, and one existence check per path.
class PickState {
 public:
  PickState(const std::vector<SampleInfo>& pool, std::unordered_map<std::string, std::int64_t> usage,
            std::unordered_set<std::string> recent, std::string_view badge);

  const std::vector<SampleInfo>& pool() const { return pool_; }
  const std::unordered_map<std::string, std::int64_t>& usage() const { return usage_; }
  const std::unordered_set<std::string>& recent() const { return recent_; }
  const std::vector<std::string>& badge_words() const { return badge_words_; }
  std::unordered_set<std::string>& used() { return used_; }
  // Whether the sample's file is there, still opens as a sound of at least
  // two frames and holds the length measured for it; asked of the file system
  // once per path and run.
  bool on_disk(const SampleInfo& s);
  // A sample a chooser may score: not chosen yet, on disk, and audible as far
  // as its stored measures tell (sound_identity::audible) and as far as its
  // file has measured so far.
  bool available(const SampleInfo& s);
  // Whether the sound's decoded file can be heard, measured once per path and
  // run when a chooser takes it (stored measures of older rows may not tell a
  // constant offset from a sound); a file that cannot be decoded is judged by
  // its stored measures. A sound that fails is never available again.
  bool heard(const SampleInfo& s);
  // The roles whose bucket had no candidate left, in the order first met.
  void note_role_without_candidate(std::string_view role);
  const std::vector<std::string>& roles_without_candidates() const { return roles_without_candidates_; }
  // How many pads of the kit hold the sound so far.
  void placed(const std::string& path);
  std::size_t placed_count(const std::string& path) const;
  // The sounds on_disk and heard turned away, each once with why, in the
  // order met.
  const std::vector<PassedOver>& passed_over() const { return passed_over_; }

 private:
  const std::vector<SampleInfo>& pool_;
  std::unordered_map<std::string, std::int64_t> usage_;
  std::unordered_set<std::string> recent_;
  std::vector<std::string> badge_words_;
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, bool> exists_;
  std::unordered_map<std::string, bool> heard_;
  std::vector<std::string> roles_without_candidates_;
  std::unordered_map<std::string, std::size_t> placed_;
  std::vector<PassedOver> passed_over_;
};

// The words of a badge that are at least 3 bytes long, lower-cased ("BOOM BAP"
// gives boom, bap; "R&B" none).
std::vector<std::string> badge_words(std::string_view badge);

// Scores; each draws one random number for its jitter.
float score_role_candidate(const SampleInfo& s, const PickState& st);
float score_pool_candidate(const SampleInfo& s, const PickState& st);
float score_808_candidate(const SampleInfo& s, const SampleInfo& kick, const PickState& st);
float score_key_candidate(const SampleInfo& s, std::string_view reference_note, const PickState& st);

// The score before its jitter (the deterministic part), for the tables.
float role_score_base(const SampleInfo& s, const PickState& st);
float key_score_start(std::string_view reference_note, std::string_view candidate_note);

// The sounds a pad may take: the pool positions of the family it asks for
// (sound_identity::family_of), then of the related families sound_identity
// lets sit on such a pad (sound_identity::fits).
struct RoleBucket {
  std::vector<std::size_t> own;
  std::vector<std::size_t> related;
};
using FamilyBuckets = std::array<std::vector<std::size_t>, sound_identity::kFamilyCount>;
// The pool positions by family, in pool order.
FamilyBuckets family_buckets(const std::vector<SampleInfo>& pool);
RoleBucket role_bucket(const FamilyBuckets& buckets, sound_identity::Family pad);

// The choosers. The role pick takes the best of the pad's own family, else of
// a related one, else of the whole pool (noting the role as without a
// candidate); when every sound is taken, the sound on disk placed least often
// so far, of its own family first, then related, then of the pool (not marked
// used), then the pool's first sample. A chosen sound whose file measures
// inaudible is passed over for the next.
SampleInfo pick_sample_for_role(PickState& st, const RoleBucket& bucket, std::string_view role);
SampleInfo pick_808(PickState& st, const RoleBucket& bass_bucket, const SampleInfo& kick);
SampleInfo pick_by_key(PickState& st, const RoleBucket& bucket, std::string_view reference_note, std::string_view role);

// The sixteen pads of a quick build: the role label each pad's category takes
// and the family the pad asks for.
struct PlanPad {
  std::string_view role;
  sound_identity::Family family;
};
const std::array<PlanPad, 16>& pad_plan();

// Peak, RMS and RMS without the DC offset of decoded interleaved audio, as
// sound_identity's audibility reads them.
sound_identity::Features level_features(std::span<const float> interleaved, std::uint16_t channels,
                                        std::uint32_t sample_rate);
// Whether the file's decoded sound can be heard; none when it cannot be
// decoded.
std::optional<bool> file_audible(const fs::path& path);

// Steps up to the sixteen pads: the kit as it leaves the pad plan.
struct AssembledKit {
  GenreInfo genre;
  KickStyleInfo kick_style;
  std::string kit_name;
  records::CurationSettings settings;
  std::vector<SampleInfo> pool;
  std::vector<SampleInfo> pads;  // 16, pad_index set, category the role label where the sound fits it
  std::vector<std::string> roles_without_candidates;
  std::vector<PassedOver> passed_over;  // PickState::passed_over
};
std::expected<AssembledKit, std::string> assemble_kit(const db::LibraryDb& db,
                                                      const records::AutoGenerateKitPayload& req);
// The same from a library list already loaded (the benchmark's road); no
// pads when no sound of the library can be heard.
AssembledKit assemble_from_library(const std::vector<SampleInfo>& library, const records::AutoGenerateKitPayload& req,
                                   std::unordered_map<std::string, std::int64_t> usage,
                                   std::unordered_set<std::string> recent);

// The made-up name of a kit without one: badge with " / " as "_", "_", style
// name with spaces as "_".
std::string default_kit_name(const GenreInfo& genre, const KickStyleInfo& style);

inline constexpr std::string_view kEmptyLibrary =
    "Sound database is empty. Please add or scan sample directories first in Library tab.";
inline constexpr std::string_view kNothingAudible =
    "No sound in the library can be heard: each is silent, a constant offset or a lone click. Please add or scan "
    "sample directories in Library tab.";

// ---------------------------------------------------------------------------
// Production

// A whole kit: assembly, history, zones, curation, polish, expansion, cover,
// engine probe. Fails with the library's text, kEmptyLibrary, kNothingAudible
// or "Failed to build MPC kit package: {}". The pad plan is the producer's
// own; a `layout` sets how the program plays the pads (notes, mute groups,
// velocity ranges), and what of it the program cannot hold goes to
// `layout_not_held`. The library sounds the kit passed over go to
// `passed_over`, when given.
std::expected<AutoProduceKitResult, std::string> produce_kit(const db::LibraryDb& db,
                                                             const records::AutoGenerateKitPayload& req,
                                                             const records::PadTopographyPreset* layout = nullptr,
                                                             std::vector<std::string>* layout_not_held = nullptr,
                                                             std::vector<PassedOver>* passed_over = nullptr);

// A sound on two or more zones of one pad, one line each ("Clap 6.wav on 4
// zones of pad 3"); zones come four per pad, pad by pad.
std::vector<std::string> repeated_zones(const std::vector<SampleInfo>& zones);

// Polishes every export record into `work` (when asked and a folder is given),
// in parallel, each under its export position's pad file name, so the zones of
// one pad never overwrite each other; the settings are those of each sound's
// family. A record whose file is missing, fails or would come out inaudible
// keeps its own file, its notes say "Unpolished: " and why, and a line of
// `unpolished` (when given) names it ("Pad 3: 'Clap.wav' kept unpolished:
// polish would leave it inaudible"). Returns the items with their notes.
std::vector<records::AutoSampleItem> polish_exports(std::vector<SampleInfo>& exports, std::string_view genre_id,
                                                    std::string_view kick_style_id, const std::optional<fs::path>& work,
                                                    bool polish, std::vector<std::string>* unpolished = nullptr);

// The private (0700) working folder of one run in the system's temporary
// folder: "polished_", the genre id cut to letters, digits and "_", "_", the
// millisecond, "_", then "<pid>-<n>": the writing process's id and a count of
// its folders. The folder is made new (a name that is taken is never used),
// and goes, with everything in it, when its WorkingFolder does: every way out
// of a run removes it. A run that was killed cannot; its folder carries its
// process's id so that the next one removes it.
class WorkingFolder {
 public:
  explicit WorkingFolder(fs::path path) : path_(std::move(path)) {}
  ~WorkingFolder();
  WorkingFolder(WorkingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkingFolder& operator=(WorkingFolder&& other) noexcept;
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sweeps the temporary folder first (sweep_working_folders), then makes the
// run's folder. Fails when none can be made.
std::expected<WorkingFolder, std::string> make_working_folder(std::string_view genre_id);

// Removes from `temp` the working folders whose process has ended: only real
// folders of this user, named exactly as make_working_folder names them, and
// never one of a process that still runs (this one included).
void sweep_working_folders(const fs::path& temp);

// The most memory a cover picture may take once decoded.
inline constexpr std::uint64_t kCoverDecodeBudget = 512ull << 20;

// A user's picture as a kit cover: its centred square at 1000 x 1000, JPEG
// quality 75. A picture whose header claims more than the decode budget is
// refused before decoding.
std::expected<std::string, std::string> custom_cover(const fs::path& picture);
// The same written beside `cover` and renamed over it.
std::expected<void, std::string> write_custom_cover(const fs::path& picture, const fs::path& cover);

// The cover a kit or pack ends with: the file, decoded whole once written,
// or none; and why it is not the cover that was asked for (empty when it is).
struct CoverOutcome {
  std::optional<fs::path> path;
  std::string note;
};

// The width and height of the picture at `path`, decoded whole, or why it
// cannot be read: a cover is named only once it reads back.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> decoded_size(const fs::path& path);

// Gives a freshly built kit its cover at `cover`: the user's picture when a
// `custom_image_path` is given (whatever `artwork_choice` says), else the
// procedural cover unless `artwork_choice` is "none" or "custom". Whatever
// cannot be made leaves the builder's placeholder, and the note says why and
// what the kit has instead, with the size read from the file; a cover the
// engine did not write stays as it is. The engine's other pictures at the
// kit's top go.
CoverOutcome give_kit_cover(const fs::path& kit_dir, const fs::path& cover, std::string_view kit_name,
                            std::string_view genre_id, const std::optional<std::string>& custom_image_path,
                            const std::optional<std::string>& artwork_choice);

// A path text below `from` as it reads once `from` has moved to `to`; any
// other text as it is.
std::string relocated_path_text(std::string_view path, const fs::path& from, const fs::path& to);

struct PackResult {
  std::string pack_name;
  std::string pack_folder;
  std::vector<AutoProduceKitResult> kits;
  // The pack's cover, empty when it has none, and why it is not the one
  // asked for (empty when it is).
  std::string artwork_path;
  std::string artwork_note;
  // The library sounds its kits passed over, each once, in the order met.
  std::vector<PassedOver> left_out;
};
// The sixteen style words of pack kits, in kit order.
const std::vector<std::string_view>& pack_styles();
// Up to 16 kits in one pack folder, then one Expansion.xml and one cover for
// the pack. Its place is reserved at the start (a folder that holds nothing
// but a hidden record); the pack is built whole in a hidden stage beside it
// and moved in at the end, carrying along whatever the producer put in the
// place meanwhile, so an interrupted pack leaves nothing that looks like one
// (the next write sweeps the stage and the reservation). A new pack never
// lands on a folder that holds anything: it takes the first free sibling
// name ("My Pack 2"), which the result names. Failure: the pack folder's
// error or "Error generating kit {n}: {text}"; nothing of the pack is left
// then.
// Every kit plays `layout` as produce_kit does; `layout_not_held` as there.
std::expected<PackResult, std::string> produce_pack(const db::LibraryDb& db,
                                                    const records::BatchProducePackPayload& req,
                                                    const records::PadTopographyPreset* layout = nullptr,
                                                    std::vector<std::string>* layout_not_held = nullptr);

// ---------------------------------------------------------------------------
// Loop chop kits

struct ChopKit {
  fs::path xtd_path;
  fs::path artwork_path;
};
// Moves the slices into the kit's "{name}_[TrackData]" folder (updating their
// output_path) and writes the track data (a pad a slice), Expansion.xml and the
// placeholder cover; each pad's category is its slice's measured type.
// Failure: the file-system text.
std::expected<ChopKit, std::string> package_chop_kit(std::string_view kit_name, const fs::path& kit_dir,
                                                     std::vector<sample_enhancer::ProcessedSampleResult>& slices,
                                                     std::span<const std::string> slice_types);
// The track-data category of slice position i: its measured type
// (sample_enhancer::chop_loop's slice types), "Percussion" when none.
std::string_view chop_category(std::span<const std::string> slice_types, std::size_t position);
struct ChopKitResult {
  std::string kit_name;  // the name of the folder written (a sibling name when the asked one was taken)
  fs::path kit_dir;
  ChopKit files;
  std::vector<sample_enhancer::ProcessedSampleResult> slices;
  std::vector<std::string> slice_types;  // the measured kind of hit each slice begins with
};
// A loop chopped into a new kit under `root`: its place is reserved first
// (the kit's name, or the first free sibling name when a folder of that name
// holds anything, the producer's or an earlier kit's), then it is chopped and
// packaged in a hidden stage and moved in whole, carrying along whatever the
// producer put in the place meanwhile. Failure: the chopper's text (naming the chop that could
// not be written), or "The chops could not be made into a kit, so none were kept: {}"; nothing is
// left behind then.
std::expected<ChopKitResult, std::string> produce_chop_kit(const fs::path& loop, const fs::path& root,
                                                           std::string_view kit_name, std::string_view vibe);

// ---------------------------------------------------------------------------
// Covers

// Red in bits 0-7, green 8-15, blue 16-23.
std::uint32_t hue_to_rgb(float hue);

// The 1000 x 1000 procedural cover as RGB bytes; palette from the prompt's
// words, else the genre id, else a hue of the name.
std::vector<std::uint8_t> render_cover_pixels(std::string_view prompt, std::string_view name,
                                              std::string_view genre_id);
// The drawing as JPEG quality 75. Failure: "Failed to save prompt-reactive
// image: {}".
std::expected<std::string, std::string> prompt_reactive_cover(std::string_view prompt, std::string_view name,
                                                              std::string_view genre_id);
// Draws and saves it (through a temporary file and a rename), with the same
// failure.
std::expected<void, std::string> render_prompt_reactive_artwork(std::string_view prompt, std::string_view name,
                                                                std::string_view genre_id, const fs::path& output);

// ---------------------------------------------------------------------------
// Image engines

// Probes the local image servers (SD_WEBUI_URL, COMFYUI_URL,
// LOCAL_IMAGE_API_URL, else loopback ports 7860, 8188, 1234) with 1.5 s per
// request, lists checkpoint files of the usual model folders and of the
// removable volumes, and recommends one engine. Never fails.
LocalImageEngines discover_image_engines();

// The addresses the probes ask, which the image clients use when a request
// names no server: SD_WEBUI_URL and LOCAL_IMAGE_API_URL when set, else
// loopback ports 7860 and 1234.
std::string sd_webui_base_url();
std::string local_api_base_url();

// ---------------------------------------------------------------------------
// Image servers

// Base64 of the standard alphabet; spaces and line breaks are left out, other
// bytes outside the alphabet skipped, the first "=" ends the text, and bits
// short of a byte at the end are dropped. Cannot fail.
std::string decode_base64(std::string_view text);

// A server's picture as a cover: decoded (the claimed size checked against
// the decode budget first), its centred square at 1000 x 1000, JPEG quality
// 75, grey kept grey. Failure: "Failed to load image: {}".
std::expected<std::string, std::string> cover_jpeg_from_bytes(std::span<const std::uint8_t> bytes);

// The failure of a reply whose first picture is not a JSON string.
std::string image_not_a_string_error();

// One picture from a Stable Diffusion WebUI at `server` (blank or none: the
// probed address): a model switch when `model` is not empty (its outcome
// ignored), then txt2img; the picture as a cover's JPEG bytes. Failure: the
// message the routes show.
std::expected<std::string, std::string> sd_webui_cover(const std::optional<std::string>& server,
                                                       const std::optional<std::string>& model, std::string_view prompt,
                                                       std::string_view negative_prompt);
// The same picture written at `output`. Success: the output path as text.
std::expected<std::string, std::string> generate_sd_webui_image(const std::optional<std::string>& server,
                                                                const std::optional<std::string>& model,
                                                                std::string_view prompt,
                                                                std::string_view negative_prompt,
                                                                const fs::path& output);
// The same from an OpenAI-style images server; a picture given by address is
// fetched over http or https without following redirects.
std::expected<std::string, std::string> local_api_cover(const std::optional<std::string>& server,
                                                        std::string_view prompt);
std::expected<std::string, std::string> generate_local_api_image(const std::optional<std::string>& server,
                                                                 std::string_view prompt, const fs::path& output);

}  // namespace auto_producer
