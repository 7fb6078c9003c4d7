/*
 * Writes the audit and curation reports, which the kit replies nest whole under quality_report and
 * curation_report.
 */
#include "records/kit_reports.h"

namespace records {

// The names listed are both members and keys, so renaming a member changes what readers of the
// reply must look up.
RECORD_KEYS(KitQualityReport, tonal_root_note, tonal_total, tonal_compatibility_ratio, tonal_clashes, category_counts,
            missing_core_categories, spectral_masking_score, kick_808_decoupled, collision_guard_notes,
            passes_strict_mode, repeated_sounds, roles_without_candidates)

RECORD_KEYS(CurationReport, curation_mode, max_duration_sec, auto_truncated_count, role_clashes_resolved,
            harmonic_clashes_resolved, sub_collisions_resolved, intra_pad_clashes_resolved, duplicate_pads_resolved,
            actions, curated_by_agent)

}  // namespace records
