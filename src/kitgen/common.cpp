// The helpers of internal.h and the category display names.
#include <cstdlib>

#include "audio/audio_engine.h"
#include "kitgen/internal.h"
#include "text/text.h"

namespace kitgen {

namespace detail {

// Each thread gets its own generator, seeded on that thread's first call, so draws need no lock.
// The reference belongs to the calling thread and should not be handed to another.
std::mt19937& rng() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return gen;
}

float uniform(float lo, float hi) {
  // Written as a negation so that a NaN bound, like an empty or reversed range, returns `lo` and
  // never reaches the distribution, which needs ordered bounds.
  if (!(hi > lo)) return lo;
  std::uniform_real_distribution<float> d(lo, hi);
  // The float distribution can round up to `hi`; the interval is half-open.
  for (;;) {
    const float x = d(rng());
    if (x < hi) return x;
  }
}

std::size_t uniform_index(std::size_t n) {
  // `n` must be at least 1: for 0 the unsigned `n - 1` wraps to the largest size_t, and the result
  // would index nothing.
  std::uniform_int_distribution<std::size_t> d(0, n - 1);
  return d(rng());
}

// The match is case-sensitive and finds parts of words. An empty needle matches any text, an empty
// list none.
bool contains_any(std::string_view hay, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (hay.find(n) != std::string_view::npos) return true;
  return false;
}

std::optional<int> folded_interval(std::string_view a, std::string_view b) {
  const auto pa = audio_engine::note_pitch_class(a);
  const auto pb = audio_engine::note_pitch_class(b);
  if (!pa || !pb) return std::nullopt;
  // Folding makes the interval independent of direction and octave, in 0 to 6. Pitch classes 0 and
  // 11 differ by 11, and min(11, 1) gives 1, a semitone; curation treats 1 and 6 as key clashes.
  const int d = std::abs(*pa - *pb) % 12;
  return std::min(d, 12 - d);
}

signed char note_class_of(std::string_view note) {
  // An absent note and a known note without a readable pitch class get different markers, so
  // callers can tell them apart.
  if (!note_known(note)) return kNoteUnknown;
  const auto pc = audio_engine::note_pitch_class(note);
  return pc ? static_cast<signed char>(*pc) : kNoPitchClass;
}

// Builds parallel columns: entry i of each describes pool[i]. `role_bucket` stays empty here until
// role_buckets() fills it.
PoolText PoolText::of(const std::vector<SampleInfo>& pool) {
  PoolText t;
  t.filename.reserve(pool.size());
  t.category.reserve(pool.size());
  t.folder.reserve(pool.size());
  t.note_class.reserve(pool.size());
  t.family.reserve(pool.size());
  for (const auto& s : pool) {
    t.family.push_back(sound_identity::family_of(s));
    t.filename.push_back(text::to_lower(s.filename));
    t.category.push_back(text::to_lower(s.category_heuristic));
    // A sound without a folder still adds an empty string, or later entries would shift against
    // the pool.
    t.folder.push_back(s.folder_path ? text::to_lower(*s.folder_path) : std::string());
    t.note_class.push_back(note_class_of(s.note));
  }
  return t;
}

RoleBucket role_bucket_of(sound_identity::Family family) {
  using enum sound_identity::Family;
  switch (family) {
    case Kick: return kKickRole;
    case Snare: return kSnareRole;
    case Clap: return kClapRole;
    case Bass: return kBassRole;
    case ClosedHat:
    case OpenHat: return kHatRole;
    case Cymbal: return kCymbalRole;
    case Vocal: return kVocalRole;
    case Tonal: return kSynthRole;
    // Rims count as percussion here, whereas category_display_name shows them under Snare.
    case Rim:
    case Tom:
    case Percussion: return kPercRole;
    case FX:
    case Loop: break;
  }
  return kOtherRole;
}

bool tonal_family(sound_identity::Family family) {
  using enum sound_identity::Family;
  return family == Bass || family == Tonal || family == Vocal;
}

std::optional<sound_identity::Family> slot_family(const records::PadSlotDefinition& slot) {
  return sound_identity::family_for_slot(slot.category, slot.role, slot.keyword_hint.value_or(""));
}

const std::vector<unsigned char>& role_buckets(const PoolText& text) {
  // The buckets are computed on first use and kept, even through a const reference. Only the size
  // is compared, so changing `family` in place afterwards would leave old buckets.
  if (text.role_bucket.size() != text.filename.size()) {
    text.role_bucket.resize(text.filename.size());
    for (std::size_t i = 0; i < text.filename.size(); ++i)
      text.role_bucket[i] = role_bucket_of(text.family[i]);
  }
  return text.role_bucket;
}

// Entry j of the result is old entry positions[j]. The strings are moved out, so positions must be
// in range and not repeat, and the source's texts are spent afterwards.
PoolText PoolText::take(const std::vector<std::size_t>& positions) {
  PoolText t;
  t.filename.reserve(positions.size());
  t.category.reserve(positions.size());
  t.folder.reserve(positions.size());
  t.note_class.reserve(positions.size());
  t.family.reserve(positions.size());
  for (auto i : positions) {
    t.family.push_back(family[i]);
    t.filename.push_back(std::move(filename[i]));
    t.category.push_back(std::move(category[i]));
    t.folder.push_back(std::move(folder[i]));
    t.note_class.push_back(note_class[i]);
  }
  return t;
}

}  // namespace detail

using detail::contains;
using detail::contains_any;

// A category text is read as sound_identity reads a name (whole words, the
// compounds packs write: "Hi-hat Open", "808 Sub", "Bottom Loop" is a loop,
// not a tom), else as a stored category ("Melodic"), and the family folds
// into its display category and the hint of its variant.
DisplayCategory category_display_name(std::string_view category_text) {
  using sound_identity::Family;
  std::optional<Family> family;
  std::optional<std::string> type;
  if (auto named = sound_identity::identity_from_name(category_text)) {
    family = named->family;
    type = named->perc_type;
  } else {
    // `type` stays empty on this path, so a cymbal found here reads as "crash" and percussion gets
    // no hint.
    family = sound_identity::family_from_text(text::trim(category_text));
  }
  // Text that neither reading recognises counts as plain percussion.
  switch (family.value_or(Family::Percussion)) {
    case Family::Kick:
      return {"Kick", std::nullopt};
    case Family::Bass:
      return {"Bass", std::nullopt};
    case Family::Clap:
      return {"Snare", "clap"};
    case Family::Snare:
    case Family::Rim:
      return {"Snare", std::nullopt};
    case Family::OpenHat:
      return {"Hihat", "open"};
    case Family::ClosedHat:
      return {"Hihat", "closed"};
    case Family::Cymbal:
      return {"Hihat", type == "Ride" ? "ride" : "crash"};
    case Family::Tom:
      return {"Percussion", "tom"};
    case Family::Percussion:
      if (type == "Shaker" || type == "Tambourine") return {"Percussion", "shaker"};
      return {"Percussion", std::nullopt};
    case Family::Vocal:
      return {"Vocal", std::nullopt};
    case Family::Tonal:
      return {"Synth", std::nullopt};
    case Family::FX:
      return {"Percussion", "fx"};
    case Family::Loop:
      return {"Percussion", std::nullopt};
  }
  return {"Percussion", std::nullopt};
}

PathSet recent_sample_paths_snapshot(const RecentSampleRing& ring) { return ring.snapshot(); }

void remember_recent_sample_paths(RecentSampleRing& ring, const std::vector<std::string>& paths) {
  ring.remember(paths);
}

}  // namespace kitgen
