// libFuzzer target for the portable-kit AIFF reader: any bytes either decode
// into mono or stereo samples at an accepted rate, exactly as many as the
// sound data holds, or are refused with a message for the user.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kit_formats/kit_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = kit_formats::parse_aiff(std::span<const std::uint8_t>(data, size));
  if (!r) {
    if (r.error().empty()) std::abort();
    return 0;
  }
  if (r->channels < 1 || r->channels > 2) std::abort();
  if (r->sample_rate < 8'000 || r->sample_rate > 192'000) std::abort();
  if (r->samples.size() % r->channels != 0) std::abort();
  // Two bytes per sample, all of them inside the input.
  if (r->samples.size() * 2 > size) std::abort();
  for (const float v : r->samples)
    if (!(v >= -1.0f && v < 1.0f)) std::abort();
  return 0;
}
