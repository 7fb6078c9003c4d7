#include "server/builder_records.h"

namespace server {

const json::RecordDesc& BuilderScanRequest::schema() {
  static const auto d = json::record<BuilderScanRequest>(
      "BuilderScanRequest", {json::required("source_path", &BuilderScanRequest::source_path)});
  return d;
}

const json::RecordDesc& RevealRequest::schema() {
  static const auto d =
      json::record<RevealRequest>("RevealRequest", {json::required("target_path", &RevealRequest::target_path)});
  return d;
}

const json::RecordDesc& BuilderGenerateArtworkPayload::schema() {
  using B = BuilderGenerateArtworkPayload;
  static const auto d =
      json::record<B>("BuilderGenerateArtworkPayload", {
                                                           json::required("engine", &B::engine),
                                                           json::required("prompt", &B::prompt),
                                                           json::optional("negative_prompt", &B::negative_prompt),
                                                           json::optional("server_url", &B::server_url),
                                                           json::optional("model_name", &B::model_name),
                                                           json::optional("package_name", &B::package_name),
                                                           json::optional("genre_id", &B::genre_id),
                                                       });
  return d;
}

const json::RecordDesc& BuilderApplyArtworkPayload::schema() {
  using B = BuilderApplyArtworkPayload;
  static const auto d =
      json::record<B>("BuilderApplyArtworkPayload", {
                                                        json::required("image_path", &B::image_path),
                                                        json::optional("package_name", &B::package_name),
                                                        json::optional("crop", &B::crop),
                                                    });
  return d;
}

}  // namespace server
