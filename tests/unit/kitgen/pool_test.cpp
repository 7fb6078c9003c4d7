// What reaches the selection: the curation filter, the candidate list offered
// to the model (scores, buckets, quotas) and the category display names.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kitgen/kitgen.h"
#include "samples.h"

namespace {

using kittest::S;
using records::SampleInfo;

// --- display names ----------------------------------------------------------

TEST(CategoryDisplayName, Table) {
  // One stored text with the category and hint it must give. A nullopt hint is an expectation too:
  // no hint may be given.
  struct Row {
    const char* text;
    const char* category;
    std::optional<std::string_view> hint;
  };
  // Several rows pin which word wins when a text holds two: "Kick Bass" is a Kick, and
  // "drum_cymbal_pedal" is a closed hat, not a crash. "ÜBERKICK" shows that "kick" is found inside
  // a longer word, while "ride" in "Lowrider" is not. Text with no known word, the empty one
  // included, falls to Percussion without a hint.
  const Row rows[] = {
      {"Hi-hat Open", "Hihat", "open"},
      {"Open Hat", "Hihat", "open"},
      {"Hi-hat", "Hihat", "closed"},
      {"Rimshot", "Snare", std::nullopt},
      {"Clap", "Snare", "clap"},
      {"Kick Bass", "Kick", std::nullopt},
      {"Sub Drop", "Bass", std::nullopt},
      {"808", "Bass", std::nullopt},
      {"Cymbal", "Hihat", "crash"},
      {"Ride", "Hihat", "ride"},
      {"Tom", "Percussion", "tom"},
      {"Bottom Loop", "Percussion", std::nullopt},  // a loop: no "tom" read inside "Bottom"
      {"Custom Hit", "Percussion", std::nullopt},
      {"Lowrider", "Percussion", std::nullopt},  // no "ride" inside it
      {"Phat Chord", "Synth", std::nullopt},     // no "hat" inside it
      {"drum_cymbal_pedal", "Hihat", "closed"},
      {"Crash Cymbal", "Hihat", "crash"},
      {"Ride Cymbal", "Hihat", "ride"},
      {"Shaker", "Percussion", "shaker"},
      {"Tambourine", "Percussion", "shaker"},
      {"Vocal Chop", "Vocal", std::nullopt},
      {"Chant", "Vocal", std::nullopt},
      {"Keys", "Synth", std::nullopt},
      {"Melodic", "Synth", std::nullopt},
      {"Riser FX", "Percussion", "fx"},
      {"", "Percussion", std::nullopt},
      {"Conga", "Percussion", std::nullopt},
      {"ÜBERKICK", "Kick", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const auto d = kitgen::category_display_name(r.text);
    EXPECT_EQ(d.category, r.category);
    EXPECT_EQ(d.hint, r.hint);
  }
}

// --- the pool filter -----------------------------------------------------------

std::vector<SampleInfo> fillers(int n, float duration = 0.5f, const char* category = "Kick") {
  // The defaults make plain half-second kicks that pass the strict filter, so n sets how close a
  // pool is to a fall-back threshold. Paths depend on the index alone; two batches in one pool
  // would share paths and merge in the set that kept() builds.
  std::vector<SampleInfo> v;
  for (int i = 0; i < n; ++i) v.push_back(S("/f/fill_" + std::to_string(i) + ".wav", category, duration));
  return v;
}

// Runs the filter and returns the surviving paths as a set. Order and duplicates are lost, so a
// size check counts samples only while the paths in the pool differ, and a test of order must call
// the filter itself.
std::set<std::string> kept(const std::vector<SampleInfo>& pool, std::string_view mode, float max, bool melodic,
                           bool loops, std::string_view kit_type = "standard") {
  std::set<std::string> out;
  for (const auto& s : kitgen::filter_pool_by_curation(pool, mode, max, melodic, loops, kit_type))
    out.insert(s.filepath);
  return out;
}

TEST(PoolFilter, ShortOneShotsStrictSetMargins) {
  // Sixteen fillers keep the strict set large enough to be returned. With too few survivors the
  // filter would hand back a wider set, and the exclusions checked below would no longer show the
  // strict rules.
  auto pool = fillers(16);
  // The strict limit is the maximum plus a 0.15 s margin: for 2.0 s, a sound of 2.15 s stays and
  // one of 2.16 s goes.
  pool.push_back(S("/t/a.wav", "Snare", 2.15f));
  pool.push_back(S("/t/b.wav", "Snare", 2.16f));
  // Zero and negative lengths pass as short instead of being dropped.
  pool.push_back(S("/t/zero.wav", "Snare", 0.0f));
  pool.push_back(S("/t/neg.wav", "Snare", -1.0f));
  pool.push_back(S("/t/vocal.wav", "Vocal", 0.5f));
  pool.push_back(S("/t/chops.wav", "Vocal Chops", 0.5f));
  // Within the length limit, a loop by its name; a hit too short for a loop
  // is a one-shot whatever its name says, and so are words that only hold
  // "loop" or "stem".
  pool.push_back(S("/t/Kick Loop 1.wav", "Kick", 1.5f));
  pool.push_back(S("/t/kick_stem.wav", "Kick", 1.5f));
  pool.push_back(S("/t/Kick Loop 2.wav", "Kick", 0.4f));
  pool.push_back(S("/t/System Kick.wav", "Kick", 1.5f));
  pool.push_back(S("/t/Bloop Snare.wav", "Snare", 1.5f));
  // Neither the name nor the category says loop here, so the stored sample type is the one field
  // that can get this sound dropped.
  pool.push_back(S("/t/typed.wav", "Kick", 0.5f).type("loop"));
  // The loops argument is true, yet the loops must still go: in this mode the flag doesn't let
  // them into the strict set.
  const auto k = kept(pool, "short_one_shots", 2.0f, false, true);
  EXPECT_TRUE(k.contains("/t/a.wav"));
  EXPECT_FALSE(k.contains("/t/b.wav"));
  EXPECT_TRUE(k.contains("/t/zero.wav"));
  EXPECT_TRUE(k.contains("/t/neg.wav"));
  EXPECT_FALSE(k.contains("/t/vocal.wav")) << "Vocal is melodic";
  EXPECT_TRUE(k.contains("/t/chops.wav")) << "the melodic test is a whole-text test";
  EXPECT_FALSE(k.contains("/t/Kick Loop 1.wav"));
  EXPECT_FALSE(k.contains("/t/kick_stem.wav"));
  EXPECT_FALSE(k.contains("/t/typed.wav"));
  EXPECT_TRUE(k.contains("/t/Kick Loop 2.wav"));
  EXPECT_TRUE(k.contains("/t/System Kick.wav"));
  EXPECT_TRUE(k.contains("/t/Bloop Snare.wav"));
  // The seven beside the fillers are a, zero, neg, chops, Kick Loop 2, System Kick and Bloop
  // Snare. The exact count also catches a sound that slips through without a check of its own.
  EXPECT_EQ(k.size(), 16u + 7u);
  // Same pool with the melodic flag set: the vocal refused above now passes.
  EXPECT_TRUE(kept(pool, "short_one_shots", 2.0f, true, false).contains("/t/vocal.wav"));
}

TEST(PoolFilter, ShortOneShotsFallsBackToRelaxedThenWhole) {
  // 15 strict survivors are not enough: the relaxed set (+0.5 s, melodic allowed) is returned.
  auto pool = fillers(15);
  // With a maximum of 2.0 s, 2.5 s lies exactly on the relaxed limit and stays, while 2.51 s is
  // just over it. Both are too long for the strict set, so they don't raise its count of 15.
  pool.push_back(S("/t/2.5.wav", "Snare", 2.5f));
  pool.push_back(S("/t/2.51.wav", "Snare", 2.51f));
  pool.push_back(S("/t/vocal.wav", "Vocal", 0.5f));
  pool.push_back(S("/t/loop.wav", "Loop", 0.5f));
  const auto k = kept(pool, "short_one_shots", 2.0f, false, false);
  // The two extras are the 2.5 s snare and the vocal. The half-second loop is short enough but
  // still refused, so relaxing the length doesn't admit loops.
  EXPECT_EQ(k.size(), 15u + 2u);
  EXPECT_TRUE(k.contains("/t/2.5.wav"));
  EXPECT_TRUE(k.contains("/t/vocal.wav"));
  EXPECT_FALSE(k.contains("/t/2.51.wav"));
  EXPECT_FALSE(k.contains("/t/loop.wav"));

  // Nothing short and no loop-free sound at all: the whole pool.
  const std::vector<SampleInfo> loops = {S("/l/a_loop.wav", "Loop", 8.0f), S("/l/b.wav", "Loop", 9.0f)};
  EXPECT_EQ(kept(loops, "short_one_shots", 2.0f, false, false).size(), 2u);
}

TEST(PoolFilter, LoopsAndTruncateKeepsEverythingInOrder) {
  // A 12 s loop and a 9 s vocal go far past the 2.0 s maximum passed below, with melodic and loops
  // both off, so none of the three limits may act in this mode.
  std::vector<SampleInfo> pool = {S("/a_loop.wav", "Loop", 12.0f), S("/b.wav", "Vocal", 9.0f), S("/c.wav", "Kick")};
  const auto out = kitgen::filter_pool_by_curation(pool, "loops_and_truncate", 2.0f, false, false, "standard");
  // Compares whole vectors, since kept() would hide a change of order.
  EXPECT_EQ(out, pool);
}

TEST(PoolFilter, ExtendedSamples) {
  // Twelve fillers are exactly the minimum for the filtered set to stand. At 6 s they are long,
  // but still under the 8 s maximum used below.
  auto pool = fillers(12, 6.0f);
  pool.push_back(S("/e/short_loop.wav", "Loop", 3.0f));
  pool.push_back(S("/e/long_loop.wav", "Loop", 9.0f));
  pool.push_back(S("/e/synth.wav", "Synth", 1.0f));
  auto k = kept(pool, "extended_samples", 8.0f, false, false);
  // Both loops and the synth are dropped as melodic. Had twelve survivors counted as too few, the
  // whole pool of 15 would have come back.
  EXPECT_EQ(k.size(), 12u) << "long one-shots stay; the loop category is melodic";
  // With melodic sounds allowed and loops not, length decides for a loop: 3 s passes under the 8 s
  // maximum and 9 s does not.
  k = kept(pool, "extended_samples", 8.0f, true, false);
  EXPECT_TRUE(k.contains("/e/short_loop.wav"));
  EXPECT_FALSE(k.contains("/e/long_loop.wav"));
  EXPECT_TRUE(k.contains("/e/synth.wav"));
  // Setting the loops flag as well lets the 9 s loop in, although it is longer than the maximum.
  k = kept(pool, "extended_samples", 8.0f, true, true);
  EXPECT_TRUE(k.contains("/e/long_loop.wav"));
  // Fewer than 12 survivors: the whole pool.
  auto small = fillers(11, 6.0f);
  small.push_back(S("/e/synth.wav", "Synth", 1.0f));
  // The synth isn't allowed, which leaves 11 survivors, one too few. All 12 sounds of the pool
  // return, the synth among them.
  EXPECT_EQ(kept(small, "extended_samples", 8.0f, false, false).size(), 12u);
}

TEST(PoolFilter, PercussionStep) {
  std::vector<SampleInfo> pool;
  // The percussion step has its own limit of 2.2 s, which these eight meet exactly. It doesn't
  // come from the 2.0 s maximum passed in, whose strict margin ends at 2.15 s.
  for (int i = 0; i < 8; ++i) pool.push_back(S("/p/perc_" + std::to_string(i) + ".wav", "Percussion", 2.2f));
  pool.push_back(S("/p/long.wav", "Percussion", 2.21f));
  pool.push_back(S("/p/kick.wav", "Kick", 0.3f));
  pool.push_back(S("/p/perc_loop.wav", "Percussion", 1.5f));
  pool.push_back(S("/p/clap.wav", "Clap", 0.3f));
  // At least 8 percussion one-shots: they are the pool, whatever the mode.
  for (auto mode : {"short_one_shots", "loops_and_truncate", "extended_samples"}) {
    SCOPED_TRACE(mode);
    const auto k = kept(pool, mode, 2.0f, false, false, "percussion");
    // Eight percussion hits and the clap: claps belong to a percussion pool.
    EXPECT_EQ(k.size(), 9u);
    EXPECT_FALSE(k.contains("/p/kick.wav"));
    EXPECT_FALSE(k.contains("/p/long.wav"));
    EXPECT_FALSE(k.contains("/p/perc_loop.wav"));
  }
  // "Percussion" with a capital P, or with a space, is a standard kit.
  EXPECT_EQ(kept(pool, "loops_and_truncate", 2.0f, false, false, "Percussion").size(), pool.size());
  EXPECT_EQ(kept(pool, "loops_and_truncate", 2.0f, false, false, " percussion").size(), pool.size());
  // Only 7: the step is dropped and the mode decides.
  pool.erase(pool.begin(), pool.begin() + 2);
  // Erasing the first two leaves six percussion hits and the clap, seven in all and one below the
  // minimum. The mode then returns the ten sounds that remain, kick and loop included.
  EXPECT_EQ(kept(pool, "loops_and_truncate", 2.0f, false, false, "percussion").size(), pool.size());
}

TEST(PoolFilter, EmptyPool) {
  EXPECT_TRUE(kitgen::filter_pool_by_curation({}, "short_one_shots", 2, false, false, "standard").empty());
}

// --- candidates ------------------------------------------------------------------

TEST(StyleWords, CutAndShortPiecesDropped) {
  using V = std::vector<std::string>;
  // Hyphens cut words, and pieces under three bytes go: "lo" and "fi" are dropped while "bap"
  // stays.
  EXPECT_EQ(kitgen::style_words("lo-fi boom-bap"), (V{"boom", "bap"}));
  EXPECT_EQ(kitgen::style_words("Modern Boom Bap"), (V{"modern", "boom", "bap"}));
  // Repeated words are kept, so callers must not take the list for a set.
  EXPECT_EQ(kitgen::style_words("Boom boom bap"), (V{"boom", "boom", "bap"}));
  // Length is measured in bytes, not letters, so "éé" passes where "lo" does not. The row also
  // shows that accented letters are lowercased and that the underscore and exclamation mark cut
  // words.
  EXPECT_EQ(kitgen::style_words("ÉÉ 90s_vibes!"), (V{"éé", "90s", "vibes"})) << "two accented letters are 4 bytes";
  EXPECT_TRUE(kitgen::style_words("   ").empty());
}

// Returns positions in the pool, best first within a bucket, so they mean something only next to
// the same unchanged pool. The default style "zzz" occurs in no name or folder used here and keeps
// style points out of tests about other rules.
std::vector<std::size_t> candidates(const std::vector<SampleInfo>& pool, std::string_view style = "zzz",
                                    std::string_view kit_type = "standard", const kitgen::PathSet* recent = nullptr) {
  return kitgen::score_llm_candidates(pool, style, kit_type, recent);
}

using Positions = std::vector<std::size_t>;

TEST(Candidates, RejectedDroppedRatedFirst) {
  const std::vector<SampleInfo> pool = {S("/k/a.wav", "Kick").rating(-1), S("/k/b.wav", "Kick"),
                                        S("/k/c.wav", "Kick").rating(2)};
  // The score has a random part, so one run could give the right order by luck; twenty make an
  // overlap of the two scores likely to show.
  for (int run = 0; run < 20; ++run) EXPECT_EQ(candidates(pool), (Positions{2, 1}));
}

TEST(Candidates, AllRejectedGivesPoolOrderUpTo130) {
  std::vector<SampleInfo> pool;
  // With each sound rejected there is nothing to rank, and the function falls back to the start of
  // the pool: positions 0 to 129 of 200. Rejected sounds are thus offered when the pool has
  // nothing else.
  for (int i = 0; i < 200; ++i) pool.push_back(S("/r/" + std::to_string(i) + ".wav", "Kick").rating(-3));
  const auto list = candidates(pool);
  ASSERT_EQ(list.size(), 130u);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], i);
  pool.resize(5);
  EXPECT_EQ(candidates(pool), (Positions{0, 1, 2, 3, 4}));
  EXPECT_TRUE(candidates({}).empty());
}

TEST(Candidates, StyleWordsInNameAndFolderOutrankARating) {
  // +20 (name) +30 (folder) beats 35 + jitter; either alone does not always.
  const std::vector<SampleInfo> pool = {S("/x/a.wav", "Snare").rating(1),
                                        S("/x/boom_snare.wav", "Snare").folder("/Samples/BOOM Pack")};
  // The style is "Boom", the file name says "boom" and the folder "BOOM", so this also checks that
  // matching ignores case.
  for (int run = 0; run < 20; ++run) EXPECT_EQ(candidates(pool, "Boom"), (Positions{1, 0}));
}

TEST(Candidates, RecentUseSortsBehindUnrated) {
  // Without the recent set the rating of 4 would put the first sound ahead, so the swapped order
  // comes from the penalty alone.
  const std::vector<SampleInfo> pool = {S("/h/recent.wav", "Hihat").rating(4), S("/h/fresh.wav", "Hihat")};
  const kitgen::PathSet recent = {"/h/recent.wav"};
  for (int run = 0; run < 20; ++run) EXPECT_EQ(candidates(pool, "zzz", "standard", &recent), (Positions{1, 0}));
  // Paths match with their case intact: the upper-case spelling is another file, no penalty
  // applies and the rated sound leads again.
  const kitgen::PathSet other_case = {"/H/RECENT.WAV"};
  for (int run = 0; run < 20; ++run) EXPECT_EQ(candidates(pool, "zzz", "standard", &other_case), (Positions{0, 1}));
}

TEST(Candidates, BucketRowsInOrder) {
  // One sample per row; the standard list order (kick, snare, clap, bass, hat,
  // cymbal, percussion, vocal, melodic, then other) shows the bucket each got:
  // a role word of the name first, else the stored category.
  const std::vector<SampleInfo> pool = {
      S("/b/bottom_groove.wav", "Percussion"),  // 0: percussion by category
      S("/b/hh_tight.wav", "Percussion"),       // 1: hat by name
      S("/b/kick_sub.wav", "Percussion"),       // 2: kick by name
      S("/b/thing.wav", "Bass"),                // 3: bass by category
      S("/b/warm.wav", "Vocal"),                // 4: vocal
      S("/b/lush_chord.wav", "Texture"),        // 5: melodic by name
      S("/b/noise.wav", "Noise"),               // 6: other (an effect)
      S("/b/crash_big.wav", "Crash"),           // 7: cymbal
      S("/b/finger_snap.wav", "Snap"),          // 8: clap
      S("/b/crack.wav", "Snare"),               // 9: snare
  };
  // With one sample in each bucket, the random part of the score has nothing to reorder, so the
  // expected list is exact. Position 2 leads: its name holds both "kick" and "sub", and kick wins
  // over both the bass word and its stored Percussion category.
  EXPECT_EQ(candidates(pool), (Positions{2, 9, 8, 3, 1, 7, 0, 4, 5, 6}));
}

TEST(Candidates, KitTypeSelectsQuotasExactly) {
  const std::vector<SampleInfo> pool = {S("/q/kick.wav", "Kick"), S("/q/noise.wav", "Noise"),
                                        S("/q/perc.wav", "Percussion"), S("/q/clap.wav", "Clap")};
  // Percussion quotas: percussion, clap, cymbal, other; the kick only in the fill pass.
  EXPECT_EQ(candidates(pool, "zzz", "percussion"), (Positions{2, 3, 1, 0}));
  // The first two spellings look like a percussion kit, but the kit type must match exactly, so
  // they get the standard order with the kick in front.
  for (auto t : {"Percussion", " percussion", "standard"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(candidates(pool, "zzz", t), (Positions{0, 3, 2, 1}));
  }
}

TEST(Candidates, QuotaThenFillPass) {
  std::vector<SampleInfo> pool;
  // Forty kicks overrun the kick quota of 15, while the five samples in each of the next eight
  // categories stay within theirs. The pool holds 40 + 40 + 10 = 90 sounds, below the cap of 130,
  // so nothing may be left out.
  for (int i = 0; i < 40; ++i) pool.push_back(S("/kick/k" + std::to_string(i) + ".wav", "Kick"));
  const char* cats[] = {"Snare", "Clap", "Bass", "Hihat", "Cymbal", "Percussion", "Vocal", "Synth"};
  for (auto c : cats)
    for (int i = 0; i < 5; ++i) pool.push_back(S(std::string("/o/") + c + std::to_string(i) + ".wav", c));
  for (int i = 0; i < 10; ++i) pool.push_back(S("/n/x" + std::to_string(i) + ".wav", "FX"));
  const auto list = candidates(pool);
  ASSERT_EQ(list.size(), 90u);
  // Ninety distinct positions from a pool of ninety: each sound is offered exactly once, and the
  // fill pass must skip what the quota pass took.
  EXPECT_EQ(std::set<std::size_t>(list.begin(), list.end()).size(), 90u);
  auto cat = [&](std::size_t i) { return pool[list[i]].category_heuristic; };
  // The quota pass gives 15 kicks and then 8 × 5 = 40 others, ending at 55. The fill pass adds the
  // remaining 25 kicks, up to 80, and last the ten effects, which had no place in the standard
  // quotas.
  for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(cat(i), "Kick") << i;
  for (std::size_t i = 15; i < 55; ++i) EXPECT_NE(cat(i), "Kick") << i;
  EXPECT_EQ(cat(15), "Snare");
  EXPECT_EQ(cat(54), "Synth");
  for (std::size_t i = 55; i < 80; ++i) EXPECT_EQ(cat(i), "Kick") << i;
  for (std::size_t i = 80; i < 90; ++i) EXPECT_EQ(cat(i), "FX") << i;
}

TEST(Candidates, LongListCapsAt130WithoutRepeats) {
  std::vector<SampleInfo> pool;
  const char* cats[] = {"Kick", "Snare", "Clap", "Bass", "Hihat", "Cymbal", "Percussion", "Vocal", "Synth", "Noise"};
  // The category cycles by ten and the rating by three, from -1 to 1. As the two share no factor,
  // each category gets 20 samples of each rating, and 400 sounds remain that aren't rejected.
  for (int i = 0; i < 600; ++i) pool.push_back(S("/c/" + std::to_string(i) + ".wav", cats[i % 10]).rating(i % 3 - 1));
  const auto list = candidates(pool, "boom", "standard");
  EXPECT_EQ(list.size(), 130u);
  EXPECT_EQ(std::set<std::size_t>(list.begin(), list.end()).size(), 130u);
  // Far more than 130 usable sounds exist, so no rejected one may be used to fill the list.
  for (auto p : list) EXPECT_GE(pool[p].rating, 0);
}

}  // namespace
