// Request records of the pad-layout preset routes.
#pragma once

#include "json/decode.h"
#include "records/pad_preset.h"

#include <string>

namespace server {

using records::PadTopographyPreset;

struct SetActivePresetPayload {
  std::string id;
  static const json::RecordDesc& schema();
};

}  // namespace server
