#include "records/kit_reports.h"

namespace records {

boost::json::object KitQualityReport::serialize() const {
  boost::json::object o;
  o.reserve(12);
  o.emplace("tonal_root_note", tonal_root_note);
  o.emplace("tonal_total", tonal_total);
  o.emplace("tonal_compatibility_ratio", json::f32(tonal_compatibility_ratio));
  o.emplace("tonal_clashes", string_list(tonal_clashes));
  o.emplace("category_counts", count_map(category_counts));
  o.emplace("missing_core_categories", string_list(missing_core_categories));
  o.emplace("spectral_masking_score", json::f32(spectral_masking_score));
  o.emplace("kick_808_decoupled", kick_808_decoupled);
  o.emplace("collision_guard_notes", collision_guard_notes);
  o.emplace("passes_strict_mode", passes_strict_mode);
  o.emplace("repeated_sounds", string_list(repeated_sounds));
  o.emplace("roles_without_candidates", string_list(roles_without_candidates));
  return o;
}

boost::json::object CurationReport::serialize() const {
  boost::json::object o;
  o.reserve(10);
  o.emplace("curation_mode", curation_mode);
  o.emplace("max_duration_sec", json::f32(max_duration_sec));
  o.emplace("auto_truncated_count", auto_truncated_count);
  o.emplace("role_clashes_resolved", role_clashes_resolved);
  o.emplace("harmonic_clashes_resolved", harmonic_clashes_resolved);
  o.emplace("sub_collisions_resolved", sub_collisions_resolved);
  o.emplace("intra_pad_clashes_resolved", intra_pad_clashes_resolved);
  o.emplace("duplicate_pads_resolved", duplicate_pads_resolved);
  o.emplace("actions", string_list(actions));
  o.emplace("curated_by_agent", curated_by_agent);
  return o;
}

}  // namespace records
