// Peak and sum of squares of integer PCM from its bytes.
//
// The scan measures every sample of every file, so this pass runs over as
// many bytes as the files hold. Integers keep it exact and cheap: a 16-bit
// square fits 31 bits, a 24-bit one 47, a 32-bit one 63, and the sums are
// gathered in 64-bit lanes for as long as they cannot overflow, then in a
// 128-bit total. The magnitude is taken from the largest and the smallest
// sample, so that the most negative value (-32768) counts in full.
#include "audio/pcm_levels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TESS_LEVEL_KERNELS 1
#endif

namespace audio_engine::detail {

namespace {

// Samples gathered in one 64-bit sum before it goes into the total: 2^16
// squares of at most 2^46 (24-bit) stay below 2^63.
constexpr std::size_t kChunk = std::size_t{1} << 16;

std::int32_t sample_at(const std::uint8_t* p, std::size_t i, unsigned bits) {
  switch (bits) {
    case 8:
      return static_cast<std::int32_t>(p[i]) - 128;
    case 16:
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    case 24: {
      const std::uint8_t* q = p + 3 * i;
      return static_cast<std::int32_t>((static_cast<std::uint32_t>(q[0]) << 8) |
                                       (static_cast<std::uint32_t>(q[1]) << 16) |
                                       (static_cast<std::uint32_t>(q[2]) << 24)) >>
             8;
    }
    default: {
      const std::uint8_t* q = p + 4 * i;
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(q[0]) | (static_cast<std::uint32_t>(q[1]) << 8) |
                                       (static_cast<std::uint32_t>(q[2]) << 16) |
                                       (static_cast<std::uint32_t>(q[3]) << 24));
    }
  }
}

template <unsigned Bits>
void plain(const std::uint8_t* p, std::size_t n, PcmLevels& l) {
  std::int64_t hi = 0, lo = 0;
  for (std::size_t c = 0; c < n; c += kChunk) {
    const std::size_t e = std::min(n, c + kChunk);
    std::uint64_t sum = 0;
    if constexpr (Bits == 32) {
      // A 32-bit square takes up to 62 bits: each goes into the total.
      for (std::size_t i = c; i < e; ++i) {
        const std::int64_t v = sample_at(p, i, Bits);
        hi = std::max(hi, v);
        lo = std::min(lo, v);
        l.sumsq += static_cast<unsigned __int128>(static_cast<std::uint64_t>(v * v));
      }
    } else {
      for (std::size_t i = c; i < e; ++i) {
        const std::int64_t v = sample_at(p, i, Bits);
        hi = std::max(hi, v);
        lo = std::min(lo, v);
        sum += static_cast<std::uint64_t>(v * v);
      }
    }
    l.sumsq += sum;
  }
  l.peak = std::max(l.peak, static_cast<std::uint64_t>(std::max(hi, -lo)));
}

void add_plain(const std::uint8_t* raw, std::size_t n, unsigned bits, PcmLevels& l) {
  switch (bits) {
    case 8:
      return plain<8>(raw, n, l);
    case 16:
      return plain<16>(raw, n, l);
    case 24:
      return plain<24>(raw, n, l);
    case 32:
      return plain<32>(raw, n, l);
    default:
      return;
  }
}

#if defined(TESS_LEVEL_KERNELS)

// GCC 12's 512-bit headers fill the unused operands of masked and reducing
// operations with a deliberately undefined vector, which its own warnings then
// report at every use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

__attribute__((target("avx512f,avx512bw"))) void add_lanes(__m512i acc, PcmLevels& l) {
  alignas(64) std::uint64_t lane[8];
  _mm512_store_si512(lane, acc);
  for (std::uint64_t v : lane) l.sumsq += v;
}

// 32 samples at a time. A pair of 16-bit squares sums to at most 2^31, which
// the multiply-add gives exactly when read as unsigned; its halves go into
// 64-bit lanes, at most 2^32 a step, which no WAV file's 2^31 samples fill.
__attribute__((target("avx512f,avx512bw"))) void wide16(const std::uint8_t* p, std::size_t n, PcmLevels& l) {
  __m512i hi = _mm512_setzero_si512(), lo = hi, acc0 = hi, acc1 = hi;
  const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i x = _mm512_loadu_si512(p + 2 * i);
    hi = _mm512_max_epi16(hi, x);
    lo = _mm512_min_epi16(lo, x);
    const __m512i m = _mm512_madd_epi16(x, x);
    acc0 = _mm512_add_epi64(acc0, _mm512_and_si512(m, low32));
    acc1 = _mm512_add_epi64(acc1, _mm512_srli_epi64(m, 32));
  }
  add_lanes(_mm512_add_epi64(acc0, acc1), l);  // each below 2^63
  alignas(64) std::int16_t his[32], los[32];
  _mm512_store_si512(his, hi);
  _mm512_store_si512(los, lo);
  std::int32_t top = 0;
  for (int k = 0; k < 32; ++k) top = std::max({top, static_cast<std::int32_t>(his[k]), -static_cast<std::int32_t>(los[k])});
  l.peak = std::max(l.peak, static_cast<std::uint64_t>(top));
  plain<16>(p + 2 * i, n - i, l);
}

// 16 samples (48 bytes) at a time: each sample's three bytes are moved into
// the top of a 32-bit lane and shifted down with their sign; the squares of
// the even and the odd lanes go into 64-bit lanes, emptied every kChunk
// samples.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void wide24(const std::uint8_t* p, std::size_t n,
                                                                    PcmLevels& l) {
  alignas(64) std::uint8_t order[64];
  for (int j = 0; j < 16; ++j) {
    order[4 * j] = 0;  // zeroed by the mask
    order[4 * j + 1] = static_cast<std::uint8_t>(3 * j);
    order[4 * j + 2] = static_cast<std::uint8_t>(3 * j + 1);
    order[4 * j + 3] = static_cast<std::uint8_t>(3 * j + 2);
  }
  const __m512i idx = _mm512_load_si512(order);
  const __mmask64 top_bytes = 0xEEEEEEEEEEEEEEEEull;
  const __mmask64 load48 = 0x0000FFFFFFFFFFFFull;
  __m512i hi = _mm512_setzero_si512(), lo = hi;
  std::size_t i = 0;
  while (i + 16 <= n) {
    const std::size_t end = std::min(n, i + kChunk) / 16 * 16;
    __m512i acc0 = _mm512_setzero_si512(), acc1 = acc0;
    for (; i < end; i += 16) {
      const __m512i b = _mm512_maskz_loadu_epi8(load48, p + 3 * i);
      const __m512i v = _mm512_srai_epi32(_mm512_maskz_permutexvar_epi8(top_bytes, idx, b), 8);
      hi = _mm512_max_epi32(hi, v);
      lo = _mm512_min_epi32(lo, v);
      acc0 = _mm512_add_epi64(acc0, _mm512_mul_epi32(v, v));
      const __m512i odd = _mm512_srli_epi64(v, 32);
      acc1 = _mm512_add_epi64(acc1, _mm512_mul_epi32(odd, odd));
    }
    add_lanes(_mm512_add_epi64(acc0, acc1), l);
  }
  const std::int32_t top = std::max(_mm512_reduce_max_epi32(hi), -_mm512_reduce_min_epi32(lo));
  l.peak = std::max(l.peak, static_cast<std::uint64_t>(top));
  plain<24>(p + 3 * i, n - i, l);
}

// 16 samples at a time. A 32-bit square takes up to 62 bits, so two of them
// may already fill a 64-bit lane: each add that wraps around is counted in a
// second lane, worth 2^64 each.
__attribute__((target("avx512f,avx512bw"))) void wide32(const std::uint8_t* p, std::size_t n, PcmLevels& l) {
  __m512i hi = _mm512_setzero_si512(), lo = hi, acc = hi, wraps = hi;
  const __m512i one = _mm512_set1_epi64(1);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i v = _mm512_loadu_si512(p + 4 * i);
    hi = _mm512_max_epi32(hi, v);
    lo = _mm512_min_epi32(lo, v);
    const __m512i even2 = _mm512_mul_epi32(v, v);
    acc = _mm512_add_epi64(acc, even2);
    wraps = _mm512_mask_add_epi64(wraps, _mm512_cmplt_epu64_mask(acc, even2), wraps, one);
    const __m512i odd = _mm512_srli_epi64(v, 32);
    const __m512i odd2 = _mm512_mul_epi32(odd, odd);
    acc = _mm512_add_epi64(acc, odd2);
    wraps = _mm512_mask_add_epi64(wraps, _mm512_cmplt_epu64_mask(acc, odd2), wraps, one);
  }
  alignas(64) std::uint64_t a[8], w[8];
  _mm512_store_si512(a, acc);
  _mm512_store_si512(w, wraps);
  for (int k = 0; k < 8; ++k) l.sumsq += static_cast<unsigned __int128>(a[k]) + (static_cast<unsigned __int128>(w[k]) << 64);
  const std::int64_t top = std::max<std::int64_t>(_mm512_reduce_max_epi32(hi), -static_cast<std::int64_t>(_mm512_reduce_min_epi32(lo)));
  l.peak = std::max(l.peak, static_cast<std::uint64_t>(top));
  plain<32>(p + 4 * i, n - i, l);
}

#pragma GCC diagnostic pop

// The same sums in 256-bit vectors, for processors without the 512-bit ones:
// 16 samples a step at 16 bits, 8 at 24 and 32.
__attribute__((target("avx2"))) void add_lanes(__m256i acc, PcmLevels& l) {
  alignas(32) std::uint64_t lane[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane), acc);
  for (std::uint64_t v : lane) l.sumsq += v;
}

__attribute__((target("avx2"))) void avx2_16(const std::uint8_t* p, std::size_t n, PcmLevels& l) {
  __m256i hi = _mm256_setzero_si256(), lo = hi, acc0 = hi, acc1 = hi;
  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i));
    hi = _mm256_max_epi16(hi, x);
    lo = _mm256_min_epi16(lo, x);
    // A pair of squares, at most 2^31: exact when read as unsigned.
    const __m256i m = _mm256_madd_epi16(x, x);
    acc0 = _mm256_add_epi64(acc0, _mm256_and_si256(m, low32));
    acc1 = _mm256_add_epi64(acc1, _mm256_srli_epi64(m, 32));
  }
  add_lanes(_mm256_add_epi64(acc0, acc1), l);  // each below 2^63
  alignas(32) std::int16_t his[16], los[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(his), hi);
  _mm256_store_si256(reinterpret_cast<__m256i*>(los), lo);
  std::int32_t top = 0;
  for (int k = 0; k < 16; ++k) top = std::max({top, static_cast<std::int32_t>(his[k]), -static_cast<std::int32_t>(los[k])});
  l.peak = std::max(l.peak, static_cast<std::uint64_t>(top));
  plain<16>(p + 2 * i, n - i, l);
}

// Eight samples (24 bytes) a step, four to each 128-bit half: each sample's
// three bytes moved into the top of a 32-bit lane and shifted down with their
// sign. Each half is loaded as 16 bytes, so the loop stops while the last
// load still ends inside the samples.
__attribute__((target("avx2"))) void avx2_24(const std::uint8_t* p, std::size_t n, PcmLevels& l) {
  const __m256i order = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                         -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  __m256i hi = _mm256_setzero_si256(), lo = hi;
  std::size_t i = 0;
  while (i + 10 <= n) {
    const std::size_t end = std::min(n - 2, i + kChunk);
    __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0;
    for (; i + 8 <= end; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i + 12));
      const __m256i v = _mm256_srai_epi32(_mm256_shuffle_epi8(_mm256_set_m128i(b, a), order), 8);
      hi = _mm256_max_epi32(hi, v);
      lo = _mm256_min_epi32(lo, v);
      acc0 = _mm256_add_epi64(acc0, _mm256_mul_epi32(v, v));
      const __m256i odd = _mm256_srli_epi64(v, 32);
      acc1 = _mm256_add_epi64(acc1, _mm256_mul_epi32(odd, odd));
    }
    add_lanes(_mm256_add_epi64(acc0, acc1), l);
  }
  alignas(32) std::int32_t his[8], los[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(his), hi);
  _mm256_store_si256(reinterpret_cast<__m256i*>(los), lo);
  std::int32_t top = 0;
  for (int k = 0; k < 8; ++k) top = std::max({top, his[k], -los[k]});
  l.peak = std::max(l.peak, static_cast<std::uint64_t>(top));
  plain<24>(p + 3 * i, n - i, l);
}

// Eight samples a step. A 32-bit square takes up to 62 bits, so each is
// split into its low and high 32 bits, summed apart in 64-bit lanes (at most
// 2^32 an add) and joined in the 128-bit total.
__attribute__((target("avx2"))) void avx2_32(const std::uint8_t* p, std::size_t n, PcmLevels& l) {
  __m256i hi = _mm256_setzero_si256(), lo = hi, low = hi, high = hi;
  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
    hi = _mm256_max_epi32(hi, v);
    lo = _mm256_min_epi32(lo, v);
    const __m256i even2 = _mm256_mul_epi32(v, v);
    const __m256i odd = _mm256_srli_epi64(v, 32);
    const __m256i odd2 = _mm256_mul_epi32(odd, odd);
    low = _mm256_add_epi64(low, _mm256_add_epi64(_mm256_and_si256(even2, low32), _mm256_and_si256(odd2, low32)));
    high = _mm256_add_epi64(high, _mm256_add_epi64(_mm256_srli_epi64(even2, 32), _mm256_srli_epi64(odd2, 32)));
  }
  alignas(32) std::uint64_t a[4], b[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(a), low);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), high);
  for (int k = 0; k < 4; ++k) l.sumsq += static_cast<unsigned __int128>(a[k]) + (static_cast<unsigned __int128>(b[k]) << 32);
  alignas(32) std::int32_t his[8], los[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(his), hi);
  _mm256_store_si256(reinterpret_cast<__m256i*>(los), lo);
  std::int64_t top = 0;
  for (int k = 0; k < 8; ++k) top = std::max({top, static_cast<std::int64_t>(his[k]), -static_cast<std::int64_t>(los[k])});
  l.peak = std::max(l.peak, static_cast<std::uint64_t>(top));
  plain<32>(p + 4 * i, n - i, l);
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool has_wide() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

#endif

}  // namespace

std::vector<LevelKernel> level_kernels_here() {
  std::vector<LevelKernel> out{LevelKernel::plain};
#if defined(TESS_LEVEL_KERNELS)
  if (has_avx2()) out.push_back(LevelKernel::avx2);
  if (has_wide()) out.push_back(LevelKernel::wide);
#endif
  return out;
}

void add_pcm_levels_with(LevelKernel kernel, const std::uint8_t* raw, std::size_t n, unsigned bits, PcmLevels& l) {
#if defined(TESS_LEVEL_KERNELS)
  static const bool wide_here = has_wide(), avx2_here = has_avx2();
  if (kernel == LevelKernel::wide && wide_here) {
    if (bits == 16) return wide16(raw, n, l);
    if (bits == 24) return wide24(raw, n, l);
    if (bits == 32) return wide32(raw, n, l);
  }
  if (kernel == LevelKernel::avx2 && avx2_here) {
    if (bits == 16) return avx2_16(raw, n, l);
    if (bits == 24) return avx2_24(raw, n, l);
    if (bits == 32) return avx2_32(raw, n, l);
  }
#else
  (void)kernel;
#endif
  add_plain(raw, n, bits, l);
}

void add_pcm_levels(const std::uint8_t* raw, std::size_t n, unsigned bits, PcmLevels& l) {
  static const LevelKernel best = level_kernels_here().back();
  add_pcm_levels_with(best, raw, n, bits, l);
}

}  // namespace audio_engine::detail
