#include "records/enhancer_requests.h"

#include "json/described.h"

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

RECORD_FIELDS(EnhancerBatchPayload, filepaths, output_dir, vibe, params, author, kit_name, naming_template)

RECORD_FIELDS(PolishKitRequest, kit_dir, kit_name, vibe, strict_mono_sub, samples, quadrant_samples, params, target_os)

}  // namespace records
