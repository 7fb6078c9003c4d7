// The pitch detector over the whole range a kit uses: low kicks and 808s,
// high leads and bells up to C8, and sounds whose samples carry an offset.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "audio/audio_engine.h"

namespace ae = audio_engine;

namespace {

// Signed distance in hundredths of a semitone, positive when `hz` is sharp; both arguments must be
// above zero. 4000 against 4186 gives about -79.
double cents(double hz, double want) { return 1200.0 * std::log2(hz / want); }

std::vector<float> tone(double hz, std::uint32_t rate, double seconds, double dc = 0.0) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(0.6 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate) + dc);
  return x;
}

// A kick or an 808: a sine that sweeps down from `from` Hz to its note within
// tens of milliseconds and decays over `decay` seconds.
std::vector<float> kick(double note, double from, double decay, std::uint32_t rate, double seconds, double dc = 0.0) {
  // With an offset of 0.2 the samples can pass 1.0; they stay floats here, so nothing clips the
  // wave.
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The phase is summed sample by sample because the frequency moves; multiplying the current
    // frequency by t would bend the pitch. After 75 ms the sweep has shrunk to e^-5, so a kick
    // from 180 to 55 Hz is within 1 Hz of its note.
    phase += 2.0 * std::numbers::pi * (note + (from - note) * std::exp(-t / 0.015)) / rate;
    x[i] = static_cast<float>(0.9 * std::exp(-t / decay) * std::sin(phase) + dc);
  }
  return x;
}

TEST(Pitch, HighNotesUpToC8AreRead) {
  struct Case {
    double hz;
    const char* note;
  } cases[] = {{1318.5, "E6"}, {2000.0, "B6"}, {2637.0, "E7"}, {3520.0, "A7"}, {4000.0, "B7"}, {4186.0, "C8"}};
  for (std::uint32_t rate : {44100u, 48000u, 96000u})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << rate);
      const auto x = tone(c.hz, rate, 0.5);
      for (const auto& p : {ae::pitch_to_note_name(x, rate), ae::sound_pitch(x, rate)}) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p->note, c.note);
        // Measured against the tone played, not the named note: 2000 Hz is itself some 21 cents
        // above B6. At 44100 Hz a C8 period is about 10.5 samples, so a period rounded to 11 would
        // read about 75 cents flat and fail.
        EXPECT_LT(std::fabs(cents(p->hz, c.hz)), 10.0) << p->hz;
      }
    }
}

TEST(Pitch, NoiseAndTonesAboveTheRangeHaveNone) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> noise(22050), hat(22050);
  for (auto& v : noise) v = u(rng);
  // A hat: noise with its lows taken away (a second difference).
  for (std::size_t i = 2; i < hat.size(); ++i) hat[i] = 0.25f * (noise[i] - 2 * noise[i - 1] + noise[i - 2]);
  EXPECT_FALSE(ae::sound_pitch(noise, 44100));
  EXPECT_FALSE(ae::sound_pitch(hat, 44100));
  // This tone is perfectly periodic, so only its height rules it out. It also repeats every three
  // periods, which must not be reported as 3000 Hz.
  EXPECT_FALSE(ae::sound_pitch(tone(9000.0, 44100, 0.5), 44100));
}

// A short kick's tail with an offset once read 40 cents sharp.
TEST(Pitch, AnOffsetInTheSamplesMovesNoNote) {
  struct Case {
    const char* what;
    std::vector<float> clean, offset;
  };
  std::vector<Case> cases;
  for (double dc : {0.05, 0.2}) {
    cases.push_back({"A2 tone", tone(110.0, 44100, 0.75), tone(110.0, 44100, 0.75, dc)});
    cases.push_back({"A1 kick", kick(55.0, 180.0, 0.25, 44100, 0.75), kick(55.0, 180.0, 0.25, 44100, 0.75, dc)});
    cases.push_back({"E1 808", kick(41.2, 120.0, 0.8, 48000, 0.75), kick(41.2, 120.0, 0.8, 48000, 0.75, dc)});
    cases.push_back({"B6 tone", tone(1975.5, 44100, 0.5), tone(1975.5, 44100, 0.5, dc)});
    // The hardest decay here: by 0.12 s the kick has fallen to about 0.2, so the larger offset
    // outweighs the rest of the tail.
    cases.push_back({"A1 short kick", kick(55.0, 180.0, 0.08, 44100, 0.75), kick(55.0, 180.0, 0.08, 44100, 0.75, dc)});
    cases.push_back({"F1 kick", kick(43.65, 150.0, 0.12, 44100, 0.5), kick(43.65, 150.0, 0.12, 44100, 0.5, dc)});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The label's first letter carries the rate: a case built at 48000 must start with E, and no
    // other may.
    const std::uint32_t rate = c.what[0] == 'E' ? 48000 : 44100;
    const auto a = ae::sound_pitch(c.clean, rate), b = ae::sound_pitch(c.offset, rate);
    ASSERT_TRUE(a && b) << "clean " << a.has_value() << ", offset " << b.has_value();
    EXPECT_EQ(a->note, b->note);
    // Clean and offset readings are compared with each other, so an error common to both does not
    // show here.
    EXPECT_LT(std::fabs(cents(b->hz, a->hz)), 5.0) << a->hz << " vs " << b->hz;
  }
}

TEST(Pitch, KicksAnd808sReadTheirNoteAtEveryRate) {
  struct Case {
    double note_hz, from, decay;
    const char* note;
  } cases[] = {{55.0, 180.0, 0.2, "A1"}, {43.65, 160.0, 0.3, "F1"}, {41.2, 120.0, 0.9, "E1"}, {32.7, 90.0, 1.2, "C1"}};
  for (std::uint32_t rate : {22050u, 44100u, 48000u, 96000u})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.note << " at " << rate);
      // One period of C1 spans about 674 samples at 22050 Hz but 2936 at 96000.
      const auto p = ae::sound_pitch(kick(c.note_hz, c.from, c.decay, rate, 0.75), rate);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->note, c.note);
      EXPECT_LT(std::fabs(cents(p->hz, c.note_hz)), 25.0) << p->hz;
    }
}

}  // namespace
