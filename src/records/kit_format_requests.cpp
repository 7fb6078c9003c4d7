/*
 * Describes how the export and import requests are read; a missing output_dir becomes empty text.
 */
#include "records/kit_format_requests.h"

#include "json/described.h"

namespace records {

RECORD_FIELDS_WITH(ExportRequest, (format_id, kit_name, output_dir, sample_paths),
                   json::defaulted("output_dir", &ExportRequest::output_dir, std::string()))

RECORD_FIELDS(ImportRequest, source_dir)

}  // namespace records
