// Kit discovery below a source folder, the kit file counts, file-kind tests on
// real files, and the cancellable copy.
#include "expansion_builder/tidy.h"
#include "fixtures.h"

#include <gtest/gtest.h>

namespace eb = expansion_builder;
using namespace eb_test;

namespace {

TEST(DiscoverKits, SubFoldersWithKitFilesSortedCaseBlind) {
  TempDir t;
  write_wav(t / "beta/kick.wav");
  // Two folders down and with an upper-case extension, yet it makes Alpha a kit: the search goes
  // below the first level and ignores the case of extensions.
  write_bytes(t / "Alpha/deep/deeper/groove.MPCPATTERN", "x");
  write_bytes(t / "alpha 2/Kit.XTY", "x");
  write_wav(t / "__MACOSX/kick.wav");
  write_wav(t / ".Trashes/kick.wav");
  write_bytes(t / "docs/readme.txt", "x");
  fs::create_directories(t / "empty");
  write_wav(t / "forks/._kick.wav");  // the kit test keeps junk names
  write_bytes(t / "loose.txt", "x");

  const auto kits = eb::discover_kits(t.path());
  ASSERT_EQ(kits.size(), 4u);
  EXPECT_EQ(kits[0].name, "Alpha");
  EXPECT_EQ(kits[1].name, "alpha 2");
  EXPECT_EQ(kits[2].name, "beta");
  EXPECT_EQ(kits[3].name, "forks");
  EXPECT_EQ(kits[0].path, (t / "Alpha").string());
  EXPECT_EQ(kits[0].midi_count, 1u);
  EXPECT_EQ(kits[1].patch_count, 1u);
  EXPECT_EQ(kits[2].sample_count, 1u);
  // The ._ file is enough to make forks a kit, but the count leaves such names out, so a kit can
  // be listed with no samples.
  EXPECT_EQ(kits[3].sample_count, 0u);
}

TEST(DiscoverKits, KitFileAtTheTopMakesTheSourceOneKit) {
  TempDir t;
  const fs::path src = t / "My Pack";
  // A kit file directly in the source turns the whole folder into one kit. The folder sub is then
  // counted into it and not listed by itself: the two samples are kick.WAV and sub/snare.wav.
  write_wav(src / "kick.WAV");
  write_wav(src / "sub/snare.wav");
  write_bytes(src / "sub/prog.xtd", "x");
  write_bytes(src / "sub/a.mid", "x");
  write_bytes(src / "sub/noext", "x");
  write_bytes(src / "sub/.DS_Store", "x");

  const auto kits = eb::discover_kits(src);
  ASSERT_EQ(kits.size(), 1u);
  EXPECT_EQ(kits[0].name, "My Pack");
  EXPECT_EQ(kits[0].path, src.string());
  EXPECT_EQ(kits[0].sample_count, 2u);
  EXPECT_EQ(kits[0].patch_count, 1u);
  EXPECT_EQ(kits[0].midi_count, 1u);
  EXPECT_EQ(kits[0].serialize().size(), 5u);

  // Trailing separator: still named after the folder.
  const auto again = eb::discover_kits(fs::path(src.string() + "/"));
  ASSERT_EQ(again.size(), 1u);
  // A std::filesystem path that ends in a separator has an empty filename(), so taking the name
  // straight from it would leave the kit unnamed.
  EXPECT_EQ(again[0].name, "My Pack");
}

TEST(DiscoverKits, ResourceForkAtTheTopDoesNotMakeAKit) {
  TempDir t;
  // Directly in the source a ._ name is ignored, unlike in the forks folder above. If it counted,
  // the source itself would become the only kit and Kit would not be listed.
  write_wav(t / "._kick.wav");
  write_wav(t / "Kit/kick.wav");
  const auto kits = eb::discover_kits(t.path());
  ASSERT_EQ(kits.size(), 1u);
  EXPECT_EQ(kits[0].name, "Kit");
}

TEST(DiscoverKits, FileOrMissingSourceGivesNothing) {
  TempDir t;
  write_wav(t / "kick.wav");
  EXPECT_TRUE(eb::discover_kits(t / "kick.wav").empty());
  EXPECT_TRUE(eb::discover_kits(t / "missing").empty());
}

TEST(FileKinds, OnRealFiles) {
  TempDir t;
  write_wav(t / "a.WAV");
  write_bytes(t / "p.XTD", "x");
  write_bytes(t / "cover.PNG", "x");
  write_bytes(t / "._cover.png", "x");
  // A matching extension is not enough: a folder with an audio name must be refused.
  fs::create_directories(t / "dir.wav");
  fs::create_symlink(t / "a.WAV", t / "link.wav");

  EXPECT_TRUE(eb::is_audio_file(t / "a.WAV"));
  EXPECT_TRUE(eb::is_audio_file(t / "link.wav"));  // links followed
  EXPECT_FALSE(eb::is_audio_file(t / "dir.wav"));
  EXPECT_FALSE(eb::is_audio_file(t / "missing.wav"));
  EXPECT_TRUE(eb::is_track_data_file(t / "p.XTD"));
  EXPECT_FALSE(eb::is_track_data_file(t / "a.WAV"));
  EXPECT_TRUE(eb::is_cover_candidate(t / "cover.PNG"));
  EXPECT_FALSE(eb::is_cover_candidate(t / "._cover.png"));
  EXPECT_FALSE(eb::is_cover_candidate(t / "p.XTD"));
}

TEST(CopyDirCancellable, SkipsJunkAndLinksAndReplacesFiles) {
  TempDir t;
  const fs::path src = t / "src";
  write_wav(src / "Kit_[TrackData]/kick.wav");
  write_bytes(src / ".DS_Store", "x");
  write_bytes(src / "Thumbs.db", "x");
  write_bytes(src / "._kick.wav", "x");
  write_bytes(src / "__MACOSX/x.wav", "x");
  write_bytes(src / "Kit.xtd", "new");
  fs::create_symlink(src / "Kit.xtd", src / "linked.xtd");
  // Points at the test folder, which holds both src and dst, so following it would copy the
  // destination into itself.
  fs::create_directory_symlink(t.path(), src / "outside");
  write_bytes(t / "dst/Kit.xtd", "old");

  std::atomic<bool> cancel{false};
  ASSERT_TRUE(eb::copy_dir_cancellable(src, t / "dst", cancel));
  EXPECT_EQ(names_in(t / "dst"), (std::set<std::string>{"Kit.xtd", "Kit_[TrackData]"}));
  EXPECT_EQ(read_bytes(t / "dst/Kit.xtd"), "new");
  EXPECT_TRUE(fs::exists(t / "dst/Kit_[TrackData]/kick.wav"));
}

TEST(CopyDirCancellable, CancelFlagStopsAtTheFirstEntry) {
  TempDir t;
  write_wav(t / "src/kick.wav");
  fs::create_directories(t / "empty");
  std::atomic<bool> cancel{true};

  const auto r = eb::copy_dir_cancellable(t / "src", t / "dst", cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Build cancelled");
  // The destination folder is made before the flag stops the copy, so a cancelled copy leaves an
  // empty folder behind.
  EXPECT_TRUE(fs::is_directory(t / "dst"));
  EXPECT_TRUE(fs::is_empty(t / "dst"));

  // The flag is looked at as entries are reached. A source without entries never gets there, so
  // the copy succeeds although cancel is set.
  EXPECT_TRUE(eb::copy_dir_cancellable(t / "empty", t / "dst2", cancel));
}

TEST(CopyDirCancellable, RefusesADestinationInsideItsSource) {
  TempDir t;
  write_wav(t / "src/kick.wav");
  std::atomic<bool> cancel{false};
  // A copy into its own source could meet the files it has just written. It is refused before the
  // destination folder is made, as the checks on src/copy and src/b show.
  EXPECT_FALSE(eb::copy_dir_cancellable(t / "src", t / "src/copy", cancel));
  EXPECT_FALSE(eb::copy_dir_cancellable(t / "src", t / "src", cancel));
  // Comes to src/b once the dots are resolved, still inside the source, though no folder a exists.
  EXPECT_FALSE(eb::copy_dir_cancellable(t / "src", t / "src/./a/../b", cancel));
  EXPECT_FALSE(fs::exists(t / "src/copy"));
  EXPECT_FALSE(fs::exists(t / "src/b"));
  // A sibling whose name merely starts with the source's is fine.
  EXPECT_TRUE(eb::copy_dir_cancellable(t / "src", t / "src2", cancel));
  EXPECT_TRUE(fs::exists(t / "src2/kick.wav"));
}

TEST(CopyDirCancellable, MissingSourceFails) {
  TempDir t;
  std::atomic<bool> cancel{false};
  // A missing source is an error with a text here, while discover_kits answers it with an empty
  // list.
  const auto r = eb::copy_dir_cancellable(t / "missing", t / "dst", cancel);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

}  // namespace
