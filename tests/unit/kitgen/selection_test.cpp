// The rule-based kit choice: the pick plan, its fall-backs, the fitness terms
// and the kit name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kitgen/kitgen.h"
#include "samples.h"

namespace {

using kittest::S;
using records::SampleInfo;

// Takes the pool by value and returns it longer, so the caller must assign the result. The stem
// shapes the file name and cat the stored category; giving them different meanings tests which of
// the two decides the role.
std::vector<SampleInfo> add(std::vector<SampleInfo> v, const std::string& stem, const char* cat, int n) {
  for (int i = 0; i < n; ++i) v.push_back(S("/lib/" + stem + "_" + std::to_string(i) + ".wav", cat));
  return v;
}

kitgen::KitSelection pick(const std::vector<SampleInfo>& pool, std::string_view vibe = "Modern Boom Bap",
                          std::string_view kit_type = "standard") {
  return kitgen::select_kit_without_llm(pool, vibe, kit_type, {}, {});
}

TEST(RuleSelection, StandardPlanFillsEachRoleFromItsBucket) {
  // Each role gets exactly one sound more than the plan uses, such as three hats for two pads. No
  // role has to borrow from another, yet there is still a choice to make in each.
  std::vector<SampleInfo> pool;
  pool = add(pool, "kick", "Kick", 2);
  pool = add(pool, "snare", "Snare", 2);
  pool = add(pool, "clap", "Clap", 2);
  pool = add(pool, "808", "808", 2);
  pool = add(pool, "hat", "Hihat", 3);
  pool = add(pool, "perc", "Percussion", 5);
  pool = add(pool, "cym", "Cymbal", 3);
  pool = add(pool, "vox", "Vocal", 2);
  pool = add(pool, "syn", "Synth", 2);
  pool = add(pool, "guitar", "Texture", 1);  // tonal by its name
  pool = add(pool, "noise", "Texture", 2);   // an effect by its name
  // The expected kit, pad by pad. Entries are stored categories, apart from the two empty ones for
  // the tonal pads and the last, which is a file-name stem.
  const std::vector<std::string> want = {"Kick",       "Snare",      "Clap",       "808",        "Hihat",  "Hihat",
                                         "Percussion", "Percussion", "Percussion", "Percussion", "Cymbal", "Cymbal",
                                         "Vocal",      "",           "",           "noise"};
  // Repeated because the pick may differ from call to call; the role of each pad must not.
  for (int run = 0; run < 25; ++run) {
    const auto sel = pick(pool);
    // Must be an ASSERT: the loop below indexes sixteen positions and would read past the end of a
    // shorter list.
    ASSERT_EQ(sel.positions.size(), 16u);
    EXPECT_EQ(std::set<std::size_t>(sel.positions.begin(), sel.positions.end()).size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
      const auto& s = pool[sel.positions[i]];
      if (i == 13 || i == 14) {
        // The two tonal pads: the synths and the guitar are one family.
        EXPECT_TRUE(s.filename.starts_with("syn") || s.filename.starts_with("guitar")) << i << " " << s.filename;
      } else if (i == 15) {
        // The noise and guitar sounds share the category Texture, so only the file name can tell
        // the effect from a tonal sound.
        EXPECT_TRUE(s.filename.starts_with(want[i])) << i << " " << s.filename;
      } else {
        EXPECT_EQ(s.category_heuristic, want[i]) << i;
      }
    }
  }
}

TEST(RuleSelection, SixteenDistinctEvenWithoutAnyBucketMatch) {
  // Neither "thing" nor "Texture" names a role of the plan, so each pad has to be filled by a
  // fall-back, which must still avoid sounds already taken.
  std::vector<SampleInfo> pool = add({}, "thing", "Texture", 20);
  for (int run = 0; run < 25; ++run) {
    const auto sel = pick(pool);
    ASSERT_EQ(sel.positions.size(), 16u);
    EXPECT_EQ(std::set<std::size_t>(sel.positions.begin(), sel.positions.end()).size(), 16u);
  }
  // Sixteen rejected sounds of one kind: still sixteen distinct picks.
  std::vector<SampleInfo> rejected = add({}, "kick", "Kick", 16);
  // With exactly sixteen sounds for sixteen pads, each must be used. A rejection may lower a
  // sound's score but not bar it from the kit.
  for (auto& s : rejected) s.rating = -1;
  const auto sel = pick(rejected);
  EXPECT_EQ(std::set<std::size_t>(sel.positions.begin(), sel.positions.end()).size(), 16u);
}

TEST(RuleSelection, SmallPoolRepeatsFromTheKick) {
  // Five sounds for sixteen pads, with the single kick at position 0.
  const std::vector<SampleInfo> pool = {S("/s/kick.wav", "Kick"), S("/s/a.wav", "Snare"), S("/s/b.wav", "Texture"),
                                        S("/s/c.wav", "Hihat"), S("/s/d.wav", "Percussion")};
  for (int run = 0; run < 10; ++run) {
    const auto sel = pick(pool);
    ASSERT_EQ(sel.positions.size(), 16u);
    const std::size_t k = sel.positions[0];
    EXPECT_EQ(k, 0u);
    EXPECT_EQ(std::set<std::size_t>(sel.positions.begin(), sel.positions.begin() + 5).size(), 5u);
    // The first five pads use up the pool, and the rest walk through it in order, wrapping at its
    // end. With k = 0, pad 5 takes position 4, pad 6 is the kick again, pad 7 takes position 1,
    // and pad 15 ends on position 4.
    for (std::size_t i = 5; i < 16; ++i) EXPECT_EQ(sel.positions[i], (k + i - 1) % 5) << i;
  }
  const auto one = pick({S("/s/only.wav", "Kick")});
  // The smallest pool that gives a kit: the same sound on each of the sixteen pads.
  EXPECT_EQ(one.positions, std::vector<std::size_t>(16, 0));
}

TEST(RuleSelection, PercussionKitUsesOnlyPercussionAndClaps) {
  std::vector<SampleInfo> pool = add({}, "kick", "Kick", 10);
  pool = add(pool, "perc", "Percussion", 12);
  pool = add(pool, "clap", "Clap", 6);
  // Twelve percussion sounds and four of the six claps make sixteen, so the ten kicks are never
  // needed and must not appear.
  for (int run = 0; run < 10; ++run) {
    const auto sel = pick(pool, "x", "percussion");
    ASSERT_EQ(sel.positions.size(), 16u);
    std::size_t percs = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      const auto& c = pool[sel.positions[i]].category_heuristic;
      EXPECT_NE(c, "Kick");
      if (i < 12) {
        EXPECT_EQ(c, "Percussion") << "claps only once the percussion bucket is used up";
      }
      percs += c == "Percussion";
    }
    // The first twelve pads already hold percussion, so a total of 12 means the last four have
    // none. Kicks are ruled out above, which leaves the claps.
    EXPECT_EQ(percs, 12u);
  }
  // A capital P builds the standard kit, whose first pick is a kick.
  EXPECT_EQ(pool[pick(pool, "x", "Percussion").positions[0]].category_heuristic, "Kick");
}

TEST(RuleSelection, KitName) {
  // The rule's name is the direction's own words (the table is in
  // sound_role_test); it never claims a matching it did not do.
  const std::vector<SampleInfo> pool = {S("/n/kick.wav", "Kick")};
  // Outer white space is trimmed, while inner spelling and capitals are kept.
  EXPECT_EQ(pick(pool, "  Lo-Fi Dust \t").kit_name, "Lo-Fi Dust");
  EXPECT_EQ(pick(pool, "").kit_name, "Studio Kit");
  // A long request is shortened: the lead-in up to the colon goes, punctuation is dropped, and the
  // first four words left are capitalised.
  EXPECT_EQ(pick(pool,
                 "Help me choose drums that work together: Trap. Hard kicks, crisp claps, tight hats and "
                 "space for an 808.\nChoose a cohesive drum kit.")
                .kit_name,
            "Trap Hard Kicks Crisp");
}

TEST(KitNameFit, CutsLongNamesAtAWordBoundary) {
  const std::string sixty(60, 'a');
  const std::string e_acute = "\xC3\xA9";
  std::string seventy_accents;
  for (int i = 0; i < 70; ++i) seventy_accents += e_acute;
  // The limit is 60 characters. The "Lo-fi" row stops after 57, since " snares" would go over. In
  // the "Dusty" row the limit falls inside the long word, so the cut goes back to the space before
  // it, and the trailing colon and spaces go too. Seventy accents keep 60 letters, which are 120
  // bytes.
  const std::pair<std::string, std::string> rows[] = {
      {"Night Shift Kit", "Night Shift Kit"},
      {sixty, sixty},
      {sixty + " and more words", sixty},
      {sixty + "b", sixty},  // one long word: cut where the count ends
      {"Find a fresh starting point: Lo-fi. Muted kicks, textured snares, soft hats",
       "Find a fresh starting point: Lo-fi. Muted kicks, textured"},
      {"Dusty:   " + std::string(58, 'x'), "Dusty"},
      {seventy_accents, seventy_accents.substr(0, 120)},  // characters, not bytes
  };
  for (const auto& [in, want] : rows) {
    EXPECT_EQ(kitgen::fit_kit_name(in), want) << in;
  }
}

TEST(RoleFitScore, BaseUsageRatingAndLength) {
  // A length of zero earns neither the short bonus nor the long penalty, so the plain score is the
  // bare base of 95.
  const SampleInfo s = S("/r/perc.wav", "Percussion", 0.0f);
  const kitgen::UsageCounts used3 = {{"/r/perc.wav", 3}};
  const kitgen::PathSet recent = {"/r/perc.wav"};
  const std::vector<std::string> none;
  // Three earlier uses and a place in the recent set together take 201 points off the base of 95.
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(s, "perc", none, std::nullopt, nullptr, used3, recent), -106.0f);
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(s, "perc", none, std::nullopt, nullptr, {}, {}), 95.0f);
  const kitgen::UsageCounts used1 = {{"/r/perc.wav", 1}}, used9 = {{"/r/perc.wav", 9}};
  // One use costs 30 points. Nine cost 105 and not 270, so the penalty levels off and a much-used
  // sound can still be picked.
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(s, "perc", none, std::nullopt, nullptr, used1, {}), 65.0f);
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(s, "perc", none, std::nullopt, nullptr, used9, {}), -10.0f);

  SampleInfo r = s;
  r.rating = 2;
  // Two stars and a rejection are 230 points apart for the same sound, more than the length or
  // style terms checked below can make up.
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(r, "fx", none, std::nullopt, nullptr, {}, {}), 125.0f);
  r.rating = -1;
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(r, "fx", none, std::nullopt, nullptr, {}, {}), -105.0f);

  // Length: short +20, long loses 25 per second above 2 s, at most 120.
  SampleInfo d = s;
  d.duration = 1.0f;
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(d, "perc", none, std::nullopt, nullptr, {}, {}), 115.0f);
  d.duration = 3.0f;
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(d, "perc", none, std::nullopt, nullptr, {}, {}), 70.0f);
  d.duration = 30.0f;
  // 28 seconds over the limit would cost 700 points, but the cap holds the loss at 120: 95 - 120 =
  // -25.
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(d, "perc", none, std::nullopt, nullptr, {}, {}), -25.0f);

  // Vibe words: +18 in the name, +25 in the folder; loops lose 90.
  SampleInfo v = S("/r/Dusty_Perc_loop.wav", "Percussion", 0.0f).folder("/Packs/dusty");
  // "dusty" matches "Dusty" in the name whatever its case, for 18 + 25 = 43 points. The loop
  // penalty applies although the stored length is zero, which brings the total to 48.
  EXPECT_FLOAT_EQ(kitgen::role_fit_score(v, "perc", {"dusty"}, std::nullopt, nullptr, {}, {}), 95.0f + 43.0f - 90.0f);
}

TEST(RoleFitScore, RoleTerms) {
  const std::vector<std::string> none;
  // Leaves what a score holds beyond the base and the short-length bonus, with usage, recent paths
  // and vibe words all empty. A sample too long for the bonus would show that loss here as well.
  auto score = [&](const SampleInfo& s, const char* role, std::optional<std::string> key = std::nullopt,
                   const SampleInfo* ref = nullptr) {
    return kitgen::role_fit_score(s, role, none, key, ref, {}, {}) - 115.0f;  // base 95 + short length 20
  };
  EXPECT_FLOAT_EQ(score(S("/t/k.wav", "Kick", 0.3f).peak(-6), "kick"), 25.0f);
  EXPECT_FLOAT_EQ(score(S("/t/k.wav", "Kick", 1.5f).peak(-30), "kick"), -40.0f);
  EXPECT_FLOAT_EQ(score(S("/t/s.wav", "Snare", 0.3f).bright(2000), "snare"), 30.0f);
  EXPECT_FLOAT_EQ(score(S("/t/s.wav", "Clap", 1.8f).bright(9000), "clap"), -35.0f);
  // The file name marks this hat as open. The 0.3 s row below gives the same name to the closed
  // role and earns nothing, while an unnamed hat of 0.2 s earns 40.
  EXPECT_FLOAT_EQ(score(S("/t/ho.wav", "Hihat", 0.2f).name("open_hat.wav").bright(3000), "hihat_open"), 40.0f);
  EXPECT_FLOAT_EQ(score(S("/t/hc.wav", "Hihat", 0.2f).bright(3500), "hihat_closed"), 40.0f);
  EXPECT_FLOAT_EQ(score(S("/t/hc.wav", "Hihat", 0.3f).name("open_hat.wav"), "hihat_closed"), 0.0f);
  // Half a second is already too long for a closed hat, though still short for sounds in general.
  EXPECT_FLOAT_EQ(score(S("/t/hc.wav", "Hihat", 0.5f), "hihat_closed"), -35.0f);

  const SampleInfo unison = S("/t/v.wav", "Vocal", 0.5f).note("F#");
  const SampleInfo tritone = S("/t/v.wav", "Vocal", 0.5f).note("C");
  const SampleInfo whole = S("/t/v.wav", "Vocal", 0.5f).note("G#");
  const SampleInfo unknown = S("/t/v.wav", "Vocal", 0.5f).note("Unknown");
  // C lies six semitones from F#, the farthest a note can be from the key. Taking the difference
  // checks the spread between best and worst without fixing either score.
  EXPECT_FLOAT_EQ(score(unison, "tonal_melodic", "F#") - score(tritone, "tonal_melodic", "F#"), 100.0f);
  EXPECT_FLOAT_EQ(score(whole, "tonal_melodic", "F#"), 20.0f);
  // A note that can't be read scores like one a whole tone away, so missing data neither wins nor
  // rules a sound out.
  EXPECT_FLOAT_EQ(score(unknown, "tonal_melodic", "F#"), 20.0f);
  EXPECT_FLOAT_EQ(score(tritone, "tonal_melodic"), 0.0f) << "no key, no term";

  // Bass against the kick: decoupled pairs gain, colliding pairs lose.
  const SampleInfo kick = S("/t/k.wav", "Kick", 0.3f).hz(55).note("A");
  const SampleInfo far = S("/t/b.wav", "808", 0.5f).hz(40).note("A");
  const SampleInfo near = S("/t/b.wav", "808", 0.5f).hz(52).note("A");
  EXPECT_GT(score(far, "bass", std::nullopt, &kick), 40.0f);
  EXPECT_LT(score(near, "bass", std::nullopt, &kick), -30.0f);
  // The bass that lost points above scores zero without a reference kick, so the penalty belongs
  // to the pair and not to the bass itself.
  EXPECT_FLOAT_EQ(score(near, "bass"), 0.0f);
}

}  // namespace
