// The brightness frame's transform against KissFFT's own: every bin the same
// float, bit for bit, so that the brightness the scan stores does not hang on
// which of the two computed it.
#include <gtest/gtest.h>
#include <kiss_fftr.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "audio/spectrum.h"

namespace {

// Frames of every kind a brightness frame holds: silence, noise loud and
// quiet, hits, a click, tones up to the highest frequency, values far past
// full scale.
std::vector<float> frame(unsigned kind) {
  std::vector<float> x(2048, 0.0f);
  std::mt19937 rng(kind);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i);
    switch (kind) {
      case 0:
        break;
      case 1:
        x[i] = u(rng);
        break;
      case 2:
        x[i] = 1e-6f * u(rng);
        break;
      case 3:
        x[i] = static_cast<float>(0.7 * std::sin(0.0314 * t) * std::exp(-t / 600));
        break;
      case 4:
        x[i] = i == 700 ? 1.0f : 0.0f;
        break;
      case 5:
        x[i] = static_cast<float>(0.5 * std::sin(1.9 * t) + 0.3 * std::sin(0.05 * t));
        break;
      case 6:
        x[i] = (i % 2 ? 1.0f : -1.0f) * 0.99f;
        break;
      case 7:
        x[i] = 3e4f * u(rng);
        break;
      default:
        x[i] = u(rng) * static_cast<float>(std::sin(M_PI * t / 2048));
        break;
    }
  }
  return x;
}

TEST(OnsetTransform, EveryBinIsKissFftsBitForBit) {
  kiss_fftr_cfg cfg = kiss_fftr_alloc(2048, 0, nullptr, nullptr);
  ASSERT_NE(cfg, nullptr);
  for (unsigned kind = 0; kind < 40; ++kind) {
    SCOPED_TRACE(kind);
    const std::vector<float> x = frame(kind);
    std::vector<kiss_fft_cpx> want(1025);
    kiss_fftr(cfg, x.data(), want.data());
    std::vector<float> got(2 * 1025, std::numeric_limits<float>::quiet_NaN());
    audio_engine::detail::real_fft_2048(x.data(), got.data());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < 1025; ++k)
      differ += std::memcmp(&got[2 * k], &want[k].r, sizeof(float)) != 0 ||
                std::memcmp(&got[2 * k + 1], &want[k].i, sizeof(float)) != 0;
    EXPECT_EQ(differ, 0u);
  }
  kiss_fftr_free(cfg);
}

}  // namespace
