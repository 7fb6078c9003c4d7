#include "records/auto_requests.h"

namespace records {

const json::RecordDesc& AutoGenerateKitPayload::schema() {
  using A = AutoGenerateKitPayload;
  static const auto d =
      json::record<A>("AutoGenerateKitPayload", {
                                                    json::required("genre_id", &A::genre_id),
                                                    json::required("kick_style_id", &A::kick_style_id),
                                                    json::optional("kit_name", &A::kit_name),
                                                    json::optional("kit_mode", &A::kit_mode),
                                                    json::optional("polish_samples", &A::polish_samples),
                                                    json::optional("output_dir", &A::output_dir),
                                                    json::optional("pad_preset_id", &A::pad_preset_id),
                                                    json::optional("curation_mode", &A::curation_mode),
                                                    json::optional("max_duration_sec", &A::max_duration_sec),
                                                    json::optional("artwork_choice", &A::artwork_choice),
                                                    json::optional("custom_image_path", &A::custom_image_path),
                                                });
  return d;
}

const json::RecordDesc& BatchProducePackPayload::schema() {
  using B = BatchProducePackPayload;
  static const auto d =
      json::record<B>("BatchProducePackPayload", {
                                                     json::required("pack_name", &B::pack_name),
                                                     json::required("genre_id", &B::genre_id),
                                                     json::required("kick_style_id", &B::kick_style_id),
                                                     json::required("kit_count", &B::kit_count, {.int_word = "usize"}),
                                                     json::optional("pad_preset_id", &B::pad_preset_id),
                                                     json::optional("output_dir", &B::output_dir),
                                                     json::optional("strict_mono_sub", &B::strict_mono_sub),
                                                     json::optional("custom_image_path", &B::custom_image_path),
                                                     json::optional("artwork_choice", &B::artwork_choice),
                                                 });
  return d;
}

}  // namespace records
