// The pool filter of the curation modes: which sounds may be chosen at all.
// Every mode falls back to something larger when too few sounds survive, and
// in the end to the whole pool, so a non-empty pool never filters to nothing.
// Before any of that, sounds whose file has gone leave the pool: a stale
// library row must not be chosen and then fail the export of the whole kit.
#include <cmath>
#include <limits>

#include "audio/audio_engine.h"
#include "kitgen/internal.h"
#include "platform/paths.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace kitgen {

using detail::contains;
using detail::contains_any;
using detail::PoolText;

namespace {

// A sound typed "loop" only for its length is a long one-shot (a long 808, a
// crash), not a loop.
bool loop_by_text(const SampleInfo& s, std::string_view lower_category, std::string_view lower_name) {
  return (s.sample_type && *s.sample_type == "loop" && !loop_by_length_only(s, lower_category, lower_name)) ||
         lower_category == "loop" || sound_identity::loop_by_name(s.filename, s.duration);
}

bool melodic_by_text(std::string_view lower_category) {
  return lower_category == "loop" || lower_category == "vocal" || lower_category == "synth";
}

// Duration 0 or less means "not measured" and passes every length test.
bool within(float duration, float limit) { return duration <= 0.0f || duration <= limit; }

// A crash, an open hat or an 808 rings past a one-shot limit by nature; the
// exporter shortens it with a fade, so its length leaves it in the pool.
bool trimmed_not_dropped(const SampleInfo& s) {
  using sound_identity::Family;
  const Family f = sound_identity::family_of(s);
  return f == Family::Cymbal || f == Family::OpenHat || f == Family::Bass;
}

// What a percussion kit is made of: hand percussion, toms, rims, claps,
// snares and hats.
bool percussion_kit_family(const SampleInfo& s) {
  using sound_identity::Family;
  switch (sound_identity::family_of(s)) {
    case Family::Percussion:
    case Family::Tom:
    case Family::Rim:
    case Family::Clap:
    case Family::Snare:
    case Family::ClosedHat:
    case Family::OpenHat: return true;
    default: return false;
  }
}

}  // namespace

void drop_missing_files(std::vector<SampleInfo>& pool) {
  std::erase_if(pool, [](const SampleInfo& s) { return !detail::sound_file_present(s.filepath); });
}

bool detail::sound_file_present(const std::string& filepath) {
  const auto path = platform::path_from_text(filepath);
  return path && platform::file_kind(*path) == platform::FileKind::regular;
}

bool detail::sound_file_playable(const SampleInfo& s) {
  const auto path = platform::path_from_text(s.filepath);
  if (!path || platform::file_kind(*path) != platform::FileKind::regular) return false;
  const auto shape = audio_engine::probe_sound(*path);
  if (!shape || shape->layout.channels == 0) return false;
  return shape->total_samples / shape->layout.channels >= 2;
}

bool is_loop_sample(const SampleInfo& s) {
  return loop_by_text(s, text::to_lower(s.category_heuristic), text::to_lower(s.filename));
}

bool is_melodic_sample(const SampleInfo& s) { return melodic_by_text(text::to_lower(s.category_heuristic)); }

namespace detail {

std::vector<FilterStep> filter_steps(std::string_view curation_mode, std::string_view kit_type) {
  std::vector<FilterStep> steps;
  if (kit_type == "percussion") steps.push_back({FilterStep::percussion, 8});
  if (curation_mode == "short_one_shots") {
    steps.push_back({FilterStep::short_strict, 16});
    steps.push_back({FilterStep::short_loose, 1});
  } else if (curation_mode != "loops_and_truncate") {
    steps.push_back({FilterStep::extended, 12});
  }
  steps.push_back({FilterStep::whole, 0});
  return steps;
}

bool step_keeps(const FilterStep& step, const SampleInfo& s, std::string_view lower_category,
                std::string_view lower_name, float max_duration_sec, bool include_melodic, bool include_loops) {
  const bool loop = loop_by_text(s, lower_category, lower_name);
  switch (step.kind) {
    case FilterStep::percussion:
      return percussion_kit_family(s) && within(s.duration, max_duration_sec + 0.2f) && !loop;
    case FilterStep::short_strict:
      return (within(s.duration, max_duration_sec + 0.15f) || trimmed_not_dropped(s)) && !loop &&
             (include_melodic || !melodic_by_text(lower_category));
    case FilterStep::short_loose:
      return (within(s.duration, max_duration_sec + 0.5f) || trimmed_not_dropped(s)) && !loop;
    case FilterStep::extended:
      return !(melodic_by_text(lower_category) && !include_melodic) &&
             !(loop && !include_loops && !(s.duration <= max_duration_sec));
    case FilterStep::whole:
      break;
  }
  return true;
}

// Each bound may only leave out what the step's own test would drop: the
// duration limit is the next float above the step's (the stored number is
// rounded to a float before the test), and the words and names are ASCII, so
// that SQLite's ASCII-only case folding agrees with the full folding of the
// test on every sound whose text holds them (no other letter folds to one of
// theirs: the Kelvin sign and the dotted capital I fold to "k" and "i", which
// none of them holds).
db::PoolBounds step_bounds(const FilterStep& step, float max_duration_sec, bool include_melodic) {
  db::PoolBounds b;
  const auto up_to = [&](float limit) {
    b.longest = static_cast<double>(std::nextafter(limit, std::numeric_limits<float>::infinity()));
  };
  switch (step.kind) {
    case FilterStep::percussion:
      // No category words: what a sound is may come from its name.
      up_to(max_duration_sec + 0.2f);
      b.no_loops = true;
      break;
    case FilterStep::short_strict:
      // No length bound: a long crash or 808 stays (it is shortened on export).
      b.no_loops = true;
      if (!include_melodic) b.categories_out = {"loop", "vocal", "synth"};
      break;
    case FilterStep::short_loose:
      b.no_loops = true;
      break;
    case FilterStep::extended:
      if (!include_melodic) b.categories_out = {"loop", "vocal", "synth"};
      break;
    case FilterStep::whole:
      break;
  }
  return b;
}

std::vector<std::size_t> curation_keep_positions(const std::vector<SampleInfo>& pool, const PoolText& text,
                                                 std::string_view curation_mode, float max_duration_sec,
                                                 bool include_melodic, bool include_loops, std::string_view kit_type) {
  std::vector<std::size_t> out;
  for (const auto& step : filter_steps(curation_mode, kit_type)) {
    out.clear();
    for (std::size_t i = 0; i < pool.size(); ++i)
      if (step_keeps(step, pool[i], text.category[i], text.filename[i], max_duration_sec, include_melodic,
                     include_loops))
        out.push_back(i);
    if (out.size() >= step.needs) break;
  }
  return out;
}

}  // namespace detail

std::vector<std::size_t> curation_keep_positions(const std::vector<SampleInfo>& pool, std::string_view curation_mode,
                                                 float max_duration_sec, bool include_melodic, bool include_loops,
                                                 std::string_view kit_type) {
  return detail::curation_keep_positions(pool, PoolText::of(pool), curation_mode, max_duration_sec, include_melodic,
                                         include_loops, kit_type);
}

std::vector<SampleInfo> filter_pool_by_curation(const std::vector<SampleInfo>& pool, std::string_view curation_mode,
                                                float max_duration_sec, bool include_melodic, bool include_loops,
                                                std::string_view kit_type) {
  std::vector<SampleInfo> out;
  const auto keep =
      curation_keep_positions(pool, curation_mode, max_duration_sec, include_melodic, include_loops, kit_type);
  out.reserve(keep.size());
  for (auto i : keep) out.push_back(pool[i]);
  return out;
}

}  // namespace kitgen
