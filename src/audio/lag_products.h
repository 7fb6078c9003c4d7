// The pitch detector's inner products: the block correlated with itself at a
// run of lags. Internal to the audio module; the tests reach each way of
// computing them.
#pragma once

#include <cstddef>
#include <vector>

namespace audio_engine::detail {

// The sum of a[k] * b[k] for k < n, in the one order every way below keeps:
// 32 running sums (four vectors of eight, element k going to sum k % 32) over
// the whole 32-element blocks, added pairwise, then the last elements one at a
// time. Built twice on x86-64 (with fused multiply-adds on processors that
// have them, as the compiler contracts it, and without) and chosen at load
// time; this choice is what the detector's figures follow on a machine.
float lag_product(const float* a, const float* b, std::size_t n);

// out[i] = lag_product(x, x + first + i, n - first - i) for i < count, bit for
// bit, computed several lags at a time where the processor allows it: those
// lags share every load of x and keep enough sums in flight that the
// multiply-adds no longer wait on each other. first + count - 1 < n.
void lag_products(const float* x, std::size_t n, std::size_t first, std::size_t count, float* out);

// The largest magnitude of x[0..n), in lanes side by side (a running maximum
// waits on itself one sample at a time otherwise).
float largest_magnitude(const float* x, std::size_t n);

// The sum of x[0..n) in double, one value after the other from the first:
// in lanes where that gives the same double, which is where every value is
// a whole number of 2^-31 of at most 1 in magnitude and n is at most 2^21
// (what integer samples of up to 32 bits decode to): each partial sum is then
// a whole number of 2^-31 of at most 2^21, held exactly, and the order of the
// adds cannot change it. Other values are added in order.
double sum_in_order(const float* x, std::size_t n);
// The same sum of values the caller knows to be integer samples of 8 to 24
// bits as the WAV reader decodes them (whole numbers of 2^-23 below 1 in
// magnitude): each partial sum of fewer than 2^30 of them is a whole number
// of 2^-23 below 2^30, held exactly, so they are added in lanes without the
// test sum_in_order makes of each value.
double sum_of_pcm(const float* x, std::size_t n);
// The ways sum_in_order can test and sum in lanes, for the tests: four
// values a step (SSE2, values below 1 in magnitude), or eight or sixteen with
// 256- or 512-bit vectors where the processor has them. Each gives the sum
// in order; a kernel the processor lacks is the SSE2 one.
enum class SumKernel { sse2, avx2, wide };
std::vector<SumKernel> sum_kernels_here();
double sum_in_order_with(SumKernel kernel, const float* x, std::size_t n);

// The ways lag_products can compute, for the tests: `one_at_a_time` calls
// lag_product per lag; `fused` (eight lags at a time, with fused
// multiply-adds) exists where the processor has them, which is where
// lag_product is its fused build; it takes blocks of up to 4096 elements and
// leaves longer ones to `one_at_a_time`; `fused_wide` is the same with
// 512-bit vectors, four lags a pass, where the processor has them. A kernel
// the processor lacks computes one at a time.
enum class LagKernel { one_at_a_time, fused, fused_wide };
std::vector<LagKernel> lag_kernels_here();
void lag_products_with(LagKernel kernel, const float* x, std::size_t n, std::size_t first, std::size_t count,
                       float* out);

}  // namespace audio_engine::detail
