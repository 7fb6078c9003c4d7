/*
 * Writes duplicate search results and tweak results as JSON. A report nests its groups, and each
 * group nests its original and duplicates, through the records' own serialize(). The counts are
 * written as stored, not derived from the lists.
 */
#include "records/duplicate_replies.h"

#include "records/reply_object.h"

namespace records {

RECORD_KEYS(DuplicateSoundItem, id, filepath, filename, category, duration, note, pitch_hz, brightness, peak_db, rms_db,
            file_size_bytes, pad_index, match_type, similarity_score)

RECORD_KEYS(DuplicateGroup, group_id, match_type, similarity_score, original, duplicates)

RECORD_KEYS(DuplicateScanReport, total_scanned, duplicate_groups_count, total_duplicates_found, groups)

RECORD_KEYS(TweakDuplicateResult, status, original_path, output_path, filename, tweak_vibe, applied_notes, peak_db,
            rms_db, note, pitch_hz, duration_sec, target_pad)

RECORD_KEYS(TweakVibeInfo, id, name, description, badge, icon, color)

}  // namespace records
