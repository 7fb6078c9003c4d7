// Held notes, chords, pads, voices and risers, made by sox and here and
// scanned under names that say nothing, stay out of the drum kit's families;
// a held note shows its note.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "sound_identity/sound_identity.h"
#include "support/drum_synth.h"

namespace {

namespace fs = std::filesystem;
namespace si = sound_identity;
using si::Family;

// Works by the order of Family's enumerators: every value up to and including Percussion counts as
// a drum, so a family inserted before it would count as one too.
bool drum(Family f) { return static_cast<int>(f) <= static_cast<int>(Family::Percussion); }

// A voice-like sound: a buzz of `hz` with a little vibrato through two
// formant resonators that glide from one vowel to another.
std::vector<float> formant_sweep(double seconds, double hz, double f1a, double f1b, double f2a, double f2b,
                                 std::uint32_t seed) {
  drum_synth::Rng r(seed);
  std::vector<float> x(drum_synth::frames(seconds));
  double phase = 0.0;
  double y1[2] = {0, 0}, y2[2] = {0, 0};
  const double fs = drum_synth::kRate;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = drum_synth::t_of(i), u = t / seconds;
    // The phase is counted in cycles and summed sample by sample, so the vibrato changes the speed
    // without a jump in the wave. At 140 Hz the pitch swings between 138.6 and 141.4 Hz.
    phase += (hz * (1.0 + 0.01 * std::sin(2 * M_PI * 5.5 * t))) / fs;
    // Keeping only the fraction holds the phase in 0 to 1, which the next line stretches to a
    // sawtooth from -1 to 1.
    phase -= std::floor(phase);
    const double buzz = 2.0 * phase - 1.0 + 0.01 * r.noise();
    double out = 0.0;
    double* ys[2] = {y1, y2};
    // `u` runs from 0 to 1 over the sound, so the centres move in a straight line: from 800 to 300
    // Hz, the first is at 550 Hz halfway through.
    const double centres[2] = {f1a + (f1b - f1a) * u, f2a + (f2b - f2a) * u};
    for (int k = 0; k < 2; ++k) {
      // A two-pole resonator of 80 Hz bandwidth at the formant.
      const double rr = std::exp(-M_PI * 80.0 / fs), w = 2 * M_PI * centres[k] / fs;
      // ys[k][0] is this resonator's last output and ys[k][1] the one before. `rr` stays below 1,
      // so the ringing dies away instead of growing. Both resonators are fed the same buzz and
      // their outputs are added.
      const double v = (1 - rr) * buzz + 2 * rr * std::cos(w) * ys[k][0] - rr * rr * ys[k][1];
      // The older output must be overwritten first; the other way round both slots would hold `v`.
      ys[k][1] = ys[k][0];
      ys[k][0] = v;
      out += v;
    }
    // The smallest of the three wins: a rise over 60 ms, full level, then a fall over the last 150
    // ms. In a sound of 1.2 s the level is one half at 0.03 s and again at 1.125 s.
    const double env = std::min({1.0, t / 0.06, (seconds - t) / 0.15});
    x[i] = static_cast<float>(out * env);
  }
  drum_synth::normalise(x, 0.7);
  return x;
}

class Gate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at once out of each other's folder. Tests within
    // one process share the path, so each starts by emptying it.
    dir_ = fs::temp_directory_path() / ("gate_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // `synth` goes into the shell command unquoted, so that its words reach sox as separate effects
  // and arguments; only the path is quoted.
  fs::path sox(const std::string& synth) {
    const fs::path p = dir_ / ("x" + std::to_string(++n_) + ".wav");
    const std::string cmd = "sox -n -r 44100 -b 16 -c 1 '" + p.string() + "' " + synth + " 2>/dev/null";
    // An ASSERT cannot be used in a function that returns a value, so a failed command is recorded
    // and the path is returned all the same. The callers' check of `readable` comes after it.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return p;
  }
  fs::path made(const std::vector<float>& x) {
    const fs::path p = dir_ / ("x" + std::to_string(++n_) + ".wav");
    EXPECT_TRUE(drum_synth::write_wav(p.string(), x));
    return p;
  }
  fs::path dir_;
  // Counted up by both sox() and made(), so no file of a test overwrites another.
  int n_ = 0;
};

TEST_F(Gate, HeldNotesChordsPadsVoicesAndRisersAreNoDrums) {
  struct Case {
    const char* what;
    fs::path file;
  };
  // The whole list is built before the first scan, in the order written, so the first case is
  // x1.wav and the last x22.wav.
  const std::vector<Case> cases = {
      {"a 440 Hz tone of 1 s", sox("synth 1 sine 440 fade 0.005 1 0.02")},
      {"a 440 Hz tone of 0.5 s", sox("synth 0.5 sine 440 fade 0.005 0.5 0.02")},
      {"a 3 kHz tone", sox("synth 1 sine 3000 fade 0.005 1 0.02")},
      {"a 3.5 kHz tone", sox("synth 1.5 sine 3500 fade 0.005 1.5 0.02")},
      {"a 4 kHz tone", sox("synth 1 sine 4000 fade 0.005 1 0.02")},
      {"a 220 Hz tone of 2 s", sox("synth 2 sine 220 fade 0.01 2 0.3")},
      {"a square wave at 330 Hz", sox("synth 1 square 330 fade 0.005 1 0.05 gain -6")},
      {"a triangle wave at 660 Hz", sox("synth 0.8 triangle 660 fade 0.005 0.8 0.05")},
      {"a sawtooth at 523 Hz", sox("synth 1.2 sawtooth 523.25 fade 0.005 1.2 0.05 gain -6")},
      {"an A minor chord of sines", sox("synth 2 sine 220 sine 261.63 sine 329.63 fade 0.01 2 0.3 gain -6")},
      {"a C major chord of saws", sox("synth 1.5 sawtooth 261.63 sawtooth 329.63 sawtooth 392 fade 0.01 1.5 0.2 "
                                      "lowpass 3000 gain -9")},
      {"a pad fading in", sox("synth 3 sawtooth 220 sawtooth 221.3 sawtooth 329.6 fade q 0.8 3 1 lowpass 2000 "
                              "gain -9")},
      {"a pad of fifths", sox("synth 2.5 square 196 square 293.7 fade h 0.3 2.5 0.8 lowpass 1500 gain -9")},
      {"an organ-like tone", sox("synth 1.5 sine 392 sine 784 sine 1176 fade 0.02 1.5 0.1 gain -6")},
      {"a sine riser", sox("synth 3 sine 200-2000 fade 0.01 3 0.05")},
      {"a noise riser", sox("synth 3 whitenoise fade q 2.8 3 0.2 highpass 500 gain -6")},
      {"a pink noise swell", sox("synth 2.5 pinknoise fade t 2 2.5 0.1 gain -3")},
      {"a saw riser", sox("synth 2 sawtooth 100-800 fade 0.01 2 0.1 gain -6")},
      {"a voice gliding from ah to ee", made(formant_sweep(1.2, 140, 800, 300, 1200, 2300, 1))},
      {"a voice gliding from oh to ah", made(formant_sweep(1.0, 210, 450, 750, 800, 1200, 2))},
      {"a high voice gliding", made(formant_sweep(1.5, 300, 600, 400, 1000, 2600, 3))},
      {"a low voice held", made(formant_sweep(0.9, 110, 700, 650, 1100, 1250, 4))},
  };
  int outside = 0;
  for (const Case& c : cases) {
    const auto scanned = audio_engine::scan_file(c.file);
    ASSERT_TRUE(scanned.readable) << c.what;
    const Family got = si::family_of(scanned.sample);
    // A drum's answer is recorded without stopping the loop, so one run names each case that was
    // mistyped.
    if (!drum(got))
      ++outside;
    else
      ADD_FAILURE() << c.what << " typed " << si::family_name(got);
  }
  // Nine tenths in whole numbers: of 22 cases, 20 pass (200 against 198) and 19 do not (190).
  EXPECT_GE(outside * 10, static_cast<int>(cases.size()) * 9);
}

// A held tone is a note: a pure tone typed tonal (never a hat nor, however
// high, a bass), a buzzing one tonal or voice-like, and its note is shown.
TEST_F(Gate, AHeldToneShowsItsNote) {
  struct Case {
    const char* synth;
    // Compared as exact text, octave included: 3520 Hz is 440 Hz doubled three times, hence A7 and
    // not A4.
    const char* note;
    bool may_be_vocal;
  };
  const Case cases[] = {
      {"synth 1 sine 440 fade 0.005 1 0.02", "A4", false},
      {"synth 1 sine 3520 fade 0.005 1 0.02", "A7", false},
      {"synth 1.5 sawtooth 261.63 fade 0.005 1.5 0.05 gain -6", "C4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.synth);
    const auto scanned = audio_engine::scan_file(sox(c.synth));
    ASSERT_TRUE(scanned.readable);
    const Family got = si::family_of(scanned.sample);
    EXPECT_TRUE(got == Family::Tonal || (c.may_be_vocal && got == Family::Vocal)) << si::family_name(got);
    EXPECT_EQ(scanned.sample.note, c.note);
  }
}

}  // namespace
