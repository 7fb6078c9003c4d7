// Horizontal Lanczos3 reduction of 8-bit pictures, pixel for pixel what the
// image library's own pass gives. The library works out, for 65 sub-pixel
// phases, a row of double weights, truncates each to a 12-bit fixed-point
// integer, and gives every output sample the integer sum of its taps times
// those weights, rounded half up and clipped to 0..255. The sums here are the
// same integers (integer sums do not depend on their order), so only the
// weights, the positions and the rounding have to follow the library exactly:
// they are worked out below with the same steps in the same order.
#include "artwork/lanczos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TESS_LANCZOS_AVX2 1
#endif

namespace artwork {

namespace {

constexpr int kPhases = 64;      // sub-pixel steps between two input pixels
constexpr int kWeightShift = 12;  // fixed-point bits of a weight
constexpr int kMaxTaps = 2000;    // the library refuses longer masks
// Longer runs of bytes per output pixel go through the library's own pass.
constexpr int kMaxRun = 1024;
// Sixteen rows at a time, taken column by column, serve up to four bands and
// masks up to this long (a reduction by up to about 40 times).
constexpr int kMaxColumnBands = 4;
constexpr int kMaxColumnTaps = 255;

int tap_count(double shrink) { return 2 * static_cast<int>(std::rint(3 * shrink)) + 1; }

// The weights for a sample `x` (0..1) past the input pixel: the Lanczos3
// kernel stretched by `shrink`, normalised to sum to one. The same double
// steps in the library's order (no product here is added to anything, so no
// fused multiply-add can change a bit), so the doubles are the library's.
void lanczos3_weights(double* c, double shrink, double x) {
  constexpr int a = 3;
  constexpr double pi = 3.14159265358979323846;
  const int n = 2 * static_cast<int>(std::rint(a * shrink)) + 1;
  const double half = x + n / 2.0 - 1;
  double sum = 0;
  for (int i = 0; i < n; i++) {
    const double xp = (i - half) / shrink;
    double l;
    if (xp == 0.0) {
      l = 1.0;
    } else if (xp < -a || xp > a) {
      l = 0.0;
    } else {
      l = static_cast<double>(a) * std::sin(pi * xp) * std::sin(pi * xp / static_cast<double>(a)) /
          (pi * pi * xp * xp);
    }
    c[i] = l;
    sum += l;
  }
  for (int i = 0; i < n; i++) c[i] /= sum;
}

// Everything one reduction needs, read by every worker thread alike.
struct Plan {
  double shrink = 0;
  double offset = 0;  // where the first output pixel's taps begin
  int taps = 0;
  int bands = 0;
  int run = 0;     // bytes of input under one output pixel: taps * bands
  int padded = 0;  // run rounded up to whole vectors
  // The library pads each row with copies of its edge pixels, this many on
  // the left; here a tap past an edge reads the edge pixel itself.
  int pad = 0;
  int in_width = 0;
  std::vector<int> weights;            // [phase][tap]
  std::vector<std::int16_t> by_band;   // [phase][band][padded]: a tap's weight at each of its band's bytes
  // Three bands of at most 16 taps: each phase's weights, tap by tap, padded
  // with zeros to 16, and for each band and each 16 bytes of the run, which
  // byte of those 16 is that band's i-th tap (0x80: none).
  std::vector<std::int16_t> taps16;    // [phase][16]
  std::array<std::array<std::array<std::uint8_t, 16>, 3>, 3> pick{};  // [band][block][i]
  // The weights two taps at a time, for sixteen rows summed side by side:
  // tap 2k's weight in the low half of each value, tap 2k + 1's in the high
  // half (zero past the last tap).
  int pairs = 0;
  std::vector<std::int32_t> pair_weights;  // [phase][pair]
  VipsImage* input = nullptr;              // held until the output closes
  VipsImage* shape = nullptr;              // the padded rows' header, held alike
};

void close_plan(VipsImage*, gpointer data) {
  auto* plan = static_cast<Plan*>(data);
  if (plan->input) g_object_unref(plan->input);
  if (plan->shape) g_object_unref(plan->shape);
  delete plan;
}

inline std::uint8_t rounded(int sum) {
  const int v = (sum + (1 << (kWeightShift - 1))) >> kWeightShift;
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// One output pixel, tap by tap, from its first tap's column `from` (of the
// row at `p0`); a tap past either edge of the row reads the edge pixel.
inline void pixel_plain(const Plan& p, const std::uint8_t* p0, int from, int phase, std::uint8_t* out) {
  const int* w = &p.weights[static_cast<std::size_t>(phase) * p.taps];
  for (int z = 0; z < p.bands; ++z) {
    int sum = 0;
    for (int i = 0; i < p.taps; ++i)
      sum += w[i] * p0[static_cast<long>(std::clamp(from + i, 0, p.in_width - 1)) * p.bands + z];
    out[z] = rounded(sum);
  }
}

#if defined(__SSE2__)
// One row's output pixels, sixteen bytes of each pixel's run at a time: every
// byte is multiplied by its band's weight for that byte (zero for the other
// bands' bytes) in pairs of 16-bit products summed into 32-bit lanes, so the
// sums are the exact integers. Pixels whose run would end past the prepared
// row take the plain sum, so nothing past it is read.
template <int Bands>
void row_vector(const Plan& p, const std::uint8_t* p0, std::uint8_t* q, const int* first, const int* phase,
                int width, long row_end) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(1 << (kWeightShift - 1));
  for (int x = 0; x < width; ++x, q += Bands) {
    const long at = static_cast<long>(first[x]) * Bands;
    if (first[x] < 0 || at + p.padded > row_end) {
      pixel_plain(p, p0, first[x], phase[x], q);
      continue;
    }
    const std::uint8_t* in = p0 + at;
    const std::int16_t* w = &p.by_band[static_cast<std::size_t>(phase[x]) * Bands * p.padded];
    __m128i acc[4] = {zero, zero, zero, zero};
    for (int k = 0; k < p.padded; k += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
      for (int z = 0; z < Bands; ++z) {
        const std::int16_t* wz = w + z * p.padded + k;
        acc[z] = _mm_add_epi32(acc[z], _mm_madd_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(wz))));
        acc[z] = _mm_add_epi32(acc[z], _mm_madd_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(wz + 8))));
      }
    }
    // The four lanes of each band's sum added up, band z in lane z.
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(acc[0], acc[1]), _mm_unpackhi_epi32(acc[0], acc[1]));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(acc[2], acc[3]), _mm_unpackhi_epi32(acc[2], acc[3]));
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
    // Rounded half up and shifted as the plain sum is; the saturating packs
    // clip to 0..255 as the clamp does.
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(sums, half), kWeightShift);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), zero);
    const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    std::memcpy(q, &four, Bands);
  }
}
#endif

#if defined(TESS_LANCZOS_AVX2)
// Three bands of at most 16 taps (a cover's RGB reduced by less than
// 2.5 times), in 256-bit lanes: each band's taps are picked out of the run's bytes
// side by side, widened to 16 bits and multiplied by the phase's own 16
// weights, so no product is spent on another band's bytes. The same exact
// integer sums as the plain loop.
template <int Blocks>
__attribute__((target("avx2"))) void row_rgb_avx2(const Plan& p, const std::uint8_t* p0, std::uint8_t* q,
                                                   const int* first, const int* phase, int width, long row_end) {
  const __m128i half = _mm_set1_epi32(1 << (kWeightShift - 1)), zero = _mm_setzero_si128();
  const auto mask = [&](int z, int b) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.pick[z][b].data()));
  };
  const __m128i r0 = mask(0, 0), r1 = mask(0, 1), g0 = mask(1, 0), g1 = mask(1, 1), b0 = mask(2, 0), b1 = mask(2, 1);
  const __m128i r2 = Blocks > 2 ? mask(0, 2) : zero, g2 = Blocks > 2 ? mask(1, 2) : zero,
                b2 = Blocks > 2 ? mask(2, 2) : zero;
  for (int x = 0; x < width; ++x, q += 3) {
    const long at = static_cast<long>(first[x]) * 3;
    if (first[x] < 0 || at + p.padded > row_end) {
      pixel_plain(p, p0, first[x], phase[x], q);
      continue;
    }
    const std::uint8_t* in = p0 + at;
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    __m128i red = _mm_or_si128(_mm_shuffle_epi8(c0, r0), _mm_shuffle_epi8(c1, r1));
    __m128i green = _mm_or_si128(_mm_shuffle_epi8(c0, g0), _mm_shuffle_epi8(c1, g1));
    __m128i blue = _mm_or_si128(_mm_shuffle_epi8(c0, b0), _mm_shuffle_epi8(c1, b1));
    if constexpr (Blocks > 2) {
      const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
      red = _mm_or_si128(red, _mm_shuffle_epi8(c2, r2));
      green = _mm_or_si128(green, _mm_shuffle_epi8(c2, g2));
      blue = _mm_or_si128(blue, _mm_shuffle_epi8(c2, b2));
    }
    const __m256i w =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&p.taps16[static_cast<std::size_t>(phase[x]) * 16]));
    const __m256i sr = _mm256_madd_epi16(_mm256_cvtepu8_epi16(red), w);
    const __m256i sg = _mm256_madd_epi16(_mm256_cvtepu8_epi16(green), w);
    const __m256i sb = _mm256_madd_epi16(_mm256_cvtepu8_epi16(blue), w);
    // Each band's eight partial sums added up, band z in lane z.
    const __m256i pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(sr, sg), _mm256_hadd_epi32(sb, sb));
    const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(sums, half), kWeightShift);
    const auto rgb = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), zero)));
    q[0] = static_cast<std::uint8_t>(rgb);
    q[1] = static_cast<std::uint8_t>(rgb >> 8);
    q[2] = static_cast<std::uint8_t>(rgb >> 16);
  }
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

#if defined(__SSE2__)
// Sixteen runs of sixteen bytes turned about: byte j of run k becomes byte k
// of output j.
inline void transpose16(const std::uint8_t* const in[16], std::uint8_t* const out[16]) {
  __m128i r[16], a[16];
  for (int k = 0; k < 16; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[k]));
  // Runs 2i and 2i + 1 byte by byte, then pairs of those by 16 bits, by 32
  // and by 64, so that each vector ends with one byte of every run.
  for (int i = 0; i < 8; ++i) {
    a[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
  }
  for (int g = 0; g < 4; ++g) {
    r[4 * g] = _mm_unpacklo_epi16(a[4 * g], a[4 * g + 2]);
    r[4 * g + 1] = _mm_unpackhi_epi16(a[4 * g], a[4 * g + 2]);
    r[4 * g + 2] = _mm_unpacklo_epi16(a[4 * g + 1], a[4 * g + 3]);
    r[4 * g + 3] = _mm_unpackhi_epi16(a[4 * g + 1], a[4 * g + 3]);
  }
  for (int h = 0; h < 2; ++h)
    for (int q = 0; q < 4; ++q) {
      a[8 * h + 2 * q] = _mm_unpacklo_epi32(r[8 * h + q], r[8 * h + 4 + q]);
      a[8 * h + 2 * q + 1] = _mm_unpackhi_epi32(r[8 * h + q], r[8 * h + 4 + q]);
    }
  for (int c = 0; c < 8; ++c) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2 * c]), _mm_unpacklo_epi64(a[c], a[8 + c]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2 * c + 1]), _mm_unpackhi_epi64(a[c], a[8 + c]));
  }
}

// Where sixteen rows are reduced at once, column by column.
struct Columns {
  std::vector<std::uint8_t> in;   // [input sample][row]: the rows' bytes turned about
  std::vector<std::uint8_t> out;  // [output sample][row]
};

// Sixteen rows of output, from the sixteen rows of input at `rows` (each
// addressed by absolute column): the input under them is turned about so
// that each sample's sixteen rows sit in one vector; each tap is then one
// load, and the taps' products are summed for the sixteen rows side by side
// as the exact integers of the plain sum.
void rows16(const Plan& p, const std::uint8_t* const rows[16], std::uint8_t* const out_rows[16], const int* first,
            const int* phase, int width, Columns& cols) {
  const int bands = p.bands;
  // Columns [lo, hi) are read, the same the plain sum reads; where the taps
  // are odd in number, one more column of zeros stands for the last pair's
  // second tap, whose weight is zero.
  const int lo = first[0], hi = first[width - 1] + p.taps, padded_hi = first[width - 1] + 2 * p.pairs;
  const std::size_t samples = static_cast<std::size_t>(padded_hi - lo) * bands;
  cols.in.resize(samples * 16);
  cols.out.resize(static_cast<std::size_t>(width) * bands * 16);
  std::uint8_t* in = cols.in.data();
  // A column past either edge of the row is its edge column.
  auto edge_column = [&](int c) {
    const int src = std::clamp(c, 0, p.in_width - 1);
    for (int z = 0; z < bands; ++z)
      for (int k = 0; k < 16; ++k)
        in[(static_cast<std::size_t>(c - lo) * bands + z) * 16 + k] = rows[k][static_cast<long>(src) * bands + z];
  };
  const int inner_lo = std::clamp(lo, 0, p.in_width), inner_hi = std::clamp(hi, inner_lo, p.in_width);
  for (int c = lo; c < inner_lo; ++c) edge_column(c);
  for (int c = inner_hi; c < hi; ++c) edge_column(c);
  std::fill(in + static_cast<std::size_t>(hi - lo) * bands * 16, in + samples * 16, std::uint8_t{0});
  {
    const long from = static_cast<long>(inner_lo) * bands, to = static_cast<long>(inner_hi) * bands;
    std::uint8_t* base = in + (static_cast<std::size_t>(inner_lo - lo) * bands) * 16;
    long at = from;
    for (; at + 16 <= to; at += 16) {
      const std::uint8_t* src[16];
      std::uint8_t* dst[16];
      for (int k = 0; k < 16; ++k) src[k] = rows[k] + at, dst[k] = base + static_cast<std::size_t>(at - from + k) * 16;
      transpose16(src, dst);
    }
    for (; at < to; ++at)
      for (int k = 0; k < 16; ++k) base[static_cast<std::size_t>(at - from) * 16 + k] = rows[k][at];
  }

  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(1 << (kWeightShift - 1));
  const long step = 2L * bands * 16;  // from one pair of taps to the next
  std::uint8_t* o = cols.out.data();
  for (int x = 0; x < width; ++x) {
    const std::int32_t* w = &p.pair_weights[static_cast<std::size_t>(phase[x]) * p.pairs];
    const std::uint8_t* column = in + static_cast<std::size_t>(first[x] - lo) * bands * 16;
    for (int z = 0; z < bands; ++z, o += 16) {
      const std::uint8_t* t = column + z * 16;
      __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
      for (int k = 0; k < p.pairs; ++k, t += step) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + bands * 16));
        const __m128i wk = _mm_set1_epi32(w[k]);
        // Tap 2k and 2k + 1 of each row side by side, as 16-bit pairs.
        const __m128i l = _mm_unpacklo_epi8(a, b), h = _mm_unpackhi_epi8(a, b);
        s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(l, zero), wk));
        s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(l, zero), wk));
        s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(h, zero), wk));
        s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(h, zero), wk));
      }
      // Rounded half up and shifted as the plain sum is; the saturating
      // packs clip to 0..255 as its clamp does.
      auto shifted = [&](__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, half), kWeightShift); };
      const __m128i rows_lo = _mm_packs_epi32(shifted(s0), shifted(s1));
      const __m128i rows_hi = _mm_packs_epi32(shifted(s2), shifted(s3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(rows_lo, rows_hi));
    }
  }

  // The output turned back into its sixteen rows.
  const long n = static_cast<long>(width) * bands;
  long at = 0;
  for (; at + 16 <= n; at += 16) {
    const std::uint8_t* src[16];
    std::uint8_t* dst[16];
    for (int k = 0; k < 16; ++k)
      src[k] = cols.out.data() + static_cast<std::size_t>(at + k) * 16, dst[k] = out_rows[k] + at;
    transpose16(src, dst);
  }
  for (; at < n; ++at)
    for (int k = 0; k < 16; ++k) out_rows[k][at] = cols.out[static_cast<std::size_t>(at) * 16 + k];
}
#endif

// One row's output pixels, with the vector sums where there are some.
void row(const Plan& p, const std::uint8_t* p0, std::uint8_t* q, const int* first, const int* phase, int width,
         long row_end) {
#if defined(TESS_LANCZOS_AVX2)
  static const bool avx2 = has_avx2();
  if (avx2 && !p.taps16.empty())
    return p.padded > 32 ? row_rgb_avx2<3>(p, p0, q, first, phase, width, row_end)
                         : row_rgb_avx2<2>(p, p0, q, first, phase, width, row_end);
#endif
#if defined(__SSE2__)
  switch (p.bands) {
    case 1: return row_vector<1>(p, p0, q, first, phase, width, row_end);
    case 2: return row_vector<2>(p, p0, q, first, phase, width, row_end);
    case 3: return row_vector<3>(p, p0, q, first, phase, width, row_end);
    case 4: return row_vector<4>(p, p0, q, first, phase, width, row_end);
    default: break;
  }
#endif
  (void)row_end;
  for (int x = 0; x < width; ++x, q += p.bands) pixel_plain(p, p0, first[x], phase[x], q);
}

int generate(VipsRegion* out_region, void* seq, void*, void* b, gboolean*) {
  auto* ir = static_cast<VipsRegion*>(seq);
  const Plan& p = *static_cast<const Plan*>(b);
  const VipsRect* r = &out_region->valid;
  // The input under this part of the output, found as the library finds it
  // (truncating), so the same bytes are there to read.
  const int left = static_cast<int>(r->left * p.shrink - p.offset) - p.pad;
  const int right = left + static_cast<int>(r->width * p.shrink + p.taps);
  // Of that, the part inside the row; at least its nearest edge pixel, which
  // stands for every tap past that edge.
  VipsRect s;
  s.left = std::clamp(left, 0, p.in_width - 1);
  s.top = r->top;
  s.width = std::clamp(right, s.left + 1, p.in_width) - s.left;
  s.height = r->height;
  if (vips_region_prepare(ir, &s)) return -1;

  // Each column's first tap and phase, stepped along as the library steps
  // (adding the shrink once per column), so rounding drifts alike.
  std::vector<int> first(static_cast<std::size_t>(r->width)), phase(static_cast<std::size_t>(r->width));
  double x_at = (r->left + 0.5) * p.shrink - 0.5 - p.offset;
  for (int x = 0; x < r->width; ++x) {
    first[static_cast<std::size_t>(x)] = static_cast<int>(x_at) - p.pad;
    const int sx = static_cast<int>(x_at * kPhases * 2);
    const int six = sx & (kPhases * 2 - 1);
    phase[static_cast<std::size_t>(x)] = (six + 1) >> 1;
    x_at += p.shrink;
  }
  const int ps = p.bands;
  const long row_end = static_cast<long>(ir->valid.left + ir->valid.width) * ps;
  auto input_row = [&](int y) {
    return reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(ir, ir->valid.left, r->top + y)) -
           static_cast<long>(ir->valid.left) * ps;
  };
  int y = 0;
#if defined(__SSE2__)
  if (p.pairs > 0) {
    thread_local Columns cols;
    for (; y + 16 <= r->height; y += 16) {
      const std::uint8_t* rows[16];
      std::uint8_t* out_rows[16];
      for (int k = 0; k < 16; ++k) {
        rows[k] = input_row(y + k);
        out_rows[k] = reinterpret_cast<std::uint8_t*>(VIPS_REGION_ADDR(out_region, r->left, r->top + y + k));
      }
      rows16(p, rows, out_rows, first.data(), phase.data(), r->width, cols);
    }
  }
#endif
  for (; y < r->height; ++y) {
    auto* q = reinterpret_cast<std::uint8_t*>(VIPS_REGION_ADDR(out_region, r->left, r->top + y));
    row(p, input_row(y), q, first.data(), phase.data(), r->width, row_end);
  }
  return 0;
}

}  // namespace

vips::VImage lanczos3_reduce_rows(const vips::VImage& in, double shrink) {
  const int taps = tap_count(shrink);
  const bool ours = in.format() == VIPS_FORMAT_UCHAR && in.coding() == VIPS_CODING_NONE && shrink > 1.0 &&
                    in.bands() >= 1 && taps <= kMaxTaps && taps * in.bands() <= kMaxRun;
  if (!ours)
    return in.reduceh(shrink, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0));

  const int width = static_cast<int>(static_cast<double>(in.width()) / shrink + 0.5);
  if (width <= 0) throw vips::VError("lanczos3_reduce_rows: image has shrunk to nothing");
  const double extra_pixels = width * shrink - in.width();

  auto plan = std::make_unique<Plan>();
  plan->shrink = shrink;
  plan->offset = (1 + extra_pixels) / 2.0 - 1;
  plan->taps = taps;
  plan->bands = in.bands();
  plan->run = taps * plan->bands;
  plan->padded = (plan->run + 15) / 16 * 16;
  plan->weights.resize(static_cast<std::size_t>(kPhases + 1) * taps);
  plan->by_band.assign(static_cast<std::size_t>(kPhases + 1) * plan->bands * plan->padded, 0);
  std::vector<double> c(static_cast<std::size_t>(taps));
  for (int ph = 0; ph <= kPhases; ++ph) {
    lanczos3_weights(c.data(), shrink, static_cast<double>(static_cast<float>(ph) / kPhases));
    for (int i = 0; i < taps; ++i) {
      const int w = static_cast<int>(c[static_cast<std::size_t>(i)] * (1 << kWeightShift));
      plan->weights[static_cast<std::size_t>(ph) * taps + i] = w;
      for (int z = 0; z < plan->bands; ++z)
        plan->by_band[(static_cast<std::size_t>(ph) * plan->bands + z) * plan->padded + i * plan->bands + z] =
            static_cast<std::int16_t>(w);
    }
  }

  if (plan->bands == 3 && taps <= 16 && plan->padded >= 32 && plan->padded <= 48) {
    plan->taps16.assign(static_cast<std::size_t>(kPhases + 1) * 16, 0);
    for (int ph = 0; ph <= kPhases; ++ph)
      for (int i = 0; i < taps; ++i)
        plan->taps16[static_cast<std::size_t>(ph) * 16 + i] =
            static_cast<std::int16_t>(plan->weights[static_cast<std::size_t>(ph) * taps + i]);
    for (int z = 0; z < 3; ++z)
      for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 16; ++i) {
          const int byte = i < taps ? z + 3 * i - 16 * b : -1;
          plan->pick[z][b][i] = byte >= 0 && byte < 16 ? static_cast<std::uint8_t>(byte) : 0x80;
        }
  }

  if (plan->bands <= kMaxColumnBands && taps <= kMaxColumnTaps) {
    plan->pairs = (taps + 1) / 2;
    plan->pair_weights.assign(static_cast<std::size_t>(kPhases + 1) * plan->pairs, 0);
    for (int ph = 0; ph <= kPhases; ++ph)
      for (int i = 0; i < taps; ++i) {
        const auto w = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(plan->weights[static_cast<std::size_t>(ph) * taps + i]));
        plan->pair_weights[static_cast<std::size_t>(ph) * plan->pairs + i / 2] |=
            static_cast<std::int32_t>(static_cast<std::uint32_t>(w) << (16 * (i % 2)));
      }
  }

  // The library reads its rows padded with the edge pixels repeated; the
  // padded picture gives the output its header and the way it is asked for
  // (as the library's does), while the taps read the rows themselves, so no
  // padded copy of every strip is made.
  plan->pad = static_cast<int>(std::ceil(taps / 2.0)) - 1;
  plan->in_width = in.width();
  vips::VImage padded = in.embed(plan->pad, 0, in.width() + taps, in.height(),
                                 vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  VipsImage* src = in.get_image();
  VipsImage* out = vips_image_new();
  if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, padded.get_image(), nullptr)) {
    g_object_unref(out);
    throw vips::VError();
  }
  out->Xsize = width;
  g_object_ref(src);
  plan->input = src;
  g_object_ref(padded.get_image());
  plan->shape = padded.get_image();
  Plan* held = plan.release();
  g_signal_connect(out, "close", G_CALLBACK(close_plan), held);
  if (vips_image_generate(out, vips_start_one, generate, vips_stop_one, src, held)) {
    g_object_unref(out);
    throw vips::VError();
  }
  vips_reorder_margin_hint(out, taps);
  return vips::VImage(out);
}

vips::VImage lanczos3_resize(const vips::VImage& in, double scale) {
  const bool ours = in.format() == VIPS_FORMAT_UCHAR && in.coding() == VIPS_CODING_NONE && scale < 1.0;
  if (!ours)
    return in.resize(scale, vips::VImage::option()
                                ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                ->set("gap", 0.0)
                                ->set("vscale", scale));
  // As the library's resize: neither axis below one pixel, the vertical
  // pass first, then the horizontal one.
  const double hscale = std::max(scale, 1.0 / in.width());
  const double vscale = std::max(scale, 1.0 / in.height());
  vips::VImage img = in;
  if (vscale < 1.0)
    img = img.reducev(1.0 / vscale, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0));
  if (hscale < 1.0) {
    const double shrink = 1.0 / hscale;
    // A shrink that rounds to one leaves the rows as they are.
    if (shrink != 1.0) img = lanczos3_reduce_rows(img, shrink);
  }
  return img;
}

}  // namespace artwork
