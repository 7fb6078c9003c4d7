#include "server/library_records.h"

namespace server {

const json::RecordDesc& ScanRequest::schema() {
  static const auto d = json::record<ScanRequest>(
      "ScanRequest", {json::required("folder_path", &ScanRequest::folder_path, {.alias = "path"})});
  return d;
}

const json::RecordDesc& ResumeScanRequest::schema() {
  using R = ResumeScanRequest;
  static const auto d =
      json::record<R>("ResumeScanRequest", {
                                               json::required("folder_path", &R::folder_path),
                                               json::optional("batch_size", &R::batch_size, {.int_word = "usize"}),
                                           });
  return d;
}

const json::RecordDesc& PathRequest::schema() {
  static const auto d = json::record<PathRequest>("PathRequest", {json::required("path", &PathRequest::path)});
  return d;
}

const json::RecordDesc& DetailScanRequest::schema() {
  static const auto d =
      json::record<DetailScanRequest>("DetailScanRequest", {json::required("filepath", &DetailScanRequest::filepath)});
  return d;
}

const json::RecordDesc& RateRequest::schema() {
  using R = RateRequest;
  static const auto d = json::record<R>("RateRequest", {
                                                           json::required("filepath", &R::filepath),
                                                           json::required("rating", &R::rating),
                                                           json::optional("vibe", &R::vibe),
                                                       });
  return d;
}

const json::RecordDesc& KitRatingRequest::schema() {
  using R = KitRatingRequest;
  static const auto d = json::record<R>("KitRatingRequest", {
                                                                json::required("kit_id", &R::kit_id),
                                                                json::required("rating", &R::rating),
                                                            });
  return d;
}

}  // namespace server
