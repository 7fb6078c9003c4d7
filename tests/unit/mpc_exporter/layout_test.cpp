// The exported program plays the producer's pad layout: notes, mute groups,
// zone play and velocity ranges, in the track data and in the 2.x program,
// read back from the files written.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <regex>
#include <set>

#include "mpc_exporter/internal.h"
#include "mpc_exporter/mpc_exporter.h"
#include "build_in_place.h"
#include "support.h"

namespace mx = mpc_exporter;
namespace fs = std::filesystem;
using testsupport::Fmt;
using testsupport::TempDir;

namespace {

// Builds sixteen pads of four zones each. Sound i goes to pad i / 4 and quadrant i % 4, so sound 6
// is zone 2 of pad 1. The size argument differs for each sound, so no two zones share a length.
std::vector<records::SampleInfo> zones64(const fs::path& dir) {
  std::vector<records::SampleInfo> v;
  for (std::size_t i = 0; i < 64; ++i) {
    records::SampleInfo s;
    s.filepath = (dir / fmt::format("Kick {:02}.wav", i)).string();
    s.filename = fs::path(s.filepath).filename().string();
    s.category_heuristic = "Kick";
    s.pad_index = i / 4;
    s.quadrant_index = i % 4;
    testsupport::write_file(s.filepath, testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 2000 + i));
    v.push_back(std::move(s));
  }
  return v;
}

// Takes plain ints so that a test can pass values outside the velocity range: 200 still fits in
// eight bits and reaches the code under test unchanged. Nothing is checked or reordered here.
records::PadLayerDefinition layer(std::uint64_t index, int start, int end, bool active = true) {
  records::PadLayerDefinition l;
  l.layer_index = index;
  l.role = "Kick";
  l.category = "Kick";
  l.vel_start = static_cast<std::uint8_t>(start);
  l.vel_end = static_cast<std::uint8_t>(end);
  l.active = active;
  return l;
}

// Sixteen slots with notes 36 + pad; pad 1 (index 0) split over four velocity
// layers in mute group 5, pad 2 on note 40.
records::PadTopographyPreset user_layout() {
  records::PadTopographyPreset p;
  p.id = "mine";
  p.name = "Mine";
  for (std::uint64_t i = 0; i < 16; ++i) {
    records::PadSlotDefinition s;
    s.pad_index = i;
    s.pad_name = fmt::format("Pad {}", i + 1);
    s.role = "Kick";
    s.category = "Kick";
    s.gm_note = static_cast<std::uint8_t>(36 + i);
    p.slots.push_back(s);
  }
  p.slots[0].play_mode = "velocity";
  // Four ranges of 32 velocities, inclusive at both ends, that cover 0 to 127 without a gap or an
  // overlap.
  p.slots[0].layers = std::vector{layer(0, 0, 31), layer(1, 32, 63), layer(2, 64, 95), layer(3, 96, 127)};
  p.slots[0].mute_group = 5;
  // Slot 4 has 36 + 4 = 40 as well, so two slots of this layout share a note. A test that needs
  // distinct notes has to change this one first.
  p.slots[1].gm_note = 40;
  return p;
}

// One sampled layer as read back from a program. Both ends of the velocity range are inclusive.
struct Zone {
  bool active;
  int start, end;
};

// Of each of the first 16 instruments of a track-data file: zone play, mute
// group, note and the sampled layers.
struct Instrument {
  int zone_play = 0;
  int mute = 0;
  int note = 0;
  std::vector<Zone> zones;
};

// Reads the 3.x track data. A missing key or a wrong type makes the JSON library throw, so a
// change of structure fails the test and is not read as zero.
std::vector<Instrument> read_xtd(const fs::path& path) {
  const std::string text = testsupport::gunzip(testsupport::read_file(path));
  // The unpacked file has text ahead of the JSON, so parsing starts at the first brace.
  const auto doc = boost::json::parse(text.substr(text.find('{'))).as_object();
  const auto& program = doc.at("data").at("program");
  const auto& notes = program.at("padNoteMap").at("noteForPad").as_object();
  const auto& inst = program.at("drum").at("instruments").as_array();
  std::vector<Instrument> out;
  // Stops after the sixteen pads that the layout can describe. The instruments array and the note
  // map are both counted from zero here.
  for (std::size_t i = 0; i < 16; ++i) {
    Instrument r;
    r.zone_play = static_cast<int>(inst.at(i).at("zonePlayTime").as_int64());
    r.mute = static_cast<int>(inst.at(i).at("whichMuteGroup").as_int64());
    r.note = static_cast<int>(notes.at(fmt::format("value{}", i)).as_int64());
    // Layers without a sample file are empty slots and are skipped, so the number of zones is the
    // number of layers with a sound, active or not.
    for (const auto& l : inst.at(i).at("layersv").as_array())
      if (!l.at("sampleFile").as_string().empty())
        r.zones.push_back({l.at("active").as_bool(), static_cast<int>(l.at("velocityStart").as_int64()),
                           static_cast<int>(l.at("velocityEnd").as_int64())});
    out.push_back(std::move(r));
  }
  return out;
}

// Reads the 2.x program with patterns instead of an XML parser. A tag that is not found leaves its
// field at zero, and the tests then fail on the value.
std::vector<Instrument> read_xpm(const fs::path& path) {
  const std::string doc = testsupport::read_file(path);
  std::vector<Instrument> out;
  const std::regex num("<(ZonePlay|MuteGroup)>(\\d+)</");
  // Relies on the order of tags within a layer: Active, then the velocities, then the sample file.
  // The lazy [\s\S] parts are needed because a dot does not match a line break.
  const std::regex layer_re(
      "<Active>(True|False)</Active>[\\s\\S]*?<VelStart>(\\d+)</VelStart>\\s*<VelEnd>(\\d+)</VelEnd>[\\s\\S]*?"
      "<SampleFile>([^<]*)</SampleFile>");
  // Instruments are numbered from one in this file while the note map counts from zero, hence the
  // t - 1 further down: instrument 1 goes with "value0".
  for (int t = 1; t <= 16; ++t) {
    const std::string open = fmt::format("<Instrument number=\"{}\">", t);
    const auto a = doc.find(open);
    // The closing tag is searched from the opening one, so the slice holds a single instrument and
    // the patterns cannot pick up a neighbour's values.
    const auto b = doc.find("</Instrument>", a);
    const std::string inst = doc.substr(a, b - a);
    Instrument r;
    for (std::sregex_iterator it(inst.begin(), inst.end(), num), end; it != end; ++it)
      ((*it)[1] == "ZonePlay" ? r.zone_play : r.mute) = std::stoi((*it)[2]);
    for (std::sregex_iterator it(inst.begin(), inst.end(), layer_re), end; it != end; ++it)
      if (!(*it)[4].str().empty())
        r.zones.push_back({(*it)[1] == "True", std::stoi((*it)[2]), std::stoi((*it)[3])});
    std::smatch note;
    // The note map is JSON held in escaped form inside the XML, so its quotes appear as &quot;.
    // Searching from the map's marker keeps similar keys earlier in the file out.
    const std::string map = doc.substr(doc.find("PadNoteMap-v2.10"));
    // The quote after the number is part of the pattern, so "value1" does not match "value10".
    if (std::regex_search(map, note, std::regex(fmt::format("&quot;value{}&quot;: (\\d+)", t - 1))))
      r.note = std::stoi(note[1]);
    out.push_back(std::move(r));
  }
  return out;
}

// The most zones of one pad that one velocity reaches.
int most_zones_at_one_velocity(const Instrument& in) {
  // Tries all 128 velocities, which finds an overlap of a single step: ranges 0 to 31 and 31 to 63
  // give 2, because both answer at 31. Inactive zones are not counted, and a pad without active
  // zones gives 0.
  int most = 0;
  for (int v = 0; v <= 127; ++v) {
    int n = 0;
    for (const auto& z : in.zones) n += z.active && z.start <= v && v <= z.end;
    most = std::max(most, n);
  }
  return most;
}

}  // namespace

// The layout, read back from both generations of program.
TEST(ProgramLayout, ExportedProgramPlaysTheLayout) {
  TempDir t;
  const auto layout = user_layout();
  for (const std::string os : {"3.10", "2.15"}) {
    SCOPED_TRACE(os);
    // Each firmware version gets its own sound and output folders, so the second round is a fresh
    // build and not a rebuild over the first.
    auto zones = zones64(t / ("lib" + os));
    auto pkg = testsupport::build_in_place("Laid Out", zones, (t / ("out" + os)).string(), true, os, std::nullopt,
                                        false, &layout);
    ASSERT_TRUE(pkg) << pkg.error();
    EXPECT_TRUE(pkg->layout_not_held.empty());
    const bool legacy = os == "2.15";
    const auto pads = legacy ? read_xpm(pkg->kit_dir / "Laid Out.xpm") : read_xtd(pkg->kit_dir / "Laid Out.xtd");
    ASSERT_EQ(pads.size(), 16u);
    EXPECT_EQ(pads[0].note, 36);
    EXPECT_EQ(pads[1].note, 40);
    EXPECT_EQ(pads[0].mute, 5);
    // The same play mode is stored as a different number in each generation, so the expected code
    // is asked for with the legacy flag.
    EXPECT_EQ(pads[0].zone_play, mx::detail::zone_play_code(mx::ZonePlay::velocity, legacy));
    ASSERT_EQ(pads[0].zones.size(), 4u);
    for (int q = 0; q < 4; ++q) {
      // Matches the layout's own ranges: zone 2 runs from 64 to 95.
      EXPECT_EQ(pads[0].zones[q].start, 32 * q);
      EXPECT_EQ(pads[0].zones[q].end, 32 * q + 31);
    }
    EXPECT_EQ(most_zones_at_one_velocity(pads[0]), 1);
    // The pads the layout leaves without layers keep the kit's own play; in
    // the 2.x program that is one zone per velocity too.
    if (legacy) {
      for (std::size_t p = 1; p < 16; ++p) EXPECT_EQ(most_zones_at_one_velocity(pads[p]), 1) << p;
    }
  }
}

// Without a layout the 2.x program's four zones never sound together.
TEST(ProgramLayout, LegacyZonesWithoutALayoutSplitTheVelocities) {
  TempDir t;
  auto zones = zones64(t / "lib");
  auto pkg = testsupport::build_in_place("Plain", zones, (t / "out").string(), true, "2.15", std::nullopt, false);
  ASSERT_TRUE(pkg) << pkg.error();
  const auto pads = read_xpm(pkg->kit_dir / "Plain.xpm");
  for (std::size_t p = 0; p < 16; ++p) {
    // The count comes first, because a pad with a single zone would pass the overlap check without
    // having split anything.
    ASSERT_EQ(pads[p].zones.size(), 4u);
    EXPECT_EQ(most_zones_at_one_velocity(pads[p]), 1) << p;
    // Without a layout, the notes simply rise from 36, so pad index 15 plays 51.
    EXPECT_EQ(pads[p].note, static_cast<int>(36 + p));
  }
}

TEST(ProgramLayout, InactiveLayersAndOtherModesAreWritten) {
  TempDir t;
  auto layout = user_layout();
  layout.slots[2].play_mode = "roundrobin";
  layout.slots[3].play_mode = "random";
  // Four layers with the full velocity range and no play mode set, the second one inactive. Since
  // the ranges overlap completely, the program is expected to play them together.
  layout.slots[4].layers = std::vector{layer(0, 0, 127), layer(1, 0, 127, false), layer(2, 0, 127), layer(3, 0, 127)};
  auto zones = zones64(t / "lib");
  auto pkg = testsupport::build_in_place("Modes", zones, (t / "out").string(), true, "3.10", std::nullopt, false, &layout);
  ASSERT_TRUE(pkg) << pkg.error();
  const auto pads = read_xtd(pkg->kit_dir / "Modes.xtd");
  EXPECT_EQ(pads[2].zone_play, mx::detail::zone_play_code(mx::ZonePlay::cycle, false));
  EXPECT_EQ(pads[3].zone_play, mx::detail::zone_play_code(mx::ZonePlay::random, false));
  EXPECT_EQ(pads[4].zone_play, mx::detail::zone_play_code(mx::ZonePlay::simultaneous, false));
  ASSERT_EQ(pads[4].zones.size(), 4u);
  // The reader keeps only layers with a sample file, so the inactive zone is still written with
  // its sound and merely switched off.
  EXPECT_FALSE(pads[4].zones[1].active);
  EXPECT_TRUE(pads[4].zones[2].active);
  // A pad without layers or a play mode keeps the kit's cycle.
  EXPECT_EQ(pads[5].zone_play, 3);
}

// What the program cannot hold is named, with what plays instead.
TEST(ProgramLayout, WhatTheProgramCannotHoldIsNamed) {
  // One fault put into an otherwise valid layout: the change to make, whether the kit has 64
  // zones, and a piece of the sentence that must name it.
  struct Case {
    const char* what;
    std::function<void(records::PadTopographyPreset&)> edit;
    bool zones64;
    const char* names;  // a part of the one sentence expected
  };
  const std::vector<Case> cases = {
      {"note", [](auto& p) { p.slots[2].gm_note = 200; }, true, "Pad 3: note 200"},
      {"mute group", [](auto& p) { p.slots[0].mute_group = 40; }, true, "Pad 1: mute group 40"},
      {"backwards", [](auto& p) { (*p.slots[0].layers)[1] = layer(1, 63, 32); }, true, "run backwards"},
      {"past 127", [](auto& p) { (*p.slots[0].layers)[3] = layer(3, 96, 200); }, true, "go past 127"},
      {"mode", [](auto& p) { p.slots[5].play_mode = "legato"; }, true, "play mode \"legato\" is unknown"},
      {"fifth layer", [](auto& p) { p.slots[0].layers->push_back(layer(4, 0, 127)); }, true, "past the fourth"},
      {"16 pads", [](auto&) {}, false, "Pad 1: its layers need a 64-zone kit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new layout, so the changes do not add up from one case to the next.
    auto layout = user_layout();
    c.edit(layout);
    const auto play = mx::program_layout(layout, c.zones64);
    // Exactly one sentence is expected, so a single fault must not be reported twice or bring in
    // complaints about the untouched slots.
    ASSERT_EQ(play.not_held.size(), 1u);
    EXPECT_NE(play.not_held[0].find(c.names), std::string::npos) << play.not_held[0];
  }
  // What is held is held as given, what is not keeps the writer's default.
  auto layout = user_layout();
  // Two faults in one layout, to see what is used in their place: note 200 leaves the pad's note
  // unset, and the range 63 to 32 comes out as 32 to 63.
  layout.slots[2].gm_note = 200;
  (*layout.slots[0].layers)[1] = layer(1, 63, 32);
  const auto play = mx::program_layout(layout, true);
  EXPECT_FALSE(play.pads[2].note);
  EXPECT_EQ((*play.pads[0].zones)[1], (mx::ZoneRange{32, 63, true}));
  EXPECT_TRUE(mx::program_layout(user_layout(), true).not_held.empty());
}

// Pads past the sixteenth never take a note the layout gave a pad.
TEST(ProgramLayout, NoNotePlaysTwoPads) {
  auto layout = user_layout();
  // The shared layout gives this slot 40, the same note as slot 4. With 37 the sixteen notes
  // differ, so a repeated note in the result would come from the later pads.
  layout.slots[1].gm_note = 37;
  layout.slots[3].gm_note = 52;  // pad 17's own note
  const auto play = mx::program_layout(layout, true);
  const auto notes = mx::detail::pad_notes(&play);
  std::set<int> seen(notes.begin(), notes.end());
  // 128 different values are possible only if no pad repeats another's note, so pad 17 must have
  // moved off 52 to a note that is otherwise free.
  EXPECT_EQ(seen.size(), 128u);
  EXPECT_EQ(notes[3], 52);
  EXPECT_NE(notes[16], 52);
  const auto plain = mx::detail::pad_notes(nullptr);
  // Without a layout the notes start at 36 and wrap: pad index 91 has 127, and index 92 starts
  // again at 0.
  for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(plain[i], (i + 36) % 128);
}
