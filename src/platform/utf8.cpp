/*
 * Walks the bytes one sequence at a time: the lead byte sets the length and the range allowed for
 * the second byte, and the first violation returns false. Empty input is valid.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace platform::detail {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // E0 80 to E0 9F would encode values below U+0800, which fit in two bytes.
      if (c == 0xE0) lo = 0xA0;
      // ED A0 would begin U+D800, the first surrogate.
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      // F4 90 would begin U+110000.
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Must come before the reads below: E2 82 at the end of the input has i + 3 > n and fails
    // here.
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

}  // namespace platform::detail
