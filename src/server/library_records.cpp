/*
 * Ties the JSON fields of the library requests to the record members they fill, one schema per
 * record.
 */
#include "server/library_records.h"

#include "json/described.h"

namespace server {

BOOST_DESCRIBE_STRUCT(ScanRequest, (), (folder_path))

const json::RecordDesc& ScanRequest::schema() {
  // With the alias, a body holding `path` instead of `folder_path` still fills folder_path, so one
  // record serves both routes.
  static const auto d = json::described_record<ScanRequest>(
      "ScanRequest", {
                         json::required("folder_path", &ScanRequest::folder_path, {.alias = "path"}),
                     });
  return d;
}

RECORD_FIELDS_WITH(ResumeScanRequest, (folder_path, batch_size),
                   json::optional("batch_size", &ResumeScanRequest::batch_size, {.int_word = "usize"}))

RECORD_FIELDS(PathRequest, path)

RECORD_FIELDS(DetailScanRequest, filepath)

RECORD_FIELDS(RateRequest, filepath, rating, vibe)

RECORD_FIELDS(KitRatingRequest, kit_id, rating)

}  // namespace server
