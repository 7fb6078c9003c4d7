// The pitch detector's inner products, one lag at a time and several at once.
//
// One lag's sum is 32 chains of multiply-adds, each waiting for the last: on
// its own the processor is held by that wait, not by its arithmetic. Lags side
// by side give it independent chains to fill the wait with, and share the
// loads of the block. Each lag still sums exactly what lag_product sums, in
// the same order, so the detector's figures do not change by one bit.
#include "audio/lag_products.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TESS_LAG_KERNELS 1
#endif

namespace audio_engine::detail {

#if defined(TESS_LAG_KERNELS)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
float lag_product(const float* a, const float* b, std::size_t n) {
  typedef float v8 __attribute__((vector_size(32)));
  v8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
  std::size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    v8 a0, a1, a2, a3, b0, b1, b2, b3;
    std::memcpy(&a0, a + k, 32);
    std::memcpy(&a1, a + k + 8, 32);
    std::memcpy(&a2, a + k + 16, 32);
    std::memcpy(&a3, a + k + 24, 32);
    std::memcpy(&b0, b + k, 32);
    std::memcpy(&b1, b + k + 8, 32);
    std::memcpy(&b2, b + k + 16, 32);
    std::memcpy(&b3, b + k + 24, 32);
    s0 += a0 * b0;
    s1 += a1 * b1;
    s2 += a2 * b2;
    s3 += a3 * b3;
  }
  v8 t = (s0 + s1) + (s2 + s3);
  float c = ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
  for (; k < n; ++k) c += a[k] * b[k];
  return c;
}

// An integer maximum gives the same answer in lanes of any width: the wider
// builds are chosen at load time where the processor has them (SSE2 alone
// has no unsigned 32-bit maximum, and takes several steps for each).
#if defined(TESS_LAG_KERNELS)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
float largest_magnitude(const float* x, std::size_t n) {
  // A magnitude's bits, sign cleared, order as the magnitudes do: an integer
  // maximum, which the lanes take without a wait.
  std::uint32_t m = 0;
#pragma omp simd reduction(max : m)
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t b;
    std::memcpy(&b, x + k, 4);
    b &= 0x7FFFFFFFu;
    m = m > b ? m : b;
  }
  float out;
  std::memcpy(&out, &m, 4);
  return out;
}

namespace {

// Whether every value of x[0..n) is a whole number of 2^-31 of at most 1 in
// magnitude, and if so their sum. Each partial sum of such values, in any
// order, is then a whole number of 2^-31 of at most n <= 2^21 in magnitude,
// which a double holds exactly: the sum in lanes is the sum in order, bit for
// bit. A value that is not a number fails the first test.
using WholeSum = bool (*)(const float* x, std::size_t n, double& sum);

bool whole_value(float v) {
  if (!(std::fabs(v) <= 1.0f)) return false;
  const float scaled = v * 2147483648.0f;  // exact: a power of two
  return std::trunc(scaled) == scaled;
}

// SSE2 alone: four values a step, below 1 in magnitude (SSE2 has no rounding
// of its own; a value of one, or minus one, leaves the sum to the order).
bool whole_sum_sse2(const float* x, std::size_t n, double& sum) {
  std::size_t k = 0;
  double lanes = 0.0;
#if defined(__x86_64__)
  // v * 2^31 is exact; below 1 in magnitude it fits an int32, and it is a
  // whole number exactly when it comes back from one unchanged.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(2147483648.0f);
  __m128 fits = _mm_castsi128_ps(_mm_set1_epi32(-1));
  __m128d s0 = _mm_setzero_pd(), s1 = s0;
  for (; k + 4 <= n; k += 4) {
    const __m128 v = _mm_loadu_ps(x + k);
    const __m128 below = _mm_cmplt_ps(_mm_and_ps(v, magnitude), one);
    const __m128 held = _mm_and_ps(_mm_mul_ps(v, scale), below);
    const __m128 whole = _mm_cmpeq_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(held)), held);
    fits = _mm_and_ps(fits, _mm_and_ps(below, whole));
    s0 = _mm_add_pd(s0, _mm_cvtps_pd(v));
    s1 = _mm_add_pd(s1, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
  if (_mm_movemask_ps(fits) != 0xF) return false;
  const __m128d s2 = _mm_add_pd(s0, s1);
  lanes = _mm_cvtsd_f64(s2) + _mm_cvtsd_f64(_mm_unpackhi_pd(s2, s2));
#endif
  for (; k < n; ++k) {
    if (!whole_value(x[k])) return false;
    lanes += static_cast<double>(x[k]);
  }
  sum = lanes;
  return true;
}

#if defined(TESS_LAG_KERNELS)

// Eight values a step, four sums in flight; tested in blocks, so that a head
// of float samples falls back after its first block rather than its last.
__attribute__((target("arch=x86-64-v3"))) bool whole_sum_v3(const float* x, std::size_t n, double& sum) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(2147483648.0f);
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  std::size_t k = 0;
  while (k + 16 <= n) {
    const std::size_t end = std::min(n, k + 1024) / 16 * 16;
    __m256 fits = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (; k < end; k += 16) {
      const __m256 v = _mm256_loadu_ps(x + k), w = _mm256_loadu_ps(x + k + 8);
      const __m256 sv = _mm256_mul_ps(v, scale), sw = _mm256_mul_ps(w, scale);
      const __m256 bv = _mm256_cmp_ps(_mm256_and_ps(v, magnitude), one, _CMP_LE_OQ);
      const __m256 bw = _mm256_cmp_ps(_mm256_and_ps(w, magnitude), one, _CMP_LE_OQ);
      const __m256 wv = _mm256_cmp_ps(_mm256_round_ps(sv, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), sv, _CMP_EQ_OQ);
      const __m256 ww = _mm256_cmp_ps(_mm256_round_ps(sw, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), sw, _CMP_EQ_OQ);
      fits = _mm256_and_ps(fits, _mm256_and_ps(_mm256_and_ps(bv, wv), _mm256_and_ps(bw, ww)));
      s0 = _mm256_add_pd(s0, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
      s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
      s2 = _mm256_add_pd(s2, _mm256_cvtps_pd(_mm256_castps256_ps128(w)));
      s3 = _mm256_add_pd(s3, _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1)));
    }
    if (_mm256_movemask_ps(fits) != 0xFF) return false;
  }
  alignas(32) double t[4];
  _mm256_store_pd(t, _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
  double lanes = (t[0] + t[1]) + (t[2] + t[3]);
  for (; k < n; ++k) {
    if (!whole_value(x[k])) return false;
    lanes += static_cast<double>(x[k]);
  }
  sum = lanes;
  return true;
}

// GCC 12's 512-bit headers fill the unused operand of an extract with a
// deliberately undefined vector, which its own warnings then report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("arch=x86-64-v4"))) bool whole_sum_v4(const float* x, std::size_t n, double& sum) {
  const __m512 one = _mm512_set1_ps(1.0f), scale = _mm512_set1_ps(2147483648.0f);
  __m512d s0 = _mm512_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  std::size_t k = 0;
  while (k + 32 <= n) {
    const std::size_t end = std::min(n, k + 1024) / 32 * 32;
    __mmask16 fits = 0xFFFF;
    for (; k < end; k += 32) {
      const __m512 v = _mm512_loadu_ps(x + k), w = _mm512_loadu_ps(x + k + 16);
      const __m512 sv = _mm512_mul_ps(v, scale), sw = _mm512_mul_ps(w, scale);
      fits &= _mm512_cmp_ps_mask(_mm512_abs_ps(v), one, _CMP_LE_OQ) &
              _mm512_cmp_ps_mask(_mm512_roundscale_ps(sv, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), sv, _CMP_EQ_OQ) &
              _mm512_cmp_ps_mask(_mm512_abs_ps(w), one, _CMP_LE_OQ) &
              _mm512_cmp_ps_mask(_mm512_roundscale_ps(sw, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), sw, _CMP_EQ_OQ);
      s0 = _mm512_add_pd(s0, _mm512_cvtps_pd(_mm512_castps512_ps256(v)));
      s1 = _mm512_add_pd(s1, _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1))));
      s2 = _mm512_add_pd(s2, _mm512_cvtps_pd(_mm512_castps512_ps256(w)));
      s3 = _mm512_add_pd(s3, _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(w), 1))));
    }
    if (fits != 0xFFFF) return false;
  }
  double lanes = _mm512_reduce_add_pd(_mm512_add_pd(_mm512_add_pd(s0, s1), _mm512_add_pd(s2, s3)));
  for (; k < n; ++k) {
    if (!whole_value(x[k])) return false;
    lanes += static_cast<double>(x[k]);
  }
  sum = lanes;
  return true;
}
#pragma GCC diagnostic pop

bool has_v4();
bool has_v3();

#endif

WholeSum whole_sum_of(SumKernel kernel) {
  switch (kernel) {
#if defined(TESS_LAG_KERNELS)
    case SumKernel::wide:
      if (has_v3() && has_v4()) return whole_sum_v4;
      break;
    case SumKernel::avx2:
      if (has_v3()) return whole_sum_v3;
      break;
#endif
    default:
      break;
  }
  return whole_sum_sse2;
}

}  // namespace

std::vector<SumKernel> sum_kernels_here() {
  std::vector<SumKernel> out{SumKernel::sse2};
#if defined(TESS_LAG_KERNELS)
  if (has_v3()) out.push_back(SumKernel::avx2);
  if (has_v3() && has_v4()) out.push_back(SumKernel::wide);
#endif
  return out;
}

namespace {

// Whether the n values at x added one after the other to `sum` round at no
// step, and if so their sum. A float of exponent field f (1 to 254) is a
// whole number of 2^(f - 150); `sum` is a whole number of its lowest set
// bit. With G the smaller of the two (the block's smallest value's unit and
// that bit), every partial sum is a whole number of G, and one below 2^53 G
// in magnitude is held exactly: if |sum| + the block's sum of magnitudes
// stays below that (with room for the rounding of those two sums
// themselves), no add rounds, in order or in any other order, and the
// block's sum in lanes added to `sum` is the sum in order bit for bit. A
// block holding a value that is not a number, an infinity or a denormal is
// left to the order.
#if defined(TESS_LAG_KERNELS)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
bool exact_block(const float* x, std::size_t n, double sum, double& block_sum) {
  if (!std::isfinite(sum)) return false;
  std::uint32_t lo = 255, odd = 0;
  double s = 0.0, magnitudes = 0.0;
#pragma omp simd reduction(min : lo) reduction(| : odd) reduction(+ : s, magnitudes)
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t b;
    std::memcpy(&b, x + i, 4);
    b &= 0x7FFFFFFFu;
    const std::uint32_t f = b >> 23;
    odd |= static_cast<std::uint32_t>(f == 255) | static_cast<std::uint32_t>(f == 0 && b != 0);
    lo = std::min(lo, b != 0 ? f : 255u);
    s += static_cast<double>(x[i]);
    magnitudes += std::fabs(static_cast<double>(x[i]));
  }
  if (odd) return false;
  if (lo == 255) {  // zeros alone
    block_sum = 0.0;
    return true;
  }
  int unit = static_cast<int>(lo) - 150;  // G's exponent
  if (sum != 0.0) {
    std::uint64_t b;
    std::memcpy(&b, &sum, 8);
    const int field = static_cast<int>((b >> 52) & 0x7FF);
    std::uint64_t mantissa = b & ((std::uint64_t{1} << 52) - 1);
    if (field != 0) mantissa |= std::uint64_t{1} << 52;
    unit = std::min(unit, (field != 0 ? field - 1075 : -1074) + std::countr_zero(mantissa));
  }
  const double cap = std::ldexp(1.0, 53 + unit);
  if (!(std::fabs(sum) + magnitudes * (1.0 + 0x1p-40) <= cap * (1.0 - 0x1p-40))) return false;
  block_sum = s;
  return true;
}

}  // namespace

double sum_in_order_with(SumKernel kernel, const float* x, std::size_t n) {
  double sum = 0.0;
  if (n <= (std::size_t{1} << 21) && whole_sum_of(kernel)(x, n, sum)) return sum;
  // In order, one value after the other from the first; a block of values
  // whose adds cannot round is added at once (float samples, mostly).
  constexpr std::size_t kBlock = 64;
  sum = 0.0;
  std::size_t k = 0;
  for (; k + kBlock <= n; k += kBlock) {
    double block = 0.0;
    if (exact_block(x + k, kBlock, sum, block)) {
      sum += block;
    } else {
      for (std::size_t j = k; j < k + kBlock; ++j) sum += static_cast<double>(x[j]);
    }
  }
  for (; k < n; ++k) sum += static_cast<double>(x[k]);
  return sum;
}

double sum_in_order(const float* x, std::size_t n) {
  static const SumKernel best = sum_kernels_here().back();
  return sum_in_order_with(best, x, n);
}

namespace {

#if defined(TESS_LAG_KERNELS)
bool has_v3();

// Each value times 2^23 is a whole number of at most 2^23 in magnitude,
// converted exactly; 256 of them add up in an int32 lane without overflow,
// and every 256 the lanes are carried into 64-bit ones.
__attribute__((target("arch=x86-64-v3"))) std::int64_t pcm_units_v3(const float* x, std::size_t n, std::size_t& k) {
  const __m256 scale = _mm256_set1_ps(8388608.0f);
  __m256i lo = _mm256_setzero_si256(), hi = lo;
  while (k + 8 <= n) {
    const std::size_t end = k + std::min<std::size_t>((n - k) / 8, 256) * 8;
    __m256i acc = _mm256_setzero_si256();
    for (; k < end; k += 8) acc = _mm256_add_epi32(acc, _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + k), scale)));
    lo = _mm256_add_epi64(lo, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(acc)));
    hi = _mm256_add_epi64(hi, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(acc, 1)));
  }
  alignas(32) std::int64_t t[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(t), _mm256_add_epi64(lo, hi));
  return (t[0] + t[1]) + (t[2] + t[3]);
}
#endif

}  // namespace

double sum_of_pcm(const float* x, std::size_t n) {
  if (n >= (std::size_t{1} << 30)) return sum_in_order(x, n);
  // The sum in whole units of 2^-23: exact, and so is its double (below
  // 2^53) and the scaling by a power of two.
  std::int64_t units = 0;
  std::size_t k = 0;
#if defined(TESS_LAG_KERNELS)
  static const bool v3 = has_v3();
  if (v3) units = pcm_units_v3(x, n, k);
#endif
  for (; k < n; ++k) units += static_cast<std::int64_t>(x[k] * 8388608.0f);
  return static_cast<double>(units) * 0x1p-23;
}

namespace {

void one_at_a_time(const float* x, std::size_t n, std::size_t first, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = lag_product(x, x + first + i, n - first - i);
}

#if defined(TESS_LAG_KERNELS)

// One lag's sum, as lag_product's fused build does it.
__attribute__((target("arch=x86-64-v3"))) float single(const float* x, std::size_t n, std::size_t lag) {
  const float* b = x + lag;
  const std::size_t len = n - lag;
  __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
  std::size_t k = 0;
  for (; k + 32 <= len; k += 32) {
    s0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k), _mm256_loadu_ps(b + k), s0);
    s1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k + 8), _mm256_loadu_ps(b + k + 8), s1);
    s2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k + 16), _mm256_loadu_ps(b + k + 16), s2);
    s3 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k + 24), _mm256_loadu_ps(b + k + 24), s3);
  }
  float t[8];
  _mm256_storeu_ps(t, _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
  float c = ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
  for (; k < len; ++k) c = __builtin_fmaf(x[k], b[k], c);
  return c;
}

constexpr std::size_t kMaxKernelLength = 4096;
constexpr std::size_t kGroup = 8;

// a + b with a as the first operand, as lag_product's build adds: where both
// are NaN, the first one's sign and payload are the sum's, and the compiler
// would otherwise be free to swap them.
__attribute__((target("arch=x86-64-v3"))) inline __m128 add_in_order(__m128 a, __m128 b) {
  __m128 r;
  asm("vaddps %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
  return r;
}

// The end of a group of eight lags starting at lag j, whose sums over the
// whole blocks are v[0..7] (each as lag_product's four sums added): the
// pairwise adds of all eight at once, two rounds of horizontal adds pairing
// the same elements as ((t0 + t1) + (t2 + t3)) and ((t4 + t5) + (t6 + t7)) do,
// lag l in lane l % 4, then the two halves; then the last elements, lag l in
// lane l: lag l has left - l of them, so near the end the lanes that are done
// keep their sums.
__attribute__((target("arch=x86-64-v3"))) void finish_group(const __m256* v, const float* xa, std::size_t n,
                                                            std::size_t j, std::size_t blocks_end, float* out) {
  const __m256 w0 = _mm256_hadd_ps(_mm256_hadd_ps(v[0], v[1]), _mm256_hadd_ps(v[2], v[3]));
  const __m256 w1 = _mm256_hadd_ps(_mm256_hadd_ps(v[4], v[5]), _mm256_hadd_ps(v[6], v[7]));
  __m256 c = _mm256_set_m128(add_in_order(_mm256_castps256_ps128(w1), _mm256_extractf128_ps(w1, 1)),
                             add_in_order(_mm256_castps256_ps128(w0), _mm256_extractf128_ps(w0, 1)));
  const std::size_t left = n - j - blocks_end;
  const float* b = xa + j + blocks_end;
  const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  for (std::size_t e = 0; e < left; ++e) {
    const __m256 next = _mm256_fmadd_ps(_mm256_set1_ps(xa[blocks_end + e]), _mm256_loadu_ps(b + e), c);
    const std::size_t active = left - e;
    c = active >= kGroup
            ? next
            : _mm256_blendv_ps(c, next, _mm256_cmp_ps(lane, _mm256_set1_ps(static_cast<float>(active)), _CMP_LT_OQ));
  }
  _mm256_storeu_ps(out, c);
}

// Lags in groups of eight whose lengths share their number of whole blocks
// (the first lag's length is 7 more than a multiple of 8), two lags per pass
// over the blocks: eight chains of multiply-adds in flight, which is what two
// multiply-add units with a latency of four need. The block is read from a
// copy aligned to the cache line, and each eight-element load from it or from
// a second copy eight elements on, whichever keeps the load inside one line.
// Each group's pairwise adds and last elements run lag beside lag, so their
// chains overlap too.
__attribute__((target("arch=x86-64-v3"))) void fused(const float* x, std::size_t n, std::size_t first,
                                                     std::size_t count, float* out) {
  alignas(64) float xa[kMaxKernelLength + 16];
  alignas(64) float x8[kMaxKernelLength + 16];
  std::memcpy(xa, x, n * sizeof(float));
  std::memset(xa + n, 0, 16 * sizeof(float));  // the last lanes of the last loads read here
  if (n > 8) std::memcpy(x8, x + 8, (n - 8) * sizeof(float));
  // The load of eight elements from position p, from whichever copy keeps it
  // inside one cache line.
  const auto at = [&](std::size_t p) -> const float* { return p % 16 <= 8 ? xa + p : x8 + (p - 8); };

  std::size_t i = 0;
  // Lags before the first group.
  for (; i < count && (n - first - i) % kGroup != kGroup - 1; ++i) out[i] = single(xa, n, first + i);
  for (; i + kGroup <= count; i += kGroup) {
    const std::size_t j = first + i;
    const std::size_t blocks_end = (n - j) / 32 * 32;  // the same for all eight lags
    __m256 v[kGroup];
    for (std::size_t l = 0; l < kGroup; l += 2) {
      const float* b00 = at(j + l);
      const float* b01 = at(j + l + 8);
      const float* b10 = at(j + l + 1);
      const float* b11 = at(j + l + 9);
      __m256 p0 = _mm256_setzero_ps(), p1 = p0, p2 = p0, p3 = p0, q0 = p0, q1 = p0, q2 = p0, q3 = p0;
      for (std::size_t k = 0; k < blocks_end; k += 32) {
        const __m256 a0 = _mm256_load_ps(xa + k), a1 = _mm256_load_ps(xa + k + 8), a2 = _mm256_load_ps(xa + k + 16),
                     a3 = _mm256_load_ps(xa + k + 24);
        p0 = _mm256_fmadd_ps(a0, _mm256_loadu_ps(b00 + k), p0);
        p1 = _mm256_fmadd_ps(a1, _mm256_loadu_ps(b01 + k), p1);
        p2 = _mm256_fmadd_ps(a2, _mm256_loadu_ps(b00 + k + 16), p2);
        p3 = _mm256_fmadd_ps(a3, _mm256_loadu_ps(b01 + k + 16), p3);
        q0 = _mm256_fmadd_ps(a0, _mm256_loadu_ps(b10 + k), q0);
        q1 = _mm256_fmadd_ps(a1, _mm256_loadu_ps(b11 + k), q1);
        q2 = _mm256_fmadd_ps(a2, _mm256_loadu_ps(b10 + k + 16), q2);
        q3 = _mm256_fmadd_ps(a3, _mm256_loadu_ps(b11 + k + 16), q3);
      }
      v[l] = _mm256_add_ps(_mm256_add_ps(p0, p1), _mm256_add_ps(p2, p3));
      v[l + 1] = _mm256_add_ps(_mm256_add_ps(q0, q1), _mm256_add_ps(q2, q3));
    }
    finish_group(v, xa, n, j, blocks_end, out + i);
  }
  for (; i < count; ++i) out[i] = single(xa, n, first + i);
}

// GCC 12's 512-bit headers fill the unused operand of an extract with a
// deliberately undefined vector, which its own warnings then report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

__attribute__((target("arch=x86-64-v4"))) inline __m256 add_in_order(__m256 a, __m256 b) {
  __m256 r;
  asm("vaddps %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
  return r;
}

// (s0 + s1) + (s2 + s3), as lag_product adds its four sums, from the two
// vectors that hold them.
__attribute__((target("arch=x86-64-v4"))) inline __m256 fold(__m512 lo, __m512 hi) {
  return add_in_order(add_in_order(_mm512_castps512_ps256(lo), _mm512_extractf32x8_ps(lo, 1)),
                      add_in_order(_mm512_castps512_ps256(hi), _mm512_extractf32x8_ps(hi, 1)));
}

// The same groups with 512-bit multiply-adds: one 16-element vector holds
// two of lag_product's 8-element sums (elements k to k + 7 and k + 8 to
// k + 15 of each 32-element block), lane for lane the same multiply-adds, so
// each lag still sums exactly what lag_product sums. Two vectors a lag, four
// lags a pass: eight chains in flight again.
__attribute__((target("arch=x86-64-v4"))) void fused_wide(const float* x, std::size_t n, std::size_t first,
                                                          std::size_t count, float* out) {
  alignas(64) float xa[kMaxKernelLength + 16];
  std::memcpy(xa, x, n * sizeof(float));
  std::memset(xa + n, 0, 16 * sizeof(float));  // the last lanes of the last loads read here

  std::size_t i = 0;
  for (; i < count && (n - first - i) % kGroup != kGroup - 1; ++i) out[i] = single(xa, n, first + i);
  for (; i + kGroup <= count; i += kGroup) {
    const std::size_t j = first + i;
    const std::size_t blocks_end = (n - j) / 32 * 32;  // the same for all eight lags
    __m256 v[kGroup];
    for (std::size_t l = 0; l < kGroup; l += 4) {
      const float* b0 = xa + j + l;
      const float* b1 = b0 + 1;
      const float* b2 = b0 + 2;
      const float* b3 = b0 + 3;
      __m512 p0 = _mm512_setzero_ps(), p1 = p0, q0 = p0, q1 = p0, r0 = p0, r1 = p0, t0 = p0, t1 = p0;
      for (std::size_t k = 0; k < blocks_end; k += 32) {
        const __m512 a0 = _mm512_load_ps(xa + k), a1 = _mm512_load_ps(xa + k + 16);
        p0 = _mm512_fmadd_ps(a0, _mm512_loadu_ps(b0 + k), p0);
        p1 = _mm512_fmadd_ps(a1, _mm512_loadu_ps(b0 + k + 16), p1);
        q0 = _mm512_fmadd_ps(a0, _mm512_loadu_ps(b1 + k), q0);
        q1 = _mm512_fmadd_ps(a1, _mm512_loadu_ps(b1 + k + 16), q1);
        r0 = _mm512_fmadd_ps(a0, _mm512_loadu_ps(b2 + k), r0);
        r1 = _mm512_fmadd_ps(a1, _mm512_loadu_ps(b2 + k + 16), r1);
        t0 = _mm512_fmadd_ps(a0, _mm512_loadu_ps(b3 + k), t0);
        t1 = _mm512_fmadd_ps(a1, _mm512_loadu_ps(b3 + k + 16), t1);
      }
      v[l] = fold(p0, p1);
      v[l + 1] = fold(q0, q1);
      v[l + 2] = fold(r0, r1);
      v[l + 3] = fold(t0, t1);
    }
    finish_group(v, xa, n, j, blocks_end, out + i);
  }
  for (; i < count; ++i) out[i] = single(xa, n, first + i);
}

#pragma GCC diagnostic pop

bool has_v4() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("x86-64-v4");
}

// The same test lag_product's load-time choice makes: the fused kernels
// stand in for it only where it is itself the fused build.
bool has_v3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("x86-64-v3");
}

#endif

}  // namespace

std::vector<LagKernel> lag_kernels_here() {
  std::vector<LagKernel> out{LagKernel::one_at_a_time};
#if defined(TESS_LAG_KERNELS)
  if (has_v3()) out.push_back(LagKernel::fused);
  if (has_v3() && has_v4()) out.push_back(LagKernel::fused_wide);
#endif
  return out;
}

void lag_products_with(LagKernel kernel, const float* x, std::size_t n, std::size_t first, std::size_t count,
                       float* out) {
  static const std::vector<LagKernel> here = lag_kernels_here();
  if (std::find(here.begin(), here.end(), kernel) == here.end()) kernel = LagKernel::one_at_a_time;
  switch (kernel) {
#if defined(TESS_LAG_KERNELS)
    case LagKernel::fused:
      if (n <= kMaxKernelLength) return fused(x, n, first, count, out);
      break;
    case LagKernel::fused_wide:
      if (n <= kMaxKernelLength) return fused_wide(x, n, first, count, out);
      break;
#endif
    case LagKernel::one_at_a_time:
      break;
  }
  one_at_a_time(x, n, first, count, out);
}

void lag_products(const float* x, std::size_t n, std::size_t first, std::size_t count, float* out) {
  static const LagKernel best = lag_kernels_here().back();
  lag_products_with(best, x, n, first, count, out);
}

}  // namespace audio_engine::detail
