// The enhancement chain: stage gating, clamping, the ceiling, mono-sub, and
// agreement with an independent stage-by-stage rendering and with sox, and
// every render's bytes pinned by a digest.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

#include "fixtures.h"
#include "sample_enhancer/internal.h"
#include "sample_enhancer/sample_enhancer.h"

namespace se = sample_enhancer;
using namespace enhancer_test;

namespace {

constexpr std::uint32_t kRate = 44100;

// Every optional stage off, saturation dry, the ceiling at -0.1 dBFS: the
// chain then only removes DC (and knees peaks above 0.84).
se::EnhancerParams neutral() {
  se::EnhancerParams p;
  p.vibe_name = "test";
  p.highpass_freq = 0;
  p.lowpass_freq = 1e9f;
  p.saturation_mix = 0;
  p.mud_cut_db = 0;
  p.harshness_cut_db = 0;
  p.eq_200hz = 0;
  p.presence_boost_db = 0;
  p.transient_attack_boost = 0;
  p.transient_sustain_db = 0;
  p.wow_flutter = 0;
  p.clipper_threshold = -0.1f;
  return p;
}

float peak_of(const std::vector<float>& x) {
  float m = 0;
  for (float v : x) m = std::max(m, std::fabs(v));
  return m;
}

float max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float m = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// Distance in representable floats between two values of the same sign.
int ulp(float a, float b) {
  std::int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  return std::abs(ia - ib);
}

float cl(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// The chain written the plain way: every stage over the whole buffer before the
// next starts. The module fuses the stages into one pass; both must give the
// same bits.
std::vector<float> reference_chain(std::vector<float> x, float fs, const se::EnhancerParams& p) {
  double sum = 0;
  for (float v : x) sum += v;
  const float mean = static_cast<float>(sum / static_cast<double>(x.size()));
  for (float& v : x) v = v - mean;
  const auto run = [&](se::Biquad q) { q.run(x); };
  if (p.highpass_freq > 15) run(se::design_highpass(fs, cl(p.highpass_freq, 10, 0.49f * fs), 1.414f));
  if (std::fabs(p.mud_cut_db) > 0.1f)
    run(se::design_peaking(fs, cl(p.mud_freq, 20, 0.49f * fs), 2.0f * cl(p.mud_q, 0.5f, 3.0f),
                           std::pow(10.0f, -std::fabs(p.mud_cut_db) / 40.0f)));
  if (std::fabs(p.harshness_cut_db) > 0.1f)
    run(se::design_peaking(fs, cl(cl(p.harshness_freq, 2000, 7000), 20, 0.49f * fs), 3.6f,
                           std::pow(10.0f, -std::fabs(p.harshness_cut_db) / 40.0f)));
  if (std::fabs(p.eq_200hz) > 0.1f)
    run(se::design_low_shelf(fs, std::min(200.0f, 0.49f * fs), std::pow(10.0f, cl(p.eq_200hz, -6, 3) / 40.0f)));
  {
    const float g = std::pow(10.0f, cl(p.drive_db, 0, 4) / 20.0f) * (1.0f + 0.8f * cl(p.saturation_drive, 0, 1));
    const float mix = cl(p.saturation_mix, 0, 1), h = cl(p.harmonic_odd_even, -1, 1);
    for (float& v : x) {
      const float u = g * v;
      float s;
      if (h >= 0) {
        const float w = u + 0.12f * h * std::min(u * u, 1.0f);
        s = w / (1.0f + std::fabs(w));
      } else {
        s = se::detail::tanh_f32(u);
      }
      v = (s / std::max(g, 1.0f)) * mix + v * (1.0f - mix);
    }
  }
  if (std::fabs(p.presence_boost_db) > 0.1f)
    run(se::design_peaking(fs, cl(cl(p.presence_boost_hz, 2000, 18000), 20, 0.49f * fs), 2.4f,
                           std::pow(10.0f, cl(p.presence_boost_db, 0, 4.5f) / 40.0f)));
  if (p.lowpass_freq < 0.48f * fs)
    run(se::design_lowpass(fs, cl(cl(p.lowpass_freq, 4000, 0.48f * fs), 100, 0.49f * fs), 1.414f));
  if (std::fabs(p.transient_attack_boost) > 0.1f || std::fabs(p.transient_sustain_db) > 0.1f) {
    const auto k = [&](float t) { return std::exp(-1.0f / (t * fs)); };
    float slow = 0, fast = 0;
    const float ga = std::pow(10.0f, cl(p.transient_attack_boost, 0, 5) / 20.0f);
    const float gs = std::pow(10.0f, cl(p.transient_sustain_db, -4, 2) / 20.0f);
    for (float& v : x) {
      const float a = std::fabs(v);
      float c = a > slow ? k(0.025f) : k(0.070f);
      slow = c * slow + (1.0f - c) * a;
      c = a > fast ? k(0.002f) : k(0.015f);
      fast = c * fast + (1.0f - c) * a;
      const float t = std::min(std::max(fast - slow, 0.0f) / (slow + 0.05f), 1.5f);
      v = v * gs * (1.0f + std::max(ga - 1.0f, 0.0f) * t);
    }
  }
  if (p.wow_flutter > 0.05f) {
    const auto d = static_cast<std::size_t>(std::floor(0.003f * fs));
    const std::size_t len = d + 4;
    std::vector<float> ring(len, 0.0f);
    float depth = std::min(8.0f * std::min(p.wow_flutter, 1.0f), static_cast<float>(d - 2));
    std::size_t w = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      ring[w] = x[i];
      const float m = (se::detail::sin_f32(7.539823f * static_cast<float>(i) / fs) * 0.5f + 0.5f) * depth;
      float r = static_cast<float>(w) - m;
      if (r < 0) r += static_cast<float>(len);
      r = std::fmod(r, static_cast<float>(len));
      const auto kk = static_cast<std::size_t>(std::floor(r));
      const std::size_t k1 = kk + 1 == len ? 0 : kk + 1;
      const float frac = r - static_cast<float>(kk);
      x[i] = (1.0f - frac) * ring[kk] + frac * ring[k1];
      w = (w + 1) % len;
    }
  }
  const float peak = peak_of(x);
  if (peak <= 0.000001f) return x;
  const float c = std::pow(10.0f, cl(p.clipper_threshold, -3, -0.1f) / 20.0f);
  if (peak > c)
    for (float& v : x) v = v * (c / peak);
  const float k = 0.85f * c, span = c - k;
  for (float& v : x)
    if (std::fabs(v) > k) v = (v < 0 ? -1.0f : 1.0f) * (k + span * se::detail::tanh_f32((std::fabs(v) - k) / span));
  return x;
}

}  // namespace

TEST(Chain, EveryPresetMatchesTheStageByStageRenderingBitForBit) {
  std::vector<float> x = drum_hit(20000, kRate);
  const auto n = noise(20000, 0.2f, 11);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = x[i] + n[i] + 0.01f;  // with a DC offset
  for (std::string_view vibe : se::vibe_names()) {
    const se::EnhancerParams p = se::preset_for_vibe(vibe);
    const std::vector<float> got = se::process_channel(x, kRate, p);
    const std::vector<float> want = reference_chain(x, static_cast<float>(kRate), p);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(float))) << vibe;
  }
}

TEST(Chain, EmptySilentAndIncompleteFrames) {
  const auto p = se::preset_for_vibe("Modern Trap");
  EXPECT_TRUE(se::process_buffer({}, kRate, 2, p).empty());
  EXPECT_TRUE(se::process_channel({}, kRate, p).empty());
  const std::vector<float> silence(1000, 0.0f);
  const auto out = se::process_buffer(silence, kRate, 2, p);
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_EQ(peak_of(out), 0.0f);
  // Three channels, ten samples: three whole frames.
  const std::vector<float> ten(10, 0.1f);
  EXPECT_EQ(se::process_buffer(ten, kRate, 3, p).size(), 9u);
  // 0 or 1 channel: the whole buffer is one channel.
  EXPECT_EQ(se::process_buffer(ten, kRate, 0, p).size(), 10u);
}

TEST(Chain, StagesApplyOnlyPastTheirThresholds) {
  const auto x = noise(8000, 0.3f);
  const auto base = se::process_channel(x, kRate, neutral());
  const auto with = [&](auto change) {
    auto p = neutral();
    change(p);
    return se::process_channel(x, kRate, p);
  };
  struct Case {
    const char* what;
    std::vector<float> out;
    bool changes;
  };
  const Case cases[] = {
      {"highpass 15 skipped", with([](auto& p) { p.highpass_freq = 15.0f; }), false},
      {"highpass 15.01 applied", with([](auto& p) { p.highpass_freq = 15.01f; }), true},
      {"lowpass at 0.48 fs skipped", with([](auto& p) { p.lowpass_freq = 21168.0f; }), false},
      {"lowpass 21000 applied", with([](auto& p) { p.lowpass_freq = 21000.0f; }), true},
      {"wow 0.05 skipped", with([](auto& p) { p.wow_flutter = 0.05f; }), false},
      {"wow -1 skipped", with([](auto& p) { p.wow_flutter = -1.0f; }), false},
      {"wow 0.2 applied", with([](auto& p) { p.wow_flutter = 0.2f; }), true},
      {"negative presence is a neutral bell", with([](auto& p) { p.presence_boost_db = -3.0f; }), false},
      {"mud 0.1 skipped", with([](auto& p) { p.mud_cut_db = 0.1f; }), false},
      {"shaper 0.1/0.1 skipped", with([](auto& p) { p.transient_attack_boost = 0.1f, p.transient_sustain_db = -0.1f; }),
       false},
      {"compressor fields are read by no stage",
       with([](auto& p) { p.comp_threshold = -40, p.comp_ratio = 20, p.comp_attack_ms = 1, p.comp_release_ms = 1000; }),
       false},
  };
  for (const auto& c : cases) {
    if (c.changes)
      EXPECT_GT(max_diff(c.out, base), 1e-4f) << c.what;
    else
      EXPECT_LT(max_diff(c.out, base), 1e-6f) << c.what;
  }
  // The mud and harshness cuts always cut: the sign of the depth is ignored.
  EXPECT_EQ(with([](auto& p) { p.mud_cut_db = 2; }), with([](auto& p) { p.mud_cut_db = -2; }));
  EXPECT_EQ(with([](auto& p) { p.harshness_cut_db = 2; }), with([](auto& p) { p.harshness_cut_db = -2; }));
  // Out-of-range values are clamped, not refused.
  EXPECT_EQ(with([](auto& p) { p.drive_db = 40; }), with([](auto& p) { p.drive_db = 4; }));
  EXPECT_EQ(with([](auto& p) { p.eq_200hz = 12; }), with([](auto& p) { p.eq_200hz = 3; }));
  // Cut depths stop at 24 dB; a non-finite depth skips the stage. Without the
  // limit a huge depth designs a bell with infinite coefficients.
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  for (float deep : {1e6f, -1e30f, 300.0f}) {
    EXPECT_EQ(with([&](auto& p) { p.mud_cut_db = deep; }), with([](auto& p) { p.mud_cut_db = 24; })) << deep;
    EXPECT_EQ(with([&](auto& p) { p.harshness_cut_db = deep; }), with([](auto& p) { p.harshness_cut_db = 24; }))
        << deep;
  }
  for (float bad : {inf, -inf, nan}) {
    EXPECT_EQ(with([&](auto& p) { p.mud_cut_db = bad; }), base) << bad;
    EXPECT_EQ(with([&](auto& p) { p.harshness_cut_db = bad; }), base) << bad;
  }
}

TEST(Chain, SaturationMixZeroIsTransparentAndDcIsRemoved) {
  auto x = sine(4410, 440, kRate, 0.4f);
  for (float& v : x) v += 0.1f;
  auto p = neutral();
  p.drive_db = 4;
  p.saturation_drive = 1;
  const auto out = se::process_channel(x, kRate, p);
  double mean = 0;
  for (float v : out) mean += v;
  EXPECT_NEAR(mean / static_cast<double>(out.size()), 0.0, 1e-6);
  for (std::size_t i = 0; i < x.size(); i += 97) EXPECT_NEAR(out[i], x[i] - 0.1f, 1e-6f);
}

TEST(Chain, CeilingLimitsThePeakToTheKneeOfTheThreshold) {
  auto p = neutral();
  p.clipper_threshold = -0.5f;
  const float c = std::pow(10.0f, -0.5f / 20.0f);
  const auto loud = se::process_channel(sine(4410, 440, kRate, 0.99f), kRate, p);
  EXPECT_NEAR(peak_of(loud), 0.96424f * c, 2e-5f);
  EXPECT_NEAR(peak_of(loud), 0.9103f, 1e-4f);
  // Below 0.85 c the ceiling step changes nothing.
  const auto quiet_in = sine(4410, 440, kRate, 0.5f);
  const auto quiet = se::process_channel(quiet_in, kRate, p);
  EXPECT_LT(max_diff(quiet, quiet_in), 1e-6f);
  // Thresholds outside -3..-0.1 dB are clamped.
  p.clipper_threshold = -20;
  EXPECT_NEAR(peak_of(se::process_channel(sine(4410, 440, kRate, 0.99f), kRate, p)),
              0.96424f * std::pow(10.0f, -3.0f / 20.0f), 2e-5f);
}

TEST(Chain, StrictMonoSubRemovesLowStereoDifferenceOnly) {
  // Channels in exact opposition at 50 Hz: pure side signal.
  const std::size_t frames = 44100;
  auto x = sine(frames, 50, kRate, 0.5f, 2, std::numbers::pi_v<float>);
  auto p = neutral();
  p.strict_mono_sub = true;
  const auto mono = se::process_buffer(x, kRate, 2, p);
  float tail_peak = 0;
  for (std::size_t i = frames; i < mono.size(); ++i) tail_peak = std::max(tail_peak, std::fabs(mono[i]));
  EXPECT_LT(tail_peak, 0.05f);  // -20 dB or better past the settling half second
  p.strict_mono_sub = false;
  const auto wide = se::process_buffer(x, kRate, 2, p);
  EXPECT_GT(peak_of(wide), 0.45f);
  // Mid content passes untouched, and a mono buffer is not affected at all.
  p.strict_mono_sub = true;
  const auto same = sine(frames, 50, kRate, 0.5f, 2);
  EXPECT_LT(max_diff(se::process_buffer(same, kRate, 2, p), same), 1e-5f);
  const auto m = sine(2000, 50, kRate, 0.5f);
  auto off = p;
  off.strict_mono_sub = false;
  EXPECT_EQ(se::process_buffer(m, kRate, 1, p), se::process_buffer(m, kRate, 1, off));
}

TEST(Chain, WowDepthIsEightSamplesPerUnit) {
  // An impulse read through the ring: at i = 0 the delay is depth/2 (sine at
  // phase 0 maps to the middle of the swing).
  auto p = neutral();
  p.wow_flutter = 0.2f;  // depth 1.6 samples
  std::vector<float> x(200, 0.0f);
  x[0] = 0.5f;
  const auto out = se::process_channel(x, kRate, p);
  // Delay 0.8 samples at the start: the impulse spreads over samples 0 and 1.
  const float mean = 0.5f / 200.0f;
  EXPECT_NEAR(out[0], 0.2f * (0.5f - mean), 1e-4f);  // the other tap reads the ring's initial zero
  EXPECT_NEAR(out[1], 0.8f * (0.5f - mean) - 0.2f * mean, 1e-3f);
  EXPECT_NEAR(out[3], -mean, 1e-4f);
}

TEST(Chain, LowSampleRatesSkipStagesWithEmptyRanges) {
  // A damaged header can claim a few Hz: the chain must not produce NaNs.
  const auto x = noise(500, 0.3f);
  for (std::uint32_t fs : {1u, 30u, 100u, 8000u}) {
    const auto out = se::process_buffer(x, fs, 2, se::preset_for_vibe("Club"));
    for (float v : out) ASSERT_TRUE(std::isfinite(v)) << fs;
  }
}

// Single stages against sox's own biquads. sox computes in double precision
// with 32-bit integer samples, so the two agree to within about -100 dBFS.
class SoxAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
  }
  std::vector<float> sox(const std::vector<float>& x, const std::string& effect) {
    const fs::path in = dir_ / "in.wav", out = dir_ / "out.wav";
    write_wav(in, x, kRate, 1, SF_FORMAT_FLOAT);
    const std::string cmd = "sox -D '" + in.string() + "' -e floating-point -b 32 '" + out.string() + "' " + effect;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    std::vector<float> y(static_cast<std::size_t>(info.frames));
    if (f) {
      sf_read_float(f, y.data(), info.frames);
      sf_close(f);
    }
    return y;
  }
  TempDir dir_;
};

TEST_F(SoxAgreement, HighpassLowpassAndEqualizerStages) {
  // Zero-mean input so the chain's DC step subtracts (almost) nothing.
  auto x = noise(22050, 0.25f, 5);
  double mean = 0;
  for (float v : x) mean += v;
  for (float& v : x) v = v - static_cast<float>(mean / static_cast<double>(x.size()));

  struct Case {
    const char* effect;
    void (*set)(se::EnhancerParams&);
  };
  const Case cases[] = {
      {"highpass 120 0.707q", [](se::EnhancerParams& p) { p.highpass_freq = 120; }},
      {"lowpass 6000 0.707q", [](se::EnhancerParams& p) { p.lowpass_freq = 6000; }},
      {"equalizer 300 1.2q -3", [](se::EnhancerParams& p) { p.mud_cut_db = 3, p.mud_freq = 300, p.mud_q = 1.2f; }},
      {"equalizer 4500 1.8q -2", [](se::EnhancerParams& p) { p.harshness_cut_db = 2, p.harshness_freq = 4500; }},
      {"bass -1.5 200 1s", [](se::EnhancerParams& p) { p.eq_200hz = -1.5f; }},
      {"equalizer 9500 1.2q 2", [](se::EnhancerParams& p) { p.presence_boost_db = 2, p.presence_boost_hz = 9500; }},
  };
  for (const auto& c : cases) {
    auto p = neutral();
    c.set(p);
    const auto ours = se::process_channel(x, kRate, p);
    const auto theirs = sox(x, c.effect);
    ASSERT_EQ(theirs.size(), ours.size()) << c.effect;
    EXPECT_LT(max_diff(ours, theirs), 2e-5f) << c.effect;
  }
}

TEST(Chain, OwnTanhStaysWithinAFewUlp) {
  int worst = 0;
  for (float x = -12.0f; x < 12.0f; x += 3e-5f)
    worst = std::max(worst, ulp(se::detail::tanh_f32(x), static_cast<float>(std::tanh(static_cast<double>(x)))));
  for (float x = 1e-30f; x < 1e-2f; x *= 1.01f)
    worst = std::max(worst, ulp(se::detail::tanh_f32(x), static_cast<float>(std::tanh(static_cast<double>(x)))));
  EXPECT_LE(worst, 6);
  EXPECT_EQ(se::detail::tanh_f32(0.0f), 0.0f);
  EXPECT_TRUE(std::signbit(se::detail::tanh_f32(-0.0f)));
  EXPECT_EQ(se::detail::tanh_f32(50.0f), 1.0f);
  EXPECT_EQ(se::detail::tanh_f32(-50.0f), -1.0f);
  EXPECT_TRUE(std::isnan(se::detail::tanh_f32(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Chain, OwnSineStaysWithinAnUlpOverLongFiles) {
  // Near multiples of pi/2 the result is tiny and its ulp too, so the
  // measure there is the absolute error against a double-precision sine.
  int worst = 0;
  double worst_abs = 0;
  const auto check = [&](float x) {
    const double want = std::sin(static_cast<double>(x));
    const float got = se::detail::sin_f32(x);
    if (std::fabs(want) > 1e-3)
      worst = std::max(worst, ulp(got, static_cast<float>(want)));
    else
      worst_abs = std::max(worst_abs, std::fabs(got - want));
  };
  for (float x = -20.0f; x < 20.0f; x += 1e-4f) check(x);
  // The wow stage's argument over an hour of 44.1 kHz audio, sample by sample.
  for (std::uint32_t i = 0; i < 3600u * 44100u; i += 7) check(7.539823f * static_cast<float>(i) / 44100.0f);
  EXPECT_LE(worst, 1);
  EXPECT_LT(worst_abs, 1e-9);
  EXPECT_EQ(se::detail::sin_f32(0.0f), 0.0f);
  EXPECT_TRUE(std::signbit(se::detail::sin_f32(-0.0f)));
  EXPECT_EQ(se::detail::sin_f32(1e30f), 0.0f);
  EXPECT_TRUE(std::isnan(se::detail::sin_f32(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(se::detail::sin_f32(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Chain, FourLaneSineGivesTheSameBitsAsTheOneLaneSine) {
  // Lanes that straddle a quadrant (or a lane on either side of a small or a
  // huge argument) take the path that evaluates both forms; neighbours in
  // one quadrant take the one-form paths.
  std::size_t checked = 0, differ = 0;
  const auto check = [&](se::detail::v4f x) {
    const se::detail::v4f got = se::detail::sin_f32x4(x);
    for (int k = 0; k < 4; ++k) {
      const float want = se::detail::sin_f32(x[k]);
      differ += std::memcmp(&got[k], &want, sizeof want) != 0;
      ++checked;
    }
  };
  for (float x = -20.0f; x < 20.0f; x += 3.7e-4f) check(se::detail::v4f{x, x + 1e-4f, x + 0.4f, -x});
  for (std::uint32_t i = 0; i < 3600u * 44100u; i += 4 * 97) {
    se::detail::v4f x;
    for (int k = 0; k < 4; ++k) x[k] = 7.539823f * static_cast<float>(i + static_cast<std::uint32_t>(k)) / 44100.0f;
    check(x);
  }
  constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (float odd : {0.0f, -0.0f, 2.3e-4f, -2.4e-4f, 1e-30f, 2999999.5f, 3e6f, -3e6f, 1e30f, inf, -inf, nan})
    check(se::detail::v4f{odd, 1.0f, odd, 2.0f});
  EXPECT_GT(checked, 1000000u);
  EXPECT_EQ(differ, 0u);
}

TEST(Chain, StereoPathEqualsTwoChannelPassesBitForBit) {
  // Different material per channel, so a lane mix-up would show.
  const std::size_t frames = 30000;
  const auto l = drum_hit(frames, kRate, 1);
  auto r = noise(frames, 0.4f, 2);
  for (std::size_t i = 0; i < frames; i += 5000) r[i] = 0.99f;
  std::vector<float> x(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) x[2 * i] = l[i], x[2 * i + 1] = r[i];
  for (std::string_view vibe : se::vibe_names()) {
    auto p = se::preset_for_vibe(vibe);
    p.strict_mono_sub = false;
    const auto both = se::process_buffer(x, kRate, 2, p);
    const auto lo = se::process_channel(l, kRate, p), ro = se::process_channel(r, kRate, p);
    ASSERT_EQ(both.size(), x.size());
    bool same = true;
    for (std::size_t i = 0; i < frames && same; ++i)
      same = std::memcmp(&both[2 * i], &lo[i], 4) == 0 && std::memcmp(&both[2 * i + 1], &ro[i], 4) == 0;
    EXPECT_TRUE(same) << vibe;
  }
  // A silent channel beside a loud one stays silent.
  std::vector<float> half(2 * frames, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) half[2 * i] = l[i];
  const auto out = se::process_buffer(half, kRate, 2, se::preset_for_vibe("Pop"));
  for (std::size_t i = 0; i < frames; ++i) ASSERT_EQ(out[2 * i + 1], 0.0f) << i;
}

namespace {

// Input made with integer steps and exact float operations only, so it is the
// same on every machine and C library: noise, a decaying 55 Hz square hit
// every quarter second, bursts driven past full scale, a DC offset that
// differs per channel, and a last channel that is silent when there are
// three or more (the ceiling leaves a silent lane alone).
std::vector<float> material(std::size_t frames, std::size_t channels) {
  std::vector<float> x(frames * channels);
  std::uint32_t s = 0x9E3779B9u;
  for (std::size_t c = 0; c < channels; ++c) {
    if (channels >= 3 && c + 1 == channels) continue;
    float env = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      const float n = static_cast<float>(static_cast<std::int32_t>(s) >> 8) * (1.0f / 8388608.0f);
      if (i % 11025 == 0) env = 0.9f;
      env *= 0.9995f;
      const float square = (i / 401) % 2 == 0 ? env : -env;
      const float burst = (i % 2048) < 64 ? 1.25f * n : 0.0f;
      x[i * channels + c] = square + 0.15f * n + burst + 0.01f * static_cast<float>(c + 1);
    }
  }
  return x;
}

std::string fnv1a(const std::vector<float>& v) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto* b = reinterpret_cast<const unsigned char*>(v.data());
  for (std::size_t i = 0; i < v.size() * sizeof(float); ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The stages one by one: each turns its stage on with values no preset uses.
struct Stage {
  const char* name;
  std::function<void(se::EnhancerParams&)> on, off;
};
const std::vector<Stage>& stages() {
  static const std::vector<Stage> s = {
      {"highpass", [](auto& p) { p.highpass_freq = 55; }, [](auto& p) { p.highpass_freq = 0; }},
      {"mud", [](auto& p) { p.mud_cut_db = 4, p.mud_freq = 260, p.mud_q = 1.7f; }, [](auto& p) { p.mud_cut_db = 0; }},
      {"harshness", [](auto& p) { p.harshness_cut_db = -2.5f, p.harshness_freq = 4100; },
       [](auto& p) { p.harshness_cut_db = 0; }},
      {"shelf", [](auto& p) { p.eq_200hz = 2.0f; }, [](auto& p) { p.eq_200hz = 0; }},
      {"saturation", [](auto& p) { p.drive_db = 3, p.saturation_drive = 0.6f, p.saturation_mix = 0.5f; },
       [](auto& p) { p.drive_db = 0, p.saturation_drive = 0, p.saturation_mix = 0; }},
      {"presence", [](auto& p) { p.presence_boost_db = 3.5f, p.presence_boost_hz = 8700; },
       [](auto& p) { p.presence_boost_db = 0; }},
      {"lowpass", [](auto& p) { p.lowpass_freq = 12500; }, [](auto& p) { p.lowpass_freq = 1e9f; }},
      {"shaper", [](auto& p) { p.transient_attack_boost = 3.5f, p.transient_sustain_db = -1.5f; },
       [](auto& p) { p.transient_attack_boost = 0, p.transient_sustain_db = 0; }},
      {"wow", [](auto& p) { p.wow_flutter = 0.7f; }, [](auto& p) { p.wow_flutter = 0; }},
      {"mono sub", [](auto& p) { p.strict_mono_sub = true; }, [](auto& p) { p.strict_mono_sub = false; }},
  };
  return s;
}

se::EnhancerParams all_on(float odd_even) {
  auto p = neutral();
  for (const auto& s : stages()) s.on(p);
  p.harmonic_odd_even = odd_even;
  return p;
}

struct Render {
  std::string name;
  se::EnhancerParams p;
  std::uint32_t rate;
  std::uint16_t channels;
};

std::vector<Render> renders() {
  std::vector<Render> r;
  for (std::string_view vibe : se::vibe_names()) {
    r.push_back({std::string(vibe) + " stereo", se::preset_for_vibe(vibe), 44100, 2});
    r.push_back({std::string(vibe) + " mono 48k", se::preset_for_vibe(vibe), 48000, 1});
  }
  // Saturation's two curves: the rational one (odd/even >= 0) and tanh.
  for (float h : {0.5f, -0.6f}) {
    const std::string curve = h < 0 ? " tanh" : " rational";
    for (std::uint16_t ch : {1, 2, 3, 4, 5})
      r.push_back({"all on" + curve + " " + std::to_string(ch) + " ch", all_on(h), 44100, ch});
    for (const auto& s : stages()) {
      if (std::string_view(s.name) == "saturation" && h < 0) continue;  // the same render as the rational one
      auto but = all_on(h);
      s.off(but);
      r.push_back({"all but " + std::string(s.name) + curve, but, 44100, 2});
    }
  }
  // With the saturation dry its curve changes nothing, so the stages alone
  // run once, and the saturation alone with each curve.
  for (const auto& s : stages()) {
    auto alone = neutral();
    s.on(alone);
    r.push_back({std::string(s.name) + " alone", alone, 44100, 2});
  }
  auto tanh_alone = neutral();
  tanh_alone.harmonic_odd_even = -0.6f;
  for (const auto& s : stages())
    if (std::string_view(s.name) == "saturation") s.on(tanh_alone);
  r.push_back({"saturation alone tanh", tanh_alone, 44100, 2});
  r.push_back({"all off mono", neutral(), 44100, 1});
  r.push_back({"all off stereo", neutral(), 44100, 2});
  r.push_back({"Club at 8 kHz", se::preset_for_vibe("Club"), 8000, 2});
  r.push_back({"Lo-fi at 22.05 kHz, 4 ch", se::preset_for_vibe("Lo-fi"), 22050, 4});
  // A header claiming 30 Hz: the wow's swing is deeper than its ring.
  auto deep = se::preset_for_vibe("Lo-fi");
  deep.wow_flutter = 0.6f;
  r.push_back({"deep wow at 30 Hz stereo", deep, 30, 2});
  r.push_back({"deep wow at 30 Hz mono", deep, 30, 1});
  // Six channels end in a group of two that is not plain stereo.
  r.push_back({"all on tanh 6 ch", all_on(-0.6f), 44100, 6});
  r.push_back({"Modern Trap 6 ch", se::preset_for_vibe("Modern Trap"), 44100, 6});
  return r;
}

}  // namespace

// The output pinned byte for byte: every preset, every stage alone, every
// stage but one, all on and all off, over one to five channels and a few
// sample rates. The digests were taken from the chain as it stood before its
// loops were specialised on the stages that are on; any change to a bit of
// any render shows here, whichever stage or lane layout caused it.
TEST(ChainDigest, EveryRenderKeepsItsBytes) {
  // name -> FNV-1a 64 of the output's bytes.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Modern Trap stereo", "bb0bd8983247bb1c"},
      {"Modern Trap mono 48k", "94ecd8e07251f308"},
      {"Lo-fi stereo", "3705499fa43b625b"},
      {"Lo-fi mono 48k", "7a472fe5dc9ae6ac"},
      {"Warm R&B stereo", "3df17d37737ec4cd"},
      {"Warm R&B mono 48k", "b2a1bc7307eb0eb6"},
      {"Gritty Hip-Hop stereo", "8df76187662897bb"},
      {"Gritty Hip-Hop mono 48k", "f6badbafc8b1162b"},
      {"Afrobeat stereo", "441c18065dc3ded8"},
      {"Afrobeat mono 48k", "04d520185d01ff0e"},
      {"Dark stereo", "7bd48a5f3794b25f"},
      {"Dark mono 48k", "e4b19b34c7b977ca"},
      {"Pop stereo", "114e800efa180470"},
      {"Pop mono 48k", "d7065398376926eb"},
      {"Club stereo", "3053026a83445e0f"},
      {"Club mono 48k", "19d3fb26e6afeb8f"},
      {"all on rational 1 ch", "7d3d6d2a768af494"},
      {"all on rational 2 ch", "436f2dec62e9cc6e"},
      {"all on rational 3 ch", "0d2c7dee545ed288"},
      {"all on rational 4 ch", "bb65c7113a007699"},
      {"all on rational 5 ch", "73ef34acf4d539b1"},
      {"all but highpass rational", "5ffc145745691cb9"},
      {"all but mud rational", "27913a184ca8f58a"},
      {"all but harshness rational", "ae902330ff4d1a32"},
      {"all but shelf rational", "a0898e42ba54e8bb"},
      {"all but saturation rational", "53121ffb021cf1e5"},
      {"all but presence rational", "d9c0d40cb0b5721b"},
      {"all but lowpass rational", "27ad2a9ade2735e1"},
      {"all but shaper rational", "29d7bf57e0a5d3c0"},
      {"all but wow rational", "7fa4387bbcf23703"},
      {"all but mono sub rational", "f7dc1f409f3f55f8"},
      {"all on tanh 1 ch", "632cb1ebd869c838"},
      {"all on tanh 2 ch", "0fb1bb264d360b87"},
      {"all on tanh 3 ch", "2fa3caed174d886c"},
      {"all on tanh 4 ch", "512d2641434bdfef"},
      {"all on tanh 5 ch", "6f08e2569c521ce7"},
      {"all but highpass tanh", "9c03b0a147dfda60"},
      {"all but mud tanh", "276c599f266b5e2a"},
      {"all but harshness tanh", "7495b70dbfa99fdb"},
      {"all but shelf tanh", "b004dc1342c350fe"},
      {"all but presence tanh", "575cc664431577a4"},
      {"all but lowpass tanh", "76ee6e364c1da9a9"},
      {"all but shaper tanh", "8d189d672f2ceb19"},
      {"all but wow tanh", "0afe3b03ac55c540"},
      {"all but mono sub tanh", "69d9510dda67acfc"},
      {"highpass alone", "3927b1b7770279f9"},
      {"mud alone", "f0e6bd945a7b9608"},
      {"harshness alone", "49b62aa3d4582a6f"},
      {"shelf alone", "62fc962d4aaab397"},
      {"saturation alone", "3fe8b1956bd6544d"},
      {"presence alone", "89ab1d9ce061dbd8"},
      {"lowpass alone", "788d52a1de609ed5"},
      {"shaper alone", "c29e55135e8b08e6"},
      {"wow alone", "7f2a70257f453e3d"},
      {"mono sub alone", "09a8ab7346a66f78"},
      {"saturation alone tanh", "8edd57322594650b"},
      {"all off mono", "93d2e1f5cc7e84d5"},
      {"all off stereo", "6fa8dc6d8cccbd75"},
      {"Club at 8 kHz", "d5afc2123b6aa636"},
      {"Lo-fi at 22.05 kHz, 4 ch", "96c3ebc88eb39569"},
      {"deep wow at 30 Hz stereo", "7d325ec4b1b87b71"},
      {"deep wow at 30 Hz mono", "810d95a4f784dc9e"},
      {"all on tanh 6 ch", "a4117b06e5754005"},
      {"Modern Trap 6 ch", "1392959ff6c08622"},
  };
  constexpr std::size_t kFrames = 6000;  // not a whole number of the chain's 128-frame blocks
  std::string table;
  std::size_t checked = 0;
  for (const auto& r : renders()) {
    const auto out = se::process_buffer(material(kFrames, r.channels), r.rate, r.channels, r.p);
    ASSERT_EQ(out.size(), kFrames * r.channels) << r.name;
    const std::string got = fnv1a(out);
    table += "      {\"" + r.name + "\", \"" + got + "\"},\n";
    for (const auto& [name, digest] : want)
      if (name == r.name) {
        EXPECT_EQ(got, digest) << r.name;
        ++checked;
      }
  }
  // Every render has its digest; a new render prints the table to copy from.
  EXPECT_EQ(checked, renders().size()) << table;
}
