// Which dropped files reach the page, and the diagnostic line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "shell/drop.h"

namespace fs = std::filesystem;

namespace {

// Runs shell::collect_dropped_audio over real files, folders and links, and checks the extension
// test, the log line and the text conversion that go with it. Each test on this fixture gets its
// own temporary folder, fills it through touch, passes absolute paths in and compares what comes
// back relative to that folder, so the expectations do not depend on where it lies. The other
// tests work on strings alone.
class DropTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tess-drop-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path touch(const std::string& rel) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  }
  static std::vector<std::string> names(const std::vector<fs::path>& kept, const fs::path& base) {
    std::vector<std::string> out;
    // This works on the path's text and resolves no links, so a kept link shows up under its own
    // name and not its target's.
    for (const auto& p : kept) out.push_back(p.lexically_relative(base).generic_string());
    return out;
  }
  fs::path root_;
};

TEST(DropExtensions, ComparedInLowerCaseOnTheLastDot) {
  // "a.b.Flac" counts as flac and "kick.wav.bak" as bak. In ".wav" the only dot leads the name, so
  // there is no extension.
  const std::pair<const char*, bool> cases[] = {
      {"kick.wav", true},   {"KICK.WAV", true},    {"a.b.Flac", true},  {"x.aif", true},   {"x.AIFF", true},
      {"x.mp3", true},      {"x.ogg", true},       {"x.snd", true},     {"x.wave", false}, {"notes.txt", false},
      {".wav", false},      {"wav", false},        {"kick.wav.bak", false}, {"kick.", false},
  };
  for (const auto& [name, kept] : cases) EXPECT_EQ(shell::has_audio_drop_extension(name), kept) << name;
}

TEST_F(DropTree, FilesAreKeptInDropOrderAndOthersSkipped) {
  const auto a = touch("b.WAV");
  const auto b = touch("a.txt");
  const auto c = touch("c.flac");
  // The missing file has an accepted extension, so only its absence can keep it out.
  const auto kept = shell::collect_dropped_audio({a, b, root_ / "missing.wav", c});
  EXPECT_EQ(names(kept, root_), (std::vector<std::string>{"b.WAV", "c.flac"}));
}

TEST_F(DropTree, FoldersContributeTheirWholeTreeAndRepeatsStay) {
  touch("kit/kick.wav");
  touch("kit/deep/er/snare.aiff");
  touch("kit/readme.txt");
  touch("kit/.wav");
  const auto loose = touch("kit/deep/hat.ogg");
  const auto kept = shell::collect_dropped_audio({root_ / "kit", loose});
  auto found = names(kept, root_);
  // Three from the walk plus hat.ogg again. This must be an ASSERT: back() and end() - 1 below
  // need a non-empty list.
  ASSERT_EQ(found.size(), 4u);
  // walk order is the file system's; the file dropped on its own comes last
  EXPECT_EQ(found.back(), "kit/deep/hat.ogg");
  std::vector<std::string> walked(found.begin(), found.end() - 1);
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(walked, (std::vector<std::string>{"kit/deep/er/snare.aiff", "kit/deep/hat.ogg", "kit/kick.wav"}));
}

TEST_F(DropTree, LinksToFilesCountButLinksInsideFoldersAreNotEntered) {
  const auto real = touch("samples/real.wav");
  touch("elsewhere/outside.wav");
  fs::create_directories(root_ / "dropped");
  fs::create_symlink(real, root_ / "dropped/link.wav");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "dropped/linked-folder");
  fs::create_symlink(root_ / "gone.wav", root_ / "broken.wav");
  fs::create_directory_symlink(root_ / "samples", root_ / "folder-link");
  // A link to a folder is walked when it is dropped itself, but linked-folder, met during a walk,
  // is not, so outside.wav stays out.
  const auto kept = shell::collect_dropped_audio({root_ / "dropped", root_ / "broken.wav", root_ / "folder-link"});
  EXPECT_EQ(names(kept, root_), (std::vector<std::string>{"dropped/link.wav", "folder-link/real.wav"}));
}

TEST_F(DropTree, AFolderWithoutAudioGivesAnEmptyList) {
  touch("docs/a.txt");
  EXPECT_TRUE(shell::collect_dropped_audio({root_ / "docs"}).empty());
  EXPECT_EQ(shell::drop_log_line({}), "[on_window_drag_drop] Native audio files dropped: 0 []");
}

TEST(DropLog, ListsThePathsQuotedAndEscaped) {
  EXPECT_EQ(shell::drop_log_line({"/a/kick.wav", "/b/\"odd\\name\".wav"}),
            "[on_window_drag_drop] Native audio files dropped: 2 [\"/a/kick.wav\", \"/b/\\\"odd\\\\name\\\".wav\"]");
}

TEST(DropText, InvalidBytesBecomeTheReplacementCharacter) {
  EXPECT_EQ(shell::path_text("/s/caf\xC3\xA9.wav"), "/s/caf\xC3\xA9.wav");
  EXPECT_EQ(shell::path_text("/s/caf\xE9.wav"), "/s/caf\xEF\xBF\xBD.wav");
  EXPECT_EQ(shell::path_text("/s/\xF0\x9F\x8E\xB5\xC3.wav"), "/s/\xF0\x9F\x8E\xB5\xEF\xBF\xBD.wav");
  // These three bytes would encode a surrogate, which UTF-8 forbids, so each byte is replaced
  // separately.
  EXPECT_EQ(shell::path_text("/s/\xED\xA0\x80.wav"), "/s/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.wav");
}

}  // namespace
