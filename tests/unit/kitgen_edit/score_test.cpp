// The fit score of a pad-swap candidate: each term on its own, measured as the
// difference it makes against a neutral candidate.
#include <gtest/gtest.h>

#include "audio/audio_engine.h"
#include "kitgen/kit_editing.h"
#include "support.h"

namespace {

using edit_test::S;
using kitgen::KitMatchContext;
using records::CurationSettings;
using records::SampleInfo;

CurationSettings mode(const char* m) { return CurationSettings::from_request(std::string(m), std::nullopt, false); }

KitMatchContext context_for(const std::vector<SampleInfo>& pads, std::size_t pad, const char* m = "extended",
                            kitgen::PathSet recent = {}, kitgen::UsageCounts usage = {}) {
  return kitgen::kit_match_context(pads, pad, mode(m), std::move(recent), std::move(usage));
}

TEST(KitMatchContext, ReferencesKeyAndTargetFlags) {
  const std::vector<SampleInfo> pads = {S("/k1", "Snare"), S("/k2", "Kick").note("G"), S("/k3", "Kick").note("A"),
                                        S("/b1", "808 Bass").note("D#"), S("/s", "Synth Lead")};
  auto ctx = context_for(pads, 4);
  ASSERT_TRUE(ctx.kick_reference && ctx.bass_reference);
  EXPECT_EQ(ctx.kick_reference->filepath, "/k2");
  EXPECT_EQ(ctx.bass_reference->filepath, "/b1");
  EXPECT_EQ(ctx.kit_key, "D#") << "the bass reference's note comes first";
  EXPECT_TRUE(ctx.target_tonal);
  EXPECT_FALSE(ctx.target_kick || ctx.target_bass);

  // Without a bass the kick's note is the key; without either it is "C".
  EXPECT_EQ(context_for({S("/k", "Kick").note("G"), S("/x", "Snare")}, 1).kit_key, "G");
  EXPECT_EQ(context_for({S("/x", "Snare")}, 0).kit_key, "C");
  // A lower-case "808" counts as bass; "Pad" as tonal.
  auto bass = context_for({S("/a", "my 808")}, 0);
  EXPECT_TRUE(bass.target_bass && bass.target_tonal);
  EXPECT_TRUE(context_for({S("/a", "Warm Pad")}, 0).target_tonal);
}

// Base terms: the unused-sound bonus of 35 is in every figure below, the
// extended mode adds nothing.
TEST(KitMatchScore, BaseByTarget) {
  SampleInfo neutral = S("/c", "x").note("C");
  // Kick or bass without the other: 50.
  EXPECT_FLOAT_EQ(kitgen::kit_match_score_fixed(neutral, context_for({S("/k", "Kick")}, 0)), 85.0f);
  EXPECT_FLOAT_EQ(kitgen::kit_match_score_fixed(neutral, context_for({S("/b", "Bass")}, 0)), 85.0f);
  // Neither low nor tonal: 50.
  EXPECT_FLOAT_EQ(kitgen::kit_match_score_fixed(neutral, context_for({S("/s", "Snare")}, 0)), 85.0f);

  // A kick against the kit's bass: 40 * s + 20 when decoupled, 40 * s - 30
  // when the two collide.
  const std::vector<SampleInfo> kit = {S("/k", "Kick"), S("/b", "Bass").note("A").hz(45.0f)};
  SampleInfo clear = S("/c1", "Kick").note("A").hz(65.0f);
  SampleInfo clash = S("/c2", "Kick").note("A").hz(50.0f);
  const auto c1 = audio_engine::kick_808_compatibility(clear, kit[1]);
  const auto c2 = audio_engine::kick_808_compatibility(clash, kit[1]);
  ASSERT_TRUE(c1.decoupled);
  ASSERT_FALSE(c2.decoupled);
  const auto kick_ctx = context_for(kit, 0);
  EXPECT_FLOAT_EQ(kitgen::kit_match_score_fixed(clear, kick_ctx), 40.0f * c1.score + 20.0f + 35.0f);
  EXPECT_FLOAT_EQ(kitgen::kit_match_score_fixed(clash, kick_ctx), 40.0f * c2.score - 30.0f + 35.0f);

  // A bass against the kit's kick: the kick stays the first argument.
  const std::vector<SampleInfo> kit2 = {S("/k", "Kick").note("A").hz(65.0f), S("/b", "Bass")};
  SampleInfo bass = S("/c3", "Bass").note("E").hz(44.0f);
  const auto c3 = audio_engine::kick_808_compatibility(kit2[0], bass);
  const float expect = (c3.decoupled ? 40.0f * c3.score + 20.0f : 40.0f * c3.score - 30.0f) + 35.0f;
  EXPECT_FLOAT_EQ(kitgen::kit_match_score_fixed(bass, context_for(kit2, 1)), expect);
}

TEST(KitMatchScore, KeyTableForTonalPads) {
  const std::vector<SampleInfo> kit = {S("/b", "Bass").note("C"), S("/s", "Synth")};
  const auto ctx = context_for(kit, 1);
  const std::pair<const char*, float> table[] = {{"C", 40},  {"C#", -32},     {"D", 30},   {"D#", 34},
                                                 {"E", 34},  {"F", 38},       {"F#", -28}, {"G", 38},
                                                 {"B", -32}, {"Unknown", 28}, {"", 28}};
  for (auto [note, base] : table) {
    SCOPED_TRACE(note);
    EXPECT_FLOAT_EQ(kitgen::kit_match_score_fixed(S("/x", "Synth").note(note), ctx), base + 35.0f);
  }
  // A kit key that is no note also gives 28.
  const auto unknown = context_for({S("/b", "Bass").note("Unknown"), S("/s", "Vocal")}, 1);
  EXPECT_FLOAT_EQ(kitgen::kit_match_score_fixed(S("/x", "Vocal").note("C"), unknown), 28.0f + 35.0f);
}

TEST(KitMatchScore, CurationModeTerms) {
  const std::vector<SampleInfo> kit = {S("/s", "Snare")};
  const auto shorts = context_for(kit, 0, "short");  // limit 2.0
  const auto loops = context_for(kit, 0, "loops_and_truncate");
  const auto ext = context_for(kit, 0, "extended");
  auto score = [](const SampleInfo& x, const KitMatchContext& c) { return kitgen::kit_match_score_fixed(x, c) - 85; };

  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 0.0f), shorts), 0.0f) << "no measured length: neither bonus nor penalty";
  EXPECT_FLOAT_EQ(score(S("/a", "Snare", -1.0f), shorts), 0.0f);
  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 2.0f), shorts), 30.0f);
  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 2.01f), shorts), -90.0f);
  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 1.0f).name("Snare Loop 1.wav"), shorts), -70.0f);
  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 1.0f).type("loop"), shorts), -70.0f);
  // A whole "stem" word on a sound long enough for a loop is a loop; the
  // category alone is not.
  EXPECT_FLOAT_EQ(score(S("/a", "Loop", 1.0f).name("stem.wav"), shorts), -70.0f);
  EXPECT_FLOAT_EQ(score(S("/a", "Loop", 1.0f).name("system.wav"), shorts), 30.0f);

  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 1.9f), loops), 35.0f);
  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 1.8f), loops), 0.0f);
  // A hit too short for a loop is no loop, whatever its name says.
  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 0.5f).name("loop.wav"), loops), 0.0f);
  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 1.5f).name("loop.wav"), loops), 35.0f);

  EXPECT_FLOAT_EQ(score(S("/a", "Snare", 9.0f).name("loop.wav"), ext), 0.0f);
}

TEST(KitMatchScore, RecentUsageAndRating) {
  const std::vector<SampleInfo> kit = {S("/s", "Snare")};
  kitgen::UsageCounts usage = {{"/u0", 0}, {"/u1", 1}, {"/u3", 3}, {"/u4", 4}, {"/u9", 9}};
  const auto ctx = context_for(kit, 0, "extended", {"/recent"}, usage);
  auto score = [&](const SampleInfo& x) { return kitgen::kit_match_score_fixed(x, ctx) - 50.0f; };
  EXPECT_FLOAT_EQ(score(S("/never", "Snare")), 35.0f);
  EXPECT_FLOAT_EQ(score(S("/u0", "Snare")), 35.0f) << "a count of 0 is no use";
  EXPECT_FLOAT_EQ(score(S("/u1", "Snare")), -10.0f);
  EXPECT_FLOAT_EQ(score(S("/u3", "Snare")), -30.0f);
  EXPECT_FLOAT_EQ(score(S("/u4", "Snare")), -40.0f);
  EXPECT_FLOAT_EQ(score(S("/u9", "Snare")), -40.0f);
  EXPECT_FLOAT_EQ(score(S("/recent", "Snare")), -65.0f);
  EXPECT_FLOAT_EQ(score(S("/never", "Snare").rating(1)), 60.0f);
  EXPECT_FLOAT_EQ(score(S("/never", "Snare").rating(-3)), 35.0f);

  // The jitter lies in [0, 15); read back from the sum it may round up to the
  // next float above 15 (about 85 + 14.999999 is 99.99999 or 100).
  float lo = 100, hi = -100;
  for (int i = 0; i < 2000; ++i) {
    const SampleInfo x = S("/never", "Snare");
    const float j = kitgen::kit_match_score(x, ctx) - kitgen::kit_match_score_fixed(x, ctx);
    lo = std::min(lo, j);
    hi = std::max(hi, j);
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 15.0f + 1e-4f);
  EXPECT_GT(hi - lo, 5.0f) << "the jitter varies";
}

}  // namespace
