/*
 * Checks the text of the two program formats, the legacy drum program and the keygroup program,
 * and the pad colours that go into the former. Most checks build a whole document in memory and
 * search it for exact fragments, indentation and line breaks included, so a change in layout fails
 * as surely as a wrong value. The helpers first narrow the document to one instrument and then to
 * one layer, because the same tags recur throughout. The write functions are then held to the same
 * text, byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "mpc_exporter/internal.h"
#include "mpc_exporter/mpc_exporter.h"
#include "support.h"

namespace mx = mpc_exporter;
using testsupport::TempDir;

namespace {

std::size_t count_lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// The search resumes one character after each hit, so overlapping matches would count too; the
// tags searched for here cannot overlap themselves.
std::size_t count_of(const std::string& s, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1)) ++n;
  return n;
}

// The text of instrument `number` (1-based) of a legacy program.
std::string instrument_text(const std::string& doc, int number) {
  // The closing quote after the number keeps instrument 1 from matching 10 or 100. If the
  // instrument is absent, substr throws std::out_of_range and the test fails there.
  const std::string open = "      <Instrument number=\"" + std::to_string(number) + "\">\n";
  const auto a = doc.find(open);
  const auto b = doc.find("      </Instrument>\n", a);
  return doc.substr(a, b - a);
}

// Layer numbers start again in each instrument, so this expects the result of instrument_text; on
// a whole document it would find the first instrument's layer.
std::string layer_text(const std::string& inst, int number) {
  const std::string open = "          <Layer number=\"" + std::to_string(number) + "\">\n";
  const auto a = inst.find(open);
  const auto b = inst.find("          </Layer>\n", a);
  return inst.substr(a, b - a);
}

// Builds n pads named "001_Hit", "002_Hit" and so on, numbered from 1, so a fragment found in the
// output shows which entry it came from.
std::vector<mx::TrackDataPad> entries(std::size_t n, const std::string& category = "Kick") {
  std::vector<mx::TrackDataPad> v;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = fmt::format("{:03}_Hit", i + 1);
    v.push_back({name, name + ".wav", category});
  }
  return v;
}

void expect_well_formed(const std::filesystem::path& p) {
  // Without xmllint the check passes silently; the text comparisons in the calling tests still
  // hold.
  if (!testsupport::have_tool("xmllint")) return;
  const auto r = testsupport::run({"xmllint", "--noout", p.string()});
  EXPECT_EQ(r.code, 0) << r.out;
}

}  // namespace

TEST(LegacyProgram, EmptyProgramHasTheFixedSize) {
  const std::string doc = mx::legacy_drum_program_text("", {});
  // The exact size and line count pin the whole template, including parts that no fragment below
  // looks at. A deliberate change to the layout has to update both numbers.
  EXPECT_EQ(doc.size(), 657192u);
  EXPECT_EQ(count_lines(doc), 18238u);
  EXPECT_TRUE(
      doc.starts_with("<?xml version=\"1.0\" "
                      "encoding=\"UTF-8\"?>\n\n<MPCVObject>\n  <Version>\n"
                      "    <File_Version>2.1</File_Version>\n"));
  EXPECT_NE(doc.find("  <Program type=\"Drum\">\n    "
                     "<ProgramName></ProgramName>\n    <ProgramPads-v2.10>{\n"),
            std::string::npos);
  EXPECT_NE(doc.find("\n}</ProgramPads-v2.10>\n"), std::string::npos);
  EXPECT_NE(doc.find("            &quot;value126&quot;: 0,\n            "
                     "&quot;value127&quot;: 0\n        },\n"),
            std::string::npos);
  // The note map starts at 36 and wraps after 127: pad index 91 gives 36 + 91 = 127, index 92
  // gives 0 and index 127 gives 35.
  EXPECT_NE(doc.find("            &quot;value0&quot;: 36,\n"), std::string::npos);
  EXPECT_NE(doc.find("            &quot;value91&quot;: 127,\n            "
                     "&quot;value92&quot;: 0,\n"),
            std::string::npos);
  EXPECT_NE(doc.find("            &quot;value127&quot;: 35\n        }\n    "
                     "}\n}</PadNoteMap-v2.10>\n"),
            std::string::npos);
  EXPECT_TRUE(doc.ends_with("  </Program>\n</MPCVObject>\n"));
  const std::string i1 = instrument_text(doc, 1);
  EXPECT_NE(i1.find("        <Mono>False</Mono>\n        <Polyphony>16</Polyphony>\n"), std::string::npos);
  EXPECT_NE(i1.find("        <ZonePlay>1</ZonePlay>\n        <MuteGroup>0</MuteGroup>\n"), std::string::npos);
  EXPECT_NE(layer_text(i1, 4).find("            <Active>False</Active>\n"), std::string::npos);
  EXPECT_NE(layer_text(i1, 4).find("            <SampleName></SampleName>\n"), std::string::npos);
  // 128 instruments with four layers each, all of them inactive when there are no entries.
  EXPECT_EQ(count_of(doc, "<Active>False</Active>"), 512u);
}

TEST(LegacyProgram, OneSamplePerPadAndSixtyFourZones) {
  // 63 entries is the largest count that still gets one sample per pad, each over the full
  // velocity range. One more switches the layout to four layers on each of 16 pads.
  std::string doc = mx::legacy_drum_program_text("Kit", entries(63));
  EXPECT_EQ(count_of(doc, "<Active>True</Active>"), 63u);
  EXPECT_NE(layer_text(instrument_text(doc, 63), 1).find("<VelStart>0</VelStart>\n            <VelEnd>127</VelEnd>"),
            std::string::npos);
  // Colours are written in decimal: 16719904 is 0xFF2020, the kick colour.
  EXPECT_NE(doc.find("&quot;value62&quot;: 16719904,"), std::string::npos);
  // The pad colours and the note map share their key names, and the search covers the whole
  // document. It is still unambiguous, because the note map holds 36 + 63 = 99 here and is 0 only
  // at index 92.
  EXPECT_NE(doc.find("&quot;value63&quot;: 0,"), std::string::npos);

  auto zones = entries(64);
  // Entries go to pads in blocks of four, so zero-based entry 4 is the first layer of the second
  // pad.
  zones[4].category = "Snare";
  doc = mx::legacy_drum_program_text("Kit", zones);
  EXPECT_EQ(count_of(doc, "<Active>True</Active>"), 64u);
  EXPECT_NE(doc.find("&quot;value1&quot;: 16747520,"),
            std::string::npos);  // pad 1 takes entry 4's colour
  EXPECT_NE(doc.find("&quot;value16&quot;: 0,"), std::string::npos);
  const std::string i1 = instrument_text(doc, 1);
  EXPECT_NE(i1.find("<ZonePlay>0</ZonePlay>"), std::string::npos);
  // Indexed by layer, not by loudness. Sorted by velocity the order is layer 3 (0 to 44), layer 1
  // (45 to 74), layer 2 (75 to 104) and layer 4 (105 to 127).
  const char* vols[] = {"1.000000", "0.620000", "0.680000", "0.580000"};
  const int starts[] = {45, 75, 0, 105};
  const int ends[] = {74, 104, 44, 127};  // adjacent: one zone sounds at each velocity
  for (int n = 1; n <= 4; ++n) {
    const std::string l = layer_text(i1, n);
    EXPECT_NE(l.find(fmt::format("<Volume>{}</Volume>", vols[n - 1])), std::string::npos) << n;
    EXPECT_NE(
        l.find(fmt::format("<VelStart>{}</VelStart>\n            <VelEnd>{}</VelEnd>", starts[n - 1], ends[n - 1])),
        std::string::npos)
        << n;
    EXPECT_NE(l.find(fmt::format("<SampleFile>{:03}_Hit.wav</SampleFile>", n)), std::string::npos);
  }
  // Instrument 17 is the first one past the 16 filled pads and keeps the value it has in an empty
  // program.
  EXPECT_NE(instrument_text(doc, 17).find("<ZonePlay>1</ZonePlay>"), std::string::npos);

  // One "RR1" in the first file name is enough to change the whole pad: ZonePlay becomes 2, and
  // all four layers get the full velocity range and full volume instead of the split above.
  zones[0].file_name = "001_Kick_RR1.wav";
  doc = mx::legacy_drum_program_text("Kit", zones);
  const std::string rr = instrument_text(doc, 1);
  EXPECT_NE(rr.find("<ZonePlay>2</ZonePlay>"), std::string::npos);
  EXPECT_EQ(count_of(rr, "<VelStart>0</VelStart>\n            <VelEnd>127</VelEnd>"), 4u);
  EXPECT_EQ(count_of(rr, "<Volume>1.000000</Volume>"), 4u);
}

TEST(LegacyProgram, MuteGroupsEscapingAndWriting) {
  std::vector<mx::TrackDataPad> e = {{"a", "a.wav", "Hi-Hat Open"}, {"b", "b.wav", "808 BASS"},
                                     {"c", "c.wav", "Vocal Chop"},  {"d", "Tom's.wav", "Kick"},
                                     {"e", "e.wav", "hat bass"},    {"f", "f.wav", ""}};
  const std::string doc = mx::legacy_drum_program_text("Tom & Jerry", e);
  // The expected groups follow the entries in order: hats 1, bass 2, vocals 3, the rest 0. "hat
  // bass" names two of them and lands in 1, so the hat is matched before the bass. Case does not
  // matter.
  const int groups[] = {1, 2, 3, 0, 1, 0};
  for (int t = 1; t <= 6; ++t) {
    const std::string i = instrument_text(doc, t);
    const int g = groups[t - 1];
    EXPECT_NE(i.find(fmt::format("<MuteGroup>{}</MuteGroup>", g)), std::string::npos) << t;
    // Any mute group also makes the pad monophonic with a polyphony of 1; group 0 keeps 16 voices.
    EXPECT_NE(i.find(g > 0 ? "<Mono>True</Mono>" : "<Mono>False</Mono>"), std::string::npos) << t;
    EXPECT_NE(i.find(g > 0 ? "<Polyphony>1</Polyphony>" : "<Polyphony>16</Polyphony>"), std::string::npos) << t;
  }
  EXPECT_NE(doc.find("<ProgramName>Tom &amp; Jerry</ProgramName>"), std::string::npos);
  EXPECT_NE(doc.find("<SampleFile>Tom&apos;s.wav</SampleFile>"), std::string::npos);
  EXPECT_NE(doc.find("&quot;value5&quot;: 0,"),
            std::string::npos);  // blank category written as 0

  TempDir t;
  // The old file is longer than the 657192 bytes of an empty program, so writing over it without
  // truncating would leave a tail of "x".
  testsupport::write_file(t / "K.xpm", std::string(1000000, 'x'));
  ASSERT_TRUE(mx::write_legacy_drum_program("Tom & Jerry", e, t / "K.xpm"));
  EXPECT_EQ(testsupport::read_file(t / "K.xpm"), doc);
  expect_well_formed(t / "K.xpm");
  // A missing parent folder is a failure, and the writer must not create it on the way.
  EXPECT_FALSE(mx::write_legacy_drum_program("x", e, t / "nope" / "K.xpm"));
  EXPECT_FALSE(std::filesystem::exists(t / "nope"));
}

TEST(KeygroupProgram, FixedTextAndValues) {
  // The arguments are the program name, sample file, sample name, root note and portamento time,
  // as the filled-in call below shows.
  const std::string empty = mx::keygroup_program_text("", "", "", 0, 0.0f);
  EXPECT_EQ(empty.size(), 1722u);
  EXPECT_EQ(count_lines(empty), 55u);
  EXPECT_NE(empty.find("    <PortamentoTime>0.000000</PortamentoTime>\n"), std::string::npos);
  EXPECT_NE(empty.find("  <Program type=\"Keygroup\">\n"), std::string::npos);
  EXPECT_NE(empty.find("      <Keygroup number=\"1\">\n"), std::string::npos);
  EXPECT_NE(empty.find("          <Layer number=\"1\">\n"), std::string::npos);

  const std::string kg = mx::keygroup_program_text("A&B", "001_808 Sub.wav", "001_808 Sub", 36, 0.05f);
  EXPECT_NE(kg.find("<ProgramName>A&amp;B</ProgramName>"), std::string::npos);
  EXPECT_NE(kg.find("<PortamentoTime>0.050000</PortamentoTime>"), std::string::npos);
  EXPECT_NE(kg.find("            <RootNote>36</RootNote>\n"), std::string::npos);
  // A negative time comes out as given, with six decimals and no clamping to zero.
  EXPECT_NE(mx::keygroup_program_text("", "", "", 255, -0.25f).find("<PortamentoTime>-0.250000</PortamentoTime>"),
            std::string::npos);
  TempDir t;
  ASSERT_TRUE(mx::keygroup_program_xml("A&B", "001_808 Sub.wav", "001_808 Sub", 36, 0.05f, t / "k.xpm"));
  EXPECT_EQ(testsupport::read_file(t / "k.xpm"), kg);
  expect_well_formed(t / "k.xpm");
}

// A category text is coloured by what sound_identity reads in it: the role
// word first, then the stored category names; no family is percussion.
TEST(PadColour, ByTheFamilyTheTextNames) {
  // Surrounding spaces and case are ignored. A blank text gives 0, the value unused pads have in
  // the program, whereas an unknown word still gets the percussion colour, so the two cases must
  // stay apart.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"Kick", 0xFF2020},
      {"  KICK ", 0xFF2020},
      {"Snare", 0xFF8C00},
      {"Clap", 0xFFA500},
      {"Hihat", 0xFFFF00},
      {"Crash", 0xFFFF00},
      {"Bass", 0x2255FF},
      {"Vocal", 0xFF40FF},
      {"Synth", 0x00DDFF},
      {"Keys", 0x00DDFF},
      {"Chord Stab", 0x00DDFF},
      {"Loop", 0xA040FF},
      {"FX", 0xFF4080},
      {"FX Sweep", 0xFF4080},
      {"Percussion", 0x00CC44},
      {"Cowbell", 0x00CC44},
      {"Tom", 0x00CC44},
      {"kik drum", 0xFF2020},
      {"bass drum", 0xFF2020},  // a bass drum is a kick
      {"bassdrum", 0xFF2020},
      {"Something", 0x00CC44},
      {"", 0},
      {"   ", 0},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(mx::pad_colour(text), want) << text;
  }
}
