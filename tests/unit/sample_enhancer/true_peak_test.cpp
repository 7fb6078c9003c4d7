// The true peak formed sixteen points at a time, with blocks that cannot
// reach the peak passed over, against every point formed one at a time.
#include "sample_enhancer/true_peak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Every rebuilt point of every channel, one after the other: the samples'
// magnitudes and, between each two, three points of a 32-tap Kaiser-windowed
// sinc (beta 8), each point's products added in tap order, zeros beyond the
// frames.
float every_point(const std::vector<float>& x, std::size_t ch) {
  const auto i0 = [](double v) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
      term *= (v / (2.0 * k)) * (v / (2.0 * k));
      sum += term;
      if (term < 1e-12 * sum) break;
    }
    return sum;
  };
  float taps[3][32];
  for (int p = 1; p < 4; ++p)
    for (int j = 0; j < 32; ++j) {
      const double at = (j - 15) - p / 4.0, r = at / 16.0;
      const double w = std::abs(r) >= 1.0 ? 0.0 : i0(8.0 * std::sqrt(1.0 - r * r)) / i0(8.0);
      taps[p - 1][j] = static_cast<float>(std::sin(M_PI * at) / (M_PI * at) * w);
    }
  const auto frames = static_cast<std::ptrdiff_t>(x.size() / ch);
  float peak = 0.0f;
  for (std::size_t c = 0; c < ch; ++c)
    for (std::ptrdiff_t m = 0; m < frames; ++m) {
      const auto at = [&](std::ptrdiff_t f) { return f < 0 || f >= frames ? 0.0f : x[f * ch + c]; };
      peak = std::max(peak, std::fabs(at(m)));
      for (const auto& phase : taps) {
        float y = 0.0f;
        for (int j = 0; j < 32; ++j) y += phase[j] * at(m + j - 15);
        peak = std::max(peak, std::fabs(y));
      }
    }
  return peak;
}

TEST(TruePeak, SameFloatAsEveryPointFormedAlone) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  struct Case {
    const char* what;
    std::size_t frames, channels;
    int shape;  // 0 noise, 1 a loud hit then a long quiet tail, 2 tone at a quarter of the rate, 3 a lone spike
  };
  const Case cases[] = {
      {"one frame", 1, 1, 0},
      {"shorter than the taps", 20, 1, 0},
      {"one block", 16, 2, 0},
      {"blocks and a tail", 1000, 2, 0},
      {"three channels", 777, 3, 0},
      {"hit then tail", 20000, 2, 1},
      {"quarter-rate tone", 4099, 1, 2},
      {"lone spike", 5000, 1, 3},
      {"partial last frame", 101, 2, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> x(c.frames * c.channels + (std::string_view(c.what) == "partial last frame" ? 1 : 0));
    for (std::size_t k = 0; k < x.size(); ++k) {
      const std::size_t f = k / c.channels;
      switch (c.shape) {
        case 0:
          x[k] = 0.3f * noise(rng);
          break;
        case 1:
          x[k] = 0.9f * noise(rng) * std::exp(-static_cast<float>(f) / 400.0f);
          break;
        case 2:
          x[k] = 0.7f * std::sin(static_cast<float>(M_PI) / 2 * static_cast<float>(f) + 0.785f);
          break;
        case 3:
          x[k] = f == 2500 ? 0.8f : 1e-4f * noise(rng);
          break;
      }
    }
    const std::size_t whole = c.frames * c.channels;
    std::vector<float> frames_only(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(whole));
    EXPECT_EQ(sample_enhancer::true_peak(x, static_cast<std::uint16_t>(c.channels)),
              every_point(frames_only, c.channels))
        << c.what;
  }
}

TEST(TruePeak, FindsTheCrestBetweenSamples) {
  // A tone at a quarter of the rate sampled 45 degrees off its crest: every
  // sample is 3 dB below the crest the rebuilt points find.
  std::vector<float> x(4096);
  for (std::size_t f = 0; f < x.size(); ++f) x[f] = 0.5f * std::sin(static_cast<float>(M_PI) / 2 * f + 0.785398f);
  const float tp = sample_enhancer::true_peak(x, 1);
  EXPECT_GT(tp, 0.49f);
  EXPECT_LT(tp, 0.51f);
}

}  // namespace
