// Pitch, brightness and decay against sounds whose truth is known: sines,
// kicks that sweep down to their body, noises, short and long tails, at the
// sample rates libraries hold. Files go through the scan's own pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/audio_engine.h"
#include "unit/audio/wav_fixture.h"

using namespace fixture;
namespace ae = audio_engine;

namespace {

constexpr std::uint32_t kRates[] = {44100, 48000, 96000};

std::string note_of(double hz) { return ae::pitch_of_hz(hz)->note; }

// A hit: 3 ms rise, then an exponential fall of `tau` seconds, of a tone whose
// frequency falls from `from` to `to` Hz with time constant `sweep` seconds.
std::vector<float> kick(std::uint32_t rate, double from, double to, double sweep, double seconds = 0.8,
                        double tau = 0.3) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = to + (from - to) * std::exp(-t / sweep);
    phase += 2.0 * M_PI * f / rate;
    const double env = std::min(1.0, t / 0.003) * std::exp(-t / tau);
    x[i] = static_cast<float>(0.9 * env * std::sin(phase));
  }
  return x;
}

// Noise through `poles` one-pole low-passes at `corner` Hz (none: white).
std::vector<float> noise(std::uint32_t rate, double seconds, double corner, int poles, unsigned seed = 3) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  const float a = corner > 0 ? static_cast<float>(1.0 - std::exp(-2.0 * M_PI * corner / rate)) : 1.0f;
  std::vector<float> st(static_cast<std::size_t>(poles), 0.0f);
  float peak = 0.0f;
  for (float& v : x) {
    float s = g(rng);
    for (float& y : st) s = y += a * (s - y);
    v = s;
    peak = std::max(peak, std::fabs(s));
  }
  for (float& v : x) v *= 0.8f / peak;
  return x;
}

}  // namespace

TEST(MeasuredPitch, SinesFromThirtyHertzToAKilohertzAtEveryRate) {
  for (std::uint32_t rate : kRates)
    for (double hz : {30.87, 36.71, 41.2, 55.0, 58.27, 65.41, 98.0, 146.83, 220.0, 311.13, 440.0, 622.25, 1000.0}) {
      SCOPED_TRACE(testing::Message() << hz << " Hz at " << rate);
      auto x = sine(hz, rate, rate * 6 / 10);
      auto p = ae::sound_pitch(x, rate);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->note, note_of(hz));
      EXPECT_NEAR(1200.0 * std::log2(p->hz / hz), 0.0, 10.0);  // cents
      // The block detector reaches as low from a third of a second.
      auto b = ae::pitch_to_note_name(std::span<const float>(x).first(rate / 3), rate);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->note, note_of(hz));
    }
}

TEST(MeasuredPitch, KicksReadTheBodyTheySweepDownTo) {
  struct Case {
    double from, to, sweep, seconds;
  };
  const Case cases[] = {
      {150, 55, 0.03, 0.8},                                // the classic sweep to A1
      {300, 50, 0.02, 0.5},                                // a hard one to G1
      {200, 43.65, 0.04, 1.2}, {120, 65.41, 0.025, 0.35},  // a short one
      {90, 36.71, 0.03, 1.5},                              // a long sub kick
  };
  for (std::uint32_t rate : kRates)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " Hz at " << rate);
      auto p = ae::sound_pitch(kick(rate, c.from, c.to, c.sweep, c.seconds), rate);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->note, note_of(c.to));
    }
}

TEST(MeasuredPitch, NoiseSilenceAndBitsOfSoundHaveNone) {
  for (std::uint32_t rate : kRates) {
    SCOPED_TRACE(rate);
    EXPECT_FALSE(ae::sound_pitch(noise(rate, 0.5, 0, 1), rate));     // white, a hat
    EXPECT_FALSE(ae::sound_pitch(noise(rate, 0.5, 5000, 1), rate));  // a softer hiss
    EXPECT_FALSE(ae::sound_pitch(noise(rate, 0.5, 200, 2), rate));   // dark rumble
    EXPECT_FALSE(ae::sound_pitch(std::vector<float>(rate / 2, 0.0f), rate));
    EXPECT_FALSE(ae::sound_pitch(sine(110, rate, 300), rate));  // too short for any period
  }
}

TEST(MeasuredPitch, NamesGiveANoteOnlyInANotePattern) {
  struct Case {
    const char* name;
    const char* note;  // "" for none
  };
  const Case cases[] = {
      {"groove_A.wav", ""},     {"Take B.wav", ""},           {"808_F#1.wav", "F#1"}, {"Bass C2.wav", "C2"},
      {"Stab Db.wav", "C#"},    {"Pluck_a#3_wet.wav", "A#3"}, {"Vox E.wav", ""},      {"Lead_Bb.wav", "A#"},
      {"Kick 04 G1.wav", "G1"}, {"Clap Real.wav", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = ae::note_from_filename(c.name);
    EXPECT_EQ(p ? p->note : std::string(), c.note);
  }
}

TEST(MeasuredFigures, TheScanStoresWhatItHears) {
  TempDir dir;
  struct File {
    std::string name;
    std::vector<float> x;
    std::uint32_t rate;
    std::uint16_t bits;
  };
  std::vector<File> files;
  for (std::uint32_t rate : kRates) {
    const std::string r = std::to_string(rate);
    files.push_back({"Kick " + r + ".wav", kick(rate, 150, 55, 0.03), rate, 16});
    files.push_back({"Sub " + r + ".wav", sine(55, rate, rate), rate, 24});
    files.push_back({"Hat " + r + ".wav", noise(rate, 0.2, 0, 1), rate, 16});
    files.push_back({"Shaker dark " + r + ".wav", noise(rate, 0.4, 400, 2), rate, 32});
  }
  for (const File& f : files) write_file(dir.path / f.name, pcm_wav(f.x, 1, f.rate, f.bits, f.bits == 32));
  for (std::uint32_t rate : kRates) {
    SCOPED_TRACE(rate);
    const std::string r = std::to_string(rate);
    const auto k = ae::quick_analyze(dir.path / ("Kick " + r + ".wav"));
    ASSERT_TRUE(k.pitch_hz);
    EXPECT_EQ(k.note, "A1");
    const auto sub = ae::quick_analyze(dir.path / ("Sub " + r + ".wav"));
    ASSERT_TRUE(sub.pitch_hz);
    EXPECT_NEAR(*sub.pitch_hz, 55.0f, 0.3f);
    EXPECT_EQ(sub.note, "A1");
    EXPECT_NEAR(sub.brightness, 55.0f, 15.0f);
    // A hat has no pitch and no note, and is far brighter than a dark noise.
    const auto hat = ae::quick_analyze(dir.path / ("Hat " + r + ".wav"));
    EXPECT_FALSE(hat.pitch_hz);
    EXPECT_EQ(hat.note, "");
    const auto dark = ae::quick_analyze(dir.path / ("Shaker dark " + r + ".wav"));
    EXPECT_FALSE(dark.pitch_hz);
    EXPECT_GT(hat.brightness, 8000.0f);
    EXPECT_LT(dark.brightness, 1500.0f);
    EXPECT_GT(dark.brightness, 50.0f);
    // The full analysis agrees on the pitch.
    auto d = ae::measure_detail(dir.path / ("Kick " + r + ".wav"));
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->pitch_hz);
    EXPECT_EQ(d->note, "A1");
    auto dh = ae::measure_detail(dir.path / ("Hat " + r + ".wav"));
    ASSERT_TRUE(dh);
    EXPECT_FALSE(dh->pitch_hz);
    EXPECT_EQ(dh->note, "");
  }
}

TEST(MeasuredFigures, DecayFollowsTheTail) {
  TempDir dir;
  const std::uint32_t rate = 44100;
  // Fall of 40 dB: tau * ln(100) seconds after the peak.
  struct Case {
    const char* name;
    double tau;
    double seconds;
  };
  for (const Case c : {Case{"short.wav", 0.02, 1.0}, Case{"long.wav", 0.2, 2.0}}) {
    write_file(dir.path / c.name, pcm_wav(kick(rate, 60, 60, 1, c.seconds, c.tau), 1, rate, 24));
    auto d = ae::measure_detail(dir.path / c.name);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->decay_ms, 1000.0 * c.tau * std::log(100.0), 12.0) << c.name;
  }
  // Silence has no tail, however long the file.
  write_file(dir.path / "silent.wav", pcm_wav(std::vector<float>(rate, 0.0f), 1, rate, 16));
  auto s = ae::measure_detail(dir.path / "silent.wav");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->decay_ms, 0.0f);
  EXPECT_FALSE(s->pitch_hz);
}

TEST(KickAgainst808, MeasuredPitchesDecideAndUnknownIsNoPass) {
  auto sound = [](const char* name, const char* cat, const char* note, std::optional<float> hz) {
    records::SampleInfo s;
    s.filename = name;
    s.filepath = std::string("/k/") + name;
    s.category_heuristic = cat;
    s.note = note;
    s.pitch_hz = hz;
    return s;
  };
  // Both at 58 Hz: the same sub, whatever the notes' names say.
  auto clash =
      ae::kick_808_compatibility(sound("Kick.wav", "Kick", "A#1", 58.0f), sound("808.wav", "Bass", "A#1", 58.27f));
  EXPECT_FALSE(clash.decoupled);
  EXPECT_NE(clash.message.find("clash"), std::string::npos) << clash.message;
  auto apart =
      ae::kick_808_compatibility(sound("Kick.wav", "Kick", "G2", 98.0f), sound("808.wav", "Bass", "C1", 32.7f));
  EXPECT_TRUE(apart.decoupled) << apart.message;
  // A pitch not measured is said so, and fails strict mode.
  auto unknown =
      ae::kick_808_compatibility(sound("Kick.wav", "Kick", "", std::nullopt), sound("808.wav", "Bass", "F1", 43.7f));
  EXPECT_FALSE(unknown.decoupled);
  EXPECT_EQ(unknown.message, "Kick and 808 not checked: the kick's pitch is not measured.");
  auto report =
      ae::kit_quality_report({sound("Kick.wav", "Kick", "", std::nullopt), sound("808.wav", "Bass", "F1", 43.7f),
                              sound("Snare.wav", "Snare", "", {}), sound("Hat.wav", "Hihat", "", {})});
  EXPECT_FALSE(report.kick_808_decoupled);
  EXPECT_FALSE(report.passes_strict_mode);
}
