// The real transform of the brightness frame at 44.1 and 48 kHz (2,048
// samples), computed as the KissFFT build we link computes it, bit for bit:
// the same float twiddles, the same radix-4 butterflies over a 1,024-point
// complex transform and the same split into the real spectrum, each product
// and sum grouped as that build groups them (it regroups a few sums of
// products; the comments name them). Only the schedule differs: each
// butterfly stage runs over many butterflies at once in vector lanes, where
// the library goes one butterfly at a time. No product may fuse with a sum
// here (this file is built without contraction), or the lanes would round
// differently from the library.
#include <cmath>
#include <cstdint>

#include "audio/spectrum.h"

namespace audio_engine::detail {

namespace {

constexpr int kPoints = 1024;  // of the complex transform
constexpr int kRows = 16;      // points of each block the first two stages work in
constexpr int kBlocks = kPoints / kRows;

struct Tables {
  float tw_r[kPoints], tw_i[kPoints];                // the complex transform's twiddles
  float split_r[kPoints / 2], split_i[kPoints / 2];  // the real split's twiddles
  std::uint16_t source[kPoints];                     // input point of each place (base-4 digits reversed)
  // Stages of 16, 64 and 256 butterflies a group: the three twiddles of
  // butterfly k side by side.
  float w_r[3][3][256], w_i[3][3][256];
};

Tables make_tables() {
  Tables t{};
  // As the library makes them: cos and sin of the phase in double, then float.
  const double pi = 3.141592653589793238462643383279502884197169399375105820974944;
  for (int i = 0; i < kPoints; ++i) {
    const double phase = -2 * pi * i / kPoints;
    t.tw_r[i] = static_cast<float>(std::cos(phase));
    t.tw_i[i] = static_cast<float>(std::sin(phase));
  }
  for (int i = 0; i < kPoints / 2; ++i) {
    const double phase = -3.14159265358979323846264338327 * (static_cast<double>(i + 1) / kPoints + .5);
    t.split_r[i] = static_cast<float>(std::cos(phase));
    t.split_i[i] = static_cast<float>(std::sin(phase));
  }
  for (int j = 0; j < kPoints; ++j) {
    int v = j, r = 0;
    for (int d = 0; d < 5; ++d) {
      r = r * 4 + v % 4;
      v /= 4;
    }
    t.source[j] = static_cast<std::uint16_t>(r);
  }
  for (int s = 0; s < 3; ++s) {
    const int m = 16 << (2 * s), stride = kPoints / (4 * m);
    for (int k = 0; k < m; ++k)
      for (int q = 0; q < 3; ++q) {
        t.w_r[s][q][k] = t.tw_r[(q + 1) * k * stride];
        t.w_i[s][q][k] = t.tw_i[(q + 1) * k * stride];
      }
  }
  return t;
}

const Tables& tables() {
  static const Tables t = make_tables();
  return t;
}

// One radix-4 butterfly in each of n lanes: the four points of lane j are
// p0[j], p1[j], p2[j], p3[j], its twiddles w[j * step] (the same for every
// lane when the step is 0).
[[gnu::always_inline]] inline void butterflies(float* __restrict r0, float* __restrict i0, float* __restrict r1,
                                               float* __restrict i1, float* __restrict r2, float* __restrict i2,
                                               float* __restrict r3, float* __restrict i3, const float* w1r,
                                               const float* w1i, const float* w2r, const float* w2i, const float* w3r,
                                               const float* w3i, int step, int n) {
#pragma omp simd
  for (int j = 0; j < n; ++j) {
    const int w = j * step;
    // p1 w1 whole; of p2 w2 and p3 w3 only the imaginary parts are formed,
    // their real parts' two products go separately into the sums below.
    const float s0r = r1[j] * w1r[w] - i1[j] * w1i[w], s0i = i1[j] * w1r[w] + r1[j] * w1i[w];
    const float p = r2[j] * w2r[w], r = i2[j] * w2i[w];
    const float s1i = i2[j] * w2r[w] + r2[j] * w2i[w];
    const float e = r3[j] * w3r[w], f = i3[j] * w3i[w];
    const float s2i = i3[j] * w3r[w] + r3[j] * w3i[w];
    const float s5r = (r0[j] + r) - p, s5i = i0[j] - s1i;
    const float f0r = (r0[j] + p) - r, f0i = i0[j] + s1i;
    const float s3r = (s0r - f) + e, s3i = s2i + s0i;
    const float s4r = (s0r - e) + f, s4i = s0i - s2i;
    r2[j] = f0r - s3r;
    i2[j] = f0i - s3i;
    r0[j] = s3r + f0r;
    i0[j] = s3i + f0i;
    r1[j] = s4i + s5r;
    i1[j] = s5i - s4r;
    r3[j] = (s2i - s0i) + s5r;
    i3[j] = s4r + s5i;
  }
}

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void real_fft_2048(const float* in, float* out) {
  const Tables& t = tables();
  // The first two stages work within blocks of 16 points: held as 16 rows of
  // one point per block, so that each step runs across all 64 blocks.
  alignas(64) float ar[kRows][kBlocks], ai[kRows][kBlocks];
  for (int b = 0; b < kBlocks; ++b)
    for (int row = 0; row < kRows; ++row) {
      const int from = t.source[b * kRows + row];
      ar[row][b] = in[2 * from];
      ai[row][b] = in[2 * from + 1];
    }
  // Stage one: groups of four points, every twiddle the first.
  for (int q = 0; q < 4; ++q) {
    const int r = 4 * q;
    butterflies(ar[r], ai[r], ar[r + 1], ai[r + 1], ar[r + 2], ai[r + 2], ar[r + 3], ai[r + 3], t.tw_r, t.tw_i, t.tw_r,
                t.tw_i, t.tw_r, t.tw_i, 0, kBlocks);
  }
  // Stage two: groups of sixteen, butterfly k with the twiddles k, 2k and 3k
  // steps of 64 on.
  for (int k = 0; k < 4; ++k)
    butterflies(ar[k], ai[k], ar[k + 4], ai[k + 4], ar[k + 8], ai[k + 8], ar[k + 12], ai[k + 12], t.tw_r + 64 * k,
                t.tw_i + 64 * k, t.tw_r + 128 * k, t.tw_i + 128 * k, t.tw_r + 192 * k, t.tw_i + 192 * k, 0, kBlocks);
  alignas(64) float yr[kPoints], yi[kPoints];
  for (int row = 0; row < kRows; ++row)
    for (int b = 0; b < kBlocks; ++b) {
      yr[b * kRows + row] = ar[row][b];
      yi[b * kRows + row] = ai[row][b];
    }
  // Stages three to five: groups of 64, 256 and 1024 points, butterfly k of
  // a group in lane k.
  for (int s = 0; s < 3; ++s) {
    const int m = 16 << (2 * s);
    for (int g = 0; g < kPoints; g += 4 * m)
      butterflies(yr + g, yi + g, yr + g + m, yi + g + m, yr + g + 2 * m, yi + g + 2 * m, yr + g + 3 * m,
                  yi + g + 3 * m, t.w_r[s][0], t.w_i[s][0], t.w_r[s][1], t.w_i[s][1], t.w_r[s][2], t.w_i[s][2], 1, m);
  }
  // The split into the spectrum of the real signal; the twiddled difference's
  // real part is not formed, its two products go into the sums apart.
  out[0] = yr[0] + yi[0];
  out[2 * kPoints] = yr[0] - yi[0];
  out[1] = out[2 * kPoints + 1] = 0;
  // Bins k and kPoints - k from points k and kPoints - k, for k up to
  // half: the far points are first laid out in the near ones' order, so
  // that the sums run in lanes; bin kPoints / 2 is both, and the far bin's
  // value is the one it keeps (the library writes that one last).
  constexpr int kHalf = kPoints / 2;
  alignas(64) float nr[kHalf], ni[kHalf], lo_r[kHalf], lo_i[kHalf], hi_r[kHalf], hi_i[kHalf];
  for (int j = 0; j < kHalf; ++j) {
    nr[j] = yr[kPoints - 1 - j];
    ni[j] = yi[kPoints - 1 - j];
  }
#pragma omp simd
  for (int j = 0; j < kHalf; ++j) {
    const float pkr = yr[j + 1], pki = yi[j + 1];
    const float nkr = nr[j], nki = ni[j];
    const float f1r = nkr + pkr, f1i = pki - nki;
    const float f2r = pkr - nkr, f2i = nki + pki;
    const float wr = t.split_r[j], wi = t.split_i[j];
    const float a = f2r * wr, d = f2i * wi, twi = f2i * wr + f2r * wi;
    lo_r[j] = ((f1r + a) - d) * .5f;
    lo_i[j] = (f1i + twi) * .5f;
    hi_r[j] = ((f1r + d) - a) * .5f;
    hi_i[j] = ((nki - pki) + twi) * .5f;  // so for a zero's sign too
  }
  for (int j = 0; j < kHalf; ++j) {
    out[2 * (j + 1)] = lo_r[j];
    out[2 * (j + 1) + 1] = lo_i[j];
  }
  for (int j = 0; j < kHalf; ++j) {
    out[2 * (kPoints - 1 - j)] = hi_r[j];
    out[2 * (kPoints - 1 - j) + 1] = hi_i[j];
  }
}

// Each bin's power, real part squared plus imaginary part squared in
// double: two products and one sum a bin, the same doubles in lanes of any
// width as long as no product fuses with the sum (this file is built without
// contraction).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void bin_powers(const float* bins, std::size_t count, double* power) {
#pragma omp simd
  for (std::size_t k = 0; k < count; ++k)
    power[k] = static_cast<double>(bins[2 * k]) * bins[2 * k] + static_cast<double>(bins[2 * k + 1]) * bins[2 * k + 1];
}

}  // namespace audio_engine::detail
