#include "server/presets_records.h"

namespace server {

const json::RecordDesc& SetActivePresetPayload::schema() {
  static const auto d = json::record<SetActivePresetPayload>("SetActivePresetPayload",
                                                             {json::required("id", &SetActivePresetPayload::id)});
  return d;
}

}  // namespace server
