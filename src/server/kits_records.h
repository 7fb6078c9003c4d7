// Request records of the kit routes: generation, swaps and re-export (shared
// with the kit generator, see records/kit_requests.h) and model listing.
#pragma once

#include "json/decode.h"
#include "records/kit_requests.h"

#include <string>

namespace server {

using records::GenerateRequest;
using records::SwapPadRequest;
using records::SwapQuadrantRequest;
using records::SyncKitRequest;

struct ModelsRequest {
  std::string base_url;
  static const json::RecordDesc& schema();
};

}  // namespace server
