// The scan's measures computed in wide lanes, several blocks side by side,
// must give what the plain passes they stand for give, bit for bit: the
// stored category, type and note hang on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio/spectrum.h"
#include "unit/audio/float_bits.h"

namespace ad = audio_engine::detail;
using fixture::bits;

namespace {

// A decaying tone over noise with an offset: sums whose rounding shows any
// other grouping of the adds.
std::vector<float> sound(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = 0.05f + u(rng) + static_cast<float>(std::exp(-3e-4 * static_cast<double>(i)) * std::sin(0.013 * i));
  return x;
}

}  // namespace

// Every block length the rates give (8 kHz to 96 kHz, and odd ones), heads
// ending on a block edge and part way into one, and heads shorter than a
// block; then heads holding a value that is not a number, which must take
// the one pass.
TEST(MeasurePasses, HeadBlocksAreTheOnePassBitForBit) {
  struct Case {
    std::string name;
    std::size_t step;
    std::vector<float> head;
  };
  std::vector<Case> cases;
  for (std::size_t step : {1, 2, 3, 4, 5, 7, 40, 110, 220, 240, 441, 480})
    for (std::size_t n : {step * 9, step * 9 + 1, step * 13 + step / 2, step * 4 - 1, std::size_t{3}})
      cases.push_back({std::to_string(n) + " samples", step, sound(n, static_cast<unsigned>(step + n))});
  for (std::size_t step : {110, 220})
    for (std::size_t at : {0, 1, 500, 2199}) {
      auto x = sound(2200, 9);
      x[at] = std::numeric_limits<float>::quiet_NaN();
      cases.push_back({"not a number at " + std::to_string(at), step, x});
    }
  auto loud = sound(2200, 10);
  loud[700] = std::numeric_limits<float>::infinity();
  cases.push_back({"an infinity", 220, loud});
  for (const auto& [name, step, head] : cases) {
    SCOPED_TRACE(name + ", blocks of " + std::to_string(step));
    const std::size_t n = head.size();
    std::vector<float> c1(n), c2(n), t1, t2;
    std::vector<double> e1, e2;
    ad::head_blocks(head, 0.0371f, step, c1.data(), e1, t1);
    ad::head_blocks_in_one_pass(head, 0.0371f, step, c2.data(), e2, t2);
    ASSERT_EQ(e1.size(), e2.size());
    for (std::size_t b = 0; b < e1.size(); ++b) {
      EXPECT_EQ(bits(e1[b]), bits(e2[b])) << "energy of block " << b << ": " << e1[b] << " against " << e2[b];
      EXPECT_EQ(bits(t1[b]), bits(t2[b])) << "largest of block " << b;
    }
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(bits(c1[k]), bits(c2[k])) << "sample " << k;
  }
}

// Zero crossings are counted in lanes: the count of a plain loop, for signs
// that change at random, zeros of both signs and lengths around the lanes'.
TEST(MeasurePasses, ZeroCrossingsAreThePlainCount) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pick(0, 5);
  for (std::size_t n : {2, 3, 17, 64, 65, 1000, 88201}) {
    std::vector<float> x(n);
    for (float& v : x) {
      const int p = pick(rng);
      v = p == 0 ? 0.0f : p == 1 ? -0.0f : p < 4 ? 0.25f * static_cast<float>(p) : -0.5f;
    }
    std::size_t plain = 0;
    for (std::size_t i = 1; i < n; ++i) plain += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    EXPECT_EQ(ad::zero_crossing_rate(x), static_cast<float>(static_cast<double>(plain) / static_cast<double>(n - 1)))
        << n << " samples";
  }
}
