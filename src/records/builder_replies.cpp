/*
 * Lists the keys under which the expansion builder's records are encoded. The records nest:
 * BuildProgress holds kit summaries and failures, and each KitBuildSummary holds its references,
 * left-out items and renames, so a key changed in an inner list also changes the progress reply.
 */
#include "records/builder_replies.h"

namespace records {

RECORD_KEYS(ThemeInfo, id, label, keywords, names)

RECORD_KEYS(KitSource, name, path, sample_count, patch_count, midi_count)

RECORD_KEYS(UnresolvedReference, program, reference)

RECORD_KEYS(RelinkedReference, program, reference, sample, reason)

RECORD_KEYS(CardRename, from, to)

RECORD_KEYS(KitFailure, name, reason)

RECORD_KEYS(KitBuildSummary, name, display_name, programs, samples, midi, renamed, artwork_status,
            unresolved_references, missing_samples, relinked_references, left_out, artwork_note, artwork_size,
            card_renames)

RECORD_KEYS(BuildProgress, is_running, cancel_requested, current_kit, current_index, total_kits, built_count,
            skipped_count, renamed_count, logs, kit_summaries, error, message, target_folder, failed_count, failed_kits,
            skipped_kits)

}  // namespace records
