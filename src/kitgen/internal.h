// Helpers shared by the kit generator's files: the per-thread random source,
// lower-cased pool texts built once per request, note distances and the small
// text tests every step repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/library_db.h"
#include "kitgen/kitgen.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace kitgen::detail {

std::mt19937& rng();
// Uniform in [lo, hi); never hi itself.
float uniform(float lo, float hi);
// Uniform index in [0, n), n > 0.
std::size_t uniform_index(std::size_t n);

inline bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}
bool contains_any(std::string_view hay, std::initializer_list<std::string_view> needles);

using text::letters_of;
using text::ascii_iequals;

inline constexpr signed char kNoteUnknown = -2;
inline constexpr signed char kNoPitchClass = -1;
signed char note_class_of(std::string_view note);

// A note is known when it is non-empty and not exactly "Unknown".
inline bool note_known(std::string_view note) { return !note.empty() && note != "Unknown"; }
// The folded interval 0..6 of two notes, or none when either has no pitch class.
std::optional<int> folded_interval(std::string_view a, std::string_view b);

// The lower-cased file names, categories and folder paths of a pool, built
// once per request and handed to every step, so no text is lower-cased twice.
struct PoolText {
  std::vector<std::string> filename;
  std::vector<std::string> category;
  std::vector<std::string> folder;
  // What each sample is (sound_identity::family_of): every placement asks this.
  std::vector<sound_identity::Family> family;
  // The note of each sample: kNoteUnknown when empty or "Unknown", kNoPitchClass
  // when written but unreadable, else its pitch class 0-11.
  std::vector<signed char> note_class;
  // The articulation-word term of zones 1-3 per sample, filled on first use:
  // several pads of one category rank the same group for the same zone.
  mutable std::vector<float> zone_words[3];
  // std::hash of each file path, filled on first use, so that the zone ranking
  // tests a candidate against the used paths without hashing its path again.
  mutable std::vector<std::size_t> path_hash;
  // The zone pick's rankings of a group (or of the whole pool) for one zone and
  // hint, filled on first use: the pads of a kit rank the same groups again and
  // again, and a ranking read from its best end usually ends after a few
  // entries. Each entry is a pool position and its relevance; a group with a
  // relevance that is not a number has no ranking (none orders it as a scan).
  struct ZoneRanking {
    bool ranked = true;
    std::vector<std::pair<std::size_t, float>> order;
  };
  mutable std::unordered_map<std::string, ZoneRanking> zone_rankings;

  // The drum-role bucket of each sample (RoleBucket), filled on first use:
  // the candidate list and the rule-based choice sort the pool by it alike.
  mutable std::vector<unsigned char> role_bucket;

  static PoolText of(const std::vector<SampleInfo>& pool);
  // The texts of the given positions, moved out of this one.
  PoolText take(const std::vector<std::size_t>& positions);
};

// Whether a sound's path names a regular file (drop_missing_files' test).
bool sound_file_present(const std::string& filepath);
// Whether a sound's file also opens as a sound of at least two frames: a file
// cut off inside its header, or one that only carries a sound's name, goes on
// no pad.
bool sound_file_playable(const SampleInfo& s);

// A sound's drum role, by its family: the candidate list's quotas and the
// fixed plan of the rule-based choice count sounds by these.
enum RoleBucket : unsigned char {
  kKickRole,
  kSnareRole,
  kClapRole,
  kBassRole,
  kHatRole,
  kCymbalRole,
  kVocalRole,
  kSynthRole,
  kPercRole,
  kOtherRole,
  kRoleCount
};
RoleBucket role_bucket_of(sound_identity::Family family);
// Families whose sound has a pitch that must agree with the kit's key.
bool tonal_family(sound_identity::Family family);
// The family a layout slot asks for (none: the slot takes any sound).
std::optional<sound_identity::Family> slot_family(const records::PadSlotDefinition& slot);
// The bucket of every pool position.
const std::vector<unsigned char>& role_buckets(const PoolText& text);

// The pool filter as the steps it tries in turn: the first step that keeps at
// least `needs` sounds stands; the last keeps every sound.
struct FilterStep {
  enum Kind { percussion, short_strict, short_loose, extended, whole } kind;
  std::size_t needs;
};
std::vector<FilterStep> filter_steps(std::string_view curation_mode, std::string_view kit_type);
bool step_keeps(const FilterStep& step, const SampleInfo& s, std::string_view lower_category,
                std::string_view lower_name, float max_duration_sec, bool include_melodic, bool include_loops);
// What a library read for the step may leave out: never a sound the step keeps.
db::PoolBounds step_bounds(const FilterStep& step, float max_duration_sec, bool include_melodic);

// Filter positions over precomputed texts.
std::vector<std::size_t> curation_keep_positions(const std::vector<SampleInfo>& pool, const PoolText& text,
                                                 std::string_view curation_mode, float max_duration_sec,
                                                 bool include_melodic, bool include_loops, std::string_view kit_type);

std::vector<std::size_t> score_llm_candidates(const std::vector<SampleInfo>& pool, const PoolText& text,
                                              std::string_view style, std::string_view kit_type, const PathSet* recent);

// With a layout, one pick per slot of the slot's family (its related family
// only when the pool holds none); without one, the fixed plan by drum role.
KitSelection select_kit_without_llm(const std::vector<SampleInfo>& pool, const PoolText& text, std::string_view vibe,
                                    std::string_view kit_type, const UsageCounts& usage, const PathSet& recent,
                                    const PadTopographyPreset* preset = nullptr);

// `usable`, when given, says which candidates may be offered to the model
// (the others leave the list before the prompt is written).
std::expected<LlmKitSelection, std::string> llm_generate_kit(const LlmClient& client,
                                                             const std::vector<SampleInfo>& pool, const PoolText& text,
                                                             std::string_view style, std::string_view kit_type,
                                                             bool zones64, const PathSet& recent,
                                                             const std::function<bool(std::size_t)>& usable = {});

// The categories whose groups a zone pick searches before the whole pool: the
// target (the pad's category, or the layer's display category with its hint
// word) and the target's related category (empty when it has none).
struct ZoneGroups {
  std::string target;
  std::string_view related;
  std::optional<std::string_view> display_hint;
};
ZoneGroups articulation_groups(std::string_view pad_category, const std::optional<std::string>& layer_category);

// The zone pick's choice as a pool position: none when nothing qualifies. With
// `whole_pool` false the search ends after the two groups, so a pool that holds
// only those groups' sounds gives the same answer as the whole pool wherever
// the groups hold a candidate, and draws nothing from the generator otherwise.
std::optional<std::size_t> articulation_pick_position(std::string_view pad_category, std::size_t zone,
                                                      const std::optional<std::string>& layer_category,
                                                      const std::optional<std::string>& keyword_hint,
                                                      const CategoryIndex& index, const std::vector<SampleInfo>& pool,
                                                      const PoolText& text, const PathSet& used,
                                                      const SampleInfo& reference, bool whole_pool);

// The zone pick with the pool's lower-cased file names at hand.
SampleInfo articulation_pick(std::string_view pad_category, std::size_t zone,
                             const std::optional<std::string>& layer_category,
                             const std::optional<std::string>& keyword_hint, const CategoryIndex& index,
                             const std::vector<SampleInfo>& pool, const PoolText& text, const PathSet& used,
                             const SampleInfo& reference);

std::vector<SampleInfo> build_quadrant_layers(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& pool,
                                              const PoolText& text, const CategoryIndex& index,
                                              const PadTopographyPreset* preset);
// The same with the zone pick left to the caller (articulation_pick's
// arguments without the pool).
using ZonePick = std::function<SampleInfo(
    std::string_view pad_category, std::size_t zone, const std::optional<std::string>& layer_category,
    const std::optional<std::string>& keyword_hint, const PathSet& used, const SampleInfo& reference)>;
std::vector<SampleInfo> build_quadrant_layers(const std::vector<SampleInfo>& pads, const ZonePick& pick,
                                              const PadTopographyPreset* preset);

CurationReport curate_kit_before_export(std::vector<SampleInfo>& pads, std::vector<SampleInfo>& zones,
                                        const std::vector<SampleInfo>& pool, const PoolText& text,
                                        const CategoryIndex& index, const PadTopographyPreset* preset,
                                        std::string_view curation_mode, float max_duration_sec);

}  // namespace kitgen::detail
