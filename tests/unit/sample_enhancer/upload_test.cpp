// Saving dropped samples.
#include <cstdlib>

#include "fixtures.h"
#include "sample_enhancer/sample_enhancer.h"

namespace se = sample_enhancer;
using namespace enhancer_test;

// Separators, colons, parentheses and control bytes are dropped while dots stay, so
// "../../take.wav" becomes "....take.wav": still odd, but a single path component. A byte that is
// not valid UTF-8 goes alone and its neighbours close up.
TEST(Upload, NameCleaning) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case c :
       {Case{"kick.wav", "kick.wav"}, Case{"../../take.wav", "....take.wav"}, Case{"..\\..\\take.wav", "....take.wav"},
        Case{"a/b:c.wav", "abc.wav"}, Case{"Kick 01 (Hard).wav", "Kick 01 Hard.wav"}, Case{"????", ""},
        Case{"Caf\xC3\xA9_\xE9\xBC\x93.wav", "Caf\xC3\xA9_\xE9\xBC\x93.wav"},  // accented and CJK letters stay
        Case{"x\xC2\xA2y\x01\x7F\"'[].wav", "xy.wav"}, Case{"bad\xFFutf8", "badutf8"}})
    EXPECT_EQ(se::sanitize_upload_filename(c.in), c.out) << c.in;
}

// All saves share one folder, so each expected name depends on the saves before it; reordering
// them changes the numbers.
TEST(Upload, SavesBytesUnderTheCleanedName) {
  TempDir dir;
  // Nothing here creates this path, so the first save has to make all three levels.
  const fs::path drop = dir / "Music" / "MPC" / "Dropped_Samples";
  const std::string bytes(1000, 'x');
  auto r = se::save_dropped_sample(std::string("kick.wav"), bytes, drop);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->filename, "kick.wav");
  EXPECT_EQ(r->filepath, (drop / "kick.wav").string());
  EXPECT_EQ(r->bytes_received, 1000u);
  EXPECT_EQ(read_bytes(drop / "kick.wav"), bytes);

  // A second drop of the name goes beside the first; both keep their bytes.
  auto again = se::save_dropped_sample(std::string("kick.wav"), "short", drop);
  ASSERT_TRUE(again) << again.error();
  // The number goes before the extension, after a space, and starts at 2.
  EXPECT_EQ(again->filename, "kick 2.wav");
  EXPECT_EQ(again->filepath, (drop / "kick 2.wav").string());
  EXPECT_EQ(read_bytes(drop / "kick 2.wav"), "short");
  EXPECT_EQ(read_bytes(drop / "kick.wav"), bytes);

  EXPECT_EQ(se::save_dropped_sample(std::nullopt, "a", drop)->filename, "dropped_sample.wav");
  // A name that cleans to nothing takes the default name, beside the drop before.
  EXPECT_EQ(se::save_dropped_sample(std::string("???"), "a", drop)->filename, "dropped_sample 2.wav");
  EXPECT_EQ(se::save_dropped_sample(std::string("noext"), "a", drop)->filename, "noext");
  auto trav = se::save_dropped_sample(std::string("../../take.wav"), "a", drop);
  EXPECT_EQ(trav->filepath, (drop / "....take.wav").string());

  // Dots survive cleaning, so this name still means the parent folder; the save has to report an
  // error instead of a result.
  auto dots = se::save_dropped_sample(std::string(".."), "a", drop);
  ASSERT_FALSE(dots);
  EXPECT_TRUE(dots.error().starts_with("Failed to save audio file: ")) << dots.error();

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(drop)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order. Sorted by byte, a space comes before a dot, which puts
  // "dropped_sample 2.wav" ahead of "dropped_sample.wav".
  std::sort(names.begin(), names.end());
  // The exact list also shows that the failed ".." save left no entry behind.
  EXPECT_EQ(names, (std::vector<std::string>{"....take.wav", ".tessaloop-outputs", "dropped_sample 2.wav",
                                             "dropped_sample.wav", "kick 2.wav", "kick.wav", "noext"}));
}

TEST(Upload, EmptyBodyAndUncreatableFolder) {
  TempDir dir;
  auto e = se::save_dropped_sample(std::string("kick.wav"), "", dir / "drop");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "Uploaded file is empty");
  // An empty body is refused before the folder is made.
  EXPECT_FALSE(fs::exists(dir / "drop"));

  // A regular file stands where a parent folder is needed, so creating the drop folder must fail.
  write_bytes(dir / "file", "x");
  auto f = se::save_dropped_sample(std::string("kick.wav"), "abc", dir / "file" / "drop");
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().starts_with("Cannot create drop directory: ")) << f.error();
}

TEST(Upload, DropFolderFollowsHome) {
  const char* old = std::getenv("HOME");
  // Copied because the pointer from getenv may no longer hold the old value once setenv runs. The
  // null check keeps an unset HOME apart from an empty one.
  const std::string saved = old ? old : "";
  ::setenv("HOME", "/somewhere/home", 1);
  EXPECT_EQ(se::drop_folder(), fs::path("/somewhere/home/Music/MPC/Dropped_Samples"));
  ::unsetenv("HOME");
  const fs::path tmp = se::drop_folder();
  EXPECT_EQ(tmp.parent_path(), fs::temp_directory_path());
  EXPECT_TRUE(tmp.filename().string().starts_with("MPC_Dropped_Samples-"));
  // If HOME was unset at the start, the unsetenv above has already restored that state.
  if (old) ::setenv("HOME", saved.c_str(), 1);

  // The temporary-folder variant is private to this user.
  TempDir dir;
  const fs::path priv = dir / "MPC_Dropped_Samples-test";
  ASSERT_TRUE(se::save_dropped_sample(std::string("a.wav"), "x", priv));
  // Masking with perms::all leaves only the nine read, write and execute bits, so set-id or sticky
  // bits cannot upset the comparison with 0700.
  EXPECT_EQ(fs::status(priv).permissions() & fs::perms::all, fs::perms::owner_all);
}
