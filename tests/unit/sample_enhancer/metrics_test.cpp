// Sample metrics and waveform data.
#include <cstdio>
#include <cstdlib>

#include "fixtures.h"
#include "json/writer.h"
#include "sample_enhancer/sample_enhancer.h"

namespace se = sample_enhancer;
using namespace enhancer_test;

TEST(Metrics, EmptySilenceAndConstant) {
  const auto e = se::compute_metrics({}, 44100, 16, 2);
  EXPECT_EQ(e.peak_db, -96.0f);
  EXPECT_EQ(e.true_peak_db, -96.0f);  // not -95.7
  EXPECT_EQ(e.rms_db, -96.0f);
  EXPECT_EQ(e.centroid_hz, 0.0f);
  EXPECT_EQ(e.duration_sec, 0.0f);
  EXPECT_EQ(e.detected_mud_hz, 300.0f);
  EXPECT_EQ(e.instrument, "Unknown");
  EXPECT_EQ(e.sample_rate, 44100u);
  EXPECT_EQ(e.bit_depth, 16);
  EXPECT_EQ(e.channels, 2);

  const std::vector<float> silence(10000, 0.0f);
  const auto s = se::compute_metrics(silence, 44100, 24, 1);
  EXPECT_EQ(s.peak_db, -96.0f);
  EXPECT_EQ(s.true_peak_db, -96.0f);  // silence has no peak between its samples either
  EXPECT_EQ(s.centroid_hz, 1000.0f);
  EXPECT_EQ(s.detected_mud_hz, 300.0f);
  EXPECT_EQ(s.instrument, "Percussion");
  for (float b : s.spectrum_8bands) EXPECT_EQ(b, 0.0f);

  const std::vector<float> half(4410, 0.5f);
  const auto c = se::compute_metrics(half, 44100, 16, 1);
  EXPECT_FLOAT_EQ(c.dc_offset, 0.5f);
  EXPECT_NEAR(c.peak_db, -6.0206f, 1e-3f);
  EXPECT_NEAR(c.rms_db, -6.0206f, 1e-3f);
  EXPECT_NEAR(c.duration_sec, 0.1f, 1e-6f);
}

TEST(Metrics, BandProfileAndMudFollowTheSignal) {
  const float fs = 44100;
  // Buffers up to 4096 samples (2048 for the mud search) are analysed without
  // decimation; the strongest band is 1 and the others lie in 0..1.
  const auto low = se::compute_metrics(sine(4096, 45, fs, 0.5f), 44100, 16, 1);
  EXPECT_EQ(low.spectrum_8bands[0], 1.0f);
  const auto high = se::compute_metrics(sine(4096, 11000, fs, 0.5f), 44100, 16, 1);
  EXPECT_EQ(high.spectrum_8bands[6], 1.0f);
  for (const auto& m : {low, high})
    for (float b : m.spectrum_8bands) EXPECT_TRUE(b >= 0.0f && b <= 1.0f);
  EXPECT_GT(high.centroid_hz, low.centroid_hz);
  // A resonance at 420 Hz is found among the mud candidates.
  EXPECT_EQ(se::compute_metrics(sine(2048, 420, fs, 0.5f), 44100, 16, 1).detected_mud_hz, 420.0f);
  EXPECT_EQ(se::compute_metrics(sine(2048, 225, fs, 0.5f), 44100, 16, 1).detected_mud_hz, 220.0f);
  // Longer buffers are measured over their first sounding run at the full
  // rate, so the same tone stays in its band whatever the length.
  const auto longer = se::compute_metrics(sine(44100 * 3, 45, fs, 0.5f), 44100, 16, 1);
  EXPECT_EQ(longer.spectrum_8bands[0], 1.0f);
  EXPECT_EQ(se::compute_metrics(sine(44100 * 3, 420, fs, 0.5f), 44100, 16, 1).detected_mud_hz, 420.0f);
  // Stereo buffers are analysed as one sequence; duration divides by channels.
  const auto st = se::compute_metrics(std::vector<float>(44100, 0.1f), 44100, 16, 2);
  EXPECT_FLOAT_EQ(st.duration_sec, 0.5f);
}

TEST(Metrics, SerializesTwelveKeysWithExactFloats) {
  auto m = se::compute_metrics({}, 48000, 24, 1);
  m.centroid_hz = 0.3f;
  const std::string text = json::serialize(m.serialize());
  EXPECT_EQ(
      text,
      "{\"peak_db\":-96.0,\"true_peak_db\":-96.0,\"rms_db\":-96.0,\"centroid_hz\":0.30000001192092896,"
      "\"dc_offset\":0.0,\"sample_rate\":48000,\"bit_depth\":24,\"channels\":1,\"duration_sec\":0.0,"
      "\"spectrum_8bands\":[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],\"detected_mud_hz\":300.0,\"instrument\":\"Unknown\"}");
}

TEST(Metrics, TheRunStartsWhereTheSoundDoes) {
  const float fs = 44100;
  // Two seconds of near-silence before a 1 kHz tone: a run from the file's
  // start would measure only the hiss.
  std::vector<float> x = noise(88200, 0.0005f);
  const auto tone = sine(22050, 1000, fs, 0.8f);
  x.insert(x.end(), tone.begin(), tone.end());
  const auto m = se::compute_metrics(x, 44100, 16, 1);
  EXPECT_EQ(m.spectrum_8bands[3], 1.0f);  // 500-1000 Hz
  // A tone that only sounds in the last 1,000 frames: the run is moved back to
  // end with the buffer and still sees it.
  std::vector<float> late(44100, 0.0f);
  const auto tail = sine(1000, 300, fs, 0.8f);
  std::copy(tail.begin(), tail.end(), late.end() - 1000);
  EXPECT_EQ(se::compute_metrics(late, 44100, 16, 1).detected_mud_hz, 300.0f);
  // Channels are mixed to mono before the bells: a left-only tone is found,
  // and a tone in opposite phase on both sides cancels to nothing.
  std::vector<float> left(2 * 4096, 0.0f), opposite(2 * 4096);
  const auto s = sine(4096, 130, fs, 0.5f);
  for (std::size_t i = 0; i < 4096; ++i) {
    left[2 * i] = s[i];
    opposite[2 * i] = s[i];
    opposite[2 * i + 1] = -s[i];
  }
  EXPECT_EQ(se::compute_metrics(left, 44100, 16, 2).spectrum_8bands[1], 1.0f);
  const auto cancelled = se::compute_metrics(opposite, 44100, 16, 2);
  for (float b : cancelled.spectrum_8bands) EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(cancelled.detected_mud_hz, 300.0f);
}

namespace {

// Renders `effect` with sox into a 16-bit 44.1 kHz WAV and measures it as the
// analyze route does.
se::SampleMetrics measure_sox(const fs::path& dir, const std::string& name, const std::string& effect) {
  const fs::path p = dir / (name + ".wav");
  const std::string cmd = "sox -n -r 44100 -b 16 '" + p.string() + "' " + effect + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto audio = se::load_audio(p);
  EXPECT_TRUE(audio) << name;
  if (!audio) return {};
  return se::compute_metrics(audio->samples, audio->sample_rate, audio->bit_depth, audio->channels);
}

int strongest_band(const se::SampleMetrics& m) {
  return static_cast<int>(std::max_element(m.spectrum_8bands.begin(), m.spectrum_8bands.end()) -
                          m.spectrum_8bands.begin());
}

}  // namespace

// Sounds made by sox, named by what a producer would call them.
TEST(Metrics, SoxMadeSoundsReadAsTheirInstrument) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* effect;
    const char* instrument;
  };
  const Case cases[] = {
      {"sine50_short", "synth 0.5 sine 50", "Kick"},
      {"sine50_long", "synth 2 sine 50", "808"},
      {"sweep_linear", "synth 0.5 sine 120-45", "Kick"},
      {"sweep_exp", "synth 0.5 sine 120:45", "Kick"},
      {"sweep_decay", "synth 0.4 sine 120:45 fade q 0 0.4 0.35", "Kick"},
      {"white", "synth 0.5 whitenoise vol 0.5", "Hihat"},
      {"closed_hat", "synth 0.08 whitenoise highpass 6000 fade q 0 0.08 0.07", "Hihat"},
      {"open_hat", "synth 0.4 whitenoise highpass 5000 fade q 0 0.4 0.35", "Hihat"},
      {"stereo_sine50", "synth 0.5 sine 50 channels 2", "808"},  // T counts both channels
  };
  for (const Case& c : cases) {
    const auto m = measure_sox(dir.path(), c.name, c.effect);
    EXPECT_EQ(m.instrument, c.instrument) << c.name << " centroid " << m.centroid_hz;
  }
  EXPECT_EQ(strongest_band(measure_sox(dir.path(), "sine1k", "synth 0.5 sine 1000")), 3);  // 500-1000 Hz
  EXPECT_EQ(strongest_band(measure_sox(dir.path(), "sine11k", "synth 0.5 sine 11000")), 6);
  EXPECT_EQ(measure_sox(dir.path(), "sine300", "synth 1 sine 300").detected_mud_hz, 300.0f);
  EXPECT_EQ(measure_sox(dir.path(), "sine380", "synth 1 sine 380 vol 0.3").detected_mud_hz, 380.0f);
}

class Waveform : public ::testing::Test {
 protected:
  fs::path make(const std::string& name, const std::vector<float>& x, int ch = 1, int rate = 44100) {
    const fs::path p = dir_ / name;
    write_wav(p, x, rate, ch, SF_FORMAT_FLOAT);
    return p;
  }
  TempDir dir_;
};

TEST_F(Waveform, PointCountIsClampedAndPointsNormalised) {
  // Five whole periods per 220-frame onset window, so the windowed RMS is flat.
  const auto p = make("tone.wav", sine(44100, 44100.0f / 220.0f * 5.0f, 44100, 0.25f, 2), 2);
  struct Case {
    std::uint64_t asked;
    std::size_t got;
  };
  for (const Case c : {Case{10, 50}, Case{0, 50}, Case{200, 200}, Case{5000, 1000}}) {
    auto w = se::waveform_data(p, c.asked);
    ASSERT_TRUE(w) << w.error();
    ASSERT_EQ(w->points.size(), c.got);
    float top = 0;
    for (float v : w->points) {
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
      top = std::max(top, v);
    }
    EXPECT_EQ(top, 1.0f);
  }
  auto w = se::waveform_data(p, 200);
  EXPECT_FLOAT_EQ(w->duration_sec, 1.0f);
  EXPECT_EQ(w->sample_rate, 44100u);
  EXPECT_EQ(w->channels, 2);
  EXPECT_NEAR(w->peak_db, -12.04f, 0.01f);
  // A steady sine has one onset: where it starts out of the silence before the file.
  ASSERT_EQ(w->transients.size(), 1u);
  EXPECT_EQ(w->transients[0], 0.0f);
}

TEST_F(Waveform, ShortFilesGetTrailingZerosAndTheirHitsMarked) {
  std::vector<float> x(30);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.01f * static_cast<float>(i + 1);
  auto w = se::waveform_data(make("short.wav", x), 50);
  ASSERT_TRUE(w) << w.error();
  ASSERT_EQ(w->points.size(), 50u);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_GT(w->points[i], 0.0f) << i;
  for (std::size_t i = 30; i < 50; ++i) EXPECT_EQ(w->points[i], 0.0f) << i;
  EXPECT_EQ(w->points[29], 1.0f);

  // Under three 220-frame windows: a hit in it is still marked where it begins.
  std::vector<float> hit(659, 0.0f);
  for (std::size_t i = 300; i < 659; ++i) hit[i] = 0.8f;
  const auto marks = se::waveform_data(make("hit.wav", hit), 100)->transients;
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_NEAR(marks[0], 300.0f / 659.0f, 2.0f / 659.0f);

  // Silence keeps raw (zero) points.
  auto s = se::waveform_data(make("quiet.wav", std::vector<float>(5000, 0.0f)), 60);
  for (float v : s->points) EXPECT_EQ(v, 0.0f);
}

TEST_F(Waveform, HitsAreMarkedAtTheirPositions) {
  // Silence with three bursts starting on window boundaries 20, 60 and 100.
  std::vector<float> x(44100, 0.0f);
  for (std::size_t start : {20u * 220u, 60u * 220u, 100u * 220u})
    for (std::size_t i = start; i < start + 2000; ++i) x[i] = (i % 2 ? 0.5f : -0.5f);
  auto w = se::waveform_data(make("hits.wav", x), 100);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->transients.size(), 3u);
  // Each mark is where its hit begins, to a frame.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(w->transients[i], (20.0f + 40.0f * static_cast<float>(i)) * 220.0f / 44100.0f, 1.5f / 44100.0f) << i;
}

TEST_F(Waveform, Failures) {
  write_wav(dir_ / "empty.wav", {}, 44100, 1, SF_FORMAT_PCM_16);
  EXPECT_EQ(se::waveform_data(dir_ / "empty.wav", 100).error(), "Audio file is empty");
  EXPECT_TRUE(se::waveform_data(dir_ / "nope.wav", 100).error().starts_with("Can't read nope.wav: "));
  const auto obj = se::waveform_data(make("x.wav", noise(2000, 0.5f)), 50)->serialize();
  std::vector<std::string> keys;
  for (const auto& kv : obj) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"points", "transients", "duration_sec", "peak_db", "rms_db",
                                            "detected_mud_hz", "sample_rate", "channels"}));
}
