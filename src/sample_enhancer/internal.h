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

// Four floats or 32-bit words, two doubles or 64-bit words: one SSE value.
typedef float v4f __attribute__((vector_size(16)));
typedef std::int32_t v4i __attribute__((vector_size(16)));
typedef double v2d __attribute__((vector_size(16)));
typedef std::uint64_t v2u __attribute__((vector_size(16)));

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

// The reduction and the Taylor forms, for one argument (D = double) or two
// (D = v2d) with the same operations on each. The quadrant is read from the
// low bits of t, which hold q as an integer (t lies in [2^52, 2^53), where a
// double's unit in the last place is 1, and 2^51 + q has the low bits of q).
template <class D>
[[gnu::always_inline]] inline D sin_reduced(D xd) {
  constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
  const D t = xd * 0.636619772367581382433 + kRound;
  const D q = t - kRound;  // the nearest multiple of pi/2, as a count
  const D r = (xd - q * 1.57079632673412561417) - q * 6.07710050650619224932e-11;
  const D r2 = r * r;
  const auto sin_form = [&] {
    return r + r * r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880))));
  };
  const auto cos_form = [&] {
    return 1.0 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800)))));
  };
  if constexpr (std::is_same_v<D, double>) {
    const auto quadrant = std::bit_cast<std::uint64_t>(t) & 3u;
    const double v = (quadrant & 1u) ? cos_form() : sin_form();
    return (quadrant & 2u) ? -v : v;
  } else {
    const v2u b = reinterpret_cast<v2u>(t);
    const v2u odd = v2u{} - (b & 1u);  // every bit set where the quadrant is odd
    // Neighbouring arguments nearly always share a quadrant: then only one
    // of the two forms is needed.
    v2u v;
    if ((odd[0] & odd[1]) != 0)
      v = reinterpret_cast<v2u>(cos_form());
    else if ((odd[0] | odd[1]) == 0)
      v = reinterpret_cast<v2u>(sin_form());
    else
      v = (reinterpret_cast<v2u>(cos_form()) & odd) | (reinterpret_cast<v2u>(sin_form()) & ~odd);
    return reinterpret_cast<D>(v ^ ((b & 2u) << 62));  // quadrants 2 and 3 negate: the sign bit
  }
}

inline float sin_f32(float x) {
  if (std::fabs(x) < 2.4e-4f) return x;  // sin rounds to x there; also keeps -0
  const double xd = x;
  if (!(std::fabs(xd) < 3e6)) return std::fabs(xd) < 1e300 ? 0.0f : std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(sin_reduced(xd));
}

// sin_f32 of four arguments at once, lane for lane the same bits: the same
// reduction on two pairs of doubles, and the two ends chosen by compares
// instead of branches (|x| < 3e6 in float is the same test as in double, and
// |x| < 1e300 just says x is finite).
[[gnu::always_inline]] inline v4f sin_f32x4(v4f x) {
  typedef float v2f __attribute__((vector_size(8)));
  const v2d lo = sin_reduced(__builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), v2d));
  const v2d hi = sin_reduced(__builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), v2d));
  const v4f core =
      __builtin_shufflevector(__builtin_convertvector(lo, v2f), __builtin_convertvector(hi, v2f), 0, 1, 2, 3);
  const v4f a = reinterpret_cast<v4f>(reinterpret_cast<v4i>(x) & 0x7FFFFFFF);
  const v4f far =
      pick(a < std::numeric_limits<float>::infinity(), v4f{} + 0.0f, v4f{} + std::numeric_limits<float>::quiet_NaN());
  return pick(a < 2.4e-4f, x, pick(a < 3e6f, core, far));
}

}  // namespace sample_enhancer::detail
