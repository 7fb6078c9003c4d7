// The pool filter of the curation modes: which sounds may be chosen at all.
// Every mode falls back to something larger when too few sounds survive, and
// in the end to the whole pool, so a non-empty pool never filters to nothing.
// Before any of that, sounds whose file has gone leave the pool: a stale
// library row must not be chosen and then fail the export of the whole kit.
#include "kitgen/internal.h"
#include "platform/paths.h"
#include "text/text.h"

namespace kitgen {

using detail::contains;
using detail::contains_any;
using detail::PoolText;

namespace {

bool loop_by_text(const SampleInfo& s, std::string_view lower_category, std::string_view lower_name) {
  return (s.sample_type && *s.sample_type == "loop") || lower_category == "loop" ||
         contains_any(lower_name, {"loop", "stem"});
}

bool melodic_by_text(std::string_view lower_category) {
  return lower_category == "loop" || lower_category == "vocal" || lower_category == "synth";
}

// Duration 0 or less means "not measured" and passes every length test.
bool within(float duration, float limit) { return duration <= 0.0f || duration <= limit; }

}  // namespace

void drop_missing_files(std::vector<SampleInfo>& pool) {
  std::erase_if(pool, [](const SampleInfo& s) {
    const auto path = platform::path_from_text(s.filepath);
    return !path || platform::file_kind(*path) != platform::FileKind::regular;
  });
}

bool is_loop_sample(const SampleInfo& s) {
  return loop_by_text(s, text::to_lower(s.category_heuristic), text::to_lower(s.filename));
}

bool is_melodic_sample(const SampleInfo& s) { return melodic_by_text(text::to_lower(s.category_heuristic)); }

namespace detail {

std::vector<std::size_t> curation_keep_positions(const std::vector<SampleInfo>& pool, const PoolText& text,
                                                 std::string_view curation_mode, float max_duration_sec,
                                                 bool include_melodic, bool include_loops, std::string_view kit_type) {
  std::vector<std::size_t> out;
  if (pool.empty()) return out;
  const std::size_t n = pool.size();
  std::vector<char> loop(n), melodic(n);
  for (std::size_t i = 0; i < n; ++i) {
    loop[i] = loop_by_text(pool[i], text.category[i], text.filename[i]);
    melodic[i] = melodic_by_text(text.category[i]);
  }
  auto whole = [&] {
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    return all;
  };

  if (kit_type == "percussion") {
    for (std::size_t i = 0; i < n; ++i)
      if (contains_any(text.category[i], {"perc", "clap", "snare", "hat"}) &&
          within(pool[i].duration, max_duration_sec + 0.2f) && !loop[i])
        out.push_back(i);
    if (out.size() >= 8) return out;
    out.clear();
  }

  if (curation_mode == "short_one_shots") {
    for (std::size_t i = 0; i < n; ++i)
      if (within(pool[i].duration, max_duration_sec + 0.15f) && !loop[i] && (include_melodic || !melodic[i]))
        out.push_back(i);
    if (out.size() >= 16) return out;
    out.clear();
    for (std::size_t i = 0; i < n; ++i)
      if (within(pool[i].duration, max_duration_sec + 0.5f) && !loop[i]) out.push_back(i);
    if (!out.empty()) return out;
    return whole();
  }
  if (curation_mode == "loops_and_truncate") return whole();

  for (std::size_t i = 0; i < n; ++i) {
    if (melodic[i] && !include_melodic) continue;
    if (loop[i] && !include_loops && !(pool[i].duration <= max_duration_sec)) continue;
    out.push_back(i);
  }
  if (out.size() >= 12) return out;
  return whole();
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
