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

#include "audio/wav_io.h"
#include "unit/audio/float_bits.h"

namespace ad = audio_engine::detail;
using fixture::bits;

namespace {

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

// A head's sum in lanes must be the double the sum in order gives, value for
// value: samples from integer files (whole numbers of 2^-15 or 2^-31) take
// the lanes, anything else must fall back, and a fallback that is missed
// shows as a different double for values of many magnitudes.
TEST(LagProducts, SumInOrderIsTheOrderedSumBitForBit) {
  const auto in_order = [](const std::vector<float>& x) {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v);
    return s;
  };
  const auto pcm = [](std::size_t n, int bits_of, unsigned seed) {
    std::mt19937 rng(seed);
    const std::int64_t full = std::int64_t{1} << (bits_of - 1);
    std::uniform_int_distribution<std::int64_t> d(-full, full - 1);
    std::vector<float> x(n);
    for (auto& v : x) v = static_cast<float>(static_cast<double>(d(rng)) / static_cast<double>(full));
    return x;
  };
  // Floats of every magnitude, whose sum rounds differently in any other order.
  const auto wide = [](std::size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), e(-30.0f, 0.0f);
    std::vector<float> x(n);
    for (auto& v : x) v = u(rng) * std::exp2(e(rng));
    return x;
  };
  std::vector<std::pair<std::string, std::vector<float>>> cases = {
      {"16-bit", pcm(88200, 16, 1)},
      {"24-bit, odd length", pcm(4099, 24, 2)},
      {"32-bit", pcm(16384, 32, 3)},
      {"floats of every magnitude", wide(20000)},
      {"one value", {0.25f}},
      {"empty", {}},
  };
  auto with_one = pcm(1003, 16, 4);
  with_one[500] = 1.0f;  // full scale is no longer below one
  cases.emplace_back("a value of one", with_one);
  auto with_minus_one = pcm(88200, 16, 9);
  with_minus_one[40000] = -1.0f;  // a 16-bit file's lowest value, in the lanes
  cases.emplace_back("a value of minus one", with_minus_one);
  auto fine_in_lanes = pcm(88200, 24, 10);
  fine_in_lanes[3000] = 0x1p-32f;  // finer than 2^-31, among the values the lanes take
  cases.emplace_back("a fine value in the lanes", fine_in_lanes);
  // A fine value that the sum in order loses (it comes while the sum is 0.5)
  // and a sum in lanes keeps (its lane holds nothing else): the two values it
  // sits between fall into one lane of every kernel, 32 places apart. Once
  // among the first values of a step, once among the second.
  for (std::size_t at : {0, 16}) {
    std::vector<float> x(96, 0.0f);
    x[at] = 0.5f;
    x[at + 5] = 0x1p-60f;
    x[at + 32] = -0.5f;
    cases.emplace_back("a fine value the order loses, after " + std::to_string(at), x);
  }
  // Float samples: blocks whose adds cannot round are added at once, the
  // others in order, and a tone with an offset takes both ways in turn (its
  // sum grows large while values near its crossings are fine).
  const auto tone = [](std::size_t n, float offset) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
      x[i] = offset + static_cast<float>(0.7 * std::exp(-3.0 * static_cast<double>(i) / 44100.0) *
                                         std::sin(2 * M_PI * 110.0 * static_cast<double>(i) / 44100.0));
    return x;
  };
  cases.emplace_back("a float tone", tone(88200, 0.0f));
  cases.emplace_back("a float tone with an offset", tone(88200, 0.25f));
  cases.emplace_back("a float tone with a negative offset, odd length", tone(30001, -0.6f));
  auto odd_values = tone(20000, 0.1f);
  odd_values[700] = 1e-40f;  // a denormal
  odd_values[5000] = std::numeric_limits<float>::infinity();
  odd_values[5100] = -std::numeric_limits<float>::infinity();
  cases.emplace_back("a denormal and infinities", odd_values);
  auto quiet = tone(20000, 0.0f);
  for (std::size_t i = 0; i < 4000; ++i) quiet[i] = 0.0f;
  for (std::size_t i = 4000; i < 8000; ++i) quiet[i] *= 1e-6f;
  cases.emplace_back("silence, then a faint tone, then a loud one", quiet);
  // A sum finer than the next block's values: 1 + 3 * 2^-34, then a block of
  // +-2^20 in turn, which in order round the fine part away and in lanes
  // leave it.
  std::vector<float> fine_then_coarse(128, 0.0f);
  fine_then_coarse[0] = 1.0f;
  fine_then_coarse[1] = 0x3p-34f;
  for (std::size_t i = 64; i < 128; ++i) fine_then_coarse[i] = i % 2 ? -0x1p20f : 0x1p20f;
  cases.emplace_back("a fine sum, then coarse values", fine_then_coarse);
  // A sum holding all 53 bits (2^23 - 2^-30), then +-1 in turn: the first
  // add carries it into the next power of two and rounds in order, which no
  // sum in lanes does.
  std::vector<float> full_then_ones(128, 0.0f);
  full_then_ones[0] = 0x1p23f;
  full_then_ones[1] = -0x1p-30f;
  for (std::size_t i = 64; i < 128; ++i) full_then_ones[i] = i % 2 ? -1.0f : 1.0f;
  cases.emplace_back("a sum of 53 bits, then ones", full_then_ones);
  auto with_nan = pcm(1001, 16, 5);
  with_nan[1000] = std::numeric_limits<float>::quiet_NaN();  // in the last values the lanes leave
  cases.emplace_back("not a number at the end", with_nan);
  auto fine_tail = pcm(1002, 16, 6);
  fine_tail[1001] = 1e-12f;  // finer than 2^-31, in the last values
  cases.emplace_back("a fine value at the end", fine_tail);
  auto mixed = wide(64);
  auto big = pcm(std::size_t{1} << 21, 16, 8);
  big.insert(big.end(), mixed.begin(), mixed.end());  // longer than the lanes take
  cases.emplace_back("over 2^21 values", big);
  for (const auto& [name, x] : cases)
    for (const auto kernel : ad::sum_kernels_here()) {
      const double want = in_order(x), got = ad::sum_in_order_with(kernel, x.data(), x.size());
      EXPECT_EQ(bits(want), bits(got)) << name << ", kernel " << static_cast<int>(kernel) << ": " << want << " against " << got;
    }
}

// The scan sums the integer samples our reader decodes without testing each
// value: that is the ordered sum only while the decoder gives whole numbers
// of 2^-23 below 1. Decoded here from stored bytes of each depth, with the
// extremes, as one channel of stereo frames and as mono.
TEST(LagProducts, TheSumOfDecodedIntegerSamplesIsTheOrderedSum) {
  std::mt19937 rng(11);
  for (const std::uint16_t depth : {std::uint16_t{8}, std::uint16_t{16}, std::uint16_t{24}})
    for (const std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{88200}, std::size_t{1} << 20}) {
      const std::size_t bytes = depth / 8;
      // A sample's bytes at the most negative (0) or the largest (1) value
      // of the depth.
      const auto extreme = [&](std::uint8_t* at, int which) {
        for (std::size_t k = 0; k < bytes; ++k)
          at[k] =
              which == 0 ? (k + 1 == bytes && depth != 8 ? 0x80 : 0x00) : (k + 1 == bytes && depth != 8 ? 0x7F : 0xFF);
      };
      std::vector<std::uint8_t> random(2 * n * bytes), lowest(2 * n * bytes), highest(2 * n * bytes);
      for (auto& b : random) b = static_cast<std::uint8_t>(rng());
      for (std::size_t i = 0; i < 2 * n; ++i) {
        extreme(&lowest[i * bytes], 0);
        extreme(&highest[i * bytes], 1);
      }
      // Random samples led by both extremes; every sample at one extreme, the
      // largest sums a block can hold.
      extreme(&random[0], 0);
      if (n > 1) extreme(&random[2 * bytes], 1);
      for (const auto* raw_of : {&random, &lowest, &highest})
        for (const std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}}) {
          const std::vector<std::uint8_t>& raw = *raw_of;
          const wav_io::WavLayout layout{channels, 44100, depth, wav_io::SampleFormat::Int};
          std::vector<float> x(n);
          if (channels == 1)
            wav_io::raw_to_f32(layout, raw.data(), n, x.data());
          else
            wav_io::channel_to_f32(layout, raw.data(), n, x.data());
          double want = 0.0;
          for (float v : x) want += static_cast<double>(v);
          EXPECT_EQ(bits(want), bits(ad::sum_of_pcm(x.data(), x.size())))
              << depth << "-bit, " << n << " samples, " << channels << " channel(s)";
        }
    }
}
