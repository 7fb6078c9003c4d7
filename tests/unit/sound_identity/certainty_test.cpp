// How sure a pad is of a sound, and the assignment of a kit's sounds to its
// pads that makes the kit surest.
#include "sound_identity/certainty.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "records/sample_info.h"

namespace {

using sound_identity::Family;
using sound_identity::Probabilities;

Probabilities shares(std::initializer_list<std::pair<Family, float>> parts) {
  Probabilities p{};
  for (const auto& [f, x] : parts) p[static_cast<std::size_t>(f)] = x;
  return p;
}

TEST(PadCertainty, OwnFamilyAndRelatedShare) {
  struct Case {
    const char* what;
    Family pad;
    Probabilities p;
    bool related;
    bool sure;
  };
  const Case cases[] = {
      {"a kick at the floor", Family::Kick, shares({{Family::Kick, 0.6f}, {Family::Tom, 0.4f}}), false, true},
      {"a kick just below it", Family::Kick, shares({{Family::Kick, 0.59f}, {Family::Tom, 0.41f}}), true, false},
      {"a sure clap on a snare pad, related", Family::Snare, shares({{Family::Clap, 1.0f}}), true, true},
      {"a sure clap on a snare pad, own only", Family::Snare, shares({{Family::Clap, 1.0f}}), false, false},
      {"split snare and clap, related", Family::Snare, shares({{Family::Snare, 0.4f}, {Family::Clap, 0.4f}}), true,
       true},
      {"a tom is no kick however related", Family::Kick, shares({{Family::Tom, 1.0f}}), true, false},
      {"nothing known", Family::Kick, Probabilities{}, true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(sound_identity::sure_for(c.pad, c.p, c.related), c.sure) << c.what;
  // A sound surely of the pad's own family scores above one surely related.
  EXPECT_GT(sound_identity::pad_certainty(Family::Snare, shares({{Family::Snare, 1.0f}}), true),
            sound_identity::pad_certainty(Family::Snare, shares({{Family::Clap, 1.0f}}), true));
}

// Pad by pad, the snare pad would take the surest snare and leave the rim pad
// none it is sure of; the one assignment gives each pad a sure sound.
TEST(AssignByCertainty, FillsEverySlotItCanBeSureOf) {
  const std::vector<std::optional<Family>> slots = {Family::Snare, Family::Rim};
  const std::vector<Probabilities> sounds = {shares({{Family::Snare, 0.95f}, {Family::Rim, 0.05f}}),
                                             shares({{Family::Snare, 0.7f}, {Family::Tom, 0.3f}})};
  const auto pick = sound_identity::assign_by_certainty(slots, sounds, true);
  ASSERT_EQ(pick.size(), 2u);
  EXPECT_EQ(pick[0], std::optional<std::size_t>(1));
  EXPECT_EQ(pick[1], std::optional<std::size_t>(0));
}

TEST(AssignByCertainty, LeavesASlotEmptyRatherThanUnsure) {
  const std::vector<std::optional<Family>> slots = {Family::Kick, std::nullopt, Family::ClosedHat};
  const std::vector<Probabilities> sounds = {shares({{Family::Kick, 0.45f}, {Family::Tom, 0.55f}}),
                                             shares({{Family::ClosedHat, 0.9f}, {Family::Kick, 0.1f}})};
  const auto pick = sound_identity::assign_by_certainty(slots, sounds, false);
  ASSERT_EQ(pick.size(), 3u);
  EXPECT_EQ(pick[0], std::nullopt);  // no kick it is sure of, not the hat's 10 %
  EXPECT_EQ(pick[1], std::nullopt);  // a slot of no family takes no part
  EXPECT_EQ(pick[2], std::optional<std::size_t>(1));
}

TEST(AssignByCertainty, MoreSlotsThanSoundsAndEachSoundOnce) {
  const std::vector<std::optional<Family>> slots = {Family::Kick, Family::Kick, Family::Kick};
  const std::vector<Probabilities> sounds = {shares({{Family::Kick, 0.8f}})};
  const auto pick = sound_identity::assign_by_certainty(slots, sounds, false);
  int placed = 0;
  for (const auto& p : pick) placed += p ? 1 : 0;
  EXPECT_EQ(placed, 1);
}

// What a library row is: the name's role word, else the kept probabilities,
// else the stored label as sure as it always was.
TEST(RowIdentity, NameThenKeptThenLabel) {
  records::SampleInfo named{
      .filepath = "/lib/certainty/Kick 01.wav", .filename = "Kick 01.wav", .category_heuristic = "Snare"};
  records::SampleInfo unnamed{
      .filepath = "/lib/certainty/take_01.wav", .filename = "take_01.wav", .category_heuristic = "Kick"};
  sound_identity::forget_probabilities(named.filepath);
  sound_identity::forget_probabilities(unnamed.filepath);

  EXPECT_EQ(sound_identity::row_identity(named).family, Family::Kick);
  EXPECT_FLOAT_EQ(sound_identity::probability_of(named, Family::Kick), 1.0f);
  EXPECT_EQ(sound_identity::row_identity(unnamed).family, Family::Kick);
  EXPECT_FLOAT_EQ(sound_identity::probability_of(unnamed, Family::Kick), 1.0f);

  // Kept probabilities outrank the stored label of an unnamed sound.
  sound_identity::keep_probabilities(unnamed.filepath, shares({{Family::ClosedHat, 0.9f}, {Family::Kick, 0.1f}}));
  EXPECT_EQ(sound_identity::row_identity(unnamed).family, Family::ClosedHat);
  EXPECT_FLOAT_EQ(sound_identity::probability_of(unnamed, Family::Kick), 0.1f);

  // A name agreeing with the kept answer keeps its shares; one contradicting
  // it decides.
  sound_identity::keep_probabilities(named.filepath, shares({{Family::Kick, 0.45f}, {Family::Tom, 0.55f}}));
  EXPECT_FLOAT_EQ(sound_identity::probability_of(named, Family::Kick), 1.0f);
  sound_identity::keep_probabilities(named.filepath, shares({{Family::Kick, 0.55f}, {Family::Tom, 0.45f}}));
  EXPECT_FLOAT_EQ(sound_identity::probability_of(named, Family::Kick), 0.55f);
  EXPECT_FALSE(sound_identity::sure_for(Family::Kick, sound_identity::probabilities_of(named), false));

  sound_identity::forget_probabilities(unnamed.filepath);
  EXPECT_EQ(sound_identity::row_identity(unnamed).family, Family::Kick);
}

}  // namespace
