// What a pool's sounds are before a kit is chosen: silence, the stored
// category a name's role word contradicts, and long one-shots.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kitgen/kitgen.h"
#include "samples.h"

namespace {

using kittest::S;
using records::SampleInfo;

TEST(SoundRole, SettlingDropsSilenceAndKeepsALongOneShot) {
  std::vector<SampleInfo> pool;
  SampleInfo silent = S("/nowhere/Kick Silent.wav", "Kick").s;
  silent.peak_db = -60.0f;
  SampleInfo quiet = S("/nowhere/Kick Soft.wav", "Kick").s;
  quiet.peak_db = -40.0f;
  SampleInfo long808 = S("/nowhere/808 Clean.wav", "Bass", 2.5f).s;
  long808.sample_type = "loop";
  SampleInfo loop = S("/nowhere/Groove 92 BPM.wav", "Percussion", 4.0f).s;
  loop.sample_type = "loop";
  loop.bpm = 92;
  SampleInfo chord = S("/nowhere/Chord Stab.wav", "Hihat").s;
  SampleInfo clap = S("/nowhere/Clap Tight.wav", "Clap").s;
  pool = {silent, quiet, long808, loop, chord, clap};
  EXPECT_EQ(kitgen::settle_pool(pool), 1u);
  ASSERT_EQ(pool.size(), 5u);
  EXPECT_EQ(pool[0].filename, "Kick Soft.wav");
  EXPECT_EQ(pool[1].sample_type, "one_shot") << "long, without a tempo or a loop word";
  EXPECT_FALSE(kitgen::is_loop_sample(pool[1]));
  EXPECT_EQ(pool[2].sample_type, "loop") << "a tempo makes it a loop";
  EXPECT_TRUE(kitgen::is_loop_sample(pool[2]));
  EXPECT_EQ(pool[3].category_heuristic, "Synth") << "the name's role word over the substring guess";
  EXPECT_EQ(pool[4].category_heuristic, "Clap") << "a category of the name's own family stays";
}

TEST(RuleKitName, IsMadeOfTheDirectionsOwnWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"Find a fresh starting point: Boom bap. Dusty kicks, dry", "Boom Bap Dusty Kicks"},
      {"  Lo-Fi Dust \t", "Lo-Fi Dust"},
      {"", "Studio Kit"},
      {"   ", "Studio Kit"},
      {"Help me choose drums that work together: Trap. Hard kicks, crisp claps\nChoose a cohesive drum kit.",
       "Trap Hard Kicks Crisp"},
      {"R&B with the warm keys", "R&B Warm Keys"},
      {"Dusty:", "Dusty"},
  };
  for (const auto& [direction, want] : cases) EXPECT_EQ(kitgen::rule_kit_name(direction), want) << direction;
  EXPECT_LE(kitgen::rule_kit_name(std::string(300, 'x')).size(), 40u);
}

TEST(RuleKitName, SaysWhatTheKitHolds) {
  const auto kit = [](std::vector<std::pair<const char*, const char*>> sounds) {
    std::vector<SampleInfo> pads;
    for (const auto& [name, category] : sounds) pads.push_back(S(std::string("/n/") + name, category).s);
    return pads;
  };
  const auto hats = std::pair{"Hat Closed 3.wav", "Hihat"};
  struct Case {
    const char* direction;
    std::vector<SampleInfo> pads;
    const char* want;
  };
  const Case cases[] = {
      // the lead kick and snare by their own words, then a family beyond the core drums
      {"Trap", kit({hats, {"Kick_Dusty_01.wav", "Kick"}, {"Crack Snare.wav", "Snare"}, {"808 Bass.wav", "Bass"}}),
       "Trap - Dusty Kick, Crack Snare, Bass"},
      // a clap leads where there is no snare; names of numbers and family words only say nothing
      {"Trap", kit({{"Kick 01.wav", "Kick"}, {"Clap_Wide.wav", "Clap"}, hats}), "Trap - Wide Clap"},
      {"Trap", kit({{"Kick 01.wav", "Kick"}, {"Snare_2.wav", "Snare"}, hats}), "Trap"},
      {"", kit({{"Kick Round.wav", "Kick"}, {"Snare 2.wav", "Snare"}}), "Studio - Round Kick"},
      // drums beyond kick and snare say nothing; the other families in their
      // own order, at most three things held in all
      {"Lo-Fi", kit({{"Rim Wood.wav", "Rim"}, {"Tom Low.wav", "Tom"}, {"Vox Chop.wav", "Vocal"}}), "Lo-Fi - Vocal"},
      {"Lo-Fi", kit({{"Kick Round.wav", "Kick"}, {"Shaker Soft.wav", "Percussion"}, {"FX Riser.wav", "FX"},
                     {"Vox Chop.wav", "Vocal"}, {"Snare Crack.wav", "Snare"}}),
       "Lo-Fi - Round Kick, Crack Snare, Vocal"},
  };
  for (const auto& c : cases) EXPECT_EQ(kitgen::rule_kit_name(c.direction, c.pads), c.want) << c.want;

  // Two kits of one direction with other lead sounds are told apart by name.
  const auto one = kit({{"Kick Boom.wav", "Kick"}, {"Snare Crack.wav", "Snare"}});
  const auto two = kit({{"Kick Thump.wav", "Kick"}, {"Snare Crack.wav", "Snare"}});
  EXPECT_NE(kitgen::rule_kit_name("Boom bap", one), kitgen::rule_kit_name("Boom bap", two));
  // A long direction and long sound words stay within a kit name's length.
  const auto wordy = kit({{"Kick Extraordinarilylongdescriptor.wav", "Kick"},
                          {"Snare Anotherverylongdescriptor.wav", "Snare"}, {"Bass Deep.wav", "Bass"}});
  const std::string long_name =
      kitgen::rule_kit_name("Midnight Warehouse Rave Anthems Forever and Ever", wordy);
  EXPECT_LE(long_name.size(), kitgen::kMaxKitNameChars) << long_name;
  EXPECT_TRUE(long_name.starts_with(kitgen::rule_kit_name("Midnight Warehouse Rave Anthems Forever and Ever")));
}

}  // namespace

namespace {

// The stored figures decide: just past the decode bound is out, at it or with
// a figure not measured the sound stays a candidate; order is kept.
TEST(TooLongToDecode, TheStoredFiguresDecideAndUnknownPasses) {
  struct Case {
    const char* label;
    float duration;
    std::uint32_t rate;
    std::uint16_t channels;
    bool out;
  };
  // 134,217,728 samples fit: 1521.74 s of stereo 44.1 kHz.
  const Case cases[] = {
      {"stereo, an hour", 3600.0f, 44100, 2, true},   {"mono, 50 min", 3000.0f, 44100, 1, false},
      {"stereo, 25 min", 1500.0f, 44100, 2, false},   {"stereo, 26 min", 1560.0f, 44100, 2, true},
      {"rate unknown", 90000.0f, 0, 2, false},        {"channels unknown", 90000.0f, 44100, 0, false},
      {"length unknown", 0.0f, 44100, 2, false},
  };
  std::vector<SampleInfo> pool;
  std::vector<std::string> kept;
  for (const auto& c : cases) {
    SampleInfo s;
    s.filepath = c.label;
    s.duration = c.duration;
    s.sample_rate = c.rate;
    s.channels = c.channels;
    s.peak_db = -3.0f;  // heard: only the length decides
    EXPECT_EQ(kitgen::too_long_to_decode(s), c.out) << c.label;
    EXPECT_EQ(kitgen::never_a_candidate(s), c.out) << c.label;
    if (!c.out) kept.push_back(c.label);
    pool.push_back(s);
  }
  EXPECT_EQ(kitgen::drop_too_long_to_decode(pool), 2u);
  std::vector<std::string> left;
  for (const auto& s : pool) left.push_back(s.filepath);
  EXPECT_EQ(left, kept);
}

}  // namespace
