#include "records/enhancer_requests.h"

namespace records {

const json::RecordDesc& EnhancerProcessPayload::schema() {
  using E = EnhancerProcessPayload;
  static const auto d = json::record<E>("EnhancerProcessPayload", {
                                                                      json::required("filepath", &E::filepath),
                                                                      json::optional("output_path", &E::output_path),
                                                                      json::optional("params", &E::params),
                                                                      // Added after the others: the older
                                                                      // three-element array form still decodes.
                                                                      json::defaulted("preview", &E::preview,
                                                                                      std::optional<bool>{}),
                                                                  });
  return d;
}

const json::RecordDesc& EnhancerBatchPayload::schema() {
  using E = EnhancerBatchPayload;
  static const auto d =
      json::record<E>("EnhancerBatchPayload", {
                                                  json::required("filepaths", &E::filepaths),
                                                  json::required("output_dir", &E::output_dir),
                                                  json::optional("vibe", &E::vibe),
                                                  json::optional("params", &E::params),
                                                  json::optional("author", &E::author),
                                                  json::optional("kit_name", &E::kit_name),
                                                  json::optional("naming_template", &E::naming_template),
                                              });
  return d;
}

const json::RecordDesc& PolishKitRequest::schema() {
  using P = PolishKitRequest;
  static const auto d =
      json::record<P>("PolishKitRequest", {
                                              json::required("kit_dir", &P::kit_dir),
                                              json::optional("kit_name", &P::kit_name),
                                              json::optional("vibe", &P::vibe),
                                              json::optional("strict_mono_sub", &P::strict_mono_sub),
                                              json::required("samples", &P::samples),
                                              json::optional("quadrant_samples", &P::quadrant_samples),
                                              json::optional("params", &P::params),
                                              json::optional("target_os", &P::target_os),
                                          });
  return d;
}

}  // namespace records
