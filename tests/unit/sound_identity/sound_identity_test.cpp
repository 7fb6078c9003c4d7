// What a sound is: the name's role words, the measured sound of files written
// here and read back by the scan, the stored columns' round trip, and which
// sounds are audible at all and which show a note.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/spectrum.h"
#include "sound_identity/sound_identity.h"
#include "support/drum_synth.h"
#include "sound_identity/timbre.h"

namespace {

namespace fs = std::filesystem;
namespace si = sound_identity;
using si::Family;

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sound_identity_test." + std::to_string(::getpid()) + "." +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The file written, then scanned as the library scans it.
  audio_engine::ScannedFile scan(const std::string& name, const std::vector<float>& x) {
    const fs::path p = dir_ / name;
    EXPECT_TRUE(drum_synth::write_wav(p.string(), x));
    return audio_engine::scan_file(p);
  }
  fs::path dir_;
};

TEST(SoundIdentityNames, TheFirstRoleWordOfTheNameDecides) {
  struct Case {
    const char* name;
    std::optional<Family> family;
    std::optional<std::string> type = std::nullopt;
  };
  const Case cases[] = {
      {"808 Kick.wav", Family::Kick},  // the drum machine's kick, not a bass
      {"808 Cowbell.wav", Family::Percussion, "Cowbell"},
      {"808_Boom_C1.wav", Family::Bass},
      {"808s_Long.wav", Family::Bass},
      {"Cowbell 808.wav", Family::Percussion, "Cowbell"},
      {"Vox_Chop_Hey_1.wav", Family::Vocal},  // not a hat through the "ch" of "Chop"
      {"VoxChop.wav", Family::Vocal},
      {"Crash 02.wav", Family::Cymbal, "Crash"},
      {"Ride_Bell.wav", Family::Cymbal, "Ride"},
      {"BellRide.wav", Family::Cymbal, "Ride"},  // the ride's bell, not a bell of its own
      {"Bell Tree.wav", Family::Percussion, "Bell"},
      {"Clap_Big_01.wav", Family::Clap, "Clap"},
      {"Finger Snaps.wav", Family::Clap, "Snap"},
      {"Rimshot 2.wav", Family::Rim, "Rim"},
      {"Side Stick.wav", Family::Rim, "Rim"},
      {"Floor Tom Chunky.wav", Family::Tom, "Tom"},
      {"Shaker_16th.wav", Family::Percussion, "Shaker"},
      {"Castanets.wav", Family::Percussion, "Castanets"},
      {"HiHat Open.wav", Family::OpenHat, "Open Hat"},
      {"Hat Op Dirty.wav", Family::OpenHat, "Open Hat"},
      {"Hi-Hat Semiopen.wav", Family::OpenHat, "Open Hat"},
      {"Hi Hat Free 3.wav", Family::OpenHat, "Open Hat"},  // the pedal let go
      {"OpenHat_02.wav", Family::OpenHat, "Open Hat"},
      {"Closed HH 1.wav", Family::ClosedHat},
      {"Pedal HH.wav", Family::ClosedHat},
      {"hh_closed.wav", Family::ClosedHat},
      {"BD 808.wav", Family::Kick},
      {"Bass Drum 1.wav", Family::Kick},
      {"BassDrum.wav", Family::Kick},
      {"Sub Drop.wav", Family::Bass},
      {"Chord Stab.wav", Family::Tonal},
      {"Grime Lead.wav", Family::Tonal},
      {"BPM 128 Loop tech.wav", Family::Loop},
      {"FX Riser.wav", Family::FX},
      // A role word must start a word of its own.
      {"Punch.wav", std::nullopt},
      {"Subway.wav", std::nullopt},
      {"Subtle Texture.wav", std::nullopt},
      {"Custom Hit.wav", std::nullopt},
      {"Override.wav", std::nullopt},
      {"s0001.wav", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = si::identity_from_name(c.name);
    ASSERT_EQ(id.has_value(), c.family.has_value());
    if (!id) continue;
    EXPECT_EQ(id->family, *c.family);
    EXPECT_TRUE(id->from_name);
    // A lone 808 is a kick or a bass, as sure of one as of the other.
    EXPECT_EQ(id->confidence, si::kick_or_bass(*id) ? 0.5f : 1.0f);
    if (c.type) EXPECT_EQ(id->perc_type, c.type);
  }
}

TEST(SoundIdentityNames, TheFolderSpeaksOnlyForASoundThatSaysNothingItself) {
  const auto from_folder = si::identify("Untitled.wav", "Kicks", nullptr);
  EXPECT_EQ(from_folder.family, Family::Kick);
  EXPECT_FALSE(from_folder.from_name);
  EXPECT_LT(from_folder.confidence, 1.0f);
  EXPECT_EQ(si::identify("Vox_Chop_Hey_1.wav", "Chords", nullptr).family, Family::Vocal) << "the name outranks it";
  const auto nothing = si::identify("Untitled.wav", "Samples", nullptr);
  EXPECT_EQ(nothing.family, Family::Percussion);
  EXPECT_EQ(nothing.confidence, 0.0f);
}

// Every family and type goes into the two stored columns and reads back the
// same, from a row whose name says nothing; the category is one the UI and
// saved kits know.
TEST(SoundIdentityStored, EveryIdentityReadsBackFromItsStoredColumns) {
  const std::vector<std::string> categories = {"Kick", "Snare", "Hihat", "Bass", "Vocal",
                                               "Synth", "Loop", "Percussion", "FX"};
  std::vector<si::Identity> ids;
  for (std::size_t f = 0; f < si::kFamilyCount; ++f) ids.push_back({static_cast<Family>(f), std::nullopt, 0.5f, false});
  for (const char* name : {"Crash 1", "Ride 2", "Open Hat", "Clap", "Snap", "Rimshot", "Conga", "Tom 3", "Closed HH"})
    ids.push_back(*si::identity_from_name(name));
  for (const si::Identity& id : ids) {
    SCOPED_TRACE(std::string(si::family_name(id.family)) + " " + id.perc_type.value_or(""));
    const si::Stored stored = si::stored_as(id);
    EXPECT_NE(std::find(categories.begin(), categories.end(), stored.category), categories.end()) << stored.category;
    records::SampleInfo row;
    row.filename = "s0001.wav";
    row.category_heuristic = stored.category;
    row.perc_type = stored.perc_type;
    EXPECT_EQ(si::family_of(row), id.family);
    EXPECT_EQ(si::stored_family(stored.category, stored.perc_type), id.family);
  }
  // A name's role word outranks a stored answer that contradicts it.
  records::SampleInfo old;
  old.filename = "Chord Stab.wav";
  old.category_heuristic = "Hihat";
  EXPECT_EQ(si::family_of(old), Family::Tonal);
}

// Sounds whose names say nothing, typed by what the scan measures of them.
TEST_F(Folder, ASoundWithoutARoleWordIsTypedByWhatItMeasures) {
  struct Case {
    const char* name;
    drum_synth::Role role;
  };
  const Case cases[] = {
      {"Punch.wav", drum_synth::Role::Kick},  // once a hat through the "ch"
      {"Thing 1.wav", drum_synth::Role::Snare},
      {"Thing 2.wav", drum_synth::Role::ClosedHat},
      {"Thing 3.wav", drum_synth::Role::Cymbal},
      {"Thing 4.wav", drum_synth::Role::Tom},
      {"Thing 5.wav", drum_synth::Role::Bass},
      {"Thing 6.wav", drum_synth::Role::Clap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeds the benchmark does not use, so the tree has not seen these.
    const auto scanned = scan(c.name, drum_synth::make(c.role, 1000));
    ASSERT_TRUE(scanned.readable);
    const Family want = static_cast<Family>(static_cast<int>(c.role));
    EXPECT_EQ(si::family_of(scanned.sample), want) << scanned.sample.category_heuristic << " "
                                                   << scanned.sample.perc_type.value_or("");
    const auto measured = audio_engine::detail::measure_for_identity(dir_ / c.name);
    ASSERT_TRUE(measured);
    const auto id = si::identify(c.name, "", &measured->features);
    EXPECT_FALSE(id.from_name);
    EXPECT_GT(id.confidence, 0.0f);
    EXPECT_LT(id.confidence, 1.0f);
  }
}

// A snare or a tom that is almost all drum body (a low-tuned snare with its
// wires barely touching, a tom struck soft): a decaying tone of a drum's pitch
// with little or no noise. Not a kick (no deep sweep down to a kick's note),
// nor hand percussion (it rings too low and too long for one).
std::vector<float> body_hit(double seconds, double hz, double tau, double bend, double noise, std::uint32_t seed) {
  drum_synth::Rng r(seed);
  drum_synth::Biquad hp = drum_synth::Biquad::make(1500, 0.7, 1);
  std::vector<float> x(drum_synth::frames(seconds));
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = drum_synth::t_of(i);
    phase += 2 * M_PI * hz * (1 + (bend - 1) * std::exp(-t / 0.02)) / drum_synth::kRate;
    x[i] = static_cast<float>((std::sin(phase) + 0.6 * std::sin(2.0 * phase + 0.3)) * std::exp(-t / tau) +
                              noise * hp(r.noise()) * std::exp(-t / (tau * 0.8)));
  }
  drum_synth::normalise(x, 0.8);
  return x;
}

TEST_F(Folder, AnAllBodySnareOrTomIsNoKickNorPercussion) {
  struct Case {
    const char* what;
    std::vector<float> x;
    Family want;
  };
  const Case cases[] = {
      {"a snare of 190 Hz with a trace of its wires", body_hit(0.35, 190, 0.07, 1.1, 0.12, 1), Family::Snare},
      {"a snare of 230 Hz with a trace of its wires", body_hit(0.3, 230, 0.06, 1.15, 0.15, 2), Family::Snare},
      {"a rack tom of 160 Hz struck soft", body_hit(0.6, 160, 0.18, 1.1, 0.02, 4), Family::Tom},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto scanned = scan("b" + std::to_string(++n) + ".wav", c.x);
    ASSERT_TRUE(scanned.readable);
    EXPECT_EQ(si::family_of(scanned.sample), c.want)
        << scanned.sample.category_heuristic << " " << scanned.sample.perc_type.value_or("");
  }
}

// The measured answer reads the sound's shape, not how loud it was recorded or
// how much silence follows it: the timbre is made of shares and levels
// relative to the loudest moment, and only the head of a file is looked at.
TEST_F(Folder, TheMeasuredAnswerHoldsAtAnyLevelAndAfterLongSilence) {
  const drum_synth::Role roles[] = {drum_synth::Role::Kick, drum_synth::Role::Snare, drum_synth::Role::ClosedHat,
                                    drum_synth::Role::Tom};
  int n = 0;
  for (const drum_synth::Role role : roles) {
    const std::vector<float> hit = drum_synth::make(role, 1001);
    std::vector<float> soft = hit;
    for (float& v : soft) v *= 0.03f;  // about -30 dB
    std::vector<float> padded = hit;
    padded.resize(padded.size() + drum_synth::frames(20.0), 0.0f);
    const Family want = static_cast<Family>(static_cast<int>(role));
    for (const std::vector<float>* x : std::vector<const std::vector<float>*>{&hit, &soft, &padded}) {
      const std::string name = "u" + std::to_string(++n) + ".wav";
      SCOPED_TRACE(name);
      const auto scanned = scan(name, *x);
      ASSERT_TRUE(scanned.readable);
      EXPECT_EQ(si::family_of(scanned.sample), want) << scanned.sample.category_heuristic;
    }
  }
}

// A made sound: noise bursts at `burst_ms` (each falling with a 3 ms time
// constant) over a noise tail of `tail_tau` s at `tail_db` under them, and a
// sine of `tone_hz` falling with `tone_tau` s; `seconds` long.
struct Made {
  std::vector<double> burst_ms;
  double tail_tau = 0.0, tail_db = -12.0;
  double tone_hz = 0.0, tone_tau = 0.0;
  double seconds = 0.5;
};

std::vector<float> made(const Made& m, std::uint32_t seed) {
  drum_synth::Rng r(seed);
  std::vector<float> x(drum_synth::frames(m.seconds));
  const double tail = std::pow(10.0, m.tail_db / 20.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = drum_synth::t_of(i);
    double noise_level = m.tail_tau > 0.0 ? tail * std::exp(-t / m.tail_tau) : 0.0;
    for (double at : m.burst_ms)
      if (t >= at / 1000.0) noise_level += std::exp(-(t - at / 1000.0) / 0.003);
    double v = noise_level * r.noise();
    if (m.tone_hz > 0.0) v += std::sin(2.0 * M_PI * m.tone_hz * t) * std::exp(-t / m.tone_tau);
    x[i] = static_cast<float>(v);
  }
  drum_synth::normalise(x, 0.8);
  return x;
}

// The figures the measured answer reads for the usual confusions, from
// sounds made to show each: a clap's several bursts against a snare's one
// (and a kick's low cycles, which are no bursts), a cymbal's long ring
// against an open hat's, a rim's or a tom's tone peak against noise.
TEST_F(Folder, TheShapeFiguresCountBurstsRingLengthAndTone) {
  using audio_engine::detail::Shape;
  struct Case {
    const char* what;
    Made sound;
    int bursts_at_least, bursts_at_most;
    bool long_ring;  // still sounding 1.2 s after its loudest moment
    bool tone;       // a tone peak 20 dB over the mean of its band
  };
  const Case cases[] = {
      {"a clap of three bursts 11 ms apart", {{0, 11, 22}, 0.05}, 3, 4, false, false},
      {"a clap of four bursts 8 ms apart", {{0, 8, 16, 24}, 0.06}, 4, 5, false, false},
      {"a snare's one burst of noise", {{0}, 0.06, -3}, 1, 1, false, false},
      {"a kick's 55 Hz body", {{}, 0, 0, 55, 0.15}, 1, 1, false, true},
      {"an open hat ringing 0.1 s", {{0}, 0.1, -6, 0, 0, 0.8}, 1, 1, false, false},
      {"a cymbal ringing 0.8 s", {{0}, 0.8, -6, 0, 0, 2.5}, 1, 1, true, false},
      {"a rim's 800 Hz ring under a click", {{0}, 0.005, -20, 800, 0.04, 0.3}, 1, 1, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = dir_ / ("shape" + std::to_string(++n) + ".wav");
    ASSERT_TRUE(drum_synth::write_wav(p.string(), made(c.sound, static_cast<std::uint32_t>(n))));
    const auto measured = audio_engine::detail::measure_for_identity(p);
    ASSERT_TRUE(measured);
    ASSERT_EQ(measured->timbre.size(), audio_engine::detail::kTimbreCount);
    const auto shape = [&](Shape s) {
      return measured->timbre[audio_engine::detail::kTimbreShapeBegin + static_cast<std::size_t>(s)];
    };
    EXPECT_GE(shape(Shape::bursts), c.bursts_at_least);
    EXPECT_LE(shape(Shape::bursts), c.bursts_at_most);
    if (c.bursts_at_least > 1) {
      EXPECT_GE(shape(Shape::burst_rise_db), 6.0f);
      EXPECT_NEAR(shape(Shape::burst_span_ms), c.sound.burst_ms.back() - c.sound.burst_ms.front(), 3.0f);
    }
    EXPECT_EQ(shape(Shape::level_1200ms_db) > -80.0f, c.long_ring) << shape(Shape::level_1200ms_db);
    EXPECT_EQ(shape(Shape::onset_crest_db) >= 20.0f, c.tone) << shape(Shape::onset_crest_db);
    // Within a bin of the onset frame (2,048 samples at 44.1 kHz).
    if (c.tone) EXPECT_NEAR(std::exp(shape(Shape::onset_peak_log_hz)), c.sound.tone_hz, 22.0);
  }
}

std::vector<float> gaussian_noise(double seconds, double rms_db, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(0.0, std::pow(10.0, rms_db / 20.0));
  std::vector<float> x(drum_synth::frames(seconds));
  for (float& v : x) v = static_cast<float>(n(gen));
  return x;
}

TEST_F(Folder, AnOffsetQuietNoiseAndALoneClickAreNoSound) {
  struct Case {
    const char* what;
    std::vector<float> x;
    bool audible;
  };
  std::vector<float> offset(drum_synth::frames(0.5), 0.5f);  // peak = RMS = -6 dBFS
  std::vector<float> click(drum_synth::frames(0.5), 0.0f);
  click[1000] = 0.99f;
  std::vector<float> soft = drum_synth::make(drum_synth::Role::Snare, 3);
  drum_synth::normalise(soft, std::pow(10.0, -30.0 / 20.0));  // a soft velocity layer
  const Case cases[] = {
      {"a constant offset", offset, false},
      {"noise at -48 dBFS RMS", gaussian_noise(1.0, -48.0, 1), false},
      {"a lone click", click, false},
      {"a kick", drum_synth::make(drum_synth::Role::Kick, 2), true},
      {"a snare peaking at -30 dBFS", soft, true},
      {"noise at -30 dBFS RMS", gaussian_noise(1.0, -30.0, 2), true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "a" + std::to_string(++n) + ".wav";
    const auto scanned = scan(name, c.x);
    const auto measured = audio_engine::detail::measure_for_identity(dir_ / name);
    ASSERT_TRUE(measured);
    EXPECT_EQ(si::audible(measured->features), c.audible);
    // The stored row says the same.
    ASSERT_TRUE(scanned.sample.ac_rms_db);
    EXPECT_EQ(si::audible(scanned.sample), c.audible);
  }
  // A row stored before the level was measured falls back to its peak.
  records::SampleInfo old;
  old.peak_db = -6.0f;
  old.rms_db = -6.0f;
  EXPECT_TRUE(si::audible(old));
  old.peak_db = -55.0f;
  EXPECT_FALSE(si::audible(old));
}

TEST_F(Folder, OnlyASoundThatHoldsANoteShowsOne) {
  struct Case {
    const char* what;
    std::vector<float> x;
    bool note;
  };
  std::vector<float> hum(drum_synth::frames(1.0));
  for (std::size_t i = 0; i < hum.size(); ++i)
    hum[i] = static_cast<float>(0.0003 * std::sin(2 * M_PI * 622.25 * drum_synth::t_of(i)));  // -70 dBFS
  std::vector<float> room = gaussian_noise(1.0, -70.0, 3);
  for (std::size_t i = 0; i < room.size(); ++i) room[i] += hum[i];
  const Case cases[] = {
      {"a room tone at -70 dBFS", room, false},
      {"a closed hat", drum_synth::make(drum_synth::Role::ClosedHat, 4), false},
      {"a cymbal", drum_synth::make(drum_synth::Role::Cymbal, 4), false},
      {"an 808", drum_synth::make(drum_synth::Role::Bass, 4), true},
      {"a tom", drum_synth::make(drum_synth::Role::Tom, 4), true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto scanned = scan("n" + std::to_string(++n) + ".wav", c.x);
    ASSERT_TRUE(scanned.readable);
    EXPECT_EQ(!scanned.sample.note.empty(), c.note) << scanned.sample.note;
    EXPECT_EQ(scanned.sample.pitch_hz.has_value(), c.note);
  }
}

}  // namespace

// The scan measures a named sound only as far as its identity and its note
// read it (a hat's pitch, a kick's timbre would be thrown away). What it
// stores must be what the full measures decide: the same note, pitch and
// level, including the sounds whose note only the body after the attack
// decides.
TEST_F(Folder, ANamedSoundStoresWhatItsFullMeasuresDecide) {
  struct Case {
    std::string name;
    std::vector<float> x;
    bool body_decides = false;
  };
  std::vector<Case> cases;
  for (const drum_synth::Role r : drum_synth::kRoles)
    cases.push_back({std::string(drum_synth::role_word(r)) + " 1.wav", drum_synth::make(r, 5)});
  // A noise burst before a tone: the onset frame sounds like noise, the body
  // holds the note.
  std::vector<float> burst = gaussian_noise(1.0, -12.0, 4);
  for (std::size_t i = drum_synth::frames(0.06); i < burst.size(); ++i)
    burst[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 196.0 * drum_synth::t_of(i)));
  cases.push_back({"Conga burst.wav", burst, true});
  // A high click before a low tone: the onset frame holds nothing at the
  // pitch, the body does.
  std::vector<float> click(drum_synth::frames(1.0));
  for (std::size_t i = 0; i < click.size(); ++i) {
    const double t = drum_synth::t_of(i);
    click[i] =
        static_cast<float>(t < 0.06 ? 0.8 * std::sin(2 * M_PI * 7000.0 * t) : 0.7 * std::sin(2 * M_PI * 49.0 * t));
  }
  cases.push_back({"Kick click.wav", click, true});
  // Noise named as a tonal sound: its onset and its body are noise, and it
  // shows no note.
  cases.push_back({"Pad noise.wav", gaussian_noise(1.0, -12.0, 5)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scanned = scan(c.name, c.x);
    ASSERT_TRUE(scanned.readable);
    const auto full = audio_engine::detail::measure_for_identity(dir_ / c.name);
    ASSERT_TRUE(full);
    const si::Identity id = si::identify(c.name, "", full->features, full->timbre);
    ASSERT_TRUE(id.from_name);
    if (c.body_decides) EXPECT_TRUE(si::note_turns_on_body(full->features));
    const std::optional<float> pitch =
        si::shows_note(id, full->features) ? full->features.pitch_hz : std::optional<float>();
    EXPECT_EQ(scanned.sample.pitch_hz, pitch);
    EXPECT_EQ(scanned.sample.ac_rms_db, full->features.ac_rms_db);
    EXPECT_EQ(scanned.sample.category_heuristic, si::stored_as(id).category);
  }
}
