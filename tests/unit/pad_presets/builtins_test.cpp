/*
 * Pins down the built-in pad layouts and the rule that gives a pad its mute group. The layout
 * tests pick entries of builtin_presets() by position, so the order of the list is itself checked.
 * One layout stores 0 for its ungrouped pads where the others store nothing, and the JSON keeps
 * that difference as 0 against null. The last test feeds hand-made slots to effective_mute_group,
 * which answers 0 for no group.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "pad_presets/pad_presets.h"

namespace {

using pad_presets::PadSlotDefinition;

constexpr int N = -1;  // no mute group: JSON null

TEST(BuiltinPresets, SevenLayoutsOfSixteenNamedPads) {
  const auto list = pad_presets::builtin_presets();
  const std::vector<std::string> ids = {"mpc-standard",   "mpc-808-adjacent", "fl-fpc-standard", "logic-dmd-standard",
                                        "live-drum-rack", "trap-808-lead",    "boombap-classic"};
  // Stops the test on a wrong length, because the loop indexes ids by position in list and the
  // checks after it read up to list[6].
  ASSERT_EQ(list.size(), ids.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& p = list[i];
    EXPECT_EQ(p.id, ids[i]);
    EXPECT_TRUE(p.is_builtin) << p.id;
    ASSERT_EQ(p.slots.size(), 16u) << p.id;
    for (std::size_t k = 0; k < 16; ++k) {
      const auto& s = p.slots[k];
      EXPECT_EQ(s.pad_index, k) << p.id;
      EXPECT_EQ(s.pad_name, "Pad " + std::to_string(k + 1)) << p.id;
      ASSERT_TRUE(s.keyword_hint.has_value()) << p.id << " " << k;
      EXPECT_FALSE(s.keyword_hint->empty()) << p.id << " " << k;
      EXPECT_FALSE(s.play_mode.has_value()) << p.id << " " << k;
      EXPECT_FALSE(s.layers.has_value()) << p.id << " " << k;
      EXPECT_GE(s.gm_note, 35) << p.id << " " << k;
      EXPECT_LE(s.gm_note, 70) << p.id << " " << k;
    }
  }
  EXPECT_EQ(list[0].name, "MPC Standalone Standard");
  EXPECT_EQ(list[5].name, "Modern Trap & 808 Heavy");
  EXPECT_EQ(list[4].platform, "live");
  EXPECT_EQ(list[6].platform, "universal");
}

// The mute groups after the default rule has run: the computed part of the
// built-ins, pad by pad.
TEST(BuiltinPresets, MuteGroupsFollowTheDefaultRule) {
  // Columns are pad indices: in mpc-standard pads 4 and 5 share group 1, pads 3 and 8 share group
  // 2, and pad 12 is alone in group 3.
  const std::map<std::string, std::array<int, 16>> want = {
      {"mpc-standard", {N, N, N, 2, 1, 1, N, N, 2, N, N, N, 3, N, N, N}},
      {"mpc-808-adjacent", {0, 2, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}},
      {"fl-fpc-standard", {N, N, 1, N, 2, N, 1, N, N, N, N, N, N, N, 3, N}},
      {"logic-dmd-standard", {N, N, N, N, N, 2, 1, N, 1, N, 1, N, N, 3, N, N}},
      {"live-drum-rack", {N, 2, N, N, 1, 1, 1, N, N, N, N, N, 3, N, N, N}},
      {"trap-808-lead", {N, 2, N, N, 1, 1, N, N, 2, N, N, N, 3, N, N, N}},
      {"boombap-classic", {N, N, N, 2, 1, 1, N, N, N, N, N, N, 3, N, N, N}},
  };
  for (const auto& p : pad_presets::builtin_presets()) {
    const auto& groups = want.at(p.id);
    for (std::size_t k = 0; k < 16; ++k) {
      const auto& mg = p.slots[k].mute_group;
      // N asks for an empty optional, while 0 takes the other branch and must be present as a
      // value.
      if (groups[k] == N)
        EXPECT_FALSE(mg.has_value()) << p.id << " pad " << k;
      else {
        ASSERT_TRUE(mg.has_value()) << p.id << " pad " << k;
        EXPECT_EQ(*mg, groups[k]) << p.id << " pad " << k;
      }
    }
  }
}

TEST(BuiltinPresets, EveryCallBuildsAFreshList) {
  auto first = pad_presets::builtin_presets();
  const auto second = pad_presets::builtin_presets();
  EXPECT_EQ(first, second);
  // Changes a nested field, the id and the length of one list; second was taken before that and
  // serves as the reference.
  first[0].slots[0].category = "Changed";
  first[0].id = "changed";
  first.pop_back();
  EXPECT_EQ(pad_presets::builtin_presets(), second);
}

TEST(BuiltinPresets, JsonWritesAbsentFieldsAsNull) {
  const auto list = pad_presets::builtin_presets();
  const auto standard = list[0].serialize();
  const auto& slot8 = standard.at("slots").as_array().at(8).as_object();
  EXPECT_TRUE(slot8.at("play_mode").is_null());
  EXPECT_TRUE(slot8.at("layers").is_null());
  EXPECT_EQ(slot8.at("keyword_hint").as_string(), "tom");
  EXPECT_EQ(slot8.at("mute_group").to_number<std::int64_t>(), 2);
  EXPECT_TRUE(standard.at("slots").as_array().at(0).as_object().at("mute_group").is_null());
  // The layout with explicit groups writes 0, not null, for its ungrouped pads.
  const auto adjacent = list[1].serialize();
  EXPECT_EQ(adjacent.at("slots").as_array().at(8).as_object().at("mute_group").to_number<std::int64_t>(), 0);
}

// Leaving group out lets the rules decide, while passing 0 counts as a set group. If the hat rule
// read the fixed hint, the Percussion shaker row would give 1 instead of 0.
PadSlotDefinition slot(std::string category, std::string role, std::optional<std::uint8_t> group = std::nullopt) {
  PadSlotDefinition s;
  s.category = std::move(category);
  s.role = std::move(role);
  s.mute_group = group;
  s.keyword_hint = "hat";  // the hint plays no part
  return s;
}

TEST(EffectiveMuteGroup, FirstRuleThatAppliesDecides) {
  struct Case {
    PadSlotDefinition slot;
    int want;
  };
  // A group set on the slot comes first, then hat gives 1, bass, 808 or sub gives 2, vocal, loop
  // or chop gives 3, and the rest get 0. Letter case does not count, and a role matches on a part
  // of its text: Low Tom / Sub Perc gets 2 through Sub.
  const std::vector<Case> cases = {
      {slot("HIHAT", "Anything"), 1},
      {slot("Hihat", "Closed"), 1},
      {slot("Bass", "Sub with a hat"), 1},  // the hat rule comes before the bass one
      {slot("Percussion", "Pedal / Half Hat"), 1},
      {slot("Bass", "Upright"), 2},
      {slot("loop", "808 Loop"), 2},  // 808 comes before the loop rule
      {slot("Percussion", "Low Tom / Sub Perc"), 2},
      {slot("Vocal", "Lead"), 3},
      {slot("LOOP", "Break"), 3},
      {slot("Percussion", "Chopped Break"), 3},
      {slot("FX", "Vocal Chant / Hey!"), 3},
      {slot("Percussion", "shaker"), 0},
      {slot("FX", "Reverse Cymbal / Riser"), 0},
      {slot("Vocals", "Lead"), 0},  // category compares as a whole
      {slot("Hihat", "Closed", 2), 2},
      {slot("Hihat", "Closed", 0), 0},
      {slot("Kick", "Kick", 7), 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pad_presets::effective_mute_group(c.slot), c.want) << c.slot.category << " / " << c.slot.role;
}

}  // namespace
