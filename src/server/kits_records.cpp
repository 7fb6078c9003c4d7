#include "server/kits_records.h"

namespace server {

const json::RecordDesc& ModelsRequest::schema() {
  static const auto d =
      json::record<ModelsRequest>("ModelsRequest", {json::required("base_url", &ModelsRequest::base_url)});
  return d;
}

}  // namespace server
