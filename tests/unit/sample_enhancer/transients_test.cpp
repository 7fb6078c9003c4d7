// Transient detection and extraction, on the drum-loop fixture that Python
// writes (tests/fixtures/loops/beat_loop.py) and on small loops built here.
#include "sample_enhancer/transients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sample_enhancer/onsets.h"
#include "support/drum_synth.h"

namespace {

using namespace enhancer_test;
using sample_enhancer::TransientCandidate;

// The fixture loop, written by Python: 2 s, hits every 11000 frames.
fs::path python_loop(const TempDir& dir, const std::string& name, int channels = 1, int frames = 88200) {
  const fs::path out = dir / name;
  const std::string cmd = "python3 '" TESS_SOURCE_DIR "/tests/fixtures/loops/beat_loop.py' '" + out.string() + "' " +
                          std::to_string(channels) + " " + std::to_string(frames);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return out;
}

sample_enhancer::DecodedAudio mono(std::vector<float> x, std::uint32_t rate = 44100) {
  return {std::move(x), rate, 1, 16};
}

TEST(DetectTransients, FixtureLoopGivesEightTypedHitsAtTheirFrames) {
  TempDir dir;
  const auto hits = sample_enhancer::detect_transients(python_loop(dir, "Beat Loop.wav"));
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 8u);
  const char* types[] = {"Kick", "Hihat", "Snare", "Hihat"};
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const auto& h = (*hits)[i];
    EXPECT_EQ(h.slice_index, i);
    EXPECT_EQ(h.start_sample, 11000 * i);
    EXPECT_EQ(h.end_sample, i == 7 ? 88200u : 11000 * (i + 1));
    EXPECT_EQ(h.detected_type, types[i % 4]);
    EXPECT_NEAR(h.start_sec, 11000.0 * i / 44100, 1e-6);
    EXPECT_GE(h.peak_db, -80);
    EXPECT_LE(h.peak_db, 0);
    EXPECT_GE(h.punch, 0.1f);
    EXPECT_LE(h.punch, 1.0f);
  }
  EXPECT_EQ((*hits)[0].detected_note, "G1");  // an 880-frame period: 50.1 Hz
  EXPECT_NEAR(hits->at(0).detected_pitch_hz.value_or(0), 50.11f, 0.5f);
  EXPECT_EQ((*hits)[1].detected_note, "");  // a hat has no clear pitch: unknown, not a default
  EXPECT_FALSE((*hits)[1].detected_pitch_hz);
  // The second bar repeats the first; its last hat runs 200 frames longer.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*hits)[i].detected_note, (*hits)[i + 4].detected_note);
    EXPECT_FLOAT_EQ((*hits)[i].rms_db, (*hits)[i + 4].rms_db);
    EXPECT_FLOAT_EQ((*hits)[i].centroid_hz, (*hits)[i + 4].centroid_hz);
  }
}

TEST(DetectTransients, StereoCopyGivesEvenPositionsAndTheSameHits) {
  TempDir dir;
  const auto m = sample_enhancer::detect_transients(python_loop(dir, "m.wav", 1));
  const auto s = sample_enhancer::detect_transients(python_loop(dir, "s.wav", 2));
  ASSERT_TRUE(m && s);
  ASSERT_EQ(s->size(), m->size());
  for (std::size_t i = 0; i < s->size(); ++i) {
    EXPECT_EQ((*s)[i].start_sample, 2 * (*m)[i].start_sample);
    EXPECT_EQ((*s)[i].end_sample, 2 * (*m)[i].end_sample);
    EXPECT_EQ((*s)[i].detected_type, (*m)[i].detected_type);
    EXPECT_FLOAT_EQ((*s)[i].rms_db, (*m)[i].rms_db);
  }
}

TEST(DetectTransients, LengthLimitsAndEmptyInput) {
  TempDir dir;
  // 441 frames are 10 ms at 44.1 kHz: the shortest loop analysed.
  const auto short_loop = sample_enhancer::detect_transients(python_loop(dir, "short.wav", 1, 440));
  ASSERT_FALSE(short_loop);
  EXPECT_EQ(short_loop.error(), "Audio file is too short (minimum 10ms)");
  const auto shortest = sample_enhancer::detect_transients(python_loop(dir, "shortest.wav", 1, 441));
  ASSERT_TRUE(shortest) << shortest.error();
  ASSERT_EQ(shortest->size(), 1u);
  EXPECT_EQ(shortest->front().end_sample, 441u);

  const auto empty = sample_enhancer::detect_transients(mono({}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Audio file is empty");
  const auto missing = sample_enhancer::detect_transients(dir / "nothing.wav");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Can't read nothing.wav: ")) << missing.error();
}

TEST(DetectTransients, SteadyToneIsOneHitOverTheWholeFile) {
  const auto hits = sample_enhancer::detect_transients(
      sample_enhancer::DecodedAudio{sine(22050, 1000, 44100, 0.3f, 2), 44100, 2, 16});
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().start_sample, 0u);
  EXPECT_EQ(hits->front().end_sample, 44100u);
  EXPECT_EQ(hits->front().detected_type, "Synth");  // a steady tone is tonal
}

// Bursts of a 1 kHz tone at the given frames over silence.
std::vector<float> bursts(std::size_t frames, const std::vector<std::size_t>& at, std::size_t len, float amp) {
  std::vector<float> x(frames);
  for (std::size_t s : at)
    for (std::size_t i = 0; i < len && s + i < frames; ++i)
      x[s + i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100));
  return x;
}

TEST(DetectTransients, StartsKeepTheirDistanceAndAreCapped) {
  // 30 ms after the start lies within 50 ms of position 0: dropped.
  {
    auto x = bursts(44100, {0}, 600, 0.5f);
    auto late = bursts(44100, {1320}, 2000, 0.9f);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += late[i];
    const auto hits = sample_enhancer::detect_transients(mono(x));
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->size(), 1u);
  }
  // Fifty bursts 100 ms apart: position 0 and the 31 strongest rises.
  {
    std::vector<std::size_t> at;
    for (std::size_t k = 1; k <= 50; ++k) at.push_back(k * 4410);
    std::vector<float> x(4410 * 52);
    for (std::size_t k = 0; k < at.size(); ++k) {
      const auto b = bursts(x.size(), {at[k]}, 1000, 0.2f + 0.015f * static_cast<float>(k));
      for (std::size_t i = 0; i < x.size(); ++i) x[i] += b[i];
    }
    const auto hits = sample_enhancer::detect_transients(mono(x));
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 32u);
    EXPECT_EQ((*hits)[0].start_sample, 0u);
    // The strongest are the last 31 bursts (each found at the window where it
    // rises most, within one 220-frame window of its start).
    EXPECT_NEAR(static_cast<double>((*hits)[1].start_sample), static_cast<double>(at[19]), 220);
    EXPECT_NEAR(static_cast<double>((*hits)[31].start_sample), static_cast<double>(at[49]), 220);
  }
}

TEST(DetectTransients, SilenceIsNoHit) {
  // A loud first second and a silent second one that a rise ends: the silence
  // between is no hit, and a silent file has none at all.
  std::vector<float> x(44100 * 2);
  const auto b = bursts(x.size(), {44100}, 44100, 0.8f);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = b[i];
  const auto hits = sample_enhancer::detect_transients(mono(x));
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().start_sample, 44100u);
  EXPECT_EQ(hits->front().slice_index, 0u);
  const auto none = sample_enhancer::detect_transients(mono(std::vector<float>(44100, 0.0f)));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A kick (a decaying 55 Hz tone), a noise snare (softened above about 5 kHz)
// with a 180 Hz body and a bright noise hat, each starting at its frame (not
// on a window boundary).
std::vector<float> kit_loop(std::size_t frames, std::size_t kick, std::size_t snare, std::size_t hat) {
  std::vector<float> x(frames);
  const auto n2 = noise(frames, 1.0f, 12);
  for (std::size_t i = 0; kick + i < frames && i < 17640; ++i) {
    const float t = static_cast<float>(i) / 44100;
    x[kick + i] += 0.9f * std::exp(-t * 6) * std::sin(2 * std::numbers::pi_v<float> * 55 * t);
  }
  enhancer_test::add_snare(x, snare, 8820, 11);
  // The hat: noise with its lows taken away (each sample minus the last).
  for (std::size_t i = 1; hat + i < frames && i < 4410; ++i) {
    const float t = static_cast<float>(i) / 44100;
    x[hat + i] += 0.35f * std::exp(-t * 60) * (n2[i] - n2[i - 1]);
  }
  return x;
}

TEST(DetectTransients, ASilentLeadInAndANoisySnare) {
  // 100 ms of silence, then kick, snare and hat.
  const auto x = kit_loop(44100, 4410, 17000, 30000);
  const auto hits = sample_enhancer::detect_transients(mono(x));
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 3u);
  const char* types[] = {"Kick", "Snare", "Hihat"};
  const std::size_t starts[] = {4410, 17000, 30000};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*hits)[i].detected_type, types[i]) << i;
    // Each hit starts within 5 ms of its first sample.
    EXPECT_LT(std::abs(static_cast<long>((*hits)[i].start_sample) - static_cast<long>(starts[i])), 221) << i;
  }

  // The kick and the snare an extraction takes are those hits, with sound.
  TempDir dir;
  write_wav(dir / "lead.wav", x, 44100, 1, SF_FORMAT_PCM_16);
  for (const auto& [type, start] : {std::pair<const char*, std::size_t>{"kick", 4410}, {"snare", 17000}}) {
    const auto r = sample_enhancer::extract_transient(dir / "lead.wav", type, {}, {}, false, 0, dir / "out");
    ASSERT_TRUE(r) << r.error();
    EXPECT_GT(r->peak_db, -3.0f) << type;
    bool found = false;
    for (const auto& h : r->all_transients)
      if (h.detected_type == r->transient_type &&
          std::abs(static_cast<long>(h.start_sample) - static_cast<long>(start)) < 221)
        found = true;
    EXPECT_TRUE(found) << type;
  }
}

TEST(ExtractTransient, ASilentCutIsAnErrorAndWritesNothing) {
  TempDir dir;
  write_wav(dir / "quiet.wav", std::vector<float>(44100, 0.0f), 44100, 1, SF_FORMAT_PCM_16);
  const auto r = sample_enhancer::extract_transient(dir / "quiet.wav", "kick", {}, {}, true, 0, dir / "out");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No transients detected in audio file");
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TransientCandidate hit(std::uint64_t i, const char* type, float punch, float centroid) {
  TransientCandidate t;
  t.slice_index = i;
  t.detected_type = type;
  t.punch = punch;
  t.centroid_hz = centroid;
  return t;
}

TEST(ChooseTransient, ByTypeIndexAndTies) {
  const std::vector<TransientCandidate> loop = {
      hit(0, "Percussion", 0.5f, 1200), hit(1, "Kick", 0.3f, 200),   hit(2, "Snare", 0.7f, 2000),
      hit(3, "Hihat", 0.2f, 9000),      hit(4, "Kick", 0.3f, 200),   hit(5, "Snare", 0.7f, 2500),
      hit(6, "Percussion", 0.9f, 5000), hit(7, "Hihat", 0.2f, 9000),
  };
  struct Case {
    const char* type;
    std::optional<std::uint64_t> slice;
    std::uint64_t want;
  } cases[] = {
      {"kick", {}, 1},      // lowest centre, the earlier of equals
      {"KICK", {}, 1},      // compared lower-cased
      {"snare", {}, 5},     // highest punch, the later of equals
      {"hihat", {}, 7},     // brightest, the later of equals (6 is bright too but 9000 wins)
      {"Hat", {}, 7},       //
      {"one-shot", {}, 0},  // the first hit
      {"oneshot", {}, 0},   //
      {"auto", {}, 6},      // the punchiest
      {"", {}, 6},          //
      {"kick", 4, 4},       // an index wins over the type
      {"kick", 99, 0},      // an index that matches none: the first hit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + (c.slice ? std::to_string(*c.slice) : "-"));
    const auto got = sample_enhancer::choose_transient(loop, c.type, c.slice);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->slice_index, c.want);
  }

  // A kind the loop lacks is refused by name, with what the loop holds:
  // never the nearest hit of another kind, not even the only one.
  struct Refusal {
    std::vector<TransientCandidate> hits;
    const char* type;
    const char* text;
  } refusals[] = {
      {{hit(0, "Kick", 0.3f, 200), hit(1, "Kick", 0.3f, 150), hit(2, "Percussion", 0.2f, 600)},
       "snare",
       "The loop has no snare to extract; its 3 hits are: Kick 2, Percussion 1"},
      {{hit(0, "Kick", 0.3f, 200), hit(1, "Kick", 0.3f, 150)},
       "HAT",
       "The loop has no hi-hat to extract; its 2 hits are: Kick 2"},
      {{hit(0, "Snare", 0.3f, 300), hit(1, "Percussion", 0.3f, 440)},
       "kick",
       "The loop has no kick to extract; its 2 hits are: Snare 1, Percussion 1"},
      {{hit(0, "Hihat", 1, 9000)}, "kick", "The loop has no kick to extract; its 1 hit is: Hihat 1"},
  };
  for (const auto& c : refusals) {
    const auto got = sample_enhancer::choose_transient(c.hits, c.type, {});
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.text);
  }
  // An index or "one-shot" takes a hit of any kind.
  EXPECT_EQ(sample_enhancer::choose_transient(refusals[3].hits, "kick", 0)->slice_index, 0u);
  EXPECT_EQ(sample_enhancer::choose_transient(refusals[3].hits, "one-shot", {})->slice_index, 0u);
  EXPECT_EQ(sample_enhancer::choose_transient({}, "kick", {}).error(), "No transients detected in audio file");
}

TEST(TuneToKey, NearestShiftAndNames) {
  struct Case {
    const char* key;
    const char* note;
    int shift;
    const char* tuned;
  } cases[] = {
      {"AM", "C2", -3, "A"},  // d = 9: down a minor third
      {"F#", "C", 6, "F#"},   // a tritone above: +6
      {"C", "F#", -6, "C"},   // and below: -6
      {"BB", "A", 1, "A#"},   // flats are written as sharps
      {"A", "A1", 0, "A1"},   // no shift keeps the octave
      {"C", "G1", 5, "C"},    // the fixture's kick
      {"F#M", "C", 6, "F#"},  //
      {"H", "C", 0, "C"},     // a key without a pitch class keeps the note
      {"C", "", 0, ""},       //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " over " + c.note);
    const auto t = sample_enhancer::tune_to_key(c.key, c.note, 100.0f);
    EXPECT_EQ(t.shift, c.shift);
    EXPECT_EQ(t.note, c.tuned);
    EXPECT_NEAR(t.pitch_hz.value_or(0), 100.0f * std::pow(2.0f, c.shift / 12.0f), 1e-3);
  }
  // A note without a measured pitch is never moved.
  const auto unmeasured = sample_enhancer::tune_to_key("F", "A", std::nullopt);
  EXPECT_EQ(unmeasured.shift, 0);
  EXPECT_EQ(unmeasured.note, "A");
  EXPECT_FALSE(unmeasured.pitch_hz);
  EXPECT_EQ(sample_enhancer::key_text("  f#m \t"), "F#M");
  EXPECT_EQ(sample_enhancer::key_text("Bb"), "BB");
}

TEST(ExtractTransient, FixtureDefaultsGiveTheKickTunedToC) {
  TempDir dir;
  const auto loop = python_loop(dir, "Beat Loop.wav");
  const auto out = dir / "out" / "deeper";
  const auto r = sample_enhancer::extract_transient(loop, "kick", {}, {}, true, 0, out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, "ok");
  EXPECT_EQ(r->transient_type, "Kick");
  EXPECT_EQ(r->detected_note, "G1");
  EXPECT_EQ(r->target_key, "C");
  EXPECT_EQ(r->tuned_note, "C");
  EXPECT_FLOAT_EQ(r->semitones_shifted, 5.0f);
  ASSERT_TRUE(r->detected_pitch_hz && r->tuned_pitch_hz);
  // The tuned pitch is the one read in the written cut: five semitones up.
  EXPECT_LT(std::fabs(1200.0f * std::log2(*r->tuned_pitch_hz / *r->detected_pitch_hz) - 500.0f), 10.0f);
  EXPECT_EQ(r->filename, "Beat_Loop_Kick_C_+5st.wav");
  EXPECT_EQ(r->output_path, (out / r->filename).string());
  EXPECT_TRUE(r->auto_tuned);
  // 11000 frames pitched up 5 semitones.
  const auto back = read_raw(out / r->filename);
  EXPECT_EQ(back.frames, 8241);
  EXPECT_NEAR(r->duration_sec, 8241.0 / 44100, 1e-5);
  EXPECT_NEAR(std::pow(10.0f, r->peak_db / 20), 0.737f, 0.002f);
  const auto detected = sample_enhancer::detect_transients(loop);
  ASSERT_TRUE(detected);
  EXPECT_EQ(r->all_transients, *detected);
}

TEST(ExtractTransient, ChoicesOnTheFixture) {
  TempDir dir;
  const auto loop = python_loop(dir, "Beat Loop.wav");
  struct Case {
    const char* type;
    std::optional<std::uint64_t> slice;
    bool tune;
    const char* filename;
  } cases[] = {
      // Both snares are equal: the later one wins.
      {"snare", {}, false, nullptr},
      // Hats 1 and 3 are equal and brightest (7 ends in 200 silent frames).
      {"hihat", {}, false, "Beat_Loop_Hihat.wav"},
      {"auto", 2, true, nullptr},
      {"one-shot", {}, false, "Beat_Loop_Kick_G1.wav"},
  };
  std::uint64_t want_slice[] = {6, 3, 2, 0};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.type);
    const auto r = sample_enhancer::extract_transient(loop, c.type, c.slice, {}, c.tune, 3, dir / "o");
    ASSERT_TRUE(r) << r.error();
    const auto& chosen = r->all_transients[want_slice[i]];
    EXPECT_EQ(r->transient_type, chosen.detected_type);
    EXPECT_EQ(r->detected_note, chosen.detected_note);
    EXPECT_EQ(r->target_pad, 3u);
    if (c.filename) {
      EXPECT_EQ(r->filename, c.filename);
    }
    if (!c.tune) {
      EXPECT_FALSE(r->auto_tuned);
      EXPECT_FLOAT_EQ(r->semitones_shifted, 0);
      EXPECT_EQ(r->tuned_note, r->detected_note);
      EXPECT_EQ(r->tuned_pitch_hz, r->detected_pitch_hz);
      EXPECT_EQ(r->target_key, "C");
      // Untuned, the cut is the hit's own segment (all four are under their
      // kind's upper limit): its frame count is the segment's.
      const auto back = read_raw(dir / "o" / r->filename);
      EXPECT_EQ(static_cast<std::uint64_t>(back.frames), chosen.end_sample - chosen.start_sample);
    }
  }
}

// A hit without a clear pitch, or a key that names no note: nothing is
// shifted, the reply says so and why, and the cut is the hit as it was.
TEST(ExtractTransient, AHitThatCannotBeTunedIsNotAndSaysWhy) {
  struct Case {
    const char *type, *key, *note, *tuning_note, *filename;
    std::size_t hit;
  } cases[] = {
      {"hihat", "F", "", "The Hihat hit has no clear pitch; it was not tuned to F.", "Beat_Loop_Hihat.wav", 3},
      {"kick", "h", "G1", "The key H names no note; the Kick hit was not tuned.", "Beat_Loop_Kick_G1.wav", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    const auto loop = python_loop(dir, "Beat Loop.wav");
    const auto r = sample_enhancer::extract_transient(loop, c.type, {}, std::string(c.key), true, 0, dir / "o");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->detected_note, c.note);
    EXPECT_EQ(r->tuned_note, c.note);
    EXPECT_EQ(r->tuned_pitch_hz, r->detected_pitch_hz);
    EXPECT_FALSE(r->auto_tuned);
    EXPECT_FLOAT_EQ(r->semitones_shifted, 0);
    EXPECT_EQ(r->tuning_note, c.tuning_note);
    // No key in the name it was never tuned to.
    EXPECT_EQ(r->filename, c.filename);
    const auto& chosen = r->all_transients[c.hit];
    EXPECT_EQ(static_cast<std::uint64_t>(read_raw(dir / "o" / r->filename).frames),
              chosen.end_sample - chosen.start_sample);
  }
}

TEST(ExtractTransient, LengthLimitsByKind) {
  TempDir dir;
  // 6 s of a steady mid tone (tonal: Synth), then a louder second of it, the
  // rise on a window boundary (1203 windows of 220 frames).
  std::vector<float> perc = sine(44100 * 7, 1000, 44100, 0.3f);
  for (std::size_t i = 264660; i < perc.size(); ++i) perc[i] *= 3;
  write_wav(dir / "perc.wav", perc, 44100, 1, SF_FORMAT_PCM_16);
  // 1.5 s of a held bright tone, then a louder half second: a note (Synth),
  // kept whole under the 4 s limit. (Once typed a hat for its brightness.)
  std::vector<float> tone = sine(44100 * 2, 8820, 44100, 0.2f);
  for (std::size_t i = 66000; i < tone.size(); ++i) tone[i] *= 4;
  write_wav(dir / "tone.wav", tone, 44100, 1, SF_FORMAT_PCM_16);
  // An open hat ringing 1.5 s (noise above 5 kHz, falling 12 dB a second),
  // then a louder hit: a hat (Hihat), cut to 1 s.
  const std::vector<float> n = noise(44100 * 2, 1.0f, 5);
  std::vector<float> hat(n.size());
  for (std::size_t i = 1; i < hat.size(); ++i) {
    const std::size_t from = i < 66000 ? 0 : 66000;
    const float t = static_cast<float>(i - from) / 44100.0f;
    hat[i] = (i < 66000 ? 0.3f : 0.9f) * std::exp(-t * 1.4f) * (n[i] - n[i - 1]) * 0.5f;
  }
  write_wav(dir / "hat.wav", hat, 44100, 1, SF_FORMAT_PCM_16);

  struct Case {
    const char* file;
    const char* type;
    std::optional<std::uint64_t> slice;
    const char* kind;
    sf_count_t frames;
  } cases[] = {
      {"perc.wav", "auto", 0, "Synth", 4 * 44100},    // 6 s cut to 4 s
      {"perc.wav", "one-shot", {}, "Synth", 264660},  // no limit
      {"tone.wav", "auto", 0, "Synth", 66000},        // 1.5 s, under 4 s
      {"hat.wav", "auto", 0, "Hihat", 44100},         // 1.5 s cut to 1 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.type);
    const auto r = sample_enhancer::extract_transient(dir / c.file, c.type, c.slice, {}, false, 0, dir / "o");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->transient_type, c.kind);
    EXPECT_EQ(read_raw(dir / "o" / r->filename).frames, c.frames);
  }
}

TEST(ExtractTransient, FadesAndSoftNormalisation) {
  TempDir dir;
  // A constant level: one hit, cut whole; the fades show as they are.
  write_wav(dir / "flat.wav", std::vector<float>(22050, 0.5f), 44100, 1, SF_FORMAT_FLOAT);
  const auto r = sample_enhancer::extract_transient(dir / "flat.wav", "kick", {}, {}, false, 0, dir.path());
  ASSERT_TRUE(r) << r.error();
  const auto back = sample_enhancer::load_audio(r->output_path);
  ASSERT_TRUE(back);
  const auto& y = back->samples;
  ASSERT_EQ(y.size(), 22050u);
  const float g = 0.944061f / 0.5f;
  const auto expect = [&](std::size_t i, float factor) {
    EXPECT_NEAR(y[i], std::tanh(0.5f * factor * g), 2e-6) << "frame " << i;
  };
  expect(0, 0);                                        // fade-in starts at silence
  expect(33, 33.0f / 66);                              // linear over 66 frames
  expect(66, 1);                                       // full level after it
  expect(11000, 1);                                    // tanh(0.944) = 0.737
  expect(22049, 0);                                    // the last frame is silent
  expect(22049 - 551, std::pow(551.0f / 1102, 1.5f));  // the curved fade-out
  expect(22049 - 1102, 1);
  EXPECT_NEAR(y[11000], 0.737f, 0.001f);

  // A silent loop holds no hit: nothing is written.
  write_wav(dir / "silent.wav", std::vector<float>(4410, 0.0f), 44100, 1, SF_FORMAT_FLOAT);
  const auto s = sample_enhancer::extract_transient(dir / "silent.wav", "kick", {}, {}, true, 0, dir / "s");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "No transients detected in audio file");
  EXPECT_TRUE(fs::is_empty(dir / "s"));
}

TEST(ExtractTransient, NamesAndFailures) {
  TempDir dir;
  // A loop name that is not UTF-8 gives the stem "Loop".
  const auto odd = python_loop(dir, "\xff\xfe.wav");
  const auto r = sample_enhancer::extract_transient(odd, "KICK", {}, std::string(" a "), true, 0, dir / "o");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->target_key, "A");
  EXPECT_EQ(r->filename, "Loop_Kick_A_+2st.wav");  // G3 up to A

  const auto missing = sample_enhancer::extract_transient(dir / "none.wav", "kick", {}, {}, true, 0, dir / "made");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Can't read none.wav: ")) << missing.error();
  EXPECT_TRUE(fs::is_directory(dir / "made"));  // the folder comes first

  write_bytes(dir / "file", "x");
  const auto blocked = sample_enhancer::extract_transient(odd, "kick", {}, {}, true, 0, dir / "file" / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());
}

TEST(RiseEnvelope, WindowsAndRises) {
  // Hop: 5 ms, at least 16 frames.
  EXPECT_EQ(sample_enhancer::onset_hop(44100), 220u);
  EXPECT_EQ(sample_enhancer::onset_hop(1000), 16u);
  std::vector<float> x(16 * 4 + 5, 0.0f);
  for (std::size_t i = 16; i < 32; ++i) x[i] = 0.5f;
  for (std::size_t i = 32; i < 48; ++i) x[i] = (i % 2) ? 0.25f : -0.25f;
  const auto env = sample_enhancer::rise_envelope(x, 1000);
  ASSERT_EQ(env.rms.size(), 4u);  // the 5 frames past the last window are not measured
  EXPECT_FLOAT_EQ(env.rms[1], 0.5f);
  EXPECT_FLOAT_EQ(env.rms[2], 0.25f);
  EXPECT_FLOAT_EQ(env.rise[0], 0);
  EXPECT_FLOAT_EQ(env.rise[1], 0.5f);
  EXPECT_FLOAT_EQ(env.rise[2], 0);  // falls count as 0
  EXPECT_EQ(sample_enhancer::mono_mix(std::vector<float>{1, 0, 0.5f, 0.5f, 9}, 2), (std::vector<float>{0.5f, 0.5f}));
}

}  // namespace

// Types come from what a hit adds to the sound where it begins: kicks (one on
// another's tail), a hat on a kick's tail and snares of several kinds, each
// typed right.
TEST(HitType, WhatTheHitAddsDecidesItsKind) {
  constexpr float kFs = 44100;
  const auto n = noise(44100, 1.0f, 21);
  auto kick = [&](std::vector<float>& x, std::size_t at, bool sweep) {
    float phase = 0;
    for (std::size_t i = 0; at + i < x.size() && i < 22050; ++i) {
      const float t = static_cast<float>(i) / kFs;
      const float f = sweep ? 50.0f + 100.0f * std::exp(-t * 30) : 50.0f;
      phase += 2 * std::numbers::pi_v<float> * f / kFs;
      x[at + i] += 0.9f * std::exp(-t * 5) * std::sin(phase) + (sweep && i < 40 ? 0.3f * n[i] : 0.0f);
    }
  };
  auto hat = [&](std::vector<float>& x, std::size_t at) {
    for (std::size_t i = 1; at + i < x.size() && i < 3000; ++i)
      x[at + i] += 0.3f * std::exp(-static_cast<float>(i) / kFs * 70) * (n[i] - n[i - 1]);
  };
  auto snare = [&](std::vector<float>& x, std::size_t at) { enhancer_test::add_snare(x, at, 8000, 21); };
  struct Case {
    const char* what;
    std::function<void(std::vector<float>&)> build;
    std::size_t at;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"a plain 50 Hz kick", [&](auto& x) { kick(x, 4410, false); }, 4410, "Kick"},
      {"a swept kick with a click", [&](auto& x) { kick(x, 4410, true); }, 4410, "Kick"},
      {"a kick on a hat's tail", [&](auto& x) { hat(x, 3000), kick(x, 4410, false); }, 4410, "Kick"},
      {"a hat on a kick's tail", [&](auto& x) { kick(x, 0, false), hat(x, 4630); }, 4630, "Hihat"},
      {"a snare on a kick's tail", [&](auto& x) { kick(x, 0, false), snare(x, 8000); }, 8000, "Snare"},
      // Its ring below 250 Hz holds most of what it adds; its rattle still
      // reaches far above anything a kick adds.
      {"a snare whose body rings loud",
       [&](auto& x) { kick(x, 0, false), enhancer_test::add_snare(x, 8000, 8000, 21, 0.9f); }, 8000, "Snare"},
      // Noise up to 10 kHz, most of it above 2 kHz, but a tenth below.
      {"a bright snare", [&](auto& x) { kick(x, 0, false), enhancer_test::add_snare(x, 8000, 8000, 21, 0.1f, 10000); },
       8000, "Snare"},
      {"a kick on a kick's tail", [&](auto& x) { kick(x, 0, true), kick(x, 6615, true); }, 6615, "Kick"},
  };
  for (const auto& c : cases) {
    std::vector<float> x(44100, 0.0f);
    c.build(x);
    EXPECT_EQ(sample_enhancer::hit_type(x, 44100, c.at, x.size()), c.type) << c.what;
  }
}

namespace {

// Four bars of sixteenth steps at 120 bpm (5,512 frames each): a kick on 20
// of the 64 steps, a snare on the backbeats (8) and a closed hat on 8 more,
// each hit ringing on under the next. Every hit is typed from what the hit
// measures as a sound of its own, so a loop with kicks has kicks in it.
TEST(DetectTransients, ALoopWithKicksYieldsItsKicks) {
  constexpr std::size_t kStep = 5512;
  std::vector<float> x(64 * kStep + 22050, 0.0f);
  std::vector<const char*> want(64, nullptr);
  const auto add = [&](drum_synth::Role role, std::size_t step, std::uint32_t seed, float gain) {
    const std::vector<float> hit = drum_synth::make(role, seed);
    for (std::size_t i = 0; i < hit.size() && step * kStep + i < x.size(); ++i) x[step * kStep + i] += gain * hit[i];
  };
  std::uint32_t seed = 5000;
  for (int bar = 0; bar < 4; ++bar) {
    for (int s : {0, 3, 6, 10, 14}) {
      add(drum_synth::Role::Kick, bar * 16 + s, ++seed, 0.9f);
      want[bar * 16 + s] = "Kick";
    }
    for (int s : {4, 12}) {
      add(drum_synth::Role::Snare, bar * 16 + s, ++seed, 0.8f);
      want[bar * 16 + s] = "Snare";
    }
    for (int s : {2, 8}) {
      add(drum_synth::Role::ClosedHat, bar * 16 + s, ++seed, 0.5f);
      want[bar * 16 + s] = "Hihat";
    }
  }
  const auto hits = sample_enhancer::detect_transients(mono(x));
  ASSERT_TRUE(hits) << hits.error();
  int kicks = 0, kicks_right = 0, others_as_kick = 0, all = 0, right = 0;
  for (const auto& h : *hits) {
    const std::size_t step = (h.start_sample + kStep / 4) / kStep;
    if (step >= want.size() || !want[step]) continue;
    ++all;
    right += h.detected_type == want[step];
    if (std::string(want[step]) == "Kick") {
      ++kicks;
      kicks_right += h.detected_type == "Kick";
    } else {
      others_as_kick += h.detected_type == "Kick";
    }
  }
  // The detector may merge a kick into the hat just before it; of the
  // kicks it finds, nine in ten or more are typed kicks.
  EXPECT_GE(kicks, 15);
  EXPECT_GE(kicks_right * 10, kicks * 9) << "of " << kicks << " kicks";
  EXPECT_LE(others_as_kick, 1);
  EXPECT_GE(right * 10, all * 8) << right << " of " << all << " hits typed right";
}

}  // namespace
