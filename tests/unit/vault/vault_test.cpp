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
#include <sstream>

#include "platform/home_fake.h"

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
  EXPECT_NE(text.find("[[Samples/kick_808.wav\\|kick\\808.wav]]"), std::string::npos);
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
  // The heading keeps the name as given, on one line.
  EXPECT_NE(text.find("# 🥁 Say \"hi\"\\ now\x01 — Production Kit Sheet\n> Vibe: **Dusty Soul** ·"),
            std::string::npos);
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
    platform::ScopedEnv env;
    env.unset("HOME").unset("USERPROFILE").unset("XDG_DATA_HOME");
    EXPECT_EQ(vault::vault_dir(), fs::path("./vault"));
    EXPECT_EQ(vault::resolve_vault_path("~/Documents/Obsidian Vault"), fs::path("~/Documents/Obsidian Vault"));
    env.set("XDG_DATA_HOME", (t.path / "xdg").string());
    EXPECT_EQ(vault::vault_dir(), t.path / "xdg" / "mpc-pellucine" / "vault");
  }
  {
    platform::ScopedEnv env;
    env.home(t.path.string());
    EXPECT_EQ(vault::vault_dir(), t.path / ".local" / "share" / "mpc-pellucine" / "vault");
    env.set("XDG_DATA_HOME", (t.path / "xdg").string());
    EXPECT_EQ(vault::vault_dir(), t.path / "xdg" / "mpc-pellucine" / "vault");
    fs::create_directories(t.path / "Documents" / "Obsidian Vault");
    EXPECT_EQ(vault::vault_dir(), t.path / "Documents" / "Obsidian Vault" / "Tessaloop");
    EXPECT_FALSE(fs::exists(t.path / "Documents" / "Obsidian Vault" / "Tessaloop"));
    EXPECT_FALSE(fs::exists(t.path / ".local"));
    EXPECT_FALSE(fs::exists(t.path / "xdg"));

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

TEST(VaultMarkdown, PipesAndLineBreaksInNamesKeepEveryRowAndHeadingWhole) {
  Temp t;
  auto odd =
      sound("Hi|Hat\nOpen.wav", "Hi|hat", "C|D", 1, std::nullopt, std::vector<std::string>{"a|b", "line\r\nbreak"});
  odd.filepath = "/lib/Hi|Hat\nOpen.wav";
  // A backslash right before a "|" must not turn the escape into a literal
  // backslash and a real cell border.
  auto slash = sound("odd\\|name.wav", "Kick", "E", 2);
  const std::vector<SampleInfo> sounds = {odd, slash};

  auto ledger = vault::write_preferences_ledger(t.path, sounds, kNow);
  ASSERT_TRUE(ledger) << ledger.error();
  expect_golden(read(*ledger), "ledger_pipes.md");
  auto sheet = vault::write_kit_sheets(t.path, "Hat|Trick\nVol 2", "Late\r\nNight", sounds, "3.10", 1, kNow);
  ASSERT_TRUE(sheet) << sheet.error();
  EXPECT_EQ(sheet->filename(), "Hat_Trick_Vol 2.md");
  const std::string text = read(*sheet);
  expect_golden(text, "sheet_pipes.md");
  EXPECT_NE(text.find("# 🥁 Hat|Trick Vol 2 — Production Kit Sheet\n> Vibe: **Late Night** ·"), std::string::npos);
  EXPECT_NE(text.find("[[Samples/Hi_Hat Open.wav\\|Hi\\|Hat Open.wav]]"), std::string::npos) << text;
  EXPECT_NE(text.find("[[Samples/odd__name.wav\\|odd\\\\\\|name.wav]]"), std::string::npos) << text;
}

// What stands at a name, told apart well enough to see that it did not change.
std::string state_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "(none)";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
  if (S_ISDIR(st.st_mode)) return "folder";
  return "mode " + std::to_string(st.st_mode & 07777) + ": " + read(p);
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(VaultWriters, FilesThatAreNotOursToReplaceAreRefusedByNameAndLeftAsTheyAre) {
  struct Case {
    std::string name;
    std::string at;  // below the vault folder
    std::function<void(const fs::path& vault, const fs::path& outside)> make;
    std::string error;  // after the path named in the error
  } cases[] = {
      {"read-only ledger", "Voting_Preferences_Ledger.md",
       [](const fs::path& v, const fs::path&) {
         std::ofstream(v / "Voting_Preferences_Ledger.md") << "my own notes";
         ::chmod((v / "Voting_Preferences_Ledger.md").c_str(), 0444);
       },
       " is read-only; it was left as it is"},
      {"ledger linked to a file elsewhere", "Voting_Preferences_Ledger.md",
       [](const fs::path& v, const fs::path& o) {
         std::ofstream(o / "synced.md") << "kept elsewhere";
         fs::create_symlink(o / "synced.md", v / "Voting_Preferences_Ledger.md");
       },
       " is a symbolic link; it was left as it is and nothing was written"},
      {"ledger linked to nothing yet", "Voting_Preferences_Ledger.md",
       [](const fs::path& v, const fs::path& o) {
         fs::create_symlink(o / "none.md", v / "Voting_Preferences_Ledger.md");
       },
       " is a symbolic link; it was left as it is and nothing was written"},
      {"read-only sheet", "Kits/Kit.md",
       [](const fs::path& v, const fs::path&) {
         fs::create_directories(v / "Kits");
         std::ofstream(v / "Kits" / "Kit.md") << "hand-edited sheet";
         ::chmod((v / "Kits" / "Kit.md").c_str(), 0440);
       },
       " is read-only; it was left as it is"},
      {"sheet linked elsewhere", "Kits/Kit.md",
       [](const fs::path& v, const fs::path& o) {
         fs::create_directories(v / "Kits");
         std::ofstream(o / "sheet.md") << "kept elsewhere";
         fs::create_symlink(o / "sheet.md", v / "Kits" / "Kit.md");
       },
       " is a symbolic link; it was left as it is and nothing was written"},
      {"Kits folder linked out of the vault", "Kits",
       [](const fs::path& v, const fs::path& o) { fs::create_directory_symlink(o, v / "Kits"); },
       " is a symbolic link; no sheet is written through it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp t;
    const fs::path vault = t.path / "vault", outside = t.path / "outside";
    fs::create_directories(vault);
    fs::create_directories(outside);
    c.make(vault, outside);
    const std::string before = state_of(vault / c.at);
    const auto outside_before = entries(outside);
    const auto outside_file = outside / "synced.md";
    const std::string synced_before = state_of(outside_file);

    const bool sheet = c.at.starts_with("Kits");
    const auto r = sheet ? vault::write_kit_sheets(vault, "Kit", "v", {}, "3.10", 1, kNow)
                         : vault::write_preferences_ledger(vault, {sound("a.wav", "Kick", "C", 1)}, kNow);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (vault / c.at).string() + c.error);
    EXPECT_EQ(state_of(vault / c.at), before);
    EXPECT_EQ(entries(outside), outside_before) << "written outside the vault";
    EXPECT_EQ(state_of(outside_file), synced_before);
    for (const auto& folder : {vault, vault / "Kits"})
      for (const auto& name : entries(folder)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
}

TEST(VaultWriters, AReplacedFileKeepsItsMode) {
  Temp t;
  std::ofstream(t.path / "Voting_Preferences_Ledger.md") << "old";
  ::chmod((t.path / "Voting_Preferences_Ledger.md").c_str(), 0600);
  ASSERT_TRUE(vault::write_preferences_ledger(t.path, {}, kNow));
  EXPECT_EQ(fs::status(t.path / "Voting_Preferences_Ledger.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  expect_golden(read(t.path / "Voting_Preferences_Ledger.md"), "ledger_empty.md");
}

TEST(VaultWriters, TheNextWriteRemovesWhatAKilledWriteLeftAndNothingElse) {
  Temp t;
  const fs::path kits = t.path / "Kits";
  fs::create_directories(kits);
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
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
  const int busy_fd = ::open((kits / busy).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(busy_fd, LOCK_EX), 0);
  // The user's own files that look alike.
  std::vector<std::string> users;
  for (const char* n :
       {".notes.md.tmp", ".draft.md.12-x.tmp", ".song.txt.12-1.tmp", ".md.12-1.tmp", "Kit.md.12-1.tmp"}) {
    std::ofstream(kits / n) << "mine";
    users.emplace_back(n);
  }
  std::ofstream(t.path / "keep.txt") << "mine";
  fs::create_symlink(t.path / "keep.txt", kits / ".Link.md.12-1.tmp");
  users.emplace_back(".Link.md.12-1.tmp");

  ASSERT_TRUE(vault::write_preferences_ledger(t.path, {}, kNow));
  EXPECT_FALSE(fs::exists(t.path / dead_ledger));
  EXPECT_TRUE(fs::exists(kits / dead_sheet)) << "a ledger write sweeps its own folder only";

  ASSERT_TRUE(vault::write_kit_sheets(t.path, "Kit A", "v", {}, "3.10", 1, kNow));
  EXPECT_FALSE(fs::exists(kits / dead_sheet));
  EXPECT_TRUE(fs::exists(kits / own));
  EXPECT_TRUE(fs::exists(kits / busy));
  for (const auto& n : users) EXPECT_TRUE(fs::exists(fs::symlink_status(kits / n))) << n;
  EXPECT_EQ(read(t.path / "keep.txt"), "mine");
  ::close(busy_fd);
}

}  // namespace
