#include "records/kit_format_requests.h"

namespace records {

const json::RecordDesc& ExportRequest::schema() {
  using E = ExportRequest;
  static const auto d =
      json::record<E>("ExportRequest", {
                                           json::required("format_id", &E::format_id),
                                           json::required("kit_name", &E::kit_name),
                                           json::defaulted("output_dir", &E::output_dir, std::string()),
                                           json::required("sample_paths", &E::sample_paths),
                                       });
  return d;
}

const json::RecordDesc& ImportRequest::schema() {
  static const auto d =
      json::record<ImportRequest>("ImportRequest", {
                                                       json::required("source_dir", &ImportRequest::source_dir),
                                                   });
  return d;
}

}  // namespace records
