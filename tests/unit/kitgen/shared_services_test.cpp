// The recent-sample ring, the recursive folder copy on real folder trees and
// the clean-up of typed and pasted paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kitgen/kitgen.h"
#include "support/file_permissions.h"

namespace {

namespace fs = std::filesystem;

// --- ring ----------------------------------------------------------------------

std::vector<std::string> names(const std::string& stem, int from, int to) {
  // Both bounds are included, so 1 to 130 gives 130 strings; a from above to gives an empty list.
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back(stem + std::to_string(i));
  return v;
}

TEST(RecentRing, KeepsTheNewest128WithoutRepeats) {
  kitgen::RecentSampleRing ring;
  EXPECT_TRUE(kitgen::recent_sample_paths_snapshot(ring).empty());
  // 130 different paths go into a ring that holds 128, so the two oldest, /p/1 and /p/2, fall out
  // and /p/3 is the oldest one left.
  kitgen::remember_recent_sample_paths(ring, names("/p/", 1, 130));
  auto snap = kitgen::recent_sample_paths_snapshot(ring);
  EXPECT_EQ(snap.size(), 128u);
  EXPECT_FALSE(snap.contains("/p/1"));
  EXPECT_FALSE(snap.contains("/p/2"));
  EXPECT_TRUE(snap.contains("/p/3"));
  EXPECT_TRUE(snap.contains("/p/130"));
}

TEST(RecentRing, RememberedAgainKeepsItsPlace) {
  kitgen::RecentSampleRing ring;
  kitgen::remember_recent_sample_paths(ring, names("A", 1, 128));
  kitgen::remember_recent_sample_paths(ring, {"A1", "B"});
  const auto snap = ring.snapshot();
  EXPECT_EQ(snap.size(), 128u);
  EXPECT_FALSE(snap.contains("A1")) << "A1 was not moved to the back, so it is the one dropped";
  EXPECT_TRUE(snap.contains("B"));
  // A2 tells the two behaviours apart: had A1 been moved to the back, A2 would have become the
  // oldest and B would have pushed it out instead.
  EXPECT_TRUE(snap.contains("A2"));
}

TEST(RecentRing, ExactTextIdentity) {
  kitgen::RecentSampleRing ring;
  // Only the exact repeat is merged. Letter case, the kind of slash and a doubled slash each make
  // a different entry, so five strings leave four.
  ring.remember({"/a/Kick.wav", "/a/Kick.wav", "/a/kick.wav", "\\a\\Kick.wav", "/a//Kick.wav"});
  EXPECT_EQ(ring.snapshot().size(), 4u);
}

TEST(RecentRing, ConcurrentUseNeverTearsAnAppend) {
  kitgen::RecentSampleRing ring;
  std::vector<std::thread> threads;
  // Four threads add 300 paths each, 1200 in all. The thread number is part of the path and t is
  // captured by value, so no two appends carry the same text and the ring must end up full.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        ring.remember({"/t" + std::to_string(t) + "/" + std::to_string(i)});
        EXPECT_LE(ring.snapshot().size(), 128u);
      }
    });
  // The threads hold the ring by reference, so they must be joined before the last snapshot and
  // before the ring goes out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(ring.snapshot().size(), 128u);
}

// --- folder copy ------------------------------------------------------------------

class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number together with the process id keeps test processes that run side by side
    // out of each other's folders.
    root_ = fs::temp_directory_path() /
            ("kitgen-copy-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    // Only the root gets its owner bits back, as the call does not go into subfolders; a test that
    // locks a subfolder has to unlock it itself. The error_code forms keep a failed clean-up from
    // throwing.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the copy under test opens the file.
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file exists.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

TEST_F(Tree, CopiesTheTreeReplacesAndKeeps) {
  const auto src = root_ / "kit";
  write(src / "Expansion.xml", "<x/>");
  write(src / "Kit_[TrackData]" / "001_kick.wav", std::string(5000, 'k'));
  write(src / "deep" / "er" / "file.bin", "deep");
  write(src / "._resource", "apple");
  write(src / "._folder" / "inside.txt", "skip");
  write(src / "deep" / "._x", "skip");
  const auto dst = root_ / "out" / "nested" / "kit";
  // The old text is longer than the new "<x/>", so a copy that overwrote without truncating would
  // leave a tail and fail the comparison below.
  write(dst / "Expansion.xml", "old content that is longer");
  write(dst / "only_here.txt", "stay");

  ASSERT_TRUE(kitgen::copy_dir_all(src, dst));
  EXPECT_EQ(read(dst / "Expansion.xml"), "<x/>");
  EXPECT_EQ(read(dst / "Kit_[TrackData]" / "001_kick.wav"), std::string(5000, 'k'));
  EXPECT_EQ(read(dst / "deep" / "er" / "file.bin"), "deep");
  EXPECT_EQ(read(dst / "only_here.txt"), "stay");
  // Names starting with "._" are left out whether they are files or folders, and at depth as well
  // as at the top.
  EXPECT_FALSE(fs::exists(dst / "._resource"));
  EXPECT_FALSE(fs::exists(dst / "._folder"));
  EXPECT_FALSE(fs::exists(dst / "deep" / "._x"));
}

TEST_F(Tree, SameFolderCopiesNothing) {
  const auto src = root_ / "kit";
  write(src / "a.txt", "a");
  // Three spellings of the source follow: a trailing slash, extra dots and slashes, and a link.
  // Each must be recognised as the same folder and count as success.
  EXPECT_TRUE(kitgen::copy_dir_all(src, root_ / "kit/"));
  EXPECT_TRUE(kitgen::copy_dir_all(src, root_ / "." / "kit//."));
  fs::create_directory_symlink(src, root_ / "link");
  EXPECT_TRUE(kitgen::copy_dir_all(src, root_ / "link"));
  // One entry, a.txt, is still all the folder holds, so none of the three calls added anything to
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(src), fs::directory_iterator()), 1);
}

TEST_F(Tree, DestinationInsideTheSourceIsRefused) {
  const auto src = root_ / "kit";
  write(src / "a.txt", "a");
  const auto r = kitgen::copy_dir_all(src, src / "backup" / "copy");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("inside"), std::string::npos) << r.error();
  // The refusal comes before any folder is made, unlike a missing source, where the destination is
  // created first.
  EXPECT_FALSE(fs::exists(src / "backup"));
  // Also when reached through a link to the source.
  fs::create_directory_symlink(src, root_ / "alias");
  EXPECT_FALSE(kitgen::copy_dir_all(src, root_ / "alias" / "sub"));
  // A sibling whose name starts like the source is not inside it.
  EXPECT_TRUE(kitgen::copy_dir_all(src, root_ / "kit2"));
  EXPECT_EQ(read(root_ / "kit2" / "a.txt"), "a");
}

TEST_F(Tree, MissingSourceCreatesTheDestinationThenFails) {
  const auto dst = root_ / "made";
  const auto r = kitgen::copy_dir_all(root_ / "nope", dst);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_TRUE(fs::is_directory(dst));
}

TEST_F(Tree, LinksAreNotDescendedInto) {
  const auto src = root_ / "kit";
  write(src / "a.txt", "a");
  write(root_ / "elsewhere" / "big.txt", "outside");
  fs::create_symlink(root_ / "elsewhere" / "big.txt", src / "file_link");
  // The relative target is resolved from the folder that holds the link, so this one points at the
  // kit's own a.txt.
  fs::create_symlink("a.txt", src / "inner_link");
  fs::create_directory_symlink(root_ / "elsewhere", src / "dir_link");
  ASSERT_TRUE(kitgen::copy_dir_all(src, root_ / "out1"));
  EXPECT_EQ(read(root_ / "out1" / "inner_link"), "a") << "a link to a file of the kit is copied as its content";
  // Links out of the kit and links to folders are skipped: nothing from
  // elsewhere travels with the copy.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "out1" / "file_link")));
  // symlink_status looks at the link itself, so a link copied as a link would be found here even
  // if its target could not be reached.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "out1" / "dir_link")));
}

TEST_F(Tree, NamesThatAreNotUtf8KeepTheirBytes) {
  const auto src = root_ / "kit";
  // A lone E9 byte is not valid UTF-8. If names were converted with a replacement character, both
  // files would get the same name and one would overwrite the other; different contents make that
  // visible.
  write(src / std::string("caf\xE9.wav"), "latin1");
  write(src / std::string("caf\xEF\xBF\xBD.wav"), "replacement char");
  ASSERT_TRUE(kitgen::copy_dir_all(src, root_ / "out"));
  EXPECT_EQ(read(root_ / "out" / std::string("caf\xE9.wav")), "latin1");
  EXPECT_EQ(read(root_ / "out" / std::string("caf\xEF\xBF\xBD.wav")), "replacement char");
}

TEST_F(Tree, UnreadableSubfolderEndsTheCopy) {
  const auto src = root_ / "kit";
  write(src / "locked" / "x.txt", "x");
  fs::permissions(src / "locked", fs::perms::none);
  {
    // The inner braces end this object's lifetime before the folder is unlocked below.
    testsupport::PermissionsApply as_any_user;
    EXPECT_FALSE(kitgen::copy_dir_all(src, root_ / "out"));
  }
  // Without this, TearDown could not list the locked folder as an ordinary user and would leave
  // the tree behind.
  fs::permissions(src / "locked", fs::perms::owner_all);
}

// --- path clean-up -------------------------------------------------------------------

TEST(CleanPathInput, Table) {
  const std::pair<const char*, const char*> rows[] = {
      {"  \"/Users/me/My Kit\"  ", "/Users/me/My Kit"},
      {"\"'/a/b'\"", "/a/b"},
      {"\"/a/b", "/a/b"},
      {"/a/b'", "/a/b"},
      {"'", ""},
      {"\"\"", ""},
      {" \t\n ", ""},
      {"", ""},
      {"file:///home/me/x.wav", "/home/me/x.wav"},
      {"file://", ""},
      {"FILE:///x", "FILE:///x"},
      {"/My\\ Samples/Kick\\ 01.wav", "/My Samples/Kick 01.wav"},
      {"\\\\ x", "\\ x"},
      {"\"file:///a\\ b\"", "/a b"},
      {"\xE3\x80\x80/wide/space\xE3\x80\x80", "/wide/space"},
      {"\"  /inner spaces  \"", "/inner spaces"},
      {"'\"/a\"", "\"/a"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(kitgen::clean_path_input(in), want) << "[" << in << "]";
}

}  // namespace
