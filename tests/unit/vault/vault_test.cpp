// The vault files byte for byte against golden files (fixed clock), the
// front-matter and table escapes, the sheet names, the default folder, the
// failures, the files that are not ours to replace and the leftovers of a
// write that was killed.
#include "vault/vault.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "ownership/ownership.h"
#include "platform/home_fake.h"

namespace {

namespace fs = std::filesystem;
using records::SampleInfo;

// The time handed to the writers in place of the clock, so that the golden files do not depend on
// the day of the run. The ledger prints it as updated_at, so a new value here means new golden
// files. Tests that need a later write add seconds to it.
constexpr std::int64_t kNow = 1765800000;

// A folder of its own for one test, or for one case of a table. Two random numbers in the name
// keep tests that run side by side apart. The object owns the folder and removes it with all its
// content when it goes out of scope, so paths below it must not be used after that.
struct Temp {
  fs::path path;
  Temp() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("tess-vault-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~Temp() {
    // With an error code, a folder that cannot be removed is left behind quietly. The overload
    // without one would throw, and an exception leaving a destructor ends the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Returns the bytes as they are on disk. A file that cannot be opened gives empty text and no
// failure, so a check that something is absent would pass on a missing file. That is why callers
// assert the write before they read.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with the golden file; TESS_UPDATE_GOLDEN=1 rewrites it instead
// (then read the difference before committing it).
void expect_golden(const std::string& text, const std::string& name) {
  const fs::path file = fs::path(TESS_SOURCE_DIR) / "tests/unit/vault/golden" / name;
  // The variable only has to be set, whatever its value. The unnamed stream is destroyed at the
  // end of this statement, which flushes and closes the file, so the next line reads the new text
  // back and the comparison passes in an updating run.
  if (std::getenv("TESS_UPDATE_GOLDEN")) std::ofstream(file, std::ios::binary) << text;
  EXPECT_EQ(text, read(file)) << name;
}

// Builds the record the writers take. The path is put together before the file name is moved from,
// so those two lines must keep their order. Pad and quadrant are not set here; tests that need
// them set them on the result.
SampleInfo sound(std::string filename, std::string category, std::string note, std::int32_t rating,
                 std::optional<float> pitch = std::nullopt,
                 std::optional<std::vector<std::string>> tags = std::nullopt) {
  SampleInfo s;
  s.filepath = "/lib/drums/" + filename;
  s.filename = std::move(filename);
  s.category_heuristic = std::move(category);
  s.note = std::move(note);
  s.rating = rating;
  s.pitch_hz = pitch;
  s.tags = std::move(tags);
  return s;
}

// The golden comparison cannot catch these two in a run that rewrites the golden files, since the
// text is then compared with itself. These checks hold in either kind of run.
void expect_plain_utf8(const std::string& text) {
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << "byte-order mark";
  EXPECT_EQ(text.find('\r'), std::string::npos) << "carriage return";
}

// The sheet of a kit known by its sounds in pad order.
std::expected<vault::NoteWritten, std::string> write_sheet(const fs::path& vault, std::string name, std::string vibe,
                                                           const std::vector<SampleInfo>& sounds,
                                                           std::optional<std::int32_t> rating = std::nullopt,
                                                           std::set<std::string>* taken = nullptr) {
  // How many sounds there are decides whether the rows get pads, see rows_of_sounds. Without a set
  // in taken, each call stands for a sync of its own; calls that share one set stand for the kits
  // of a single sync, and the writer adds to it the names it used.
  vault::KitSheet kit{.kit_name = std::move(name),
                      .vibe = std::move(vibe),
                      .target = "3.10",
                      .user_rating = rating,
                      .rows = vault::rows_of_sounds(sounds)};
  return vault::write_kit_sheet(vault, kit, taken, kNow);
}

// What stands at a name, told apart well enough to see that it did not change.
std::string state_of(const fs::path& p) {
  // lstat looks at the name itself. stat would follow a link and describe its target, and a link
  // to nothing would look like no entry at all.
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "(none)";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
  if (S_ISDIR(st.st_mode)) return "folder";
  // The mask drops the file type and keeps the permission bits. The number is printed in decimal,
  // so a file with mode 0444 reads "mode 292: " and then its content. A changed mode therefore
  // shows as a change even when the bytes are the same.
  return "mode " + std::to_string(st.st_mode & 07777) + ": " + read(p);
}

// Names in the folder, hidden ones included. The system lists them in no set order, hence the
// sort. A folder that does not exist gives an empty list, which lets callers ask about "Kits" in a
// vault that has only a ledger.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(VaultLedger, RatedSoundsAgainstGoldenFile) {
  Temp t;
  // One record for each kind of row: a pitch with tags, a key with a sharp, a rating of zero, a
  // banished sound without a key, and a tag list that is present but empty, as opposed to none.
  const std::vector<SampleInfo> sounds = {
      sound("A440 Kick.wav", "Kick", "A", 5, 440.0f, std::vector<std::string>{"punchy", "dark"}),
      sound("Sharp Snare.wav", "Snare", "F#", 1),
      sound("Quiet.wav", "Perc", "C", 0),
      sound("Bad Hat.wav", "Hihat", "", -1),
      sound("Middle C.wav", "Synth", "C", 2, 261.63f, std::vector<std::string>{}),
  };
  // Neither "deep" nor "vault" exists yet, so the write has to create both levels.
  auto path = vault::write_preferences_ledger(t.path / "deep" / "vault", sounds, kNow);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->path, t.path / "deep" / "vault" / "Voting_Preferences_Ledger.md");
  const std::string text = read(path->path);
  expect_golden(text, "ledger_rated.md");
  expect_plain_utf8(text);
  // A rating of zero means the sound was not voted on and gets no row. The golden file shows this
  // too, but it could be rewritten with the row in it; this line would still fail.
  EXPECT_EQ(text.find("Quiet.wav"), std::string::npos);
}

// The same golden file serves the write with no sounds at all in
// OurNotesAreReplacedInPlaceAndKeepTheirMode, so a library of unrated sounds and an empty one must
// give the same bytes.
TEST(VaultLedger, NoRatedSoundsGivesTheTableHeadOnly) {
  Temp t;
  auto path = vault::write_preferences_ledger(t.path, {sound("Zero.wav", "Kick", "C", 0)}, kNow);
  ASSERT_TRUE(path) << path.error();
  expect_golden(read(path->path), "ledger_empty.md");
}

// The label goes by steps and not by the exact number: 2 and 5 are both favorites, and -7 reads
// like -1. In the key cell a measured pitch goes before the note and is rounded to one decimal, so
// 261.63 becomes "261.6Hz". The note is used when there is no pitch, and "no pitch" when the note
// is empty too.
TEST(VaultLedger, RatingLabelsAndKeyCells) {
  struct Case {
    std::int32_t rating;
    std::string_view label;
  } cases[] = {{5, "⭐ Favorite (+2)"},  {2, "⭐ Favorite (+2)"}, {1, "👍 Liked (+1)"}, {0, ""},
               {-1, "🚫 Banished (-1)"}, {-7, "🚫 Banished (-1)"}};
  for (const auto& c : cases) EXPECT_EQ(vault::rating_label(c.rating), c.label) << c.rating;
  EXPECT_EQ(vault::key_or_pitch(sound("a", "", "G", 0, 440.0f)), "440.0Hz");
  EXPECT_EQ(vault::key_or_pitch(sound("a", "", "G", 0, 261.63f)), "261.6Hz");
  EXPECT_EQ(vault::key_or_pitch(sound("a", "", "F#", 0)), "F#");
  EXPECT_EQ(vault::key_or_pitch(sound("a", "", "", 0)), "no pitch");
  EXPECT_EQ(vault::key_or_pitch(sound("a", "", "", 0, 0.0f)), "no pitch");  // not "0.0Hz"
}

TEST(VaultSheet, SixteenSoundsAreTheSixteenPadsOfTheGoldenSheet) {
  Temp t;
  std::vector<SampleInfo> sounds;
  // The file name holds one backslash. On the sheet it is doubled, because Markdown would
  // otherwise take it for an escape; the search text below needs four in source code to say two.
  sounds.push_back(sound("kick\\808.wav", "Kick", "D#", 0, std::nullopt, std::vector<std::string>{"sub"}));
  // Counting from 2 to 16 adds fifteen sounds to the kick, which makes the sixteen that
  // rows_of_sounds takes for pads.
  for (int i = 2; i <= 16; ++i) sounds.push_back(sound("pad" + std::to_string(i) + ".wav", "Perc", "A", 0));
  sounds[1].pitch_hz = 98.0f;
  auto path = write_sheet(t.path, "Boom/Bap: Vol 1?", "Modern Trap", sounds, 4);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->path, t.path / "Kits" / "Boom_Bap_ Vol 1_.md");
  const std::string text = read(path->path);
  expect_golden(text, "sheet_boom_bap.md");
  expect_plain_utf8(text);
  // The name as it reads, and no link to a note that is never written.
  EXPECT_NE(text.find("| **1** | Pad 1 (A01) · Kick | kick\\\\808.wav | `D#` |"), std::string::npos) << text;
  // The sound's category is "Perc", yet the row reads "Transition FX / Sweep": that label comes
  // from the pad's position and not from the sound on it.
  EXPECT_NE(text.find("| **16** | Pad 16 (A16) · Transition FX / Sweep | pad16.wav |"), std::string::npos);
  EXPECT_EQ(text.find("[["), std::string::npos);
}

// Pads and zones are numbered from 0 in the records and from 1 on the sheet. rows_of_layout puts
// the rows in pad order whatever order they come in, drops a record without a pad, and lists the
// zones in place of the pads when there are any.
TEST(VaultSheet, RowsFollowThePadsAndZones) {
  std::vector<SampleInfo> pads, zones;
  for (int p = 0; p < 16; ++p) {
    auto s = sound("p" + std::to_string(p) + ".wav", "Perc", "C", 0);
    s.pad_index = p;
    pads.push_back(s);
    for (int q = 0; q < 4; ++q) {
      auto z = sound("p" + std::to_string(p) + "z" + std::to_string(q) + ".wav", "Perc", "C", 0);
      z.pad_index = p;
      z.quadrant_index = q;
      zones.push_back(z);
    }
  }
  // Given out of order, with a record of no pad among them.
  std::reverse(pads.begin(), pads.end());
  auto stray = sound("stray.wav", "Perc", "C", 0);
  stray.pad_index = std::nullopt;
  pads.push_back(stray);
  const auto by_pad = vault::rows_of_layout(pads, {});
  ASSERT_EQ(by_pad.size(), 16u);
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(by_pad[p].pad, p);
    EXPECT_EQ(by_pad[p].zone, std::nullopt);
    EXPECT_EQ(by_pad[p].sound.filename, "p" + std::to_string(p) + ".wav");
  }
  // Seven is no multiple of four, so the list now starts at the last zone of the second pad and
  // that pad is split between its two ends. Only a sort by pad and then by zone gives the order
  // below: row 7 is pad 1, zone 3.
  std::rotate(zones.begin(), zones.begin() + 7, zones.end());
  const auto by_zone = vault::rows_of_layout(pads, zones);
  ASSERT_EQ(by_zone.size(), 64u);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(by_zone[i].pad, i / 4);
    EXPECT_EQ(by_zone[i].zone, i % 4);
  }

  // A kit known only by its sounds: 16 are its pads, 64 its zones, any other
  // number says nothing of pads.
  struct Case {
    std::size_t sounds;
    bool pads, zones;
  } cases[] = {{16, true, false}, {64, true, true}, {3, false, false}, {20, false, false}, {0, false, false}};
  for (const auto& c : cases) {
    // The records are all alike and set no pad, so whatever the rows say about pads and zones
    // comes from the number of sounds alone. Every sound keeps its row, also when the number fits
    // no layout.
    std::vector<SampleInfo> list(c.sounds, sound("x.wav", "Perc", "C", 0));
    const auto rows = vault::rows_of_sounds(list);
    ASSERT_EQ(rows.size(), c.sounds);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].pad.has_value(), c.pads) << c.sounds;
      EXPECT_EQ(rows[i].zone.has_value(), c.zones) << c.sounds;
      if (c.zones) EXPECT_EQ(*rows[i].pad, static_cast<int>(i / 4));
    }
  }

  // On the sheet: a zone row names its zone, a row of no pad says so.
  Temp t;
  vault::KitSheet kit{.kit_name = "Z", .vibe = "v", .target = "3.10", .user_rating = std::nullopt, .rows = by_zone};
  auto path = vault::write_kit_sheet(t.path, kit, nullptr, kNow);
  ASSERT_TRUE(path) << path.error();
  const std::string text = read(path->path);
  // The first and the last row together show the step from stored to printed numbers: pad 0, zone
  // 0 reads "Pad 1" and "Zone 1", and pad 15, zone 3 reads "Pad 16" and "Zone 4".
  EXPECT_NE(text.find("| **1** | Pad 1 (A01) · Kick · Zone 1 | p0z0.wav |"), std::string::npos) << text;
  EXPECT_NE(text.find("| **16** | Pad 16 (A16) · Transition FX / Sweep · Zone 4 | p15z3.wav |"), std::string::npos);
  ASSERT_TRUE(write_sheet(t.path, "Three", "v", std::vector<SampleInfo>(3, sound("y.wav", "Perc", "C", 0))));
  EXPECT_NE(read(t.path / "Kits" / "Three.md").find("| — | Pad not recorded | y.wav |"), std::string::npos);
}

// The sheet's root is the one the kit's views show: the 808's note, else the
// kick's, wherever they sit; a zone kit's pads are its first zones.
TEST(VaultSheet, RootKeyIsThe808sElseTheKicks) {
  struct Case {
    const char* what;
    std::vector<SampleInfo> sounds;
    std::string root;
  };
  const auto perc = sound("Shaker.wav", "Percussion", "G", 0);
  const auto kick = sound("Kick Hard.wav", "Kick", "E1", 0);
  const auto bass = sound("808 Long F#1.wav", "Bass", "F#1", 0);
  // The kick sits before the 808 here, so a rule that took the first low sound it met would answer
  // "E1". The wanted "F#1" shows that the 808 wins by kind and not by place.
  std::vector<SampleInfo> sixteen(16, perc);
  sixteen[0] = kick;
  sixteen[3] = bass;
  std::vector<SampleInfo> zones(64, perc);
  zones[0] = kick;
  // Four zones make a pad. Index 5 is the second zone of the second pad and must not count,
  // although it comes before the other 808. Index 12 is 3 times 4 with nothing over, so it is the
  // first zone of the fourth pad and stands for that pad.
  zones[5] = sound("808 Zone C2.wav", "Bass", "C2", 0);  // a zone, not a pad
  zones[12] = bass;
  const std::vector<Case> cases = {
      {"808 on pad 4 after a kick on pad 1", sixteen, "F#1"},
      {"a kick and no 808", {perc, kick, perc}, "E1"},
      {"zones: the 808 of pad 4, not one in a zone of pad 2", zones, "F#1"},
      {"neither", {perc, perc}, ""},
  };
  for (const auto& c : cases) {
    Temp t;
    auto path = write_sheet(t.path, "K", "v", c.sounds);
    ASSERT_TRUE(path) << path.error();
    const std::string text = read(path->path);
    // In the front matter the key is inside double quotes, where YAML does not take "#" for a
    // comment, so it is not escaped. A kit without a root has the line with empty quotes, not a
    // missing line.
    EXPECT_NE(text.find("root_key: \"" + c.root + "\"\n"), std::string::npos) << c.what;
    // The head escapes Markdown's "#".
    std::string head = c.root.empty() ? std::string("not known") : c.root;
    // "F#1" becomes "F\#1". The keys in the table have one sharp at most, so escaping the first is
    // enough.
    if (const auto sharp = head.find('#'); sharp != std::string::npos) head.insert(sharp, "\\");
    EXPECT_NE(text.find("Root Key: **" + head + "**"), std::string::npos) << c.what << "\n" << text;
  }
}

TEST(VaultSheet, EmptyKitHasNoRootKeyAndNoRows) {
  Temp t;
  auto path = write_sheet(t.path, "Empty", "Lo-Fi", {}, -3);
  ASSERT_TRUE(path) << path.error();
  expect_golden(read(path->path), "sheet_empty.md");
}

// No rating is a state of its own and is not written as zero: the front matter says null and the
// heading says "Not rated". A direction becomes a genre tag only when it reads like a short name.
TEST(VaultSheet, ARatingNeverGivenAndADirectionThatIsNoGenre) {
  Temp t;
  auto path = write_sheet(t.path, "K", "dark trap with airy hats, heavy 808s and a sparse groove", {});
  ASSERT_TRUE(path) << path.error();
  const std::string text = read(path->path);
  EXPECT_NE(text.find("user_rating: null\n"), std::string::npos) << text;
  EXPECT_NE(text.find("· Rating: **Not rated**\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("genre/"), std::string::npos) << text;
  EXPECT_EQ(text.find("★"), std::string::npos);
  // A tag is the direction in lower case with hyphens for spaces. The slash, the comma and the
  // empty text each rule a direction out, and then no genre line is written at all.
  struct Case {
    std::string vibe, tag;
  } cases[] = {{"Modern Trap", "  - genre/modern-trap\n"},
               {"Lo-Fi", "  - genre/lo-fi\n"},
               {"Boom Bap / Jazz", ""},
               {"drill, but slower", ""},
               {"", ""}};
  for (const auto& c : cases) {
    // Every case writes the same kit name. The note of the case before is still as the writer left
    // it, so it is replaced in place and G.md holds the direction of this case.
    ASSERT_TRUE(write_sheet(t.path, "G", c.vibe, {}, 1));
    const std::string g = read(t.path / "Kits" / "G.md");
    if (c.tag.empty())
      EXPECT_EQ(g.find("genre/"), std::string::npos) << c.vibe;
    else
      EXPECT_NE(g.find(c.tag), std::string::npos) << c.vibe;
  }
}

TEST(VaultSheet, FrontMatterStaysValidYamlAndNamesStayFileNames) {
  Temp t;
  // The key holds a quote, a sharp and a backslash. The front matter must escape the quote and the
  // backslash, while the tag spells the sharp out and drops the other two, which gives
  // "key/csharp".
  auto s = sound("x.wav", "Kick", "C\"#\\", 0);
  auto path = write_sheet(t.path, "Say \"hi\"\\\nnow\x01", "Dusty\nSoul", {s}, 1);
  ASSERT_TRUE(path) << path.error();
  // Each character that cannot stay becomes one underscore and runs are not merged: the closing
  // quote, the backslash and the line break give the three in the middle, and the control
  // character gives the last one.
  EXPECT_EQ(path->path.filename(), "Say _hi___now_.md");
  const std::string text = read(path->path);
  for (std::string_view line : {"kit_name: \"Say \\\"hi\\\"\\\\\\nnow\\x01\"\n", "vibe: \"Dusty\\nSoul\"\n",
                                "root_key: \"C\\\"#\\\\\"\n", "  - key/csharp\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // A direction over two lines is no genre.
  EXPECT_EQ(text.find("genre/"), std::string::npos);
  // The heading reads as the name, on one line.
  EXPECT_NE(text.find("# 🥁 Say \"hi\"\\\\ now\x01 — Production Kit Sheet\n> Vibe: **Dusty Soul** ·"),
            std::string::npos)
      << text;
}

// Dots are replaced only at the start of a name, so ".." cannot name the parent folder and no
// sheet is hidden, while later dots stay. In "../../../escape" the first two dots and the slash
// give three underscores. The last case is 201 bytes, as the final letter takes two; the cut drops
// that letter whole and leaves no half of it behind.
TEST(VaultSheet, FileNameTable) {
  struct Case {
    std::string name, file;
  } cases[] = {{"Plain", "Plain.md"},
               {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.md"},
               {"Tab\there", "Tab_here.md"},
               {"Ünïcödé 🥁", "Ünïcödé 🥁.md"},
               {"..", "__.md"},
               {"../../../escape", "___.._.._escape.md"},
               {".hidden.kit", "_hidden.kit.md"},
               {"", "Untitled Kit.md"},
               {std::string(199, 'a') + "Ü", std::string(199, 'a') + ".md"}};
  for (const auto& c : cases) EXPECT_EQ(vault::sheet_file_name(c.name), c.file) << c.name;
}

TEST(VaultSheet, NamesThatBecomeEqualShareOneFileUnlessOneSyncWritesBoth) {
  Temp t;
  ASSERT_TRUE(write_sheet(t.path, "A:B", "x", {}));
  // This second write has no set of taken names and finds a note that is ours, so it replaces it,
  // although the note belongs to another kit.
  ASSERT_TRUE(write_sheet(t.path, "A?B", "y", {}));
  EXPECT_NE(read(t.path / "Kits" / "A_B.md").find("kit_name: \"A?B\""), std::string::npos);
  EXPECT_EQ(entries(t.path / "Kits"), std::vector<std::string>{"A_B.md"}) << "nothing of the writes is left";
  // Two kits of one sync each keep a sheet; the next sync writes the same two.
  for (int round = 0; round < 2; ++round) {
    // The set starts empty for each sync. It holds names relative to the vault folder. The second
    // kit finds A_B.md in it and moves on to "A_B 2.md", and the same order of kits in the next
    // round leads to the same two files.
    std::set<std::string> taken;
    auto first = write_sheet(t.path, "A:B", "x", {}, std::nullopt, &taken);
    auto second = write_sheet(t.path, "A?B", "y", {}, std::nullopt, &taken);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->path.filename(), "A_B.md");
    EXPECT_EQ(second->path.filename(), "A_B 2.md");
    EXPECT_EQ(taken, (std::set<std::string>{"Kits/A_B.md", "Kits/A_B 2.md"}));
  }
  // The name with the number sorts first because a space comes before a dot.
  EXPECT_EQ(entries(t.path / "Kits"), (std::vector<std::string>{"A_B 2.md", "A_B.md"}));
}

TEST(VaultWriters, AFolderUnderAFileFailsWithTheSystemsTextAndAFolderAtTheNameIsLeft) {
  Temp t;
  std::ofstream(t.path / "plain") << "x";
  auto ledger = vault::write_preferences_ledger(t.path / "plain" / "vault", {}, kNow);
  ASSERT_FALSE(ledger);
  // The wanted text is asked from the system as well, so the check does not depend on how the
  // platform words it.
  EXPECT_EQ(ledger.error(), std::error_code(ENOTDIR, std::system_category()).message());
  auto sheet = write_sheet(t.path / "plain", "K", "v", {});
  ASSERT_FALSE(sheet);
  EXPECT_FALSE(sheet.error().empty());

  // A folder at the ledger's name stays as it was; the ledger goes beside it.
  fs::create_directories(t.path / "v" / "Voting_Preferences_Ledger.md" / "keep");
  auto beside = vault::write_preferences_ledger(t.path / "v", {}, kNow);
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(beside->path, t.path / "v" / "Voting_Preferences_Ledger 2.md");
  EXPECT_TRUE(fs::is_directory(t.path / "v" / "Voting_Preferences_Ledger.md" / "keep"));
  // The path that was left alone is reported to the caller, along with the one that was written.
  // The two dot files in the list below are the vault's own bookkeeping, made by the write.
  EXPECT_EQ(beside->kept, std::vector<fs::path>{t.path / "v" / "Voting_Preferences_Ledger.md"});
  EXPECT_EQ(entries(t.path / "v"),
            (std::vector<std::string>{".tessaloop-files", ".tessaloop-notes", "Voting_Preferences_Ledger 2.md",
                                      "Voting_Preferences_Ledger.md"}));
}

TEST(VaultFolder, DefaultFolderFollowsHome) {
  Temp t;
  {
    platform::ScopedEnv env;
    // With all three gone, nothing says where the user's data belongs, and the default falls back
    // to a path below the working folder. A typed relative path gets no such fallback and is
    // refused.
    env.unset("HOME").unset("USERPROFILE").unset("XDG_DATA_HOME");
    EXPECT_EQ(vault::vault_dir(), fs::path("./vault"));
    // Without a home folder a relative text has nowhere to go: never the
    // engine's working folder.
    for (std::string_view typed : {"~/Documents/Obsidian Vault", "~", "rel"}) {
      const auto refused = vault::vault_folder(typed);
      ASSERT_FALSE(refused) << typed;
      EXPECT_EQ(refused.error(), "\"" + std::string(typed) +
                                     "\" is a folder below the home folder, and no home folder is known; give the "
                                     "vault folder in full");
    }
    EXPECT_EQ(vault::vault_folder(std::string_view("/abs/v")), fs::path("/abs/v"));
    EXPECT_EQ(vault::vault_folder(std::nullopt), fs::current_path() / "vault") << "the default, resolved";
    env.set("HOME", "relative/home");
    EXPECT_FALSE(vault::vault_folder(std::string_view("rel"))) << "a relative home is no home to resolve against";
    env.set("XDG_DATA_HOME", (t.path / "xdg").string());
    EXPECT_EQ(vault::vault_dir(), t.path / "xdg" / "mpc-pellucine" / "vault");
  }
  {
    platform::ScopedEnv env;
    env.home(t.path.string());
    // The default is looked for in steps, and each block below adds the next stronger one:
    // .local/share under the home folder, then XDG_DATA_HOME, then an Obsidian vault in Documents,
    // which wins as soon as it exists.
    EXPECT_EQ(vault::vault_dir(), t.path / ".local" / "share" / "mpc-pellucine" / "vault");
    env.set("XDG_DATA_HOME", (t.path / "xdg").string());
    EXPECT_EQ(vault::vault_dir(), t.path / "xdg" / "mpc-pellucine" / "vault");
    fs::create_directories(t.path / "Documents" / "Obsidian Vault");
    EXPECT_EQ(vault::vault_dir(), t.path / "Documents" / "Obsidian Vault" / "Tessaloop");
    // Asking for the default only works out a path. None of the folders named so far may have been
    // created by it.
    EXPECT_FALSE(fs::exists(t.path / "Documents" / "Obsidian Vault" / "Tessaloop"));
    EXPECT_FALSE(fs::exists(t.path / ".local"));
    EXPECT_FALSE(fs::exists(t.path / "xdg"));

    // A link and ".." after it: the folder is where the link leads and then
    // up, not the sibling the text seems to name.
    fs::create_directories(t.path / "deep" / "real");
    fs::create_directory_symlink(t.path / "deep" / "real", t.path / "link");
    // Only "~" alone or "~/" at the very start means the home folder; "~user/x" and the text with
    // a leading space are plain names below it. "link/../x" goes through the link to deep/real and
    // up to deep, where cutting the text would give x beside the link. The last case needs its
    // length given, or the string would end at the zero byte.
    struct Case {
      std::string typed;
      std::optional<fs::path> want;  // none: refused
    } cases[] = {{"~", t.path},
                 {"~/Documents/Obsidian Vault", t.path / "Documents/Obsidian Vault"},
                 {"~user/x", t.path / "~user/x"},
                 {" ~/x", t.path / " ~/x"},
                 {"/abs/v", "/abs/v"},
                 {"rel", t.path / "rel"},
                 {"rel/", t.path / "rel"},
                 {"./a/../b", t.path / "b"},
                 {"link", t.path / "deep" / "real"},
                 {"link/../x", t.path / "deep" / "x"},
                 {"~/link/../x", t.path / "deep" / "x"},
                 {(t.path / "link" / "new" / ".." / "y").native(), t.path / "deep" / "real" / "y"},
                 {"", std::nullopt},
                 {std::string("a\0b", 3), std::nullopt}};
    for (const auto& c : cases) {
      const auto got = vault::vault_folder(c.typed);
      // A refusal is turned into a path that starts with "refused: ", so a case that should have
      // worked prints the reason instead of reading a value that is not there.
      if (c.want)
        EXPECT_EQ(got ? *got : fs::path("refused: " + got.error()), *c.want) << c.typed;
      else
        EXPECT_FALSE(got) << c.typed;
    }
    EXPECT_EQ(vault::vault_folder(std::string_view("")).error(),
              "The vault folder is empty text, which names no folder");
  }
}

TEST(VaultFolder, DisplayTextReplacesBytesThatAreNotText) {
  EXPECT_EQ(vault::vault_path_text(fs::path("/a/b c")), "/a/b c");
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  EXPECT_EQ(vault::vault_path_text(fs::path("/a/\xff"
                                            "b")),
            "/a/\xEF\xBF\xBD"
            "b");
}

TEST(VaultMarkdown, NamesAreEscapedToReadLiterally) {
  Temp t;
  // Names with a pipe and a line break, and tags with a pipe and a Windows line end. In a table
  // cell a break becomes one "<br>", also for the two characters of "\r\n"; in a heading it
  // becomes a space.
  auto odd =
      sound("Hi|Hat\nOpen.wav", "Hi|hat", "C|D", 1, std::nullopt, std::vector<std::string>{"a|b", "line\r\nbreak"});
  odd.filepath = "/lib/Hi|Hat\nOpen.wav";
  // A backslash right before a "|" must not turn the escape into a literal
  // backslash and a real cell border.
  // Its note, the kit's root as the first kick's, shows the escape in the head too.
  auto slash = sound("odd\\|name.wav", "Kick", "E|F", 2);
  auto marks = sound("*Star* __init__ ~~Chop~~ `x` &amp; <img src=x onerror=alert(1)> ]].wav", "Kick", "E", -1);
  // Three sounds fit no layout, so the rows have no pads and the root key is taken from the list
  // in order: the first kick is the second record, with the note "E|F".
  const std::vector<SampleInfo> sounds = {odd, slash, marks};

  auto ledger = vault::write_preferences_ledger(t.path, sounds, kNow);
  ASSERT_TRUE(ledger) << ledger.error();
  const std::string ledger_text = read(ledger->path);
  expect_golden(ledger_text, "ledger_pipes.md");
  // Each mark that could start emphasis, code, an entity, a tag or a link has a backslash before
  // it. The parentheses stay bare.
  EXPECT_NE(ledger_text.find("| **🚫 Banished (-1)** | **\\*Star\\* \\_\\_init\\_\\_ \\~\\~Chop\\~\\~ \\`x\\` \\&amp; "
                             "\\<img src\\=x onerror\\=alert(1)\\> \\]\\].wav** |"),
            std::string::npos)
      << ledger_text;
  auto sheet = write_sheet(t.path, "Hat|Trick\nVol 2", "Late\r\nNight", sounds, 1);
  ASSERT_TRUE(sheet) << sheet.error();
  EXPECT_EQ(sheet->path.filename(), "Hat_Trick_Vol 2.md");
  const std::string text = read(sheet->path);
  expect_golden(text, "sheet_pipes.md");
  EXPECT_NE(text.find("# 🥁 Hat\\|Trick Vol 2 — Production Kit Sheet\n> Vibe: **Late Night** ·"),
            std::string::npos);
  // The pipe is escaped inside the code marks too, because a table is cut into cells before code
  // spans are read.
  EXPECT_NE(
      text.find("| Hi\\|Hat<br>Open.wav | `C\\|D` | `Hi\\|hat` | a\\|b, line<br>break | /lib/Hi\\|Hat<br>Open.wav |"),
      std::string::npos)
      << text;
  // In the file this is three backslashes and a pipe: the name's own backslash doubled, then the
  // escape of the pipe.
  EXPECT_NE(text.find("| odd\\\\\\|name.wav |"), std::string::npos) << text;
}

// Characters that Markdown does not take for a line break but a renderer's
// patterns do (a script's "." and "$" stop at U+2028 and U+2029): written
// raw they end a table row or a heading in the middle. Each one, in a name,
// a category, a path, a kit name and a direction, is written as a character
// reference, which reads as the character itself, and the front matter
// escapes it as YAML reads it back.
TEST(VaultMarkdown, LineAndParagraphSeparatorsNeverEndARowOrAHeading) {
  // The reference is what tables and headings must show, the yaml text what the quoted front
  // matter must show. Both spell the same character in different ways, so neither can stand in for
  // the other.
  struct Case {
    const char* name;
    std::string raw, reference, yaml;
  };
  const std::vector<Case> cases = {
      {"line separator", "\u2028", "&#x2028;", "\\L"}, {"paragraph separator", "\u2029", "&#x2029;", "\\P"},
      {"next line", "\u0085", "&#x85;", "\\N"},        {"vertical tab", "\v", "&#xB;", "\\x0b"},
      {"form feed", "\f", "&#xC;", "\\x0c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp t;
    const std::string mid = "Hi" + c.raw + "Hat.wav";
    auto s = sound(mid, "Cat" + c.raw + "x", "C", 1);
    s.filepath = "/lib/" + mid;
    auto ledger = vault::write_preferences_ledger(t.path, {s}, kNow);
    ASSERT_TRUE(ledger) << ledger.error();
    const std::string ledger_text = read(ledger->path);
    auto sheet = write_sheet(t.path, "Kit" + c.raw + "Name", "Late" + c.raw + "Night", {s}, 1);
    ASSERT_TRUE(sheet) << sheet.error();
    const std::string text = read(sheet->path);
    for (const std::string* note : {&ledger_text, &text}) {
      // This covers the whole note, front matter included, so a single field written raw is enough
      // to fail.
      EXPECT_EQ(note->find(c.raw), std::string::npos) << *note;
      EXPECT_NE(note->find("Hi" + c.reference + "Hat.wav"), std::string::npos) << *note;
      EXPECT_NE(note->find("Cat" + c.reference + "x"), std::string::npos) << *note;
      EXPECT_NE(note->find("/lib/Hi" + c.reference + "Hat.wav"), std::string::npos) << *note;
    }
    EXPECT_NE(text.find("# 🥁 Kit" + c.reference + "Name — Production Kit Sheet\n"), std::string::npos) << text;
    EXPECT_NE(text.find("> Vibe: **Late" + c.reference + "Night** ·"), std::string::npos) << text;
    EXPECT_NE(text.find("kit_name: \"Kit" + c.yaml + "Name\"\n"), std::string::npos) << text;
  }
}

TEST(VaultWriters, TheProducersFilesAtANoteNameStayAndTheNoteGoesBeside) {
  // A note of ours as an earlier sync left it, for the cases that edit one.
  const auto ours = [](const fs::path& v, bool sheet) {
    // A failed ASSERT returns from this lambda only and the case goes on; the macros also need the
    // lambda to return nothing.
    if (sheet)
      ASSERT_TRUE(write_sheet(v, "Kit", "v", {}));
    else
      ASSERT_TRUE(vault::write_preferences_ledger(v, {sound("a.wav", "Kick", "C", 1)}, kNow));
  };
  struct Case {
    std::string name;
    std::string at;  // below the vault folder
    std::function<void(const fs::path& vault, const fs::path& outside)> make;
  } cases[] = {
      {"hand-written ledger", "Voting_Preferences_Ledger.md",
       [](const fs::path& v, const fs::path&) { std::ofstream(v / "Voting_Preferences_Ledger.md") << "my notes"; }},
      {"our ledger with the producer's own lines added", "Voting_Preferences_Ledger.md",
       [&](const fs::path& v, const fs::path&) {
         ours(v, false);
         std::ofstream(v / "Voting_Preferences_Ledger.md", std::ios::app) << "\nMy thoughts on these.\n";
       }},
      {"read-only ledger of ours", "Voting_Preferences_Ledger.md",
       [&](const fs::path& v, const fs::path&) {
         // The bytes are still exactly ours here. The missing write permission alone must keep the
         // ledger from being replaced.
         ours(v, false);
         ::chmod((v / "Voting_Preferences_Ledger.md").c_str(), 0444);
       }},
      {"ledger linked to a file elsewhere", "Voting_Preferences_Ledger.md",
       [](const fs::path& v, const fs::path& o) {
         std::ofstream(o / "synced.md") << "kept elsewhere";
         fs::create_symlink(o / "synced.md", v / "Voting_Preferences_Ledger.md");
       }},
      {"ledger linked to nothing yet", "Voting_Preferences_Ledger.md",
       [](const fs::path& v, const fs::path& o) {
         // A check that follows links finds nothing at this name, and opening it for writing would
         // create none.md outside the vault. The writer has to see the link itself.
         fs::create_symlink(o / "none.md", v / "Voting_Preferences_Ledger.md");
       }},
      {"hand-written sheet", "Kits/Kit.md",
       [](const fs::path& v, const fs::path&) {
         fs::create_directories(v / "Kits");
         // The front matter has the same type line as a sheet of ours, so that line is no proof of
         // who wrote the note.
         std::ofstream(v / "Kits" / "Kit.md") << "---\ntype: mpc-kit\n---\nmy own sheet\n";
       }},
      {"our sheet with the producer's notes below it", "Kits/Kit.md",
       [&](const fs::path& v, const fs::path&) {
         ours(v, true);
         std::ofstream(v / "Kits" / "Kit.md", std::ios::app) << "Needs a better snare.\n";
       }},
      {"sheet linked elsewhere", "Kits/Kit.md",
       [](const fs::path& v, const fs::path& o) {
         fs::create_directories(v / "Kits");
         std::ofstream(o / "sheet.md") << "kept elsewhere";
         fs::create_symlink(o / "sheet.md", v / "Kits" / "Kit.md");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp t;
    const fs::path vault = t.path / "vault", outside = t.path / "outside";
    fs::create_directories(vault);
    fs::create_directories(outside);
    c.make(vault, outside);
    // Taken after the case has set everything up and before the first write; both rounds are held
    // against it.
    const std::string before = state_of(vault / c.at);
    const auto outside_before = entries(outside);

    const bool sheet = c.at.starts_with("Kits");
    const auto write = [&] {
      return sheet ? write_sheet(vault, "Kit", "v", {})
                   : vault::write_preferences_ledger(vault, {sound("a.wav", "Kick", "C", 1)}, kNow);
    };
    const fs::path beside = vault / (sheet ? "Kits/Kit 2.md" : "Voting_Preferences_Ledger 2.md");
    for (int round = 0; round < 2; ++round) {  // the second sync replaces its own note beside
      const auto r = write();
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->path, beside);
      EXPECT_EQ(r->kept, std::vector<fs::path>{vault / c.at});
      EXPECT_TRUE(read(beside).starts_with(sheet ? "---\ntype: mpc-kit\n" : "---\ntype: mpc-preferences-ledger\n"));
      EXPECT_EQ(state_of(vault / c.at), before);
      EXPECT_EQ(entries(outside), outside_before) << "written outside the vault";
    }
    for (const auto& folder : {vault, vault / "Kits"})
      for (const auto& name : entries(folder)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }

  // A "Kits" folder that leads out of the vault is refused.
  Temp t;
  // Unlike a link at a note's own name, a linked folder gives no place to go beside, so the write
  // fails, names the folder and leaves the target empty.
  fs::create_directories(t.path / "vault");
  fs::create_directories(t.path / "outside");
  fs::create_directory_symlink(t.path / "outside", t.path / "vault" / "Kits");
  const auto r = write_sheet(t.path / "vault", "Kit", "v", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (t.path / "vault" / "Kits").string() + " is a symbolic link; no sheet is written through it");
  EXPECT_TRUE(entries(t.path / "outside").empty());
}

// A note is ours while its bytes are a version the vault's list of notes
// holds for it; a note the list does not know is ours only while it is the
// note this writer would write now, at another time.
TEST(VaultWriters, ANoteIsOursOnlyWhileItIsByteForByteWhatWasLastWritten) {
  // Only the rating and the time vary between calls. A later time alone must not make a note
  // foreign, while another rating changes its content.
  const auto ledger = [](const fs::path& v, std::int32_t rating, std::int64_t now) {
    return vault::write_preferences_ledger(v, {sound("a.wav", "Kick", "C", rating)}, now);
  };
  const auto forget_list = [](const fs::path& v) { fs::remove(v / ".tessaloop-notes"); };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;  // after a first write at kNow with rating 1
    bool replaced;                                // the next write (rating 1, a minute later) goes in place
  } cases[] = {
      {"unchanged", [](const fs::path&) {}, true},
      {"the same bytes with a new modification time",
       [](const fs::path& v) {
         // Ownership goes by the bytes, so a file touched by a copy or a sync tool is still ours.
         fs::last_write_time(v / "Voting_Preferences_Ledger.md",
                             fs::last_write_time(v / "Voting_Preferences_Ledger.md") + std::chrono::hours(3));
       },
       true},
      {"one cell changed, same size, its time put back",
       [](const fs::path& v) {
         const fs::path f = v / "Voting_Preferences_Ledger.md";
         const auto time = fs::last_write_time(f);
         std::string text = read(f);
         const auto at = text.find("**a.wav**");
         ASSERT_NE(at, std::string::npos);
         // Skips the two stars and turns "a.wav" into "b.wav". Size and time are the same as
         // before, so only a look at the content can tell that the ledger was edited.
         text[at + 2] = 'b';
         std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
         fs::last_write_time(f, time);
       },
       false},
      {"written before the list, as it would be written now", forget_list, true},
      {"a damaged list, the note as it would be written now",
       [](const fs::path& v) {
         // The head line is right but the entry is not a usable one. The note then has to pass the
         // other test, being what would be written now, and it does.
         std::ofstream(v / ".tessaloop-notes", std::ios::trunc)
             << "tessaloop-notes 1\nVoting_Preferences_Ledger.md\tx\n";
       },
       true},
      {"written before the list, from a library rated otherwise since",
       [&](const fs::path& v) {
         // The note on disk says rating 2 and the next write says 1. Without the list nothing
         // tells this apart from an edit by hand, so the note is kept.
         ASSERT_TRUE(ledger(v, 2, kNow));
         forget_list(v);
       },
       false},
      {"written before the list, with a row the producer added",
       [&](const fs::path& v) {
         forget_list(v);
         std::ofstream(v / "Voting_Preferences_Ledger.md", std::ios::app) << "| my | own | row | . | . | . |\n";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp t;
    ASSERT_TRUE(ledger(t.path, 1, kNow));
    c.change(t.path);
    const std::string before = state_of(t.path / "Voting_Preferences_Ledger.md");
    for (int round = 0; round < 2; ++round) {  // a note written beside is then ours, and replaced in place
      // The time differs in each round, and the check on updated_at below uses that to prove that
      // the file was really written again and not just left as it was.
      const auto r = ledger(t.path, 1, kNow + 60 + round);
      ASSERT_TRUE(r) << r.error();
      if (c.replaced) {
        EXPECT_EQ(r->path, t.path / "Voting_Preferences_Ledger.md");
        EXPECT_TRUE(r->kept.empty());
      } else {
        EXPECT_EQ(r->path, t.path / "Voting_Preferences_Ledger 2.md");
        EXPECT_EQ(r->kept, std::vector<fs::path>{t.path / "Voting_Preferences_Ledger.md"});
        EXPECT_EQ(state_of(t.path / "Voting_Preferences_Ledger.md"), before);
      }
      EXPECT_NE(read(r->path).find("updated_at: \"" + std::to_string(kNow + 60 + round) + "\""), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(t.path / "Voting_Preferences_Ledger 3.md"));
  }

  // A sheet edited the same way, and the list's names for both notes.
  Temp t;
  ASSERT_TRUE(write_sheet(t.path, "Kit", "v", {}));
  std::string sheet = read(t.path / "Kits" / "Kit.md");
  // 17 is the length of "user_rating: null". The producer has filled in a rating by hand, and the
  // next write, which knows of none, must not undo it.
  sheet.replace(sheet.find("user_rating: null"), 17, "user_rating: 5");
  std::ofstream(t.path / "Kits" / "Kit.md", std::ios::trunc) << sheet;
  const auto r = write_sheet(t.path, "Kit", "v", {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path, t.path / "Kits" / "Kit 2.md");
  EXPECT_EQ(read(t.path / "Kits" / "Kit.md"), sheet);
  // After a head line the list has one line for each note, its path below the vault and then a
  // tab. The edited sheet keeps its line, but its bytes no longer match it.
  const std::string list = read(t.path / ".tessaloop-notes");
  EXPECT_TRUE(list.starts_with("tessaloop-notes 1\nKits/Kit 2.md\t")) << list;
  EXPECT_NE(list.find("\nKits/Kit.md\t"), std::string::npos) << "the first version is still named: " << list;
}

// The producer's choice of mode lives through a replacement. 0600 still lets the owner write,
// unlike the 0444 of the read-only case above, which sends the note beside.
TEST(VaultWriters, OurNotesAreReplacedInPlaceAndKeepTheirMode) {
  Temp t;
  ASSERT_TRUE(vault::write_preferences_ledger(t.path, {sound("a.wav", "Kick", "C", 1)}, kNow));
  ::chmod((t.path / "Voting_Preferences_Ledger.md").c_str(), 0600);
  auto again = vault::write_preferences_ledger(t.path, {}, kNow);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->path, t.path / "Voting_Preferences_Ledger.md");
  EXPECT_EQ(fs::status(t.path / "Voting_Preferences_Ledger.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  expect_golden(read(t.path / "Voting_Preferences_Ledger.md"), "ledger_empty.md");
  // The vault's record lists what was written.
  const auto record = ownership::read_record(t.path);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->owns("Voting_Preferences_Ledger.md"));
  ASSERT_TRUE(write_sheet(t.path, "K", "v", {}));
  EXPECT_TRUE(ownership::read_record(t.path)->owns("Kits/K.md"));
}

TEST(VaultWriters, TheNextWriteRemovesWhatAKilledWriteLeftAndNothingElse) {
  Temp t;
  const fs::path kits = t.path / "Kits";
  fs::create_directories(kits);
  // A process that has ended and been waited for gives a number that belongs to no running writer.
  // The child leaves with _exit so that it runs no cleanup of its own, which exit would do for the
  // test program's static objects and buffers.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // Builds the name a write uses for its unfinished file: a dot, the target, the process number, a
  // hyphen, a counter and ".tmp", as in ".Kit A.md.4321-3.tmp".
  const auto leftover = [&](const fs::path& folder, const std::string& target, long pid, int n) {
    const fs::path p = folder / ("." + target + "." + std::to_string(pid) + "-" + std::to_string(n) + ".tmp");
    std::ofstream(p) << "half a file";
    return p.filename().string();
  };
  const std::string dead_ledger = leftover(t.path, "Voting_Preferences_Ledger.md", dead, 0);
  const std::string dead_sheet = leftover(kits, "Kit A.md", dead, 3);
  // Another write of this process, and one of a live writer elsewhere (it
  // holds the lock), are work in progress.
  const std::string own = leftover(kits, "Other.md", ::getpid(), 99);
  const std::string busy = leftover(kits, "Busy.md", dead, 1);
  // The process in this name is dead, so only the lock speaks for a live writer. flock belongs to
  // this opening of the file, so it also holds against other openings within the same process, and
  // the descriptor must stay open until the checks are done.
  const int busy_fd = ::open((kits / busy).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(busy_fd, LOCK_EX), 0);
  // The user's own files that look alike.
  std::vector<std::string> users;
  // Each name misses the pattern in one point: no process number and counter, a counter that is no
  // number, a target that is not a .md file, nothing before ".md", and no leading dot.
  for (const char* n :
       {".notes.md.tmp", ".draft.md.12-x.tmp", ".song.txt.12-1.tmp", ".md.12-1.tmp", "Kit.md.12-1.tmp"}) {
    std::ofstream(kits / n) << "mine";
    users.emplace_back(n);
  }
  std::ofstream(t.path / "keep.txt") << "mine";
  // The name fits the pattern in full, but it is a link, and a writer's unfinished file is a plain
  // one. Neither the link nor what it points to may be touched.
  fs::create_symlink(t.path / "keep.txt", kits / ".Link.md.12-1.tmp");
  users.emplace_back(".Link.md.12-1.tmp");

  ASSERT_TRUE(vault::write_preferences_ledger(t.path, {}, kNow));
  EXPECT_FALSE(fs::exists(t.path / dead_ledger));
  EXPECT_TRUE(fs::exists(kits / dead_sheet)) << "a ledger write sweeps its own folder only";

  ASSERT_TRUE(write_sheet(t.path, "Kit A", "v", {}));
  EXPECT_FALSE(fs::exists(kits / dead_sheet));
  EXPECT_TRUE(fs::exists(kits / own));
  EXPECT_TRUE(fs::exists(kits / busy));
  // symlink_status asks about the entry itself, so the link counts as present by its own name and
  // not by its target.
  for (const auto& n : users) EXPECT_TRUE(fs::exists(fs::symlink_status(kits / n))) << n;
  EXPECT_EQ(read(t.path / "keep.txt"), "mine");
  ::close(busy_fd);
}

}  // namespace
