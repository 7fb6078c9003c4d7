// Feeds arbitrary bytes to the request decoder: every record table of the API
// (through the largest nested ones) and the untyped value reader. A crash, a
// hang or a sanitizer report is a bug; the decoder must answer every input with
// a record or a refusal.
#include "json/decode.h"
#include "records/enhancer_params.h"
#include "records/handoff.h"
#include "records/kit_format_requests.h"
#include "records/kit_requests.h"
#include "records/pad_preset.h"
#include "records/sample_info.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

template <class T>
static void one(std::string_view s, json::DecodeMode m) {
  auto r = json::decode_record<T>(s, m);
  if (!r) (void)r.error().text(true);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto mode = (data[0] & 1) ? json::DecodeMode::CommandLine : json::DecodeMode::Body;
  std::string_view s(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] >> 1 & 7) {
    case 0: one<records::SampleInfo>(s, mode); break;
    case 1: one<records::GenerateRequest>(s, mode); break;
    case 2: one<records::PadTopographyPreset>(s, mode); break;
    case 3: one<records::HandoffPayload>(s, mode); break;
    case 4: one<records::EnhancerParams>(s, mode); break;
    case 5: one<records::ExportRequest>(s, mode); break;
    case 6: one<records::SwapQuadrantRequest>(s, mode); break;
    default: {
      auto v = json::decode_value(s, mode);
      (void)v;
    }
  }
  return 0;
}
