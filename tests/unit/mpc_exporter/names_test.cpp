/*
 * Checks how free text, sample paths and the environment become the names and folder of an MPC
 * export. The name tests are tables or single calls on functions that take text and return text,
 * so each row stands alone. The last test works on process-wide state instead: it moves the
 * working directory and sets environment variables, then walks through the order of fallback
 * folders. Its working directory has to be put back at the end, or later tests in the same process
 * would start from inside its temporary folder.
 */
#include <gtest/gtest.h>

#include "mpc_exporter/mpc_exporter.h"
#include "platform/home_fake.h"
#include "support.h"

namespace mx = mpc_exporter;
using testsupport::TempDir;

TEST(KitName, SanitisesByCharacterClass) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Deep   House!! Kit (Vol. 2)  ", "Deep House Kit Vol 2"},
      {"Hi-Hat_01", "Hi-Hat_01"},
      {"Señor Kick", "Señor Kick"},
      {"", "Untitled Kit"},
      {"    ", "Untitled Kit"},
      {"!!!", "Untitled Kit"},
      {"...", "Untitled Kit"},
      {"Deep\tKit", "DeepKit"},
      {"Beat ¹²", "Beat ¹²"},    // superscript digits are numbers
      {"Кит 808 🔥", "Кит 808"},  // other scripts stay, emoji go
      {"a/b\\c:d", "abcd"},
      {"bad\xff"
       "byte",
       "badbyte"},  // ill-formed UTF-8 is dropped
      // A sharp after a note letter keeps its note as "s"; any other "#" goes.
      {"808 Long F#1", "808 Long Fs1"},
      {"C# Minor Kit", "Cs Minor Kit"},
      {"bass_g#0 sub", "bass_gs0 sub"},
      {"808F#", "808Fs"},
      {"Bb1 Sub", "Bb1 Sub"},
      {"Kit #2", "Kit 2"},
      {"Dub#1", "Dub1"},
      {"#F", "F"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(mx::sanitize_kit_name(in), want) << in;
  }
}

TEST(KitName, CutsAtEightyBytesOnCharacterBoundaries) {
  EXPECT_EQ(mx::sanitize_kit_name(std::string(100, 'a')), std::string(80, 'a'));
  // The limit counts bytes, not characters: 79 letters plus a two-byte "é" make 81, and cutting at
  // 80 would leave half a character, so the whole "é" goes.
  EXPECT_EQ(mx::sanitize_kit_name(std::string(79, 'a') + "é"), std::string(79, 'a'));
  // Here the cut at 80 bytes leaves a space at the end, which is trimmed too. Trimming only before
  // the cut would break the idempotence checked below.
  EXPECT_EQ(mx::sanitize_kit_name(std::string(79, 'a') + " b"), std::string(79, 'a'));
  // Idempotent.
  for (const std::string& s : std::vector<std::string>{"Deep   House!!", std::string(79, 'a') + " b", "  x  y  "}) {
    EXPECT_EQ(mx::sanitize_kit_name(mx::sanitize_kit_name(s)), mx::sanitize_kit_name(s));
  }
}

TEST(PadFileName, NumbersStripsAndSanitises) {
  struct Case {
    std::string path;
    std::size_t pos;
    std::string want;
  };
  // The position is zero-based and the written number is one higher, padded to at least three
  // digits: 4 gives "005", 999 gives "1000". Stacked prefixes such as "001_002_" are all removed,
  // so exporting an exported file does not pile up numbers.
  const std::vector<Case> cases = {
      {"C:\\Samples\\012_Kick Hard.WAV", 0, "001_Kick Hard.wav"},
      {"/lib/001_002_Snare.wav", 4, "005_Snare.wav"},
      {"12_Clap.wav", 9, "010_12_Clap.wav"},
      {"1234_Clap.wav", 0, "001_1234_Clap.wav"},
      {"012_.wav", 0, "001_Untitled Kit.wav"},
      // Only the "0NN_" numbering this function writes is stripped: a name that
      // starts with a drum machine's number keeps it.
      {"808_A1_long_1.wav", 0, "001_808_A1_long_1.wav"},
      {"/k/003_808_Boom_C1.wav", 2, "003_808_Boom_C1.wav"},
      {"909 Kick.wav", 0, "001_909 Kick.wav"},
      {"Perc", 15, "016_Perc.wav"},
      {"Loop.aiff-backup", 1, "002_Loop.aiffbackup"},
      {"Shaker.flac", 999, "1000_Shaker.flac"},
      {"Señor Kick.wav", 0, "001_Señor Kick.wav"},
      {"/lib/808 Long F#1.wav", 3, "004_808 Long Fs1.wav"},
      {"/x/.hidden", 2, "003_hidden.wav"},
      {"", 0, "001_Sample.wav"},
      {"/", 0, "001_Sample.wav"},
      {"/x/bad\xff.wav", 0, "001_Sample.wav"},
      {"a.Verylongextension1", 0, "001_a.verylongex"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mx::pad_sample_file_name(c.path, c.pos), c.want) << c.path;
  }
}

TEST(Identifier, LowerCasesAndDropsSeparators) {
  EXPECT_EQ(mx::expansion_identifier("Lo-Fi_Dreams 2"), "com.tessaloop.ai.lofidreams2");
  EXPECT_EQ(mx::cover_file_name("Lo-Fi_Dreams 2"), "com.tessaloop.ai.lofidreams2.jpg");
  EXPECT_EQ(mx::identifier_word("Dusty Soul-Kit_2"), "dustysoulkit2");
  // Lower-casing reaches beyond ASCII, so the accented capital changes as well.
  EXPECT_EQ(mx::identifier_word("Ébène"), "ébène");
}

TEST(ExportRoot, ProfileMusicThenDesktopThenWorkingFolder) {
  TempDir t;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::create_directories(t / "work");
  std::filesystem::current_path(t / "work");
  {
    platform::ScopedEnv env;
    // Both variables are set, to different folders, so the result shows that USERPROFILE wins over
    // HOME.
    env.set("USERPROFILE", (t / "profile").string()).set("HOME", (t / "home").string());
    const auto root = mx::default_expansions_root();
    EXPECT_EQ(root, t / "profile" / "Music" / "MPC" / "Expansions");
    EXPECT_TRUE(std::filesystem::is_directory(root));
  }
  {
    // Linux: no USERPROFILE, so the home folder is the profile.
    platform::ScopedEnv env;
    env.home((t / "home").string());
    EXPECT_EQ(mx::default_expansions_root(), t / "home" / "Music" / "MPC" / "Expansions");
  }
  {
    // Music cannot be created (a file stands in the way); the Desktop exists.
    platform::ScopedEnv env;
    env.home((t / "blocked").string());
    testsupport::write_file(t / "blocked" / "Music", "not a folder");
    std::filesystem::create_directories(t / "blocked" / "Desktop");
    EXPECT_EQ(mx::default_expansions_root(), t / "blocked" / "Desktop");
  }
  {
    platform::ScopedEnv env;
    env.unset("HOME").unset("USERPROFILE");
    const auto root = mx::default_expansions_root();
    // With no profile at all the folder is made under the working directory, which is why the test
    // moved there first.
    EXPECT_EQ(root, t / "work" / "MPC_Expansions");
    EXPECT_TRUE(std::filesystem::is_directory(root));
  }
  // The checks above are EXPECT, which carries on after a failure; an ASSERT would return before
  // this line and leave the directory changed.
  std::filesystem::current_path(cwd);
}
