// Internal helpers shared by the enhancer's source files.
#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

namespace sample_enhancer::detail {

bool valid_utf8(std::string_view s);
// Length of the well-formed UTF-8 sequence at s[i], 0 when malformed.
std::size_t utf8_length(std::string_view s, std::size_t i);
// The code point of one well-formed sequence.
char32_t decode_utf8(std::string_view seq);
// Bytes that are not well-formed UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view s);

// The file stem as text, or `fallback` when there is none or it is not UTF-8.
std::string stem_or(const std::filesystem::path& p, std::string_view fallback);

// parent/name, where a path without a parent gives the bare name and one that
// cannot have a parent (empty, a root) gives ./name.
std::filesystem::path beside(const std::filesystem::path& input, const std::string& name);

// Makes `dir` 0700 when missing and accepts it only as a real folder of ours
// that no one else may read. Failure: the system's error text.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace sample_enhancer::detail

namespace sample_enhancer::detail {

// tanh in single precision of our own. The saturation stage calls tanh once per
// sample, which made the C library's tanhf the largest single cost of the
// chain; this one uses only +, -, *, / and compares, inlines into the chain's
// loops for one channel or four at once, and gives the same bits on every
// machine and C library, which keeps rendered files identical everywhere. It
// stays within 6 ulp of the correctly rounded value (checked in the tests),
// about 4e-7 near full scale.
template <class V, class M>
inline V pick(M m, V a, V b) {
  return m ? a : b;
}

// tanh as a 13/6 rational minimax form on [-7.905, 7.905] (beyond it tanh
// rounds to +-1), with x itself below 4e-4 where x is the correctly rounded
// value: one division, no table, no branch.
template <class V>
inline V tanh_v(V x) {
  constexpr float kClamp = 7.90531110763549805f;
  const V c = pick(x > kClamp, V{} + kClamp, pick(x < -kClamp, V{} - kClamp, x));
  const V x2 = c * c;
  V p = V{} - 2.76076847742355e-16f;
  p = p * x2 + 2.00018790482477e-13f;
  p = p * x2 - 8.60467152213735e-11f;
  p = p * x2 + 5.12229709037114e-08f;
  p = p * x2 + 1.48572235717979e-05f;
  p = p * x2 + 6.37261928875436e-04f;
  p = p * x2 + 4.89352455891786e-03f;
  p = c * p;
  V q = V{} + 1.19825839466702e-06f;
  q = q * x2 + 1.18534705686654e-04f;
  q = q * x2 + 2.26843463243900e-03f;
  q = q * x2 + 4.89352518554385e-03f;
  return pick((x < 0.0004f) & (x > -0.0004f), x, p / q);  // also keeps -0; NaN gives NaN
}

inline float tanh_f32(float x) { return tanh_v(x); }

}  // namespace sample_enhancer::detail
