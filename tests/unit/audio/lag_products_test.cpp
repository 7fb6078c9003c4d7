// The pitch detector's products at many lags at once must be, bit for bit,
// the one-lag products the detector has always summed: every stored pitch
// and note hangs on them.
#include "audio/lag_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ad = audio_engine::detail;

namespace {

std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

std::string kernel_name(ad::LagKernel k) {
  return k == ad::LagKernel::fused ? "fused" : k == ad::LagKernel::fused_wide ? "fused_wide" : "one_at_a_time";
}

struct Signal {
  const char* name;
  std::vector<float> (*make)(std::size_t n);
};

std::vector<float> noise(std::size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (auto& v : x) v = u(rng);
  return x;
}

std::vector<float> decaying_tone(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(0.8 * std::exp(-3.0 * i / n) * std::sin(2 * M_PI * 110.0 * i / 44100.0));
  return x;
}

// Tiny values whose products fall below the normal range, huge ones whose
// products overflow, and a NaN: the sums must come out the same even then.
std::vector<float> extremes(std::size_t n) {
  std::vector<float> x = noise(n);
  for (std::size_t i = 0; i < n; i += 7) x[i] *= 1e-22f;
  for (std::size_t i = 3; i < n; i += 97) x[i] = 3e19f;
  x[n / 3] = std::numeric_limits<float>::quiet_NaN();
  x[n / 2] = std::numeric_limits<float>::infinity();
  return x;
}

}  // namespace

TEST(LagProducts, EveryKernelGivesTheOneLagProductsBitForBit) {
  const Signal signals[] = {{"noise", noise}, {"tone", decaying_tone}, {"extremes", extremes}};
  // Block lengths of the detector (512 to 4096) and around them, odd ones,
  // and one past the fused kernel's limit.
  const std::size_t lengths[] = {512, 513, 777, 1024, 2047, 2048, 2049, 3001, 4095, 4096, 4097, 5000};
  const auto kernels = ad::lag_kernels_here();
  for (const auto& sig : signals)
    for (std::size_t n : lengths) {
      // A copy one element on, so that the block does not start on the
      // alignment its allocation happened to have.
      std::vector<float> raw = sig.make(n + 1);
      for (std::size_t shift : {0, 1}) {
        const float* x = raw.data() + shift;
        // The detector's range at 8 kHz and 192 kHz, a few lags alone or
        // fewer than a group, and every lag up to the last.
        struct Range {
          std::size_t first, count;
        };
        const Range ranges[] = {{4, n / 2 - 3}, {110, n / 2 - 109}, {1, 1}, {5, 7}, {9, 13}, {0, n}, {n - 20, 20}};
        for (const auto [first, count] : ranges) {
          std::vector<float> want(count);
          for (std::size_t i = 0; i < count; ++i) want[i] = ad::lag_product(x, x + first + i, n - first - i);
          for (const auto kernel : kernels) {
            std::vector<float> got(count, -1.0f);
            ad::lag_products_with(kernel, x, n, first, count, got.data());
            for (std::size_t i = 0; i < count; ++i)
              ASSERT_EQ(bits(got[i]), bits(want[i]))
                  << sig.name << ", n " << n << ", shift " << shift << ", lag " << first + i << ", "
                  << kernel_name(kernel) << ": " << got[i] << " vs " << want[i];
          }
          std::vector<float> chosen(count);
          ad::lag_products(x, n, first, count, chosen.data());
          EXPECT_EQ(std::memcmp(chosen.data(), want.data(), count * sizeof(float)), 0) << sig.name << ", n " << n;
        }
      }
    }
}
