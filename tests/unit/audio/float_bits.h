// A float's or a double's bits, for tests that hold figures to the last bit.
#pragma once

#include <cstdint>
#include <cstring>

namespace fixture {

inline std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

inline std::uint64_t bits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

}  // namespace fixture
