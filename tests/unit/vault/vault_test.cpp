// The vault files byte for byte against golden files (fixed clock), the
// front-matter escapes, the sheet names, the default folder and the failures.
#include "vault/vault.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using records::SampleInfo;

constexpr std::int64_t kNow = 1765800000;

struct Temp {
  fs::path path;
  Temp() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("tess-vault-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~Temp() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// HOME for one scope, put back afterwards.
struct HomeAs {
  std::optional<std::string> old;
  explicit HomeAs(const std::optional<fs::path>& home) {
    if (const char* v = std::getenv("HOME")) old = v;
    if (home)
      ::setenv("HOME", home->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  ~HomeAs() {
    if (old)
      ::setenv("HOME", old->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
};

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
  if (std::getenv("TESS_UPDATE_GOLDEN")) std::ofstream(file, std::ios::binary) << text;
  EXPECT_EQ(text, read(file)) << name;
}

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

void expect_plain_utf8(const std::string& text) {
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << "byte-order mark";
  EXPECT_EQ(text.find('\r'), std::string::npos) << "carriage return";
}

TEST(VaultLedger, RatedSoundsAgainstGoldenFile) {
  Temp t;
  const std::vector<SampleInfo> sounds = {
      sound("A440 Kick.wav", "Kick", "A", 5, 440.0f, std::vector<std::string>{"punchy", "dark"}),
      sound("Sharp Snare.wav", "Snare", "F#", 1),
      sound("Quiet.wav", "Perc", "C", 0),
      sound("Bad Hat.wav", "Hihat", "", -1),
      sound("Middle C.wav", "Synth", "C", 2, 261.63f, std::vector<std::string>{}),
  };
  auto path = vault::write_preferences_ledger(t.path / "deep" / "vault", sounds, kNow);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, t.path / "deep" / "vault" / "Voting_Preferences_Ledger.md");
  const std::string text = read(*path);
  expect_golden(text, "ledger_rated.md");
  expect_plain_utf8(text);
  EXPECT_EQ(text.find("Quiet.wav"), std::string::npos);
}

TEST(VaultLedger, NoRatedSoundsGivesTheTableHeadOnly) {
  Temp t;
  auto path = vault::write_preferences_ledger(t.path, {sound("Zero.wav", "Kick", "C", 0)}, kNow);
  ASSERT_TRUE(path) << path.error();
  expect_golden(read(*path), "ledger_empty.md");
}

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
  EXPECT_EQ(vault::key_or_pitch(sound("a", "", "", 0)), "");
}

TEST(VaultSheet, TwentySoundsGiveSixteenRowsInTheGoldenSheet) {
  Temp t;
  std::vector<SampleInfo> sounds;
  sounds.push_back(sound("kick\\808.wav", "Kick", "D#", 0, std::nullopt, std::vector<std::string>{"sub"}));
  for (int i = 2; i <= 20; ++i) sounds.push_back(sound("pad" + std::to_string(i) + ".wav", "Perc", "A", 0));
  sounds[1].pitch_hz = 98.0f;
  auto path = vault::write_kit_sheets(t.path, "Boom/Bap: Vol 1?", "Modern Trap", sounds, "3.10", 1, kNow);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, t.path / "Kits" / "Boom_Bap_ Vol 1_.md");
  const std::string text = read(*path);
  expect_golden(text, "sheet_boom_bap.md");
  expect_plain_utf8(text);
  EXPECT_NE(text.find("[[Samples/kick_808.wav|kick\\808.wav]]"), std::string::npos);
  EXPECT_EQ(text.find("pad17.wav"), std::string::npos);
}

TEST(VaultSheet, EmptyKitHasRootKeyCAndNoRows) {
  Temp t;
  auto path = vault::write_kit_sheets(t.path, "Empty", "Lo-Fi", {}, "3.10", -3, kNow);
  ASSERT_TRUE(path) << path.error();
  expect_golden(read(*path), "sheet_empty.md");
}

TEST(VaultSheet, FrontMatterStaysValidYamlAndNamesStayFileNames) {
  Temp t;
  auto s = sound("x.wav", "Kick", "C\"#\\", 0);
  auto path = vault::write_kit_sheets(t.path, "Say \"hi\"\\\nnow\x01", "Dusty\nSoul", {s}, "3.10", 1, kNow);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->filename(), "Say _hi___now_.md");
  const std::string text = read(*path);
  for (std::string_view line : {"kit_name: \"Say \\\"hi\\\"\\\\\\nnow\\x01\"\n", "vibe: \"Dusty\\nSoul\"\n",
                                "root_key: \"C\\\"#\\\\\"\n", "  - genre/dusty-soul\n", "  - key/c\"#\\\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // The heading keeps the name as given.
  EXPECT_NE(text.find("# 🥁 Say \"hi\"\\\nnow\x01 — Production Kit Sheet\n"), std::string::npos);
}

TEST(VaultSheet, FileNameTable) {
  struct Case {
    std::string_view name, file;
  } cases[] = {{"Plain", "Plain.md"},
               {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.md"},
               {"Tab\there", "Tab_here.md"},
               {"Ünïcödé 🥁", "Ünïcödé 🥁.md"},
               {"..", "...md"}};
  for (const auto& c : cases) EXPECT_EQ(vault::sheet_file_name(c.name), c.file) << c.name;
}

TEST(VaultSheet, NamesThatBecomeEqualShareOneFileAndTheLaterWins) {
  Temp t;
  ASSERT_TRUE(vault::write_kit_sheets(t.path, "A:B", "x", {}, "3.10", 1, kNow));
  ASSERT_TRUE(vault::write_kit_sheets(t.path, "A?B", "y", {}, "3.10", 1, kNow));
  const std::string text = read(t.path / "Kits" / "A_B.md");
  EXPECT_NE(text.find("kit_name: \"A?B\""), std::string::npos);
  // Nothing of the writes is left beside the sheet.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.path / "Kits")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(VaultWriters, AFolderUnderAFileFailsWithTheSystemsTextAndKeepsTheOldFile) {
  Temp t;
  std::ofstream(t.path / "plain") << "x";
  auto ledger = vault::write_preferences_ledger(t.path / "plain" / "vault", {}, kNow);
  ASSERT_FALSE(ledger);
  EXPECT_EQ(ledger.error(), std::error_code(ENOTDIR, std::system_category()).message());
  auto sheet = vault::write_kit_sheets(t.path / "plain", "K", "v", {}, "3.10", 1, kNow);
  ASSERT_FALSE(sheet);
  EXPECT_FALSE(sheet.error().empty());

  // A ledger whose name is taken by a folder cannot be replaced; what was
  // there stays as it was.
  fs::create_directories(t.path / "v" / "Voting_Preferences_Ledger.md" / "keep");
  EXPECT_FALSE(vault::write_preferences_ledger(t.path / "v", {}, kNow));
  EXPECT_TRUE(fs::is_directory(t.path / "v" / "Voting_Preferences_Ledger.md" / "keep"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.path / "v")) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST(VaultFolder, DefaultFolderFollowsHome) {
  Temp t;
  {
    HomeAs h(std::nullopt);
    EXPECT_EQ(vault::vault_dir(), fs::path("./vault"));
    EXPECT_EQ(vault::resolve_vault_path("~/Documents/Obsidian Vault"), fs::path("~/Documents/Obsidian Vault"));
  }
  {
    HomeAs h(t.path);
    EXPECT_EQ(vault::vault_dir(), t.path / "Library" / "Application Support" / "mpc-pellucine" / "vault");
    fs::create_directories(t.path / "Documents" / "Obsidian Vault");
    EXPECT_EQ(vault::vault_dir(), t.path / "Documents" / "Obsidian Vault" / "Tessaloop");
    EXPECT_FALSE(fs::exists(t.path / "Documents" / "Obsidian Vault" / "Tessaloop"));
    EXPECT_FALSE(fs::exists(t.path / "Library"));

    struct Case {
      std::string_view typed;
      fs::path want;
    } cases[] = {{"~", t.path},          {"~/Documents/Obsidian Vault", t.path / "Documents/Obsidian Vault"},
                 {"~user/x", "~user/x"}, {" ~/x", " ~/x"},
                 {"/abs/v", "/abs/v"},   {"rel", "rel"}};
    for (const auto& c : cases) EXPECT_EQ(vault::resolve_vault_path(c.typed), c.want) << c.typed;
  }
}

TEST(VaultFolder, DisplayTextReplacesBytesThatAreNotText) {
  EXPECT_EQ(vault::vault_path_text(fs::path("/a/b c")), "/a/b c");
  EXPECT_EQ(vault::vault_path_text(fs::path("/a/\xff"
                                            "b")),
            "/a/\xEF\xBF\xBD"
            "b");
}

}  // namespace
