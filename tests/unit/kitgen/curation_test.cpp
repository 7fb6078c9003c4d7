// The curation pass: which pads and zones it replaces, with what, and the
// report lines it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitgen/kitgen.h"
#include "samples.h"

namespace {

using kittest::S;
using records::PadSlotDefinition;
using records::PadTopographyPreset;
using records::SampleInfo;

using Strings = std::vector<std::string>;

// Runs kitgen::curate_kit_before_export on small handmade kits and checks the sounds it leaves,
// its counters and the exact text of its report. The pads and zones are changed in place, the pool
// supplies the replacements, and a preset, where given, sets the role of each pad. preset_of and
// curate cover the tests that look only at pads; zones_of and percussion_pads build the full set
// of 64 zones for the later ones. Pool order, ratings and durations are chosen so that a wrong
// rule would pick a different file.
PadTopographyPreset preset_of(std::vector<std::string> categories) {
  PadTopographyPreset p;
  p.id = "t";
  for (std::size_t i = 0; i < categories.size(); ++i) {
    PadSlotDefinition s;
    s.pad_index = i;
    s.category = categories[i];
    p.slots.push_back(s);
  }
  return p;
}

// Passes an empty zone list and drops it, so only the pad steps can act. The result is in pads and
// in the returned report; without a preset no slot role is given to compare against.
kitgen::CurationReport curate(std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& pool,
                              const PadTopographyPreset* preset = nullptr, std::string_view mode = "short_one_shots",
                              float max = 2.0f) {
  std::vector<SampleInfo> zones;
  return kitgen::curate_kit_before_export(pads, zones, pool, preset, mode, max);
}

// The two pads are duplicates on purpose: with nothing to replace them, the repeat stays and is
// not counted. The mode and limit are still copied into the report.
TEST(Curation, EmptyPoolOrPadsChangesNothing) {
  std::vector<SampleInfo> pads = {S("/a.wav", "Kick"), S("/a.wav", "Kick")};
  const auto before = pads;
  const auto r = curate(pads, {}, nullptr, "extended_samples", 8.0f);
  EXPECT_EQ(pads, before);
  EXPECT_EQ(r.curation_mode, "extended_samples");
  EXPECT_FLOAT_EQ(r.max_duration_sec, 8.0f);
  // The counters are unsigned, so a sum of zero means that each of them is zero.
  EXPECT_EQ(r.duplicate_pads_resolved + r.role_clashes_resolved + r.harmonic_clashes_resolved, 0u);
  EXPECT_TRUE(r.actions.empty());
  EXPECT_TRUE(r.curated_by_agent);
  std::vector<SampleInfo> none;
  // The opposite case: a pool with a candidate but no pad to put it on.
  EXPECT_TRUE(curate(none, {S("/b.wav", "Kick")}).actions.empty());
}

TEST(Curation, DuplicateReplacedFirstOccurrenceStays) {
  // The second pad breaks two rules at once. The duplicate step fixes both by taking a snare for
  // the snare slot, so the repair is counted once, as a duplicate.
  std::vector<SampleInfo> pads = {S("/k/kick_a.wav", "Kick"), S("/k/kick_a.wav", "Kick")};
  const std::vector<SampleInfo> pool = {S("/k/kick_a.wav", "Kick"), S("/k/snare_b.wav", "Snare")};
  const auto preset = preset_of({"Kick", "Snare"});  // the second pad is a role clash too
  const auto r = curate(pads, pool, &preset);
  EXPECT_EQ(kittest::paths_of(pads), (Strings{"/k/kick_a.wav", "/k/snare_b.wav"}));
  // The replacement must carry the index of the pad it lands on. Indexes start at 0 while report
  // lines start at 1, so index 1 is Pad 2.
  EXPECT_EQ(pads[1].pad_index, 1u);
  EXPECT_EQ(r.duplicate_pads_resolved, 1u);
  EXPECT_EQ(r.role_clashes_resolved, 0u);
  EXPECT_EQ(r.actions, (Strings{"Pad 2: Replaced duplicate 'kick_a.wav' with 'snare_b.wav'"}));
}

TEST(Curation, RoleClashAgainstThePresetSlot) {
  // Clap slots are reported under the role Snare, which is why both lines end in "for Snare". Pad
  // 1 still gets the clap, so a clap is preferred within that role.
  const auto preset = preset_of({"clap", "clap", "Kick"});
  std::vector<SampleInfo> pads = {S("/p/perc.wav", "Percussion"), S("/p/hat.wav", "Hihat"),
                                  S("/p/kickbass.wav", "Kick Bass")};
  // snare_long comes last, where an equal rating would favour it, but its 2.1 s exceeds the 2.0 s
  // limit. kick and kb2 are there to tempt a needless change of the third pad.
  const std::vector<SampleInfo> pool = {S("/q/clap.wav", "Clap"), S("/q/snare_x.wav", "Snare"),
                                        S("/q/kick.wav", "Kick"), S("/q/kb2.wav", "Kick Bass"),
                                        S("/q/snare_long.wav", "Snare", 2.1f)};
  const auto r = curate(pads, pool, &preset);
  EXPECT_EQ(pads[0].filepath, "/q/clap.wav") << "a clap slot takes a clap, not percussion";
  EXPECT_EQ(pads[1].filepath, "/q/snare_x.wav") << "the only clap is taken: a short snare stands in for the hat";
  EXPECT_EQ(pads[2].filepath, "/p/kickbass.wav") << "a sound named a kick is a kick";
  EXPECT_EQ(r.role_clashes_resolved, 2u);
  EXPECT_EQ(r.actions, (Strings{"Pad 1: Resolved role clash ('perc.wav' -> 'clap.wav' for Snare)",
                                "Pad 2: Resolved role clash ('hat.wav' -> 'snare_x.wav' for Snare)"}));
}

TEST(Curation, RepairsNeverTakeASoundAnotherPadHolds) {
  // The snare slot holds a vocal; the best-rated snare already sits on a
  // later pad, whose own role nothing else in the pool could fill.
  const auto preset = preset_of({"Kick", "Snare", "FX"});
  // Returns a new kit on each call, since curation changes the pads in place.
  auto kit = [] {
    return std::vector<SampleInfo>{S("/k/kick.wav", "Kick"), S("/v/vox.wav", "Vocal"), S("/s/snare_1.wav", "Snare")};
  };
  std::vector<SampleInfo> pads = kit();
  // snare_1 has the best rating but is on pad 3, so pad 2 gets snare_2. Pad 3 is a snare in an FX
  // slot, yet the pool has no FX sound, so it stays and only one clash is counted.
  auto r = curate(pads, {S("/s/snare_1.wav", "Snare").rating(5), S("/s/snare_2.wav", "Snare")}, &preset);
  EXPECT_EQ(kittest::paths_of(pads), (Strings{"/k/kick.wav", "/s/snare_2.wav", "/s/snare_1.wav"}));
  EXPECT_EQ(r.role_clashes_resolved, 1u);
  EXPECT_EQ(r.duplicate_pads_resolved, 0u);

  // With nothing else that fits, the clash stays rather than the repeat.
  pads = kit();
  // Taking snare_1 would settle the role but play it on two pads.
  r = curate(pads, {S("/s/snare_1.wav", "Snare").rating(5)}, &preset);
  EXPECT_EQ(pads, kit());
  EXPECT_TRUE(r.actions.empty());

  // Nor does a pad take a sound that already plays in one of its own zones.
  pads = kit();
  std::vector<SampleInfo> zones;
  for (std::size_t i = 0; i < 64; ++i) zones.push_back(S("/z/perc" + std::to_string(i) + ".wav", "Percussion"));
  // Zones 4 to 7 belong to the pad with index 1. Zone 6 already plays snare_2, so its rating of 5
  // does not help it and the pad takes snare_3.
  zones[4] = pads[1];
  zones[6] = S("/s/snare_2.wav", "Snare");
  r = kitgen::curate_kit_before_export(pads, zones,
                                       {S("/s/snare_2.wav", "Snare").rating(5), S("/s/snare_3.wav", "Snare")}, &preset,
                                       "short_one_shots", 2.0f);
  EXPECT_EQ(pads[1].filepath, "/s/snare_3.wav");
}

TEST(Curation, AShortenedCopyIsTheSoundItWasCutFrom) {
  // The fixture gives this sound only a path and a category, so its link to /lib/snare_1.wav can
  // come only from the path: the folder name and the number before snare_1.wav.
  const std::string copy = "/out/Dusk/Dusk_[TrackData]/002_snare_1.wav";
  const std::vector<SampleInfo> pool = {S("/lib/snare_1.wav", "Snare").rating(5), S("/lib/snare_2.wav", "Snare")};
  const auto preset = preset_of({"Snare", "Snare"});
  // The source next to its copy is a repeat.
  std::vector<SampleInfo> pads = {S(copy, "Snare"), S("/lib/snare_1.wav", "Snare")};
  auto r = curate(pads, pool, &preset);
  EXPECT_EQ(kittest::paths_of(pads), (Strings{copy, "/lib/snare_2.wav"}));
  EXPECT_EQ(r.duplicate_pads_resolved, 1u);
  // A repair does not bring the source back beside its copy.
  pads = {S(copy, "Snare"), S("/lib/hat.wav", "Hihat")};
  r = curate(pads, pool, &preset);
  EXPECT_EQ(kittest::paths_of(pads), (Strings{copy, "/lib/snare_2.wav"}));
  EXPECT_EQ(r.role_clashes_resolved, 1u);
}

TEST(Curation, BestRatingWinsLaterOnTies) {
  std::vector<SampleInfo> pool;
  for (int i = 0; i < 50; ++i)
    pool.push_back(S("/s/snare" + std::to_string(i) + ".wav", "Snare").rating(i % 3 == 0 ? 1 : 0));
  // Numbers 10 and 40 share the top rating of 3. Keeping the first best match would give snare10;
  // the expected snare40 shows that a later equal rating replaces an earlier one.
  pool[10].rating = 3;
  pool[40].rating = 3;
  std::vector<SampleInfo> pads = {S("/x/vocal.wav", "Vocal")};
  const auto preset = preset_of({"Snare"});
  curate(pads, pool, &preset);
  EXPECT_EQ(pads[0].filepath, "/s/snare40.wav");
}

TEST(Curation, TooLongOnlyInShortOneShots) {
  // The limit is inclusive: exactly 2.0 s is accepted and 2.01 s is not. The loop is refused for
  // its type although it lasts only half a second.
  const std::vector<SampleInfo> pool = {S("/p/kick_ok.wav", "Kick", 2.0f), S("/p/kick_long.wav", "Kick", 2.01f),
                                        S("/p/kick_loop.wav", "Kick", 0.5f).type("loop")};
  std::vector<SampleInfo> pads = {S("/k/long.wav", "Kick", 2.2f)};
  auto r = curate(pads, pool);
  EXPECT_EQ(pads[0].filepath, "/p/kick_ok.wav");
  // The old length is written with one decimal and the new one with two, and these swaps have a
  // report line but add to neither of the counters checked next.
  EXPECT_EQ(r.actions, (Strings{"Pad 1: Swapped long sample (2.2s) for short one-shot 'kick_ok.wav' (2.00s)"}));
  EXPECT_EQ(r.role_clashes_resolved + r.duplicate_pads_resolved, 0u);

  // Seven seconds is within the 8 s limit of this mode, so the shorter kick in the pool is no
  // reason to swap.
  std::vector<SampleInfo> seven = {S("/k/long7.wav", "Kick", 7.0f)};
  r = curate(seven, pool, nullptr, "extended_samples", 8.0f);
  EXPECT_EQ(seven[0].filepath, "/k/long7.wav");
  EXPECT_TRUE(r.actions.empty());

  // 2.15 s is within the margin; with no fitting candidate a long pad stays, unreported.
  std::vector<SampleInfo> edge = {S("/k/edge.wav", "Kick", 2.15f), S("/k/long.wav", "Kick", 3.0f)};
  // A short snare cannot stand in for a long kick: the replacement has to fit the pad's kind as
  // well as the limit.
  r = curate(edge, {S("/p/snare.wav", "Snare", 0.3f)});
  EXPECT_EQ(kittest::paths_of(edge), (Strings{"/k/edge.wav", "/k/long.wav"}));
  EXPECT_TRUE(r.actions.empty());
}

TEST(Curation, SubBassCollisionReplacesTheBass) {
  // The kick at 55 Hz and the 808 at 50 Hz are only 5 Hz apart. All notes are A, so no harmonic
  // clash can cause the change.
  std::vector<SampleInfo> pads = {S("/k/kick.wav", "Kick").hz(55).note("A"), S("/k/snare.wav", "Snare"),
                                  S("/b/808_low.wav", "808").hz(50).note("A")};
  // The first candidate is the sound already on the pad, the second at 52 Hz is even nearer to the
  // kick, and the third has a good pitch but lasts 3 s. That leaves 808_deep, 15 Hz below the
  // kick.
  const std::vector<SampleInfo> pool = {
      S("/b/808_low.wav", "808").hz(50).note("A"), S("/b/808_close.wav", "808").hz(52).note("A"),
      S("/b/bass_long.wav", "Bass", 3.0f).hz(40).note("A"), S("/b/808_deep.wav", "808", 1.0f).hz(40).note("A")};
  const auto r = curate(pads, pool);
  EXPECT_EQ(pads[2].filepath, "/b/808_deep.wav");
  EXPECT_EQ(pads[0].filepath, "/k/kick.wav");
  EXPECT_EQ(r.sub_collisions_resolved, 1u);
  EXPECT_EQ(r.actions,
            (Strings{"Pad 3: Decoupled sub-bass collision with Pad 1 Kick ('808_low.wav' -> '808_deep.wav')"}));
}

TEST(Curation, HarmonicClashesAgainstTheKitKey) {
  // No bass, a kick in C: F# (tritone) and C# (semitone) clash; D (whole tone)
  // stays. With the kick's note unknown the kit has no key: nothing clashes.
  const std::vector<SampleInfo> pool = {S("/p/syn_d2.wav", "Synth").note("D"),  // whole tone: never chosen
                                        S("/p/vox_e.wav", "Vocal").note("E"),   // other category
                                        S("/p/syn_long.wav", "Synth", 3.0f).note("G"),
                                        S("/p/syn_f.wav", "SYNTH").note("F"), S("/p/syn_a.wav", "Synth").note("A")};
  // Only the kick's note varies between calls. The last pad has the note H, which is not read as a
  // clash in any of the runs.
  const auto kit = [](const char* kick_note) {
    return std::vector<SampleInfo>{S("/k/kick.wav", "Kick").note(kick_note), S("/s/syn_fs.wav", "Synth").note("F#"),
                                   S("/s/syn_cs.wav", "synth").note("C#"), S("/s/syn_d.wav", "Synth").note("D"),
                                   S("/s/syn_x.wav", "Synth").note("H")};
  };
  std::vector<SampleInfo> pads = kit("C");
  auto r = curate(pads, pool);
  // The first clash takes syn_f, so the second has to take syn_a, which is three semitones from C.
  EXPECT_EQ(kittest::paths_of(pads),
            (Strings{"/k/kick.wav", "/p/syn_f.wav", "/p/syn_a.wav", "/s/syn_d.wav", "/s/syn_x.wav"}));
  EXPECT_EQ(r.harmonic_clashes_resolved, 2u);
  EXPECT_EQ(r.actions, (Strings{"Pad 2: Resolved harmonic clash (F# vs kit key C) -> 'syn_f.wav' (F)",
                                "Pad 3: Resolved harmonic clash (C# vs kit key C) -> 'syn_a.wav' (A)"}));
  // Both spellings of a missing note must leave the kit without a key, so even the F# and C# pads
  // stay.
  for (const char* unknown : {"Unknown", ""}) {
    pads = kit(unknown);
    r = curate(pads, pool);
    EXPECT_EQ(kittest::paths_of(pads), kittest::paths_of(kit(unknown))) << unknown;
    EXPECT_EQ(r.harmonic_clashes_resolved, 0u);
  }
}

TEST(Curation, KeyComesFromTheBassAfterTheSubStep) {
  // The notes tell the two possible keys apart: against the kick's D, F is three semitones away
  // and would stay, but against the bass's E it is one semitone away and must go.
  std::vector<SampleInfo> pads = {S("/k/kick.wav", "Kick").note("D"), S("/b/bass.wav", "Bass").note("E"),
                                  S("/s/vox.wav", "Vocal").note("F")};
  const std::vector<SampleInfo> pool = {S("/p/vox_a.wav", "Vocal").note("A")};
  const auto r = curate(pads, pool);
  // Key E (from the bass, not the kick): F is a semitone away, A a fourth.
  EXPECT_EQ(pads[2].filepath, "/p/vox_a.wav");
  EXPECT_EQ(r.actions, (Strings{"Pad 3: Resolved harmonic clash (F vs kit key E) -> 'vox_a.wav' (A)"}));
}

// Zone i copies pad i / 4 and takes quadrant i % 4, so index 13 is quadrant 1 of pad 3. The pads
// must reach (n - 1) / 4, which means 16 pads for the default 64 zones.
std::vector<SampleInfo> zones_of(const std::vector<SampleInfo>& pads, std::size_t n = 64) {
  std::vector<SampleInfo> zones;
  for (std::size_t i = 0; i < n; ++i) {
    SampleInfo z = pads[i / 4];
    z.pad_index = i / 4;
    z.quadrant_index = i % 4;
    z.quadrant_code = std::string(kitgen::kQuadrantCodes[i % 4]);
    z.quadrant_role = std::string(kitgen::kQuadrantRoles[i % 4]);
    zones.push_back(z);
  }
  return zones;
}

// Every pad has its own path and the same category, so there are no duplicates among them and a
// test can add exactly the clash it needs.
std::vector<SampleInfo> percussion_pads() {
  std::vector<SampleInfo> pads;
  for (int p = 0; p < 16; ++p) pads.push_back(S("/pad/perc" + std::to_string(p) + ".wav", "Percussion"));
  return pads;
}

TEST(Curation, ZonesRewriteZoneZeroAndReplaceClashes) {
  auto pads = percussion_pads();
  auto zones = zones_of(pads);
  // The old path differs from the pad's, which shows that the first zone is rewritten from its pad
  // while its role text is left as it was.
  zones[0].filepath = "/old/zone0.wav";
  zones[0].quadrant_role = "Kept Role";
  zones[1] = S("/z/kick_layer.wav", "Kick");  // family clash
  // Assigning a whole sound drops the position fields that zones_of had set, so the code and role
  // are put back by hand.
  zones[1].quadrant_code = "LR";
  zones[1].quadrant_role = "Open / Sizzle";
  zones[2] = S("/z/long.wav", "Percussion", 2.5f);  // too long in short_one_shots
  zones[2].quadrant_code = "UL";
  zones[2].quadrant_role = "Muted / Ghost";
  const std::vector<SampleInfo> pool = {S("/p/shaker.wav", "Percussion"), S("/p/conga.wav", "Percussion")};
  const auto r = kitgen::curate_kit_before_export(pads, zones, pool, nullptr, "short_one_shots", 2.0f);
  EXPECT_EQ(zones[0].filepath, "/pad/perc0.wav");
  EXPECT_EQ(zones[0].quadrant_role, "Kept Role") << "zone 0 takes only the sound fields of its pad";
  // Either candidate is accepted in either zone, since the test does not fix the order. What
  // counts is that both are used and that each zone ends with the index and code of its position.
  for (std::size_t q : {1u, 2u}) {
    EXPECT_TRUE(zones[q].filepath == "/p/shaker.wav" || zones[q].filepath == "/p/conga.wav") << zones[q].filepath;
    EXPECT_EQ(zones[q].pad_index, 0u);
    EXPECT_EQ(zones[q].quadrant_index, q);
    EXPECT_EQ(zones[q].quadrant_code, std::string(kitgen::kQuadrantCodes[q]));
  }
  EXPECT_NE(zones[1].filepath, zones[2].filepath);
  EXPECT_EQ(r.intra_pad_clashes_resolved, 2u);
  // All zone repairs share one summary line, written after any pad lines, so the test reads the
  // last one.
  EXPECT_EQ(r.actions.back(), "Resolved 2 intra-pad layer clashes across 64-zone pad quadrants");
}

TEST(Curation, ZoneClashesWithoutACandidateStayAndDoNotCount) {
  // A copy of the pad's own sound would play it twice on one pad: the zone
  // keeps its clashing sound instead, and nothing is reported.
  auto pads = percussion_pads();
  // The pad is a kick at 50 Hz in C, so each of its three other zones can break a different rule:
  // another family, a note one semitone away, and a pitch only 10 Hz away.
  pads[3] = S("/pad/kick.wav", "Kick").hz(50).note("C");
  auto zones = zones_of(pads);
  zones[13] = S("/z/a.wav", "Snare");                        // family
  zones[14] = S("/z/b.wav", "Kick").note("C#");              // harmonic
  zones[15] = S("/z/c.wav", "Kick", 0.5f).hz(60).note("C");  // sub-bass
  // The three assignments above replaced whole records, so the quadrant codes are restored before
  // the zones are copied for comparison.
  for (std::size_t q = 1; q < 4; ++q) zones[12 + q].quadrant_code = std::string(kitgen::kQuadrantCodes[q]);
  const auto before = zones;
  // The only candidate is a snare, which would clash with the kick pad just as the first of these
  // zones does.
  const std::vector<SampleInfo> pool = {S("/p/snare.wav", "Snare")};
  const auto r = kitgen::curate_kit_before_export(pads, zones, pool, nullptr, "extended_samples", 8.0f);
  EXPECT_EQ(zones, before);
  EXPECT_EQ(r.intra_pad_clashes_resolved, 0u);
  EXPECT_TRUE(r.actions.empty());
}

TEST(Curation, ZoneRepairsNeverRepeatASoundOfTheirPad) {
  auto pads = percussion_pads();
  pads[3] = S("/pad/kick.wav", "Kick");
  auto zones = zones_of(pads);
  zones[13] = S("/z/a.wav", "Snare");     // family clash
  // kick2 sits between the two clashing zones, so a repair of zone 13 has to look ahead at zone 14
  // as well as back at the zones before it.
  zones[14] = S("/p/kick2.wav", "Kick");  // fits, and stays
  zones[15] = S("/z/c.wav", "Snare");     // family clash
  const std::vector<SampleInfo> pool = {S("/p/kick2.wav", "Kick"), S("/p/kick3.wav", "Kick")};
  const auto r = kitgen::curate_kit_before_export(pads, zones, pool, nullptr, "extended_samples", 8.0f);
  // kick2 already plays in zone 2, and kick3 fills the first clashing zone
  // only: the last keeps its sound.
  const Strings got = {zones[12].filepath, zones[13].filepath, zones[14].filepath, zones[15].filepath};
  EXPECT_EQ(got, (Strings{"/pad/kick.wav", "/p/kick3.wav", "/p/kick2.wav", "/z/c.wav"}));
  EXPECT_EQ(r.intra_pad_clashes_resolved, 1u);
  // The wording does not change for a count of one.
  EXPECT_EQ(r.actions, (Strings{"Resolved 1 intra-pad layer clashes across 64-zone pad quadrants"}));
}

TEST(Curation, SixtyThreeZonesAreLeftAlone) {
  auto pads = percussion_pads();
  // One zone short of a full set: neither the outdated first zone nor the kick layer on a
  // percussion pad is touched, although the pool has a shaker that would fit.
  auto zones = zones_of(pads, 63);
  zones[0].filepath = "/old/zone0.wav";
  zones[1] = S("/z/kick_layer.wav", "Kick");
  const auto before = zones;
  const auto r = kitgen::curate_kit_before_export(pads, zones, {S("/p/shaker.wav", "Percussion")}, nullptr,
                                                  "short_one_shots", 2.0f);
  EXPECT_EQ(zones, before);
  EXPECT_EQ(r.intra_pad_clashes_resolved, 0u);
}

}  // namespace
