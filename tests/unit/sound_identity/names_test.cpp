// How file names are read: the names of the recorded drum kits and
// soundfonts on this system (a table of a few hundred, each checked by hand
// against its kit's own instrument names), the names packs write that a
// substring search misreads, loop words, and the lone 808 that the measures
// settle.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sound_identity/name_tokens.h"
#include "sound_identity/sound_identity.h"

namespace {

namespace si = sound_identity;
using si::Family;

std::string family_text(const std::optional<si::Identity>& id) {
  return id ? std::string(si::family_name(id->family)) : std::string("-");
}

// Every name of the table gets its family, and a name that states none
// gets none: a word read inside another ("Abduction", "Custom") would show
// here as a family where the table says "-".
TEST(SoundIdentityNameTable, EveryKitNameReadsAsItsInstrument) {
  std::ifstream in(std::string(TESS_SOURCE_DIR) + "/tests/fixtures/sound_names.tsv");
  ASSERT_TRUE(in) << "tests/fixtures/sound_names.tsv";
  std::string line;
  int rows = 0, named = 0, wrong = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, want;
    std::getline(fields, name, '\t');
    std::getline(fields, want, '\t');
    ++rows;
    if (want != "-") ++named;
    const std::string got = family_text(si::identity_from_name(name));
    if (got != want) {
      ++wrong;
      ADD_FAILURE() << name << ": read as " << got << ", is " << want;
    }
  }
  EXPECT_GT(rows, 300);
  EXPECT_GT(named, 250);
  EXPECT_EQ(wrong, 0);
}

TEST(SoundIdentityNames, PacksNamesReadAsWholeWordsAndCompounds) {
  struct Case {
    const char* name;
    std::optional<Family> family;
    std::optional<std::string> type = std::nullopt;
  };
  const Case cases[] = {
      {"drum_bass_hard.wav", Family::Kick},
      {"drum_bass_soft.wav", Family::Kick},
      {"Kick Drum 3.wav", Family::Kick},
      {"drum_cymbal_closed.wav", Family::ClosedHat},
      {"drum_cymbal_pedal.wav", Family::ClosedHat},
      {"drum_cymbal_open.wav", Family::OpenHat, "Open Hat"},
      {"Cymbal Free.wav", Family::Cymbal},  // only a hat's pedal is let go
      {"System Kick.wav", Family::Kick},
      {"Ecosystem Kick 2.wav", Family::Kick},
      {"Bloop Snare.wav", Family::Snare},
      {"Snare 2.wav", Family::Snare},
      {"Snare Rim.wav", Family::Snare, "Rim"},
      {"SnareRim-0.wav", Family::Snare, "Rim"},
      {"Rim Click.wav", Family::Rim, "Rim"},
      {"Perc Conga 2.wav", Family::Percussion, "Conga"},
      {"BD_08.aiff", Family::Kick},
      {"SD v1.wav", Family::Snare},
      {"CP vel127.wav", Family::Clap, "Clap"},
      {"CH 01.wav", Family::ClosedHat},
      {"OH soft.wav", Family::OpenHat, "Open Hat"},
      {"HHOpen.wav", Family::OpenHat, "Open Hat"},
      {"hhclosed_01.flac", Family::ClosedHat},
      {"Cym 2.wav", Family::Cymbal},
      {"tomhi2.wav", Family::Tom, "Tom"},
      {"Cow Bell.wav", Family::Percussion, "Cowbell"},
      {"Paiste Bell.wav", Family::Cymbal, "Ride"},  // a cymbal maker's bell is a ride's
      {"Kicks 04.wav", Family::Kick},
      {"Toms Low.wav", Family::Tom},
      {"Kick Loop 120.wav", Family::Kick},  // a kick, and a loop by its name
      {"Drum Loop 3.wav", Family::Loop},
      {"Amen Break.wav", Family::Loop},
      // No role word read inside another word.
      {"Abduction.wav", std::nullopt},
      {"Lowrider.wav", std::nullopt},
      {"Tomorrow.wav", std::nullopt},
      {"Snappy.wav", std::nullopt},
      {"Organic.wav", std::nullopt},
      {"Phat Chord.wav", Family::Tonal},
      {"Bloop.wav", std::nullopt},
      {"Ecosystem.wav", std::nullopt},
      {"Breakdown.wav", std::nullopt},
      {"Chant.wav", Family::Vocal},  // not a hat through its "ch"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = si::identity_from_name(c.name);
    ASSERT_EQ(id.has_value(), c.family.has_value()) << family_text(id);
    if (!id) continue;
    EXPECT_EQ(si::family_name(id->family), si::family_name(*c.family));
    if (c.type) {
      EXPECT_EQ(id->perc_type, c.type);
    }
    EXPECT_TRUE(id->from_name);
    // A name's answer is a sure one, and says so family by family.
    EXPECT_EQ(si::probability_of(*id, id->family), 1.0f);
  }
}

TEST(SoundIdentityNames, TokensSplitAtCaseDigitsAndSeparators) {
  const std::vector<std::string> want = {"hh", "open", "808", "kick", "02", "v", "1", "wav"};
  EXPECT_EQ(si::name_tokens("HHOpen_808Kick-02 v1.wav"), want);
  EXPECT_EQ(si::name_tokens("808s"), std::vector<std::string>{"808s"});
}

TEST(SoundIdentityNames, OnlyAWholeLoopWordStatesALoopAndAHitsLengthOverrulesIt) {
  struct Case {
    const char* name;
    bool states;
  };
  const Case cases[] = {
      {"Kick Loop 120.wav", true}, {"Drum Stems 3.wav", true}, {"amen_break.wav", true},
      {"Breakbeat 90.wav", true},  {"System Kick.wav", false}, {"Ecosystem Kick 2.wav", false},
      {"Bloop Snare.wav", false},  {"Stemmed.wav", false},     {"Breakdown FX.wav", false},
  };
  for (const Case& c : cases) EXPECT_EQ(si::name_states_loop(c.name), c.states) << c.name;
  EXPECT_TRUE(si::loop_by_name("Drum Loop.wav", 4.0f));
  EXPECT_TRUE(si::loop_by_name("Drum Loop.wav", 0.0f)) << "an unknown length does not overrule the name";
  EXPECT_FALSE(si::loop_by_name("Drum Loop.wav", 0.3f)) << "a 0.3 s hit is a one-shot";
}

// Measures of a short low thump and of a long tonal bass, enough for the
// coarse rule the measured answer falls back to.
si::Features low(float duration, bool tone) {
  si::Features f;
  f.duration = duration;
  f.peak_db = -1.0f;
  f.rms_db = -10.0f;
  f.ac_rms_db = -10.0f;
  f.band_share = std::array<float, 6>{0.5f, 0.45f, 0.03f, 0.01f, 0.005f, 0.005f};
  f.brightness_hz = 120.0f;
  f.flatness = tone ? 0.05f : 0.3f;
  if (tone) f.pitch_hz = 55.0f;
  return f;
}

TEST(SoundIdentityNames, ALone808IsAKickOrABassAsItMeasures) {
  const auto named = si::identity_from_name("808_Boom_C1.wav");
  ASSERT_TRUE(named);
  EXPECT_TRUE(si::kick_or_bass(*named));
  EXPECT_EQ(si::probability_of(*named, Family::Kick), 0.5f);
  EXPECT_EQ(si::probability_of(*named, Family::Bass), 0.5f);
  EXPECT_FALSE(si::kick_or_bass(*si::identity_from_name("808 Kick.wav")));
  EXPECT_FALSE(si::kick_or_bass(*si::identity_from_name("Sub 808.wav")));

  const si::Features hit = low(0.3f, false), ringing = low(2.5f, true);
  const auto as_kick = si::identify("808_Boom_C1.wav", "", &hit);
  EXPECT_EQ(as_kick.family, Family::Kick);
  EXPECT_TRUE(as_kick.from_name);
  EXPECT_GT(si::probability_of(as_kick, Family::Kick), 0.5f);
  const auto as_bass = si::identify("808_Boom_C1.wav", "", &ringing);
  EXPECT_EQ(as_bass.family, Family::Bass);
  EXPECT_GT(si::probability_of(as_bass, Family::Bass), 0.5f);
  // Unheard, the name alone stores a bass, as it always has.
  EXPECT_EQ(si::identify("808_Boom_C1.wav", "", nullptr).family, Family::Bass);
  // A named kick stays a kick whatever it measures.
  EXPECT_EQ(si::identify("808 Kick.wav", "", &ringing).family, Family::Kick);
}

TEST(SoundIdentityNames, AHitUnderALoopsNameIsTypedByWhatItMeasures) {
  const si::Features hit = low(0.3f, false);
  const auto id = si::identify("Loop 07.wav", "", &hit);
  EXPECT_EQ(id.family, Family::Kick);
  EXPECT_FALSE(id.from_name);
  const si::Features long_one = low(4.0f, false);
  EXPECT_EQ(si::identify("Loop 07.wav", "", &long_one).family, Family::Loop);
}

}  // namespace

TEST(SoundIdentityNames, KeysAreNamedByWholeWords) {
  for (const char* named : {"Rhodes Chord.wav", "Piano C3.wav", "EP Stab.wav", "Keys_[TrackData]", "Wurli 2"})
    EXPECT_TRUE(sound_identity::names_keys(named)) << named;
  for (const char* not_keys : {"Monkey Chant.wav", "Turnkey Lead.wav", "Deep Pad.wav", "Step Kick.wav", ""})
    EXPECT_FALSE(sound_identity::names_keys(not_keys)) << not_keys;
}
