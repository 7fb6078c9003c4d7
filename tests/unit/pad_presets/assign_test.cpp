#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pad_presets/pad_presets.h"

namespace {

using pad_presets::PadSlotDefinition;
using pad_presets::PadTopographyPreset;
using pad_presets::SampleInfo;

SampleInfo sample(std::string path, std::string category, float duration = 0.5f,
                  std::optional<std::string> sample_type = std::nullopt) {
  SampleInfo s;
  s.filepath = path;
  const auto slash = path.rfind('/');
  s.filename = slash == std::string::npos ? path : path.substr(slash + 1);
  s.category_heuristic = std::move(category);
  s.duration = duration;
  s.sample_type = std::move(sample_type);
  return s;
}

PadSlotDefinition slot(std::uint64_t pad, std::string category, std::optional<std::string> hint = std::nullopt) {
  PadSlotDefinition s;
  s.pad_index = pad;
  s.pad_name = fmt::format("Pad {}", pad + 1);
  s.role = category;
  s.category = std::move(category);
  s.keyword_hint = std::move(hint);
  return s;
}

PadTopographyPreset layout(std::vector<PadSlotDefinition> slots) {
  PadTopographyPreset p;
  p.id = "test";
  p.slots = std::move(slots);
  return p;
}

// n sounds "dir/stem_00.wav"... of one category and length.
std::vector<SampleInfo> generate(const std::string& dir, const std::string& stem, const std::string& category, int n,
                                 float duration) {
  std::vector<SampleInfo> out;
  for (int i = 0; i < n; ++i) out.push_back(sample(fmt::format("{}/{}_{:02}.wav", dir, stem, i), category, duration));
  return out;
}

std::vector<SampleInfo> concat(std::vector<std::vector<SampleInfo>> parts) {
  std::vector<SampleInfo> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::set<std::string> paths(const std::vector<SampleInfo>& v) {
  std::set<std::string> out;
  for (const auto& s : v) out.insert(s.filepath);
  return out;
}

std::set<std::string> paths(const std::vector<SampleInfo>& v, std::size_t from, std::size_t count) {
  return paths(std::vector<SampleInfo>(v.begin() + from, v.begin() + from + count));
}

// ---------------------------------------------------------------------------

TEST(SampleMatchesSlot, CategoryAndHintTable) {
  struct Case {
    SampleInfo s;
    std::string category;
    std::optional<std::string> hint;
    bool want;
  };
  // A sound's family (a role word of its name, else its stored category)
  // against the family the slot's category, role and hint ask for.
  const std::vector<Case> cases = {
      // kick
      {sample("a/BD_Deep.wav", "Percussion"), "Kick", {}, true},
      {sample("a/thud.wav", "Kick"), "kick", {}, true},
      {sample("a/Kick_808.wav", "Kick"), "Kick", {}, true},  // the machine's kick is a kick
      {sample("a/boom.wav", "Bass"), "Kick", {}, false},
      {sample("a/snare.wav", "Kick"), "Kick", {}, false},  // the name outranks the stored category
      // snare, clap
      {sample("a/sd_crack.wav", "Percussion"), "Snare", {}, true},
      {sample("a/snare.wav", "Kick"), "Snare", {}, true},
      {sample("a/finger_snap.wav", "Percussion"), "Clap", {}, true},
      {sample("a/clap.wav", "Snare"), "Snare", {}, false},  // related, not the slot's own
      // hats: the hint says which
      {sample("a/hat.wav", "Hihat", 0.1f), "Hihat", "closed", true},
      {sample("a/hat.wav", "Hihat", 0.1f), "Hihat", "open", false},
      {sample("a/hat_open.wav", "Hihat", 0.1f), "Hihat", "Open", true},
      {sample("a/open_hat.wav", "Hihat", 0.1f), "Hihat", "closed", false},
      {sample("a/hh_tick.wav", ""), "Hihat", "closed", true},
      // percussion, toms, cymbals
      {sample("a/shaker.wav", "Percussion"), "Percussion", "shaker", true},
      {sample("a/conga.wav", "Percussion"), "Percussion", "shaker", true},
      {sample("a/tom_low.wav", ""), "Tom", {}, true},
      {sample("a/tom_low.wav", ""), "Percussion", "tom", true},
      {sample("a/x.wav", "Snare"), "Tom", {}, false},
      {sample("a/big_ride.wav", ""), "Cymbal", {}, true},
      {sample("a/crash.wav", "Hihat"), "Hihat", "closed", false},
      // bass, tonal, vocal, fx
      {sample("a/sub_low.wav", ""), "Bass", {}, true},
      // a lone "808" is the kick or the bass its measures (the stored answer) say
      {sample("a/808.wav", "Kick"), "Bass", {}, false},
      {sample("a/808.wav", "Kick"), "Kick", {}, true},
      {sample("a/808.wav", "Bass"), "Bass", {}, true},
      {sample("a/x.wav", "Bass"), "Bass", "808", true},
      {sample("a/chant.wav", ""), "vocal", {}, true},
      {sample("a/guitar.wav", ""), "Synth", {}, true},
      {sample("a/x.wav", "melodic"), "Synth", {}, true},
      {sample("a/white_noise.wav", ""), "FX", {}, true},
      {sample("a/vox.wav", "Vocal"), "Kick", {}, false},
      // a slot that names no family takes anything
      {sample("a/drum.wav", "Loop"), "Any", {}, true},
      {sample("a/x.wav", "Snare"), "", {}, true},
      {sample("a/x.wav", "Snare"), "", "", true},
  };
  for (const auto& c : cases) {
    PadSlotDefinition sl = slot(0, c.category, c.hint);
    EXPECT_EQ(pad_presets::sample_matches_slot(c.s, sl), c.want)
        << c.s.filename << " [" << c.s.category_heuristic << "] on " << c.category << "/" << c.hint.value_or("-");
  }
}

// ---------------------------------------------------------------------------

struct AssignCase {
  std::string name;
  PadTopographyPreset preset;
  std::vector<SampleInfo> selected;
  std::vector<SampleInfo> pool;
  // pad -> the paths allowed there, each of which must turn up over the runs
  // (the random pick is uniform over its range, so a missing one means the
  // range is too narrow).
  std::map<std::size_t, std::set<std::string>> want;
  // pad -> the paths allowed there, without that coverage check. Pads in
  // neither map must stay empty.
  std::map<std::size_t, std::set<std::string>> loose = {};
};

void loosely(AssignCase& c, std::initializer_list<std::size_t> pads, const std::set<std::string>& allowed) {
  for (std::size_t p : pads) c.loose[p] = allowed;
}

std::vector<AssignCase> assign_cases() {
  std::vector<AssignCase> cases;

  // Exact matches: sixteen chosen sounds, one per slot of the standard layout;
  // the first four chosen in reverse order, as placement follows the slots.
  {
    const std::vector<SampleInfo> by_pad = {
        sample("k/kick.wav", "Kick"),         sample("k/snare.wav", "Snare"),
        sample("k/clap.wav", "Percussion"),   sample("k/808_sub.wav", "Bass"),
        sample("k/hat_c.wav", "Hihat", 0.1f), sample("k/hat_o.wav", "Hihat", 0.9f),
        sample("k/shaker.wav", "Percussion"), sample("k/conga.wav", "Percussion"),
        sample("k/tom.wav", "Percussion"),    sample("k/cowbell.wav", "Percussion"),
        sample("k/crash.wav", "Cymbal"),      sample("k/ride.wav", "Cymbal"),
        sample("k/vox.wav", "Vocal"),         sample("k/synth_stab.wav", "Synth"),
        sample("k/chord.wav", "Melodic"),     sample("k/sweep.wav", "FX"),
    };
    AssignCase c{"sixteen exact matches",
                 pad_presets::builtin_presets()[0],
                 by_pad,
                 generate("pool", "kick", "Kick", 10, 0.3f),
                 {}};
    std::reverse(c.selected.begin(), c.selected.begin() + 4);
    for (std::size_t p = 0; p < 16; ++p) c.want[p] = {by_pad[p].filepath};
    cases.push_back(std::move(c));
  }

  // Pass 1 takes the first fitting chosen sound; the third kick finds no kick
  // slot and lands in pass 3 on the lowest empty pad.
  {
    AssignCase c{"first fitting chosen sound wins",
                 layout({slot(0, "Kick"), slot(1, "Kick"), slot(2, "Snare")}),
                 {sample("a/kick_1.wav", "Kick"), sample("a/kick_2.wav", "Kick"), sample("a/kick_3.wav", "Kick")},
                 {},
                 {{0, {"a/kick_1.wav"}}, {1, {"a/kick_2.wav"}}, {2, {"a/kick_3.wav"}}}};
    cases.push_back(std::move(c));
  }

  // Pass 2 fall-back: five fitting pool hats, two of them at most 2 s long and
  // standing behind the long ones: the pick is one of the two short ones.
  {
    auto pool = concat({generate("p", "hat_long", "Hihat", 3, 3.0f), generate("p", "hat_short", "Hihat", 2, 2.0f),
                        generate("p", "snare", "Snare", 3, 0.2f)});
    AssignCase c{"fall-back prefers short sounds",
                 layout({slot(0, "Kick"), slot(1, "Hihat")}),
                 {sample("a/kick.wav", "Kick")},
                 pool,
                 {{0, {"a/kick.wav"}}, {1, paths(pool, 3, 2)}}};
    // Pads without a slot take the seven unused pool sounds in pass 3.
    loosely(c, {2, 3, 4, 5, 6, 7, 8}, paths(pool));
    cases.push_back(std::move(c));
  }

  // Pass 2 with only long candidates: one of the first four in pool order.
  {
    auto pool = concat({generate("p", "snare", "Snare", 2, 0.2f), generate("p", "hat", "Hihat", 5, 2.5f)});
    AssignCase c{"fall-back among long sounds",
                 layout({slot(3, "Hihat", "open")}),
                 {sample("a/vox.wav", "Vocal")},
                 pool,
                 {{0, {"a/vox.wav"}}, {3, paths(pool, 2, 4)}}};
    loosely(c, {1, 2, 4, 5, 6, 7}, paths(pool));
    cases.push_back(std::move(c));
  }

  // Pass 2 with many short candidates: one of the first six short ones.
  {
    auto pool = concat(
        {generate("p", "long_perc", "Percussion", 4, 5.0f), generate("p", "short_perc", "Percussion", 10, 0.4f)});
    AssignCase c{"fall-back range is six short sounds",
                 layout({slot(7, "Percussion", "shaker")}),
                 {sample("a/kick.wav", "Kick")},
                 pool,
                 {{0, {"a/kick.wav"}}, {7, paths(pool, 4, 6)}}};
    loosely(c, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}, paths(pool));
    cases.push_back(std::move(c));
  }

  // A slot that nothing fits, neither chosen nor pooled, stays empty until
  // pass 3; then chosen sounds that fit no slot fill the empty pads from the
  // lowest, the last chosen first, and only then does the pool come in.
  {
    AssignCase c{
        "leftovers fill from the lowest pad, last first",
        layout({slot(0, "Kick"), slot(1, "Snare")}),
        {sample("a/kick.wav", "Kick"), sample("a/vox_1.wav", "Vocal"), sample("a/vox_2.wav", "Vocal"),
         sample("a/vox_3.wav", "Vocal")},
        generate("p", "tom", "Percussion", 1, 0.3f),
        {{0, {"a/kick.wav"}}, {1, {"a/vox_3.wav"}}, {2, {"a/vox_2.wav"}}, {3, {"a/vox_1.wav"}}, {4, {"p/tom_00.wav"}}}};
    cases.push_back(std::move(c));
  }

  // A slot its own family cannot fill borrows from the related family (a
  // clap for the snare) before any leftover of another family comes in.
  {
    AssignCase c{"a related family before the leftovers",
                 layout({slot(0, "Kick"), slot(1, "Snare")}),
                 {sample("a/kick.wav", "Kick"), sample("a/vox.wav", "Vocal")},
                 generate("p", "clap", "Clap", 1, 0.2f),
                 {{0, {"a/kick.wav"}}, {1, {"p/clap_00.wav"}}, {2, {"a/vox.wav"}}}};
    cases.push_back(std::move(c));
  }

  // Pass 3 from the pool, without a slot test: one of the first four unused.
  {
    auto pool = generate("p", "loop", "Loop", 6, 8.0f);
    AssignCase c{"empty pads take one of the first four unused pool sounds",
                 layout({slot(0, "Kick")}),
                 {sample("a/kick.wav", "Kick")},
                 pool,
                 {{0, {"a/kick.wav"}}, {1, paths(pool, 0, 4)}}};
    // Six pool sounds for fifteen pads: pads 1 to 6 fill, the rest stay empty.
    loosely(c, {2, 3, 4, 5, 6}, paths(pool));
    cases.push_back(std::move(c));
  }

  // Slots past the sixteenth and pad indices above 15 place nothing.
  {
    std::vector<PadSlotDefinition> slots;
    for (std::size_t p = 0; p < 15; ++p) slots.push_back(slot(p, "Snare"));
    slots.push_back(slot(99, "Kick"));
    slots.push_back(slot(15, "Kick"));  // the seventeenth slot
    AssignCase c{"slots beyond sixteen or pads above 15 are passed over",
                 layout(slots),
                 {sample("a/kick.wav", "Kick")},
                 {},
                 {{0, {"a/kick.wav"}}}};
    cases.push_back(std::move(c));
  }

  // Two slots of one pad: the later slot's match takes the pad; the earlier
  // match counts as used and is placed nowhere.
  {
    AssignCase c{"later slot of the same pad wins",
                 layout({slot(5, "Kick"), slot(5, "Snare")}),
                 {sample("a/kick.wav", "Kick"), sample("a/snare.wav", "Snare")},
                 {},
                 {{5, {"a/snare.wav"}}}};
    cases.push_back(std::move(c));
  }

  // The same path chosen twice is placed once.
  {
    AssignCase c{"a path chosen twice is placed once",
                 layout({slot(0, "Vocal")}),
                 {sample("a/x.wav", "Synth"), sample("a/kick.wav", "Kick"), sample("a/x.wav", "Synth")},
                 {},
                 {{0, {"a/x.wav"}}, {1, {"a/kick.wav"}}}};
    cases.push_back(std::move(c));
  }

  // Mute groups, layers, roles and notes play no part in the placement: the
  // standard layout with all of them changed places like the plain one.
  for (bool scramble : {false, true}) {
    auto preset = pad_presets::builtin_presets()[0];
    if (scramble) {
      for (auto& s : preset.slots) {
        s.mute_group = static_cast<std::uint8_t>(s.pad_index % 3 + 1);
        s.role = "Hat Chop " + s.role;
        s.gm_note = 0;
        s.layers = std::vector<pad_presets::PadLayerDefinition>(4);
        s.play_mode = "roundrobin";
      }
    }
    AssignCase c{scramble ? "changed mute groups and layers" : "plain standard layout",
                 preset,
                 {sample("a/808.wav", "Bass"), sample("a/open_hat.wav", "Hihat", 1.0f), sample("a/vox.wav", "Vocal")},
                 {},
                 {{3, {"a/808.wav"}}, {5, {"a/open_hat.wav"}}, {12, {"a/vox.wav"}}}};
    cases.push_back(std::move(c));
  }

  return cases;
}

TEST(AssignSamplesToSlots, TableOfPasses) {
  constexpr int kRuns = 300;
  for (const auto& c : assign_cases()) {
    SCOPED_TRACE(c.name);
    std::map<std::size_t, std::set<std::string>> seen;
    for (int run = 0; run < kRuns; ++run) {
      const auto out = pad_presets::assign_samples_to_slots(c.selected, c.pool, c.preset);
      std::set<std::string> placed;
      std::optional<std::uint64_t> last_pad;
      for (const auto& s : out) {
        ASSERT_TRUE(s.pad_index.has_value());
        const std::size_t p = *s.pad_index;
        if (last_pad) {
          ASSERT_LT(*last_pad, p) << "pad order";
        }
        last_pad = p;
        ASSERT_TRUE(placed.insert(s.filepath).second) << s.filepath << " placed twice";
        const std::set<std::string>* allowed = nullptr;
        if (auto it = c.want.find(p); it != c.want.end())
          allowed = &it->second;
        else if (auto jt = c.loose.find(p); jt != c.loose.end())
          allowed = &jt->second;
        ASSERT_NE(allowed, nullptr) << "pad " << p << " should stay empty, got " << s.filepath;
        ASSERT_TRUE(allowed->contains(s.filepath)) << "pad " << p << " got " << s.filepath;
        seen[p].insert(s.filepath);
      }
      ASSERT_EQ(out.size(), c.want.size() + c.loose.size());
    }
    for (const auto& [p, allowed] : c.want) EXPECT_EQ(seen[p], allowed) << "pad " << p;
  }
}

TEST(AssignSamplesToSlots, PadsFilledOutsideTheirFamilyAreNamed) {
  // No bass and no cymbal at all: the 808 pad and the crash pad take what is
  // left and say so; the hat pad borrows a cymbal-free hat, the snare a clap.
  const auto preset = layout({slot(0, "Kick"), slot(1, "Snare"), slot(2, "Bass"), slot(3, "Hihat"), slot(4, "Cymbal")});
  const std::vector<SampleInfo> selected = {sample("a/kick.wav", "Kick"), sample("a/clap.wav", "Clap"),
                                            sample("a/hat.wav", "Hihat", 0.1f), sample("a/vox_1.wav", "Vocal"),
                                            sample("a/vox_2.wav", "Vocal")};
  std::vector<std::size_t> off;
  const auto out = pad_presets::assign_samples_to_slots(selected, {}, preset, {}, &off);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[1].filepath, "a/clap.wav");
  EXPECT_EQ(out[3].filepath, "a/hat.wav");
  EXPECT_EQ(off, (std::vector<std::size_t>{2, 4}));
  EXPECT_EQ(out[2].category_heuristic, "Vocal");
}

TEST(AssignSamplesToSlots, EmptySelectionGivesNothing) {
  const auto pool = generate("p", "kick", "Kick", 40, 0.3f);
  EXPECT_TRUE(pad_presets::assign_samples_to_slots({}, pool, pad_presets::builtin_presets()[0]).empty());
}

TEST(AssignSamplesToSlots, PlacedRecordsKeepEveryFieldButThePad) {
  SampleInfo s = sample("a/kick.wav", "Kick", 0.7f);
  s.perc_type = "conga";
  s.bpm = 92;
  s.note = "F#";
  s.pitch_hz = 46.2f;
  s.rating = 3;
  s.pad_index = 11;
  s.quadrant_index = 2;
  s.quadrant_code = "UL";
  s.quadrant_role = "Muted / Ghost";
  s.tags = std::vector<std::string>{"dark"};
  s.folder_path = "a";
  const auto out = pad_presets::assign_samples_to_slots({s}, {}, pad_presets::builtin_presets()[0]);
  ASSERT_EQ(out.size(), 1u);
  SampleInfo want = s;
  want.pad_index = 0;
  EXPECT_EQ(out[0], want);
}

// A library-sized pool: the picks still come from the head of the pool.
TEST(AssignSamplesToSlots, LargePoolPicksFromTheFront) {
  auto pool = concat({generate("p", "kick", "Kick", 3, 0.4f), generate("p", "filler", "Other", 20000, 3.0f)});
  for (std::size_t i = 3; i < pool.size(); ++i) pool[i].filename = fmt::format("thing_{}.wav", i);
  const auto out =
      pad_presets::assign_samples_to_slots({sample("a/vox.wav", "Vocal")}, pool, layout({slot(0, "Kick")}));
  ASSERT_EQ(out.size(), 16u);
  EXPECT_TRUE(paths(pool, 0, 3).contains(out[0].filepath));
  // pad 1 takes the leftover vox, pads 2.. draw from the first unused ones.
  EXPECT_EQ(out[1].filepath, "a/vox.wav");
  for (std::size_t p = 2; p < 16; ++p) {
    const auto& path = out[p].filepath;
    std::size_t idx = 0;
    while (pool[idx].filepath != path) ++idx;
    EXPECT_LT(idx, 3 + 2 * 16u) << path;
  }
}

}  // namespace
