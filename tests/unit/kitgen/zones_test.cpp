// Zone layers: the 64-zone layout, the layer rules of a preset, the candidate
// passes and the checks that keep a zone from clashing with its pad.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kitgen/kitgen.h"
#include "samples.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using kittest::S;
using records::PadLayerDefinition;
using records::PadSlotDefinition;
using records::PadTopographyPreset;
using records::SampleInfo;

// The index is the pad number. The tests count on pad 0 being the only kick, pad 1 the only snare
// and pad 2 the only clap, and on five percussion pads (6 to 9 and 15).
const char* kCats[] = {"Kick",       "Snare",      "Clap",   "Bass",   "Hihat", "Hihat", "Percussion", "Percussion",
                       "Percussion", "Percussion", "Cymbal", "Cymbal", "Vocal", "Synth", "Synth",      "Percussion"};

std::vector<SampleInfo> sixteen_pads() {
  std::vector<SampleInfo> pads;
  // The /pad/ prefix sets these apart from the /pool/ sounds, so a test can tell from the path
  // alone where a zone's sound came from.
  for (int p = 0; p < 16; ++p) pads.push_back(S("/pad/" + std::to_string(p) + ".wav", kCats[p]));
  return pads;
}

std::vector<SampleInfo> pool_of(int per_category) {
  std::vector<SampleInfo> pool;
  for (const char* c : {"Kick", "Snare", "Clap", "Bass", "Hihat", "Percussion", "Cymbal", "Vocal", "Synth"})
    for (int i = 0; i < per_category; ++i) pool.push_back(S(std::string("/pool/") + c + std::to_string(i) + ".wav", c));
  return pool;
}

TEST(Zones, SixtyFourZonesPadByPad) {
  const auto pads = sixteen_pads();
  // Fifteen of each: five percussion pads need fifteen zones of their family.
  auto pool = pool_of(15);
  // The pads' own sounds are put in the pool too, so the check below that no zone takes another
  // pad's sound has something to catch.
  pool.insert(pool.end(), pads.begin(), pads.end());
  const auto zones = kitgen::build_quadrant_layers(pads, pool, nullptr);
  ASSERT_EQ(zones.size(), 64u);
  // Shared by all pads, not reset for each: the 48 zones beyond the first of every pad must all
  // hold different sounds.
  std::set<std::string> seen;
  for (std::size_t p = 0; p < 16; ++p)
    for (std::size_t q = 0; q < 4; ++q) {
      SCOPED_TRACE(p * 4 + q);
      // Zones lie in one flat list, four to a pad: pad 5, zone 2 is entry 22.
      const auto& z = zones[p * 4 + q];
      EXPECT_EQ(z.pad_index, p);
      EXPECT_EQ(z.quadrant_index, q);
      EXPECT_EQ(z.quadrant_code, std::string(kitgen::kQuadrantCodes[q]));
      EXPECT_EQ(z.quadrant_role, std::string(kitgen::kQuadrantRoles[q]));
      if (q == 0) {
        EXPECT_EQ(z.filepath, pads[p].filepath);
      } else {
        EXPECT_FALSE(z.filepath.starts_with("/pad/")) << "a zone never takes another pad's sound";
        EXPECT_TRUE(seen.insert(z.filepath).second) << "no zone repeats another: " << z.filepath;
        EXPECT_FALSE(kitgen::category_conflicts(pads[p].category_heuristic, z.category_heuristic));
      }
    }
}

// The pitch class of a note name ("C#1" -> 1).
int pitch_class_of(const std::string& note) {
  // Only the letter and a sharp count; the octave is ignored. An unknown letter or an empty note
  // makes at() throw, so callers need a sound whose note is set.
  static const std::map<char, int> kLetters = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  int pc = kLetters.at(note.at(0));
  if (note.size() > 1 && note[1] == '#') ++pc;
  // The remainder wraps B# round to 0, the class of C.
  return pc % 12;
}

// Pitched drums and tones of known pitch, every pad on C, with more sounds a
// semitone or two off than in key: each zone is its pad's own sound or in its
// key (a unison, a third or a fourth/fifth away), never one that beats
// against it.
TEST(Zones, EveryZoneIsThePadsOwnSoundOrInItsKey) {
  auto pads = sixteen_pads();
  for (auto& p : pads) p.note = "C1";
  // Per family: one sound in key (a fifth up) and four that clash.
  std::vector<SampleInfo> pool;
  for (const char* c : {"Kick", "Snare", "Clap", "Bass", "Hihat", "Percussion", "Cymbal", "Vocal", "Synth"})
    for (const char* n : {"C#1", "D1", "G1", "A#0", "B0"})
      pool.push_back(S(std::string("/pool/") + c + "_" + n + ".wav", c).note(n));
  const auto zones = kitgen::build_quadrant_layers(pads, pool, nullptr);
  ASSERT_EQ(zones.size(), 64u);
  std::size_t in_key = 0;
  for (std::size_t p = 0; p < 16; ++p)
    for (std::size_t q = 1; q < 4; ++q) {
      const auto& z = zones[p * 4 + q];
      // A repeat of the pad's own sound is allowed when nothing in key is left, and it is not
      // counted as a sound in key.
      if (z.filepath == pads[p].filepath) continue;
      int d = std::abs(pitch_class_of(z.note) - pitch_class_of(pads[p].note)) % 12;
      // Folds the distance to the shorter way round the octave. Against C, G is 7 and becomes 5,
      // which passes; A# is 10 and becomes 2, which fails.
      d = std::min(d, 12 - d);
      EXPECT_TRUE(d == 0 || d == 3 || d == 4 || d == 5) << "pad " << p << " zone " << q << ": " << z.filepath;
      ++in_key;
    }
  // Without this the test would also pass if every zone simply repeated its pad, since the loop
  // skips those.
  EXPECT_GT(in_key, 0u) << "the sounds in key are used";
}

// With every sound on a pad already, a zone takes a sound of its family that
// another pad holds; only a pad whose family has nothing else repeats its own
// sound, and never another sound twice.
TEST(Zones, NothingFreeBorrowsFromOtherPadsBeforeRepeating) {
  const auto pads = sixteen_pads();
  // The pads serve as their own pool, so there is no sound that some pad does not already hold.
  const auto zones = kitgen::build_quadrant_layers(pads, pads, nullptr);
  ASSERT_EQ(zones.size(), 64u);
  for (std::size_t p = 0; p < 16; ++p) {
    SCOPED_TRACE(p);
    // Counts paths within one pad only. Zone 0 is included, so a pad sound used once more already
    // counts as two.
    std::map<std::string, int> held;
    for (std::size_t q = 0; q < 4; ++q) {
      const auto& z = zones[p * 4 + q];
      ++held[z.filepath];
      EXPECT_FALSE(kitgen::category_conflicts(pads[p].category_heuristic, z.category_heuristic)) << z.filepath;
    }
    for (const auto& [path, n] : held)
      if (n > 1) EXPECT_EQ(path, pads[p].filepath) << "only the pad's own sound repeats";
  }
  // The kick has no other kick: its own sound four times. The snare borrows
  // the clap, the one related sound there is.
  for (std::size_t q = 0; q < 4; ++q) EXPECT_EQ(zones[q].filepath, "/pad/0.wav");
  // Entries 4 to 7 are the zones of pad 1, the snare. A set drops the repeats, so this checks
  // which sounds are used and not how often.
  std::set<std::string> snare;
  for (std::size_t q = 4; q < 8; ++q) snare.insert(zones[q].filepath);
  EXPECT_EQ(snare, (std::set<std::string>{"/pad/1.wav", "/pad/2.wav"}));
  // Without pads there are no zones, however full the pool is.
  EXPECT_TRUE(kitgen::build_quadrant_layers({}, pads, nullptr).empty());
}

TEST(Zones, AFreeSoundFirstThenOneAnotherPadHolds) {
  auto pads = sixteen_pads();
  pads.push_back(S("/pool/Kick0.wav", "Kick"));  // a 17th pad holding a pool kick
  const std::vector<SampleInfo> pool = {S("/pool/Kick0.wav", "Kick"), S("/pool/Kick1.wav", "Kick")};
  const auto zones = kitgen::build_quadrant_layers(pads, pool, nullptr);
  // Still 64 although there are 17 pads: the last one gets no zones of its own, but its sound
  // counts as held.
  ASSERT_EQ(zones.size(), 64u);
  // Kick1 is on no pad and goes first, Kick0 is borrowed from the 17th pad next, and with no third
  // kick the last zone falls back to the pad's own sound.
  EXPECT_EQ(zones[1].filepath, "/pool/Kick1.wav");
  EXPECT_EQ(zones[2].filepath, "/pool/Kick0.wav");
  EXPECT_EQ(zones[3].filepath, "/pad/0.wav");
}

// Copies of the pad's kick (the same bytes, 6 dB down, at 48 kHz) are the pad's
// sound again: its zones take the other kicks first, and when none is left the
// pad's own sound, never a copy.
TEST(Zones, ACopyOfThePadsSoundIsNoNewZone) {
  // The records made below share one category and length, so it takes the audio in real files to
  // tell a copy from another kick.
  fixture::TempDir tmp;
  const auto kick = [&](const std::string& name, double hz, std::uint32_t rate, float amp) {
    // Half a second of samples at either rate, in line with the 0.5 s given to the record.
    auto x = fixture::sine(hz, rate, rate / 2, 1, amp);
    // The decay is worked out in seconds (i / rate), so the 44.1 and 48 kHz versions have the same
    // shape. It falls to about 5% at the end, exp(-3).
    for (std::size_t i = 0; i < x.size(); ++i) x[i] *= std::exp(-6.0f * static_cast<float>(i) / rate);
    const auto path = tmp.path / name;
    fixture::write_file(path, fixture::pcm_wav(x, 1, rate, 16));
    return S(path.string(), "Kick", 0.5f).s;
  };
  std::vector<SampleInfo> pads = sixteen_pads();
  pads[0] = kick("Kick A.wav", 55, 44100, 0.8f);
  // Half the amplitude, 0.4 against 0.8, is the 6 dB drop. The other two kicks differ in
  // frequency, so they are new sounds and not copies.
  const std::vector<SampleInfo> pool = {pads[0],
                                        kick("Kick A copy.wav", 55, 44100, 0.8f),
                                        kick("Kick A -6dB.wav", 55, 44100, 0.4f),
                                        kick("Kick A 48k.wav", 55, 48000, 0.8f),
                                        kick("Kick B.wav", 90, 44100, 0.8f),
                                        kick("Kick C.wav", 140, 44100, 0.8f)};
  const auto zones = kitgen::build_quadrant_layers(pads, pool, nullptr);
  ASSERT_EQ(zones.size(), 64u);
  std::multiset<std::string> names;
  for (std::size_t q = 0; q < 4; ++q) names.insert(fs::path(zones[q].filepath).filename().string());
  // A multiset keeps the count: Kick A appears twice, once as zone 0 and once as the fallback
  // after B and C are used. The order of the zones is left open.
  EXPECT_EQ(names, (std::multiset<std::string>{"Kick A.wav", "Kick A.wav", "Kick B.wav", "Kick C.wav"}));
}

TEST(Zones, OnePadListAsPadSwapUsesIt) {
  const std::vector<SampleInfo> pad = {S("/pad/snare.wav", "Snare")};
  const auto zones = kitgen::build_quadrant_layers(pad, pool_of(4), nullptr);
  ASSERT_EQ(zones.size(), 4u);
  // The pad index is the position in the list handed over, so a lone snare gets index 0 and not
  // the place it has in a kit.
  for (const auto& z : zones) EXPECT_EQ(z.pad_index, 0u);
}

PadTopographyPreset preset_with_layers(std::vector<PadLayerDefinition> layers) {
  PadTopographyPreset p;
  p.id = "t";
  for (int i = 0; i < 16; ++i) {
    PadSlotDefinition s;
    s.pad_index = static_cast<std::uint64_t>(i);
    s.category = kCats[i];
    // Only slot 0 gets the layers; the other fifteen have none, which lets a test check the
    // default roles in the same run.
    if (i == 0) s.layers = layers;
    p.slots.push_back(s);
  }
  return p;
}

PadLayerDefinition layer(std::uint64_t i, std::string role, std::string category,
                         std::optional<std::string> hint = std::nullopt) {
  PadLayerDefinition l;
  l.layer_index = i;
  l.role = std::move(role);
  l.category = std::move(category);
  l.keyword_hint = std::move(hint);
  return l;
}

TEST(Zones, PresetLayersSteerRolesAndCategories) {
  const auto pads = sixteen_pads();  // pad 0 is a "Kick"
  // Three kicks, two claps and a single snare.
  std::vector<SampleInfo> pool;
  for (int i = 0; i < 3; ++i) pool.push_back(S("/pool/kick" + std::to_string(i) + ".wav", "Kick"));
  for (int i = 0; i < 2; ++i) pool.push_back(S("/pool/clap" + std::to_string(i) + ".wav", "Clap"));
  pool.push_back(S("/pool/snare_rimshot.wav", "Snare"));
  const auto preset = preset_with_layers({layer(0, "Main", "kick"), layer(1, "Ghost Layer", "ANY"),
                                          layer(2, "Snare Layer", "Snare", "rimshot"), layer(3, "Blank", "")});
  // The choice among good candidates is random, so the checks are repeated and must hold for each
  // draw.
  for (int run = 0; run < 10; ++run) {
    const auto zones = kitgen::build_quadrant_layers(pads, pool, &preset);
    EXPECT_EQ(zones[0].filepath, pads[0].filepath) << "layer category equal to the pad's (any case) keeps the pad";
    EXPECT_EQ(zones[0].quadrant_role, "Main");
    EXPECT_EQ(zones[1].quadrant_role, "Ghost Layer");
    EXPECT_EQ(zones[1].category_heuristic, "Kick") << "'any' sets no category: the kick family decides";
    // The pool has a single snare, so the result is the same in each run; its name also contains
    // the layer's hint.
    EXPECT_EQ(zones[2].filepath, "/pool/snare_rimshot.wav") << "the layer category's group, not the pad's";
    EXPECT_EQ(zones[3].category_heuristic, "Kick") << "an empty layer category sets none";
    EXPECT_EQ(zones[4].quadrant_role, "Body / Fundamental") << "pads without layers keep the default roles";
  }
  // A layer category that differs from the pad's replaces zone 0.
  const auto swap0 = preset_with_layers({layer(0, "Clap Body", "Clap")});
  const auto zones = kitgen::build_quadrant_layers(pads, pool, &swap0);
  EXPECT_NE(zones[0].filepath, pads[0].filepath);
  EXPECT_TRUE(zones[0].filepath.starts_with("/pool/clap")) << "a clap layer takes a clap: " << zones[0].filepath;
  EXPECT_EQ(zones[0].quadrant_role, "Clap Body");
  // The code follows the zone's position and stays "LL", while the role and the sound come from
  // the layer.
  EXPECT_EQ(zones[0].quadrant_code, "LL");
}

TEST(ArticulationCandidates, PassesGroupRelatedThenWholePool) {
  const SampleInfo pad = S("/pad/snare.wav", "Snare");
  const std::vector<SampleInfo> pool = {S("/p/snare_a.wav", "Snare"), S("/p/clap_a.wav", "Clap"),
                                        S("/p/perc_a.wav", "Percussion")};
  // The index is built from the very pool passed beside it, as in the other calls here; the two
  // have to describe the same list.
  const auto idx = kitgen::CategoryIndex::of(pool);
  kitgen::PathSet used = {"/pad/snare.wav"};
  auto pick = [&] {
    // The call does not mark its result as used. The test inserts each path into the set itself,
    // and since the set is captured by reference the next pick sees it.
    return kitgen::articulation_layer_candidates("Snare", 1, std::nullopt, std::nullopt, idx, pool, used, pad).filepath;
  };
  EXPECT_EQ(pick(), "/p/snare_a.wav");
  used.insert("/p/snare_a.wav");
  EXPECT_EQ(pick(), "/p/clap_a.wav") << "the related group comes before the whole pool";
  used.insert("/p/clap_a.wav");
  EXPECT_EQ(pick(), "/pad/snare.wav") << "percussion is no snare: nothing left, the reference";

  // A kick has no related group; foreign families never qualify.
  const std::vector<SampleInfo> kicks = {S("/p/snare_b.wav", "Snare"), S("/p/bass.wav", "Bass")};
  // The fallback is the reference sound as it is: a snare comes back here although a kick was
  // asked for.
  EXPECT_EQ(kitgen::articulation_layer_candidates("Kick", 1, std::nullopt, std::nullopt,
                                                  kitgen::CategoryIndex::of(kicks), kicks, {}, pad)
                .filepath,
            "/pad/snare.wav");
}

TEST(ArticulationCandidates, NothingInKeyRepeatsThePadForDrumsAndTonesAlike) {
  // Only kicks one and two semitones off the pad's note are left: either
  // would beat against the pad, so the pad plays its own sound again. A tonal
  // pad does the same; a foreign family never qualifies.
  const kitgen::PathSet used = {"/pad/808.wav", "/pad/kick.wav"};
  const SampleInfo kick = S("/pad/kick.wav", "Kick").note("C");
  // One note is given without an octave and one with it; both are read as pitch classes, one and
  // two semitones from C.
  const std::vector<SampleInfo> kicks = {S("/p/kick_csharp.wav", "Kick").note("C#"),
                                         S("/p/kick_d.wav", "Kick").note("D1")};
  // The key rule is not loosened for any of the three zones beyond the first.
  for (std::size_t q = 1; q < 4; ++q)
    EXPECT_EQ(kitgen::articulation_layer_candidates("Kick", q, std::nullopt, std::nullopt,
                                                    kitgen::CategoryIndex::of(kicks), kicks, used, kick)
                  .filepath,
              "/pad/kick.wav")
        << "zone " << q;
  SampleInfo pad = S("/pad/808.wav", "Bass");
  pad.note = "C";
  SampleInfo off = S("/p/bass_csharp.wav", "Bass");
  off.note = "C#";
  // This bass has no note set and is not chosen either. The kick rows of KeyLoopsAndLowEnd let an
  // unknown note pass, so picking for this tonal pad is stricter than that filter alone.
  SampleInfo unknown = S("/p/bass_unknown.wav", "Bass");
  const std::vector<SampleInfo> pool = {off, unknown, S("/p/snare.wav", "Snare")};
  const auto idx = kitgen::CategoryIndex::of(pool);
  EXPECT_EQ(kitgen::articulation_layer_candidates("Bass", 1, std::nullopt, std::nullopt, idx, pool, used, pad).filepath,
            "/pad/808.wav");
  const std::vector<SampleInfo> foreign = {S("/p/snare.wav", "Snare")};
  EXPECT_EQ(kitgen::articulation_layer_candidates("Bass", 1, std::nullopt, std::nullopt,
                                                  kitgen::CategoryIndex::of(foreign), foreign, used, pad)
                .filepath,
            "/pad/808.wav");
}

TEST(ArticulationCandidates, ChoosesAmongTheBestThree) {
  const SampleInfo pad = S("/pad/hat.wav", "Hihat");
  std::vector<SampleInfo> pool;
  for (int i = 0; i < 3; ++i) pool.push_back(S("/p/open_" + std::to_string(i) + ".wav", "Hihat"));
  // Three seconds is long for a one-shot and lowers the score, as the 2.5 s row in RelevanceScore
  // shows, so these five rank behind the first three.
  for (int i = 0; i < 5; ++i) pool.push_back(S("/p/dull_" + std::to_string(i) + ".wav", "Hihat", 3.0f));
  const auto idx = kitgen::CategoryIndex::of(pool);
  std::set<std::string> got;
  // With an even draw among three, the chance that one of them never comes up in 200 runs is
  // practically nil. The exact set also shows that no lower-ranked sound slips in.
  for (int run = 0; run < 200; ++run)
    got.insert(
        kitgen::articulation_layer_candidates("Hihat", 1, std::nullopt, std::nullopt, idx, pool, {}, pad).filepath);
  EXPECT_EQ(got, (std::set<std::string>{"/p/open_0.wav", "/p/open_1.wav", "/p/open_2.wav"}));
}

TEST(RelevanceScore, Terms) {
  const auto score = [](const SampleInfo& s, std::size_t zone, std::optional<std::string> hint = std::nullopt,
                        std::optional<std::string_view> display = std::nullopt) {
    // The helper takes the zone second so that hint and display name can be left out; the function
    // itself wants it last.
    return kitgen::sample_relevance_score(s, hint, display, zone);
  };
  // A length of 0 keeps the length term out of the sum, so the rows below show the other terms
  // alone.
  const SampleInfo gs = S("/z/Ghost_Soft.wav", "Snare", 0.0f);
  EXPECT_FLOAT_EQ(score(gs, 2), 1000.0f);
  EXPECT_FLOAT_EQ(score(gs, 1), 0.0f);
  EXPECT_FLOAT_EQ(score(gs, 0), 0.0f);
  // The hint adds 2000 to the 1000 the name earns in zone 2, and its letter case does not matter.
  EXPECT_FLOAT_EQ(score(gs, 2, std::string("GHOST")), 3000.0f);
  EXPECT_FLOAT_EQ(score(gs, 0, std::nullopt, "soft"), 1000.0f);
  // Length alone, in zone 0: 1.2 s earns 150, 0.05 s earns nothing and 2.5 s costs 500.
  EXPECT_FLOAT_EQ(score(S("/z/x.wav", "Snare", 1.2f), 0), 150.0f);
  EXPECT_FLOAT_EQ(score(S("/z/x.wav", "Snare", 0.05f), 0), 0.0f);
  EXPECT_FLOAT_EQ(score(S("/z/x.wav", "Snare", 2.5f), 0), -500.0f);
  // The same brightness counts for a sound in zone 1 and against it in zone 2, here a tenth of its
  // value each way.
  EXPECT_FLOAT_EQ(score(S("/z/x.wav", "Snare", 0.0f).bright(4000), 1), 400.0f);
  EXPECT_FLOAT_EQ(score(S("/z/x.wav", "Snare", 0.0f).bright(4000), 2), -400.0f);
  // In zone 3 the peak level counts, ten points per dB: -3 dB gives -30.
  EXPECT_FLOAT_EQ(score(S("/z/x.wav", "Snare", 0.0f).peak(-3), 3), -30.0f);
  EXPECT_FLOAT_EQ(score(S("/z/Hit.wav", "Snare", 0.0f), 1), 500.0f) << "'hi' matches inside 'hit'";
}

TEST(CategoryConflicts, Families) {
  struct Row {
    const char* target;
    const char* cat;
    bool conflict;
  };
  // The target comes first and the test is not symmetric: Perc is accepted for a Snare target, but
  // Snare is refused for a Percussion one. A name outside the known families matches itself in any
  // letter case.
  const Row rows[] = {
      {"Kick", "kick", false},        {"Kick", "Kick Bass", false},   {"Kick", "808", true},
      {"808", "Sub Bass", false},     {"Bass", "Kick", true},         {"Snare", "Clap", false},
      {"Snare", "Perc", false},       {"Clap", "Hihat", true},        {"Hihat", "Cymbal", true},
      {"Cymbal", "Percussion", true}, {"Hihat", "Snare", true},       {"Vocal", "Vocal Chop", false},
      {"Vocal", "Synth", true},       {"Synth", "Synth Lead", false}, {"Percussion", "Tom", false},
      {"Percussion", "Kick", true},   {"Percussion", "Loop", true},   {"FX", "Loop FX", false},
      {"Percussion", "Snare", true},  {"Weird", "weird", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(kitgen::category_conflicts(r.target, r.cat), r.conflict) << r.target << "/" << r.cat;
}

TEST(KeyCompatibleFilter, KeyLoopsAndLowEnd) {
  // The low-end rows below are measured against this 50 Hz, and the note rows against this C.
  const SampleInfo ref = S("/r/kick.wav", "Kick").note("C").hz(50);
  auto ok = [&](const SampleInfo& x, std::string_view target = "Kick",
                std::optional<std::string> layer = std::nullopt) {
    return kitgen::key_compatible_filter(target, layer, ref, x);
  };
  // Folded distances 0, 3, 4, 5 pass; 1, 2, 6 fail; unknown notes are not held back.
  const std::map<std::string, bool> notes = {{"C", true},   {"C#", false}, {"D", false},      {"D#", true},
                                             {"E", true},   {"F", true},   {"F#", false},     {"G", true},
                                             {"A#", false}, {"", true},    {"Unknown", true}, {"X", false}};
  // An empty note and "Unknown" pass as not known, but "X" is refused: text that is no note name
  // does not count as unknown.
  for (const auto& [n, want] : notes) EXPECT_EQ(ok(S("/x.wav", "Kick").note(n)), want) << n;

  EXPECT_FALSE(ok(S("/x_loop.wav", "Kick", 1.5f)));
  EXPECT_TRUE(ok(S("/x_loop.wav", "Kick", 0.4f))) << "a hit too short for a loop is a one-shot";
  // "loop" counts only as a word of its own, so "Bloop" passes at the same length at which
  // "x_loop" fails.
  EXPECT_TRUE(ok(S("/Bloop.wav", "Kick", 1.5f)));
  EXPECT_FALSE(ok(S("/x.wav", "LOOP")));
  // The stored type is enough by itself; neither the name nor the length has to suggest a loop.
  EXPECT_FALSE(ok(S("/x.wav", "Kick").type("loop")));
  EXPECT_FALSE(ok(S("/x.wav", "Snare"))) << "foreign family without a layer category";
  EXPECT_TRUE(ok(S("/x.wav", "Snare"), "Kick", std::string("Snare"))) << "a layer category lifts the family test";

  // Low end on kick and bass targets: more than 4 Hz apart and longer than 0.45 s.
  EXPECT_FALSE(ok(S("/x.wav", "Kick", 0.5f).hz(56)));
  // 56 Hz is 6 Hz from the reference, beyond the limit of 4, but 0.4 s is short enough to pass. At
  // 53 Hz the gap is only 3, so the longer sound passes too.
  EXPECT_TRUE(ok(S("/x.wav", "Kick", 0.4f).hz(56)));
  EXPECT_TRUE(ok(S("/x.wav", "Kick", 0.5f).hz(53)));
  // With no frequency set there is nothing to compare, so the sound is not held back.
  EXPECT_TRUE(ok(S("/x.wav", "Kick", 0.5f)));
  EXPECT_TRUE(ok(S("/x.wav", "Kick", 0.5f).hz(56), "kick drum")) << "only the exact words kick and bass";
  // The target word matches in any letter case, and a layer category does not lift the low-end
  // test: 90 Hz is 40 away from the reference.
  EXPECT_FALSE(ok(S("/x.wav", "Bass", 0.5f).hz(90), "BASS", std::string("Bass")));
}

}  // namespace
