#include "server/auto_producer_records.h"

namespace server {

const json::RecordDesc& AutoGenerateImagePayload::schema() {
  using A = AutoGenerateImagePayload;
  static const auto d =
      json::record<A>("AutoGenerateImagePayload", {
                                                      json::required("engine", &A::engine),
                                                      json::required("prompt", &A::prompt),
                                                      json::optional("negative_prompt", &A::negative_prompt),
                                                      json::optional("server_url", &A::server_url),
                                                      json::optional("model_name", &A::model_name),
                                                      json::required("kit_dir", &A::kit_dir),
                                                      json::optional("genre_id", &A::genre_id),
                                                      json::optional("kick_style_name", &A::kick_style_name),
                                                      json::optional("kit_name", &A::kit_name),
                                                  });
  return d;
}

const json::RecordDesc& AutoApplyCustomImagePayload::schema() {
  using A = AutoApplyCustomImagePayload;
  static const auto d = json::record<A>("AutoApplyCustomImagePayload", {
                                                                           json::required("image_path", &A::image_path),
                                                                           json::required("kit_dir", &A::kit_dir),
                                                                           json::optional("kit_name", &A::kit_name),
                                                                           json::optional("crop", &A::crop),
                                                                       });
  return d;
}

const json::RecordDesc& AutoExportToMpcPayload::schema() {
  using A = AutoExportToMpcPayload;
  static const auto d = json::record<A>("AutoExportToMpcPayload", {
                                                                      json::required("kit_path", &A::kit_path),
                                                                      json::required("target_type", &A::target_type),
                                                                      json::optional("custom_dest", &A::custom_dest),
                                                                  });
  return d;
}

const json::RecordDesc& AutoChopLoopPayload::schema() {
  using A = AutoChopLoopPayload;
  static const auto d = json::record<A>("AutoChopLoopPayload", {
                                                                   json::required("audio_path", &A::audio_path),
                                                                   json::optional("kit_name", &A::kit_name),
                                                                   json::optional("vibe", &A::vibe),
                                                                   json::optional("output_dir", &A::output_dir),
                                                               });
  return d;
}

const json::RecordDesc& AutoExportKeygroupPayload::schema() {
  using A = AutoExportKeygroupPayload;
  static const auto d =
      json::record<A>("AutoExportKeygroupPayload", {
                                                       json::required("sample_path", &A::sample_path),
                                                       json::optional("instrument_name", &A::instrument_name),
                                                       json::optional("root_note", &A::root_note),
                                                       json::optional("glide_ms", &A::glide_ms),
                                                       json::optional("output_dir", &A::output_dir),
                                                   });
  return d;
}

}  // namespace server
