// kitgen: from a pool of sounds, a style and a pad layout to a curated 16-pad
// kit with four zones per pad, exported and recorded.
//
// The road of one generation request (choose_kit, then ops::generate_kit):
//   pool (library | request samples | analysed folders)
//   -> curation settings and pool filter
//   -> language-model choice of a name and 16 sounds (candidate list, prompt,
//      reply parser), or, on any failure, the rule-based choice by drum role
//   -> pads along the pad layout -> 64 zones -> curation pass -> quality audit
//   -> MPC export -> kit history and recent-sample ring.
//
// Conventions shared by every function here:
// - Sounds are told apart by `filepath`, byte for byte.
// - Keyword tests are substring tests on fully lower-cased text; "hi" also
//   matches inside longer words.
// - Random choices draw from a thread-local generator seeded from the system;
//   two runs over the same pool may differ and nothing depends on a sequence.
// - Nothing here throws across the module boundary; failures are values.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kitgen/recent_ring.h"
#include "kitgen/shared_services.h"
#include "records/kit.h"
#include "records/kit_reports.h"
#include "records/kit_requests.h"
#include "records/library_replies.h"
#include "records/pad_preset.h"
#include "records/sample_info.h"
#include "sound_identity/sound_identity.h"

namespace db {
struct LibraryDb;
}
namespace net {
class HttpClient;
}
namespace pad_presets {
struct PadPresetStore;
}

namespace kitgen {

using records::CurationReport;
using records::PadTopographyPreset;
using records::SampleInfo;

using PathSet = std::unordered_set<std::string>;
using UsageCounts = std::unordered_map<std::string, std::int64_t>;

// --- Category display names ------------------------------------------------

// One of "Kick", "Bass", "Snare", "Hihat", "Percussion", "Vocal", "Synth", with
// a hint word for a variant ("clap", "open", "closed", "shaker", "tom",
// "crash", "ride", "fx") where the text names one.
struct DisplayCategory {
  std::string_view category;
  std::optional<std::string_view> hint;
  bool operator==(const DisplayCategory&) const = default;
};
DisplayCategory category_display_name(std::string_view category_text);

// --- What a sound is ----------------------------------------------------------

// The silence floor: a sound whose measured peak is below -50 dBFS is heard as
// nothing next to a drum, and is no candidate for any pad or zone.
inline constexpr float kSilenceFloorDb = -50.0f;
// Not audible as sound_identity hears it: that floor, and for a row that
// stores its level, an offset, noise or a lone click is no sound either.
bool below_silence_floor(const SampleInfo& s);
// Whether the stored length, rate and channels of a sound say it is too long
// to decode whole (wav_io::kMaxWholeDecodeBytes): its pad copy would be
// refused and fail the whole kit's export, so it is no candidate either. A
// sound whose figures were not measured passes.
bool too_long_to_decode(const SampleInfo& s);
// Removes the sounds too long to decode whole, keeping the order; answers how
// many went.
std::size_t drop_too_long_to_decode(std::vector<SampleInfo>& pool);
// Silent or too long to decode whole: no candidate for any pad or zone.
bool never_a_candidate(const SampleInfo& s);
// Typed "loop" only because it is long (over 2 s, the scanner's rule): no
// tempo, no loop category or word.
bool loop_by_length_only(const SampleInfo& s, std::string_view lower_category, std::string_view lower_name);
// What the sound is, asked again of sound_identity (the name's role word,
// else the measured sound, which is not measured when the file cannot be read
// or is longer than 4 s), replaces a stored category and type of another
// family; a loop by length alone becomes a one-shot. A file's measure is kept
// while its size and time stay the same.
void settle_sound(SampleInfo& s);
// What a file's sound measures, as the scan identifies it (name, folder and
// measures), kept while the file's size and time stay the same; none when the
// file cannot be read.
std::optional<sound_identity::Identity> measured_identity(const std::string& filepath);
// Silence out, then every sound settled; answers how many silent sounds left.
// At most 64 sounds are measured afresh per pool (the others keep their stored
// category until a later pool measures them).
std::size_t settle_pool(std::vector<SampleInfo>& pool);

// --- Curation settings and pool filter --------------------------------------

using records::CurationSettings;

// A loop: sample_type exactly "loop", category "loop" (lower-cased, whole), or
// a file name containing "loop" or "stem".
bool is_loop_sample(const SampleInfo& s);
// Melodic: the lower-cased category is exactly "loop", "vocal" or "synth".
bool is_melodic_sample(const SampleInfo& s);

// Removes, in place and keeping the order, the sounds whose path does not name
// a regular file any more: moved or deleted since the scan, stored under a
// lossy name (a name that was not valid UTF-8 names no file), or now a folder
// or a FIFO. One metadata read per sound, nothing opened.
void drop_missing_files(std::vector<SampleInfo>& pool);

// The kept pool positions, in pool order; never empty for a non-empty pool
// (every mode falls back to the whole pool in the end).
std::vector<std::size_t> curation_keep_positions(const std::vector<SampleInfo>& pool, std::string_view curation_mode,
                                                 float max_duration_sec, bool include_melodic, bool include_loops,
                                                 std::string_view kit_type);
// Copies of the kept samples, in pool order.
std::vector<SampleInfo> filter_pool_by_curation(const std::vector<SampleInfo>& pool, std::string_view curation_mode,
                                                float max_duration_sec, bool include_melodic, bool include_loops,
                                                std::string_view kit_type);

// --- Candidates for the language model --------------------------------------

// The lower-cased style text cut at every non-alphanumeric character, pieces
// of more than 2 bytes, in order, repeats kept.
std::vector<std::string> style_words(std::string_view style);

// At most 130 pool positions without repeats: samples rated below 0 are left
// out, the rest scored (rating, style words in name and folder, recent use,
// a jitter below 10), sorted into ten role buckets and taken by quota.
// `recent` may be null.
std::vector<std::size_t> score_llm_candidates(const std::vector<SampleInfo>& pool, std::string_view style,
                                              std::string_view kit_type, const PathSet* recent);

// --- Language model ------------------------------------------------------------

// One JSON value out of a model's reply: the first reasoning block and code
// fence go, parsing starts at the first "{" or "[", and trailing commas before
// a closing bracket and missing closing braces are repaired. Errors are
// "No JSON object or array found in output" and "Failed to parse JSON from
// LLM: " followed by the start of the cleaned text.
std::expected<boost::json::value, std::string> extract_json(std::string_view reply);

// The drum-direction guidance every kit prompt carries (CR LF lines, opening
// with a line feed).
const std::string& drum_guidance_text();

// The user message of the chat request: the style, the guidance, the kit
// architecture, the answer format and one line per candidate.
std::string build_kit_prompt(const std::vector<SampleInfo>& pool, const std::vector<std::size_t>& candidates,
                             std::string_view style, std::string_view kit_type, bool zones64);

// A kit choice: the kit name and pool positions in selection order.
struct KitSelection {
  std::string kit_name;
  std::vector<std::size_t> positions;
  bool operator==(const KitSelection&) const = default;
};
using LlmKitSelection = KitSelection;

inline constexpr std::string_view kDefaultLlmKitName = "Vivuz Ezezu";

// A kit name taken from free text fits one line and a folder name: a longer
// one is cut at its last white space within kMaxKitNameChars characters (a
// single longer word where the count ends), without the white space and the
// commas, semicolons or colons left at its end. Shorter names stay as they are.
inline constexpr std::size_t kMaxKitNameChars = 60;
std::string fit_kit_name(std::string_view name);

// One use per request: the shared client, the server's base address and the
// model name as sent.
struct LlmClient {
  const net::HttpClient& http;
  std::string base_url;
  std::string model_name;

  // The model's kit name and 16 distinct pool positions, or why not.
  std::expected<LlmKitSelection, std::string> generate_kit(const std::vector<SampleInfo>& pool, std::string_view style,
                                                           std::string_view kit_type, bool zones64,
                                                           const PathSet& recent) const;
};

// Where the chat request goes: the base trimmed of white space and trailing
// "/", then "/chat/completions" when it ends in "/v1", else
// "/v1/chat/completions".
std::string chat_endpoint(std::string_view base_url);

// The model names a server offers, probed on its OpenAI-style model list and
// Ollama-style tag list (loopback hosts also as the other loopback name).
std::expected<std::vector<std::string>, std::string> list_models(const net::HttpClient& http,
                                                                 std::string_view base_url);
// The probe order list_models follows (empty for a blank base).
std::vector<std::string> model_list_endpoints(std::string_view base_url);

// --- Rule-based selection --------------------------------------------------------

// The name of a kit chosen by rule: the direction's own words (those after a
// lead-in that ends in a colon, on its first line), without filler words, at
// most four and 40 bytes, each begun with a capital; "Studio Kit" when it has
// none ("Find a fresh starting point: Boom bap. Dusty kicks" gives "Boom Bap
// Dusty Kicks").
std::string rule_kit_name(std::string_view direction);
// The name of a kit chosen by rule once its pads are placed: the direction's
// words (or "Studio") and what the kit holds: its lead kick and snare (or
// clap) by a word of their own file names, then the families beyond the drums
// it holds (bass, tonal, vocal, fx), at most three in all and kMaxKitNameChars
// bytes ("Trap - Dusty Kick, Crack Snare, Bass"). Two kits of one direction are told apart by their
// sounds, not by a number behind the name.
std::string rule_kit_name(std::string_view direction, const std::vector<SampleInfo>& pads);

// Sixteen picks by drum role (a fixed plan; all "perc" for the percussion kit)
// and the kit name rule_kit_name gives. The pool must not be empty; a pool
// of fewer than 16 samples repeats picks.
KitSelection select_kit_without_llm(const std::vector<SampleInfo>& pool, std::string_view vibe,
                                    std::string_view kit_type, const UsageCounts& usage, const PathSet& recent);

// The fitness of a sample for a role ("kick", "snare", "clap", "bass",
// "hihat_closed", "hihat_open", "perc", "cymbal", "tonal_melodic", "fx").
float role_fit_score(const SampleInfo& s, std::string_view role, const std::vector<std::string>& vibe_words,
                     const std::optional<std::string>& key, const SampleInfo* reference, const UsageCounts& usage,
                     const PathSet& recent);

// --- Zones -------------------------------------------------------------------------

inline constexpr std::string_view kQuadrantCodes[4] = {"LL", "LR", "UL", "UR"};
inline constexpr std::string_view kQuadrantRoles[4] = {"Body / Fundamental", "Open / Sizzle", "Muted / Ghost",
                                                       "Accent / Rim"};

// Pool positions grouped by exact category text, each group in pool order.
struct CategoryIndex {
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  static CategoryIndex of(const std::vector<SampleInfo>& pool);
};

// True when both texts name a family (sound_identity::family_from_text) and
// the category's may not stand in for the target's.
bool category_conflicts(std::string_view target, std::string_view category);

// Whether `candidate` may fill a zone whose target category is `target`.
bool key_compatible_filter(std::string_view target, const std::optional<std::string>& layer_category,
                           const SampleInfo& reference, const SampleInfo& candidate);

// The articulation words a zone's file names are searched for (none for 0).
const std::vector<std::string_view>& zone_keywords(std::size_t zone);

float sample_relevance_score(const SampleInfo& candidate, const std::optional<std::string>& keyword_hint,
                             std::optional<std::string_view> display_hint, std::size_t zone);

// One sound for zone `zone` of a pad: the target's group, its related group,
// then the whole pool; at random among the best three; the reference when
// nothing qualifies. Adds nothing to `used`.
SampleInfo articulation_layer_candidates(std::string_view pad_category, std::size_t zone,
                                         const std::optional<std::string>& layer_category,
                                         const std::optional<std::string>& keyword_hint, const CategoryIndex& index,
                                         const std::vector<SampleInfo>& pool, const PathSet& used,
                                         const SampleInfo& reference);

// Four zones for each of the first 16 pads, pad by pad (zone q of pad p at
// p * 4 + q); zone 0 is normally the pad's own sound.
std::vector<SampleInfo> build_quadrant_layers(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& pool,
                                              const PadTopographyPreset* preset);

// --- Curation pass -------------------------------------------------------------------

// Repairs duplicates, pads of another family than their slot's and (short
// one-shots) over-long pads other than cymbals, open hats and 808s, the
// kick/808 sub collision, key clashes of tonal pads, zones that clash with
// their pad (another family, out of a tonal pad's key) and copies of a sound
// by the duplicate finder's rule, from `pool`, in place; the report counts and
// lists each repair.
CurationReport curate_kit_before_export(std::vector<SampleInfo>& pads, std::vector<SampleInfo>& zones,
                                        const std::vector<SampleInfo>& pool, const PadTopographyPreset* preset,
                                        std::string_view curation_mode, float max_duration_sec);

// --- Recent-sample ring ----------------------------------------------------------------

PathSet recent_sample_paths_snapshot(const RecentSampleRing& ring);
void remember_recent_sample_paths(RecentSampleRing& ring, const std::vector<std::string>& paths);

// --- The generation road -------------------------------------------------------------------

inline constexpr std::string_view kEmptyPoolError =
    "No audio samples found. Please scan a folder or add sounds to library.";
inline constexpr std::string_view kNotSixteenError =
    "The AI did not select 16 distinct available sounds. Try again or add more samples. No kit was exported.";
inline constexpr std::string_view kStrictError =
    "These drums did not pass strict kit matching. Try another selection or add more sounds to your library. No "
    "kit was exported.";

// The shared parts one generation uses.
struct KitServices {
  const db::LibraryDb& library;
  const net::HttpClient& http;
  const pad_presets::PadPresetStore& presets;
  RecentSampleRing& recent;
};

// A generation request as the road reads it, its defaults applied (taken as
// sent otherwise: no trimming, no case folding).
struct GenerateChoices {
  std::string vibe;
  std::string kit_mode;
  std::string target_os;
  std::string kit_type;
  bool include_melodic = false;
  bool include_loops = false;
  CurationSettings settings;
  static GenerateChoices of(const records::GenerateRequest& req);
};

// A kit chosen over the request's pool, placed along its pad layout, zoned,
// curated and audited; nothing is written yet.
struct ChosenKit {
  // The selection's kit name, the request's mode, the pads and zones, the
  // layout they were placed along.
  records::Kit kit;
  bool by_model = false;
  std::size_t distinct_positions = 0;  // distinct pool positions the choice named
  CurationReport curation;
  records::KitQualityReport quality;
  // What the kit must not hide (a strict kit fails on any), and the pads that
  // hold a related family in place of their slot's.
  std::vector<std::string> faults;
  std::vector<std::string> notes;
  // Files found there that do not open as a sound, left out of the pool.
  std::vector<std::string> unplayable;
  // The last pool: its size, and how many silent or too long sounds it left out.
  std::size_t pool_size = 0;
  std::size_t silent = 0;
  std::size_t too_long = 0;
};

// The pool (library, request samples or analysed folders), the model's choice
// or the rule's, pads, zones, curation and audit. The error is why the pool
// could not be read, or kEmptyPoolError. `req` gives up its samples.
std::expected<ChosenKit, std::string> choose_kit(const KitServices& services, records::GenerateRequest& req,
                                                 const GenerateChoices& choices);

// Why a kit chosen by rule did not come to 16 different sounds, for a
// refusal: how many were placed, how many the pool offered and what it left out.
std::string too_few_sounds(std::size_t distinct, std::size_t pool_size, std::size_t silent, std::size_t too_long,
                           const std::vector<std::string>& roles_missing);

}  // namespace kitgen
