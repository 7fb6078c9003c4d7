/*
 * Writes the catalogue, export and import replies under a success status.
 */
#include "records/kit_format_replies.h"

#include "records/encode.h"

namespace records {

// No status here: a format is an element of the catalogue's `formats`, whose reply carries it.
RECORD_KEYS(KitFormat, id, name, group, kind, delivery, instructions, reference, max_sample_seconds)

RECORD_KEYS_AFTER_STATUS(KitFormatCatalog, "success", formats)

RECORD_KEYS_AFTER_STATUS(KitExport, "success", output_folder, format_id, delivery, native_preset, sample_count,
                         instructions, files)

RECORD_KEYS_AFTER_STATUS(KitImport, "success", kit_name, format_id, sample_paths)

}  // namespace records
