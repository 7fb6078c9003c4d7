// Internal helpers shared by the enhancer's source files.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sample_enhancer/sample_enhancer.h"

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

// process_buffer over the caller's own buffer: the result replaces the
// samples (a trailing partial frame is dropped), so a file's decoded samples
// need no second buffer of the same size.
void process_in_place(std::vector<float>& interleaved, std::uint32_t sample_rate, std::uint16_t channels,
                      const EnhancerParams& p);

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

// sin in single precision of our own, for the wow stage, which needs one per
// sample: the C library's sinf may differ in its last bit between C libraries
// and machines, which would make rendered files differ, and a call per sample
// keeps the stage's loop from being scheduled freely. The argument is reduced
// by the nearest multiple of pi/2 (found by rounding through 1.5 * 2^52, so no
// floor call) in double precision, with pi/2 split in two so that the
// product of the first part with the quotient is exact below 2^20; the
// reduced value goes through Taylor forms of sin and cos to the 9th and 10th
// power, whose remainders on [-pi/4, pi/4] are below 2e-9: within an ulp of
// the correctly rounded value. Only +, -, * and compares, so every machine
// gives the same bits. From 3e6 on (over four days of audio for the wow
// stage) the reduction would be inexact, so the result there is 0; infinity
// and NaN give NaN.
inline float sin_f32(float x) {
  if (std::fabs(x) < 2.4e-4f) return x;  // sin rounds to x there; also keeps -0
  const double xd = x;
  if (!(std::fabs(xd) < 3e6)) return std::fabs(xd) < 1e300 ? 0.0f : std::numeric_limits<float>::quiet_NaN();
  constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
  const double t = xd * 0.636619772367581382433 + kRound;
  const double q = t - kRound;  // the nearest multiple of pi/2, as a count
  const double r = (xd - q * 1.57079632673412561417) - q * 6.07710050650619224932e-11;
  const double r2 = r * r;
  const double s = r + r * r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880))));
  const double c = 1.0 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800)))));
  const auto quadrant = static_cast<unsigned>(static_cast<std::int64_t>(q)) & 3u;
  const double v = (quadrant & 1u) ? c : s;
  return static_cast<float>((quadrant & 2u) ? -v : v);
}

}  // namespace sample_enhancer::detail
