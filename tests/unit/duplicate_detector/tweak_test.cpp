// Re-voicing through the tweak vibes, rendered into real files.
#include <gtest/gtest.h>

#include <cmath>

#include "duplicate_detector/duplicate_detector.h"
#include "sample_enhancer/sample_enhancer.h"
#include "unit/sample_enhancer/fixtures.h"

namespace {

using namespace enhancer_test;

// The list is checked by position, so reordering the vibes breaks this test even if no entry
// changes. Several of these ids are passed to tweak_morph in the tests below.
TEST(TweakVibes, EightInTheirOrder) {
  const auto v = duplicate_detector::tweak_vibes();
  // Stops the test on a wrong size, since the lines below index up to 7.
  ASSERT_EQ(v.size(), 8u);
  const char* ids[] = {"vintage_12bit",   "max_punch",     "lofi_cassette", "pitch_drop_sub",
                       "pitch_lift_snap", "dark_filtered", "air_presence",  "tube_drive"};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(v[i].id, ids[i]);
  EXPECT_EQ(v[7].name, "Warm Tube Overdrive");
  EXPECT_EQ(v[3].icon, "ArrowDown");
  EXPECT_EQ(v[0].color, "purple");
}

// The separator between the applied notes, a bullet with a space on each side. The cases write '|'
// in its place.
const std::string kBullet = " \u2022 ";

// Every case renders the same source for pad 4 and checks the reply against the file read back.
// Vibe names outside the list are accepted too: they render, and their notes use the name as
// given.
TEST(TweakMorph, ShiftsNotesAndNames) {
  TempDir dir;
  // 0.25 s of a decaying 100 Hz tone: long enough to show lengths.
  std::vector<float> x = sine(11025, 100, 44100, 0.8f);
  // The level falls by a factor of e every 4000 frames, about 0.09 s, so the tone fades like a
  // drum hit.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] *= std::exp(-static_cast<float>(i) / 4000);
  write_wav(dir / "kick 01.wav", x, 44100, 1, SF_FORMAT_PCM_16);
  // The space in the name is deliberate: output names turn characters such as spaces, '-', '/' and
  // ':' into underscores, so "a/b:c" cannot point into another folder.
  const std::string src = (dir / "kick 01.wav").string();

  struct Case {
    const char* vibe;
    // Empty takes the shift of the vibe itself, +3 for pitch_lift_snap. A value replaces it, and
    // one as small as 0.005 means no shift at all: no note about pitch and an unchanged length.
    std::optional<float> semis;
    const char* notes;  // joined by the bullet
    const char* filename;
    // Pitch and length change together, by 2^(-semitones/12). At +3 the ratio is about 0.841, so
    // 11025 frames become about 9271; at the clamped -24 it is 4, giving 44100.
    double length_ratio;  // output frames / input frames
  } cases[] = {
      {"pitch_lift_snap",
       {},
       "Pitch shifted +3.0 semitones|Applied pitch_lift_snap studio mastering DSP",
       "kick_01_Vibe_pitch_lift_snap.wav",
       std::pow(2.0, -3 / 12.0)},
      {"pitch_drop_sub", -1.0f, "Pitch shifted -1.0 semitones|Applied pitch_drop_sub studio mastering DSP",
       "kick_01_Vibe_pitch_drop_sub.wav", std::pow(2.0, 1 / 12.0)},
      {"pitch_drop_sub", 0.005f, "Applied pitch_drop_sub studio mastering DSP", "kick_01_Vibe_pitch_drop_sub.wav", 1.0},
      {"max_punch", 2.0f, "Pitch shifted +2.0 semitones|Transient attack +5dB, tightened sustain, and 280Hz mud cut",
       "kick_01_Vibe_max_punch.wav", std::pow(2.0, -2 / 12.0)},
      {"Dark", {}, "Applied Dark studio mastering DSP", "kick_01_Vibe_Dark.wav", 1.0},
      {"my-tweak 2", {}, "Applied my-tweak 2 studio mastering DSP", "kick_01_Vibe_my_tweak_2.wav", 1.0},
      {"a/b:c", {}, "Applied a/b:c studio mastering DSP", "kick_01_Vibe_a_b_c.wav", 1.0},
      {"tube_drive",
       {},
       "Heavy asymmetric tube saturation with rich 2nd-order harmonics",
       "kick_01_Vibe_tube_drive.wav",
       1.0},
      // Far beyond an octave is clamped to two octaves; a NaN is no amount.
      {"x", -200.0f, "Pitch shifted -24.0 semitones|Applied x studio mastering DSP", "kick_01_Vibe_x.wav", 4.0},
      {"y", NAN, "Applied y studio mastering DSP", "kick_01_Vibe_y.wav", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vibe);
    const auto r = duplicate_detector::tweak_morph(src, c.vibe, c.semis, 4, dir / "out");
    ASSERT_TRUE(r) << r.error();
    std::string want = c.notes;
    // Each pass replaces the first '|' left. The bullet contains none, so the loop ends.
    for (std::size_t p; (p = want.find('|')) != std::string::npos;) want.replace(p, 1, kBullet);
    EXPECT_EQ(r->applied_notes, want);
    EXPECT_EQ(r->filename, c.filename);
    EXPECT_EQ(r->output_path, (dir / "out" / c.filename).string());
    EXPECT_EQ(r->original_path, src);
    EXPECT_EQ(r->tweak_vibe, c.vibe);
    EXPECT_EQ(r->target_pad, 4u);
    const auto back = read_raw(dir / "out" / c.filename);
    // Two frames of slack leave room for rounding the resampled length.
    EXPECT_NEAR(static_cast<double>(back.frames), 11025 * c.length_ratio, 2.0);
    EXPECT_NEAR(r->duration_sec, back.frames / 44100.0, 1e-4);
    // Soft normalisation: tanh(0.944) at the peak, never full scale.
    EXPECT_NEAR(std::pow(10.0f, r->peak_db / 20), 0.737f, 0.002f);
  }
}

TEST(TweakMorph, TheReplyPitchIsMeasuredInTheWrittenFile) {
  // A 220 Hz tone whose name gives no kind: the reply's pitch is what the
  // written file sounds at, not a default by kind.
  TempDir dir;
  write_wav(dir / "tone.wav", sine(22050, 220, 44100, 0.5f), 44100, 1, SF_FORMAT_PCM_16);
  // The expected pitches follow from the shift of each vibe: 220 Hz up 3 semitones is about 261.6
  // Hz, C4, and down 2 is about 196 Hz, G3. tube_drive leaves A3 where it was.
  const struct {
    const char* vibe;
    float hz;
    const char* note;
  } cases[] = {
      {"pitch_lift_snap", 220.0f * std::pow(2.0f, 3 / 12.0f), "C4"},
      {"pitch_drop_sub", 220.0f * std::pow(2.0f, -2 / 12.0f), "G3"},
      {"tube_drive", 220.0f, "A3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vibe);
    const auto r = duplicate_detector::tweak_morph((dir / "tone.wav").string(), c.vibe, {}, {}, dir / "out");
    ASSERT_TRUE(r) << r.error();
    // One percent is about 17 cents, far less than a semitone, so a missing or wrong
    // whole-semitone shift cannot pass.
    EXPECT_NEAR(r->pitch_hz, c.hz, c.hz * 0.01f);
    EXPECT_EQ(r->note, c.note);
  }
}

// Vibe names are case-sensitive, and failures come back as an error value with an exact message.
TEST(TweakMorph, TwelveBitStepsDarkPresetAndFailures) {
  TempDir dir;
  write_wav(dir / "s.wav", sine(4410, 440, 44100, 0.5f), 44100, 1, SF_FORMAT_FLOAT);
  // The enhancer vibe "Dark" and "dark" (no vibe: Modern Trap) render differently.
  const auto dark = duplicate_detector::tweak_morph((dir / "s.wav").string(), "Dark", {}, {}, dir / "a");
  const auto lower = duplicate_detector::tweak_morph((dir / "s.wav").string(), "dark", {}, {}, dir / "a");
  ASSERT_TRUE(dark && lower);
  // The file names keep the case of the vibe, s_Vibe_Dark.wav and s_Vibe_dark.wav, so the bytes
  // are compared between two outputs in one folder.
  EXPECT_NE(read_bytes(dir / "a" / dark->filename), read_bytes(dir / "a" / lower->filename));
  // No pad was passed, so the reply must carry none rather than a default such as 0.
  EXPECT_FALSE(dark->target_pad);

  // A missing source: the message, and the folder made before it.
  const auto missing = duplicate_detector::tweak_morph((dir / "no.wav").string(), "tube_drive", {}, {}, dir / "made");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Audio file does not exist: " + (dir / "no.wav").string());
  EXPECT_TRUE(fs::is_directory(dir / "made"));
  // The failed call must not leave a partly written output behind.
  EXPECT_TRUE(fs::is_empty(dir / "made"));

  // Silence stays silence: no normalisation of nothing.
  write_wav(dir / "quiet.wav", std::vector<float>(4410, 0.0f), 44100, 1, SF_FORMAT_FLOAT);
  const auto quiet = duplicate_detector::tweak_morph((dir / "quiet.wav").string(), "tube_drive", {}, {}, dir / "q");
  ASSERT_TRUE(quiet) << quiet.error();
  // Silence has no finite level in decibels; the reply gives -96 instead of minus infinity.
  EXPECT_FLOAT_EQ(quiet->peak_db, -96);

  // A WAV without samples.
  write_bytes(dir / "empty.wav", pcm_header(1, 44100, 16, 0));
  // Unlike the silent file, which has frames and succeeds, this one has a header but no frames,
  // and that is an error of its own, distinct from a missing file.
  const auto empty = duplicate_detector::tweak_morph((dir / "empty.wav").string(), "x", {}, {}, dir / "e");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Audio file is empty");
}

}  // namespace
