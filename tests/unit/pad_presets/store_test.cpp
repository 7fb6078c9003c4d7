/*
 * Exercises PadPresetStore through the free functions that save, list, find, activate and delete
 * layouts. Listing gives the built-ins first and then the user layouts in the order of their last
 * save, and lookups by id follow that order. The active layout is the standard one until another
 * is chosen, and again once the chosen one is deleted. Refused calls return an error text and
 * leave the store as it was. Each test builds its own store, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pad_presets/pad_presets.h"

namespace {

using pad_presets::PadLayerDefinition;
using pad_presets::PadPresetStore;
using pad_presets::PadTopographyPreset;

// Builds a layout that saving accepts at the default of 16 slots, with slot k on pad k; other
// counts serve the refusal cases. The same id gives an equal layout each time, which lets a test
// compare a stored layout with a newly built one.
PadTopographyPreset user_preset(std::string id, std::size_t slots = 16) {
  PadTopographyPreset p;
  p.id = std::move(id);
  p.name = "Mine " + p.id;
  p.platform = "mpc";
  p.description = "user layout";
  for (std::size_t k = 0; k < slots; ++k) {
    pad_presets::PadSlotDefinition s;
    s.pad_index = k;
    s.pad_name = "Pad " + std::to_string(k + 1);
    s.role = "Role";
    s.category = "Any";
    s.gm_note = static_cast<std::uint8_t>(36 + k);
    p.slots.push_back(std::move(s));
  }
  return p;
}

std::vector<std::string> ids(const std::vector<PadTopographyPreset>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.id);
  return out;
}

// The order matters, since ids() keeps the order of the list and the comparisons are exact.
const std::vector<std::string> kBuiltinIds = {"mpc-standard",       "mpc-808-adjacent", "fl-fpc-standard",
                                              "logic-dmd-standard", "live-drum-rack",   "trap-808-lead",
                                              "boombap-classic"};

std::vector<std::string> with_builtins(std::vector<std::string> user) {
  auto all = kBuiltinIds;
  all.insert(all.end(), user.begin(), user.end());
  return all;
}

TEST(PresetStore, FreshStoreListsTheBuiltinsWithTheStandardActive) {
  PadPresetStore store;
  EXPECT_EQ(ids(pad_presets::list_presets(store)), kBuiltinIds);
  EXPECT_EQ(pad_presets::active_preset(store), pad_presets::builtin_presets()[0]);
  EXPECT_FALSE(pad_presets::find_preset(store, "MPC-STANDARD"));  // ids are case-sensitive
}

TEST(PresetStore, SaveRefusesLayoutsThatAreNotSixteenDistinctPads) {
  struct Case {
    std::string name;
    PadTopographyPreset preset;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"15 slots", user_preset("u", 15), "A Pad Topography Preset must define exactly 16 pad slots."});
  cases.push_back({"17 slots", user_preset("u", 17), "A Pad Topography Preset must define exactly 16 pad slots."});
  cases.push_back({"no slots", user_preset("u", 0), "A Pad Topography Preset must define exactly 16 pad slots."});
  {
    auto p = user_preset("u");
    // The message counts slots from 1 but quotes the pad index as stored, so slots[15] is reported
    // as slot 16 and the first index past the range as 16.
    p.slots[15].pad_index = 16;
    cases.push_back({"pad 16", p, "Slot 16 has pad_index 16. Pad indices run from 0 to 15."});
  }
  {
    auto p = user_preset("u");
    // Pad 3 now belongs to slots 3 and 9 and pad 9 to none: the count and the range are still
    // right, so only the check for repeats can refuse this.
    p.slots[9].pad_index = 3;
    cases.push_back(
        {"repeated pad", p, "Pad index 3 is given to more than one slot. Give each of the 16 pads one slot."});
  }
  {
    auto p = user_preset("u");
    p.slots[2].layers = std::vector<PadLayerDefinition>(2);
    (*p.slots[2].layers)[1].layer_index = 4;
    cases.push_back({"layer 4", p, "Slot 3 has a layer with layer_index 4. Layer indices run from 0 to 3."});
  }
  for (auto& c : cases) {
    PadPresetStore store;
    // A layout saved beforehand shows that a refused save neither adds the new one nor drops what
    // was there.
    ASSERT_TRUE(pad_presets::save_user_preset(store, user_preset("kept")));
    auto r = pad_presets::save_user_preset(store, c.preset);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.message) << c.name;
    EXPECT_EQ(ids(pad_presets::list_presets(store)), with_builtins({"kept"})) << c.name;
  }
}

TEST(PresetStore, SaveAcceptsPadsInAnyOrderAndFourLayers) {
  PadPresetStore store;
  auto p = user_preset("shuffled");
  // Slot 0 now holds pad 15. The position in the list need not match pad_index, and the saved
  // layout keeps the given order instead of being sorted by pad.
  std::reverse(p.slots.begin(), p.slots.end());
  p.slots[0].layers = std::vector<PadLayerDefinition>(4);
  for (std::size_t i = 0; i < 4; ++i) (*p.slots[0].layers)[i].layer_index = i;
  auto r = pad_presets::save_user_preset(store, p);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->slots, p.slots);
}

TEST(PresetStore, SavingAgainReplacesAndMovesToTheEnd) {
  PadPresetStore store;
  auto a1 = user_preset("a");
  a1.is_builtin = true;  // never stored as built-in
  auto r = pad_presets::save_user_preset(store, a1);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->is_builtin);
  ASSERT_TRUE(pad_presets::save_user_preset(store, user_preset("b")));
  // Saved in the order a, b, a: replacing in place would list a before b, and appending without
  // removal would list a twice.
  auto a2 = user_preset("a");
  a2.name = "second version";
  ASSERT_TRUE(pad_presets::save_user_preset(store, a2));

  const auto list = pad_presets::list_presets(store);
  EXPECT_EQ(ids(list), with_builtins({"b", "a"}));
  EXPECT_EQ(list.back().name, "second version");
  EXPECT_FALSE(list.back().is_builtin);
  EXPECT_FALSE(pad_presets::find_preset(store, "a")->is_builtin);
}

TEST(PresetStore, AUserLayoutWithABuiltinIdStandsBehindTheBuiltin) {
  PadPresetStore store;
  auto mine = user_preset("mpc-standard");
  ASSERT_TRUE(pad_presets::save_user_preset(store, mine));
  const auto list = pad_presets::list_presets(store);
  // The id is listed twice here, once for the built-in and once for the user layout, so ids are
  // not unique across the list.
  EXPECT_EQ(ids(list), with_builtins({"mpc-standard"}));
  EXPECT_TRUE(pad_presets::find_preset(store, "mpc-standard")->is_builtin);
  auto active = pad_presets::set_active_preset(store, "mpc-standard");
  ASSERT_TRUE(active);
  EXPECT_TRUE(active->is_builtin);

  // Deletion looks for a user layout first, so this call removes the user's one; the next finds
  // only the built-in under that id and is refused.
  EXPECT_TRUE(pad_presets::delete_user_preset(store, "mpc-standard"));
  EXPECT_EQ(ids(pad_presets::list_presets(store)), kBuiltinIds);
  auto again = pad_presets::delete_user_preset(store, "mpc-standard");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Builtin presets cannot be deleted.");
}

TEST(PresetStore, UnknownIdsAreNamedInTheMessage) {
  PadPresetStore store;
  // Moves the active layout off the default, so that a failed activation falling back to the
  // standard would show in the last check.
  ASSERT_TRUE(pad_presets::set_active_preset(store, "trap-808-lead"));
  auto d = pad_presets::delete_user_preset(store, "nope's id");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "Preset 'nope's id' not found");
  auto s = pad_presets::set_active_preset(store, "missing");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Preset 'missing' not found");
  EXPECT_EQ(pad_presets::active_preset(store).id, "trap-808-lead");
}

TEST(PresetStore, DeletingTheActiveLayoutFallsBackToTheStandard) {
  PadPresetStore store;
  ASSERT_TRUE(pad_presets::save_user_preset(store, user_preset("one")));
  ASSERT_TRUE(pad_presets::save_user_preset(store, user_preset("two")));
  auto set = pad_presets::set_active_preset(store, "two");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->id, "two");

  // Deleting a layout that is not active leaves the choice alone; only the next deletion, of the
  // active one, brings the standard back.
  ASSERT_TRUE(pad_presets::delete_user_preset(store, "one"));
  EXPECT_EQ(pad_presets::active_preset(store).id, "two");
  ASSERT_TRUE(pad_presets::delete_user_preset(store, "two"));
  EXPECT_EQ(pad_presets::active_preset(store).id, "mpc-standard");
  EXPECT_EQ(ids(pad_presets::list_presets(store)), kBuiltinIds);
}

TEST(PresetStore, HandsOutCopies) {
  PadPresetStore store;
  ASSERT_TRUE(pad_presets::save_user_preset(store, user_preset("mine")));
  ASSERT_TRUE(pad_presets::set_active_preset(store, "mine"));

  auto listed = pad_presets::list_presets(store);
  listed.back().slots.clear();
  auto found = *pad_presets::find_preset(store, "mine");
  found.name = "edited";
  auto active = pad_presets::active_preset(store);
  active.slots[0].category = "edited";

  // Read again after the three edits, so an edit that reached the store would make the comparison
  // fail.
  const auto fresh = pad_presets::active_preset(store);
  EXPECT_EQ(fresh, user_preset("mine"));
}

// Many writers and readers at once: every reader sees a whole layout and the
// active layout always resolves.
TEST(PresetStore, ConcurrentUseKeepsTheStoreWhole) {
  PadPresetStore store;
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Four threads share two ids: 0 and 2 work on u0, 1 and 3 on u1, so one thread can delete
      // what another has just saved or activated.
      const std::string id = "u" + std::to_string(t % 2);
      for (int i = 0; i < 300; ++i) {
        // The offset t starts the threads on different operations, and 300 rounds give each thread
        // 75 of each. Results of the writing calls are dropped because activating or deleting an
        // id that is gone at that moment is an expected refusal.
        switch ((i + t) % 4) {
          case 0:
            (void)pad_presets::save_user_preset(store, user_preset(id));
            break;
          case 1:
            (void)pad_presets::set_active_preset(store, id);
            break;
          case 2:
            (void)pad_presets::delete_user_preset(store, id);
            break;
          default: {
            const auto list = pad_presets::list_presets(store);
            for (const auto& p : list)
              if (p.slots.size() != 16) bad = true;
            if (pad_presets::active_preset(store).slots.size() != 16) bad = true;
          }
        }
      }
    });
  }
  // The threads use store and bad by reference, so they must have ended before the checks below
  // and before both go out of scope.
  for (auto& th : threads) th.join();
  EXPECT_FALSE(bad);
  const auto list = pad_presets::list_presets(store);
  // Seven built-ins and at most u0 and u1; a tenth entry would mean that two saves of one id were
  // both kept.
  EXPECT_LE(list.size(), 9u);
  const std::string active = pad_presets::active_preset(store).id;
  EXPECT_TRUE(pad_presets::find_preset(store, active)) << active;
}

}  // namespace
