// The exporter's own folders: links standing where a kit or its samples
// belong, rebuilds that keep what the user put there, failures that leave the
// earlier kit whole, and the sweep of what interrupted writes left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>

#include "expansion_builder/tidy.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/home_fake.h"
#include "build_in_place.h"
#include "support.h"

namespace mx = mpc_exporter;
namespace fs = std::filesystem;
using testsupport::Fmt;
using testsupport::TempDir;

namespace {

// Every entry below a folder (links not followed) with its content, or "->"
// and the link's target, or "/" for a folder.
std::map<std::string, std::string> tree(const fs::path& root) {
  // The map is keyed by path relative to the root, so two snapshots compare equal exactly when
  // names, kinds, contents and link targets agree, whatever order the walk took.
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code overloads end the walk instead of throwing, so a root that does not exist gives
  // an empty map.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory() follows them: a link to a folder would
    // otherwise be recorded as "/" and a changed target would go unseen.
    if (it->is_symlink())
      out[rel] = "->" + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "/";
    else
      out[rel] = testsupport::read_file(it->path());
  }
  return out;
}

// Writes n mono sounds into dir and returns their records. The tag keeps the file names of two
// sets apart, and the size argument grows by 100 per sound (4410, 4510, 4610 and so on), so a pad
// holding the wrong sound differs in content as well.
std::vector<records::SampleInfo> sounds(const fs::path& dir, std::size_t n, const std::string& tag = "s") {
  std::vector<records::SampleInfo> v;
  for (std::size_t i = 0; i < n; ++i) {
    records::SampleInfo s;
    s.filepath = (dir / fmt::format("{}{}.wav", tag, i)).string();
    s.filename = fs::path(s.filepath).filename().string();
    s.category_heuristic = "Perc";
    testsupport::write_file(s.filepath, testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 4410 + 100 * i));
    v.push_back(std::move(s));
  }
  return v;
}

// Every sample file the kit's program names is in its folder.
void expect_whole_kit(const fs::path& kit, const std::string& name) {
  // The names come from the program just written and not from the test's own list, so a sample the
  // exporter renamed is looked for under its new name.
  const auto refs = expansion_builder::referenced_sample_files(kit / (name + ".xtd"));
  // An empty list fails here, since the loop below would otherwise pass without checking a file.
  // As ASSERT only leaves this helper, the calling test goes on after a failure.
  ASSERT_TRUE(refs && !refs->empty()) << kit;
  for (const auto& f : *refs) EXPECT_TRUE(fs::is_regular_file(kit / (name + "_[TrackData]") / f)) << f;
}

// Hidden entries other than the engine's record of its own files.
bool hidden_entries(const fs::path& dir) {
  // Looks at direct children and does not descend, so each folder of interest needs its own call.
  // A folder that does not exist makes the iterator throw.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".") && e.path().filename() != ".tessaloop-files") return true;
  return false;
}

// A process id that no process has (above any pid_max).
constexpr long kGone = 2147483640;

}  // namespace

// Builds a 3.10 kit, swaps its sample folder for a link to the producer's own folder, then
// rebuilds for each firmware version. The outcome depends on whether the new kit needs the path
// where the link stands.
TEST(KitFolders, ALinkWhereTheSampleFolderWasIsTheProducersAndStays) {
  for (const std::string os : {"3.10", "2.15"}) {
    TempDir t;
    const fs::path mine = t / "my takes";
    testsupport::write_file(mine / "take1.wav", testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 100));
    testsupport::write_file(mine / "lyrics.txt", "verse one");
    // The snapshot is taken through the real path, so a write that went through the link would
    // show up in the comparison after the rebuild.
    const auto before = tree(mine);
    const fs::path kit = t / "out" / "Linked";
    auto samples = sounds(t / "lib", 4);
    // The engine's kit, whose sample folder the producer replaced by a link.
    ASSERT_TRUE(testsupport::build_in_place("Linked", samples, (t / "out").string(), false, "3.10", std::nullopt, false));
    // The real folder has to go before the link can be made, as create_directory_symlink throws
    // when the path is taken.
    fs::remove_all(kit / "Linked_[TrackData]");
    fs::create_directory_symlink(mine, kit / "Linked_[TrackData]");

    // This is the build under test. The earlier one is 3.10 in both rounds, so the 2.15 round also
    // covers a change of kit generation in the same folder.
    auto pkg = testsupport::build_in_place("Linked", samples, (t / "out").string(), false, os, std::nullopt, false);
    ASSERT_TRUE(pkg) << os << ": " << pkg.error();
    EXPECT_EQ(tree(mine), before) << os;
    EXPECT_TRUE(fs::is_symlink(kit / "Linked_[TrackData]")) << os;
    if (os == "3.10") {
      // The kit needs its sample folder where the link stands: it goes beside.
      EXPECT_EQ(pkg->kit_dir, t / "out" / "Linked 2");
      // The number becomes part of the kit's name: the program is "Linked 2.xtd" and its samples
      // lie in "Linked 2_[TrackData]", which is how the helper puts its paths together.
      expect_whole_kit(pkg->kit_dir, "Linked 2");
    } else {
      // A legacy kit has no sample folder: it is rebuilt in place, the link kept.
      EXPECT_EQ(pkg->kit_dir, kit);
      EXPECT_TRUE(fs::is_regular_file(kit / "001_s0.wav"));
    }
  }
}

// The whole output folder is a link here, not just the sample folder inside it. The drum kit and
// the keygroup kit are built in turn against the same linked target, and one comparison at the end
// covers both.
TEST(KitFolders, LinkedKitAndKeygroupFoldersAreLeftAndTheKitsGoBeside) {
  TempDir t;
  const fs::path mine = t / "elsewhere";
  // Several of these names are ones a build of "K" could write itself, such as K.xtd and
  // K_[TrackData], so output that followed the link would overwrite "mine" and change the
  // snapshot.
  for (auto n : {"Artwork.jpg", "[Previews]/p.wav", "K_[TrackData]/take1.wav", "K.xtd", "Expansion.xml", "lyrics.txt"})
    testsupport::write_file(mine / n, "mine");
  const auto before = tree(mine);

  fs::create_directories(t / "out");
  fs::create_directory_symlink(mine, t / "out" / "K");
  auto samples = sounds(t / "lib", 2);
  auto pkg = testsupport::build_in_place("K", samples, (t / "out").string(), false, "3.10", std::nullopt, false);
  ASSERT_TRUE(pkg) << pkg.error();
  EXPECT_EQ(pkg->kit_dir, t / "out" / "K 2");
  EXPECT_TRUE(fs::is_symlink(t / "out" / "K"));
  expect_whole_kit(t / "out" / "K 2", "K 2");

  // The link is made after the drum kit is built, so that the first half sees just the one link
  // named K.
  fs::create_directory_symlink(mine, t / "out" / "K_Keygroup");
  auto kg = mx::build_keygroup_expansion("K", samples[0].filepath, 36, 0.05f, (t / "out").string());
  ASSERT_TRUE(kg) << kg.error();
  EXPECT_EQ(kg->folder, t / "out" / "K_Keygroup 2");
  EXPECT_TRUE(fs::is_symlink(t / "out" / "K_Keygroup"));
  // The number goes on the folder alone: the program inside "K_Keygroup 2" is still K.xpm, unlike
  // the drum kit, whose program takes the number too.
  EXPECT_TRUE(fs::is_regular_file(kg->folder / "K.xpm"));
  EXPECT_EQ(tree(mine), before);
}

TEST(KitFolders, RebuildKeepsWhatTheUserPutThere) {
  TempDir t;
  const std::string out = (t / "out").string();
  // Six sounds tagged "a" come first and three tagged "b" later, so the rebuild has both changed
  // pad names and fewer pads to deal with.
  auto first = sounds(t / "lib", 6, "a");
  ASSERT_TRUE(testsupport::build_in_place("Keep", first, out, false, "3.10", std::nullopt, false));
  const fs::path kit = t / "out" / "Keep";
  const fs::path samples_dir = kit / "Keep_[TrackData]";
  testsupport::write_file(kit / "notes.txt", "mine");
  testsupport::write_file(kit / "extras" / "loop.wav", "mine too");
  // The link's target is relative, and is read back below as the same text. A rebuild that
  // replaced the link by a copy of the file would make read_symlink throw.
  fs::create_symlink("notes.txt", kit / "notes link");
  testsupport::write_file(samples_dir / "alt takes" / "b.wav", "kept folder");
  testsupport::write_file(samples_dir / "stale.wav", "an earlier pad");
  testsupport::write_file(kit / "Other.xpm", "program of an earlier layout");

  auto second = sounds(t / "lib", 3, "b");
  ASSERT_TRUE(testsupport::build_in_place("Keep", second, out, false, "3.10", std::nullopt, false));
  EXPECT_EQ(testsupport::read_file(kit / "notes.txt"), "mine");
  EXPECT_EQ(testsupport::read_file(kit / "extras" / "loop.wav"), "mine too");
  EXPECT_EQ(fs::read_symlink(kit / "notes link"), "notes.txt");
  EXPECT_EQ(testsupport::read_file(samples_dir / "alt takes" / "b.wav"), "kept folder");
  // Files the engine did not write stay whatever they look like; its own
  // pads of the earlier kit go.
  EXPECT_EQ(testsupport::read_file(samples_dir / "stale.wav"), "an earlier pad");
  EXPECT_EQ(testsupport::read_file(kit / "Other.xpm"), "program of an earlier layout");
  // Two kinds of old pad must go: 001_a0.wav, whose place is taken by a sound of another name, and
  // 004_a3.wav, for which the three-sound kit has no successor.
  EXPECT_FALSE(fs::exists(samples_dir / "001_a0.wav"));
  EXPECT_FALSE(fs::exists(samples_dir / "004_a3.wav"));
  expect_whole_kit(kit, "Keep");
  // Looks beside the kit, where a stage or a kit moved aside during the rebuild would stand.
  EXPECT_FALSE(hidden_entries(t / "out"));
}

TEST(KitFolders, FailedRebuildLeavesTheEarlierKitWhole) {
  TempDir t;
  const std::string out = (t / "out").string();
  auto samples = sounds(t / "lib", 4);
  ASSERT_TRUE(mx::export_drum_kit("Whole", samples, out, false, "3.10"));
  // Covers the whole output root and not just the kit, so a stage left next to it would also break
  // the comparison.
  const auto before = tree(t / "out");
  auto broken = sounds(t / "lib2", 4, "n");
  // Only the third of four sources is missing, so the export has usable sounds before and after
  // the one that fails.
  broken[2].filepath = (t / "lib2" / "gone.wav").string();
  auto r = mx::export_drum_kit("Whole", broken, out, false, "3.10");
  ASSERT_FALSE(r);
  EXPECT_EQ(tree(t / "out"), before);  // no new pads, no stage

  // A folder of the user's where a pad file belongs stays as it is: the pad
  // goes beside it under the next name, and the kit stays where it is.
  fs::remove(t / "out" / "Whole" / "Whole_[TrackData]" / "002_s1.wav");
  // Writing mine.txt below 002_s1.wav makes that pad name a folder, after the engine's file of the
  // same name was removed.
  testsupport::write_file(t / "out" / "Whole" / "Whole_[TrackData]" / "002_s1.wav" / "mine.txt", "mine");
  auto again = mx::export_drum_kit("Whole", samples, out, false, "3.10");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->kit_dir, t / "out" / "Whole");
  EXPECT_EQ(testsupport::read_file(t / "out" / "Whole" / "Whole_[TrackData]" / "002_s1.wav" / "mine.txt"), "mine");
  EXPECT_TRUE(fs::is_regular_file(t / "out" / "Whole" / "Whole_[TrackData]" / "002_s1 2.wav"));
  EXPECT_FALSE(fs::exists(t / "out" / "Whole 2"));
  // The program has to name "002_s1 2.wav" for this to hold: a pad written under the next name but
  // still referenced by the old one would meet a folder and fail.
  expect_whole_kit(t / "out" / "Whole", "Whole");
}

TEST(KitFolders, SweepRemovesOnlyLeftoversOfWritersThatAreGone) {
  TempDir t;
  const fs::path root = t / "out";
  // Puts the dead process id into a name. The pattern is a runtime string, which fmt accepts only
  // through fmt::runtime.
  const auto gone = [](const std::string& rest) { return fmt::format(fmt::runtime(rest), kGone); };
  // The test's own process is certainly running, so names carrying its id stand for a writer still
  // at work.
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> stale = {gone(".kit-stage-{}-3"), gone(".001_Kick.wav.{}-0.tess-tmp"),
                                          gone(".Kit.zip.{}-7.part"), gone(".Old.{}-1.kit-old"),
                                          gone(".tess-{}-4.tmp"), gone(".tess-copy-{}-5.tmp"),
                                          gone(".New.{}-8.kit-claim")};
  // Each name misses one condition for removal: the process is alive, the counter after the id is
  // absent, the ending is not one the sweep knows, or the leading dot is missing. For example,
  // ".kit-stage-2147483640" stays because no "-3" or the like follows the id.
  const std::vector<std::string> kept = {".kit-stage-" + live + "-1",
                                         ".a.wav." + live + "-2.tess-tmp",
                                         ".kit-stage-1a2b",
                                         gone(".kit-stage-{}"),
                                         ".x.tmp",
                                         gone(".notes.{}-1.txt"),
                                         ".hidden",
                                         gone("kit-stage-{}-1"),
                                         ".tess-" + live + "-6.tmp",
                                         ".tess-notes.tmp",
                                         gone(".tess-{}.tmp"),
                                         gone(".tess-copy-{}-1.wav")};
  // These are made as folders with a file inside, so the sweep must be able to remove a leftover
  // that is not empty.
  for (const auto& n : stale) testsupport::write_file(root / n / "inside", "x");
  for (const auto& n : kept) testsupport::write_file(root / n, "user");
  // Two kits moved aside show both outcomes. "Old" is in place, so its aside copy goes; "Lost" has
  // no folder of that name, so its aside copy is renamed back.
  testsupport::write_file(root / "Old" / "Old.xtd", "the kit in place");
  testsupport::write_file(root / gone(".Lost.{}-2.kit-old") / "Lost.xtd", "moved aside");

  mx::sweep_write_leftovers(root);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(root)) left.insert(e.path().filename().string());
  std::set<std::string> want(kept.begin(), kept.end());
  want.insert({"Old", "Lost"});
  // Comparing the full set of names catches a leftover that survived as well as a user's file that
  // was removed.
  EXPECT_EQ(left, want);
  EXPECT_EQ(testsupport::read_file(root / "Old" / "Old.xtd"), "the kit in place");
  EXPECT_EQ(testsupport::read_file(root / "Lost" / "Lost.xtd"), "moved aside");  // put back in its empty place

  // A build sweeps its root, and the keygroup builder its own folder.
  testsupport::write_file(root / gone(".kit-stage-{}-9") / "x.wav", "x");
  // This leftover lies inside the keygroup folder, which the explicit sweep of the root above had
  // no reason to meet since it is made afterwards.
  testsupport::write_file(root / "K_Keygroup" / gone(".K.xpm.{}-4.tess-tmp"), "x");
  auto samples = sounds(t / "lib", 1);
  ASSERT_TRUE(testsupport::build_in_place("K", samples, root.string(), false, "3.10", std::nullopt, false));
  ASSERT_TRUE(mx::build_keygroup_expansion("K", samples[0].filepath, 36, 0.05f, root.string()));
  EXPECT_FALSE(fs::exists(root / gone(".kit-stage-{}-9")));
  EXPECT_FALSE(hidden_entries(root / "K_Keygroup"));
}

TEST(KitFolders, ReplacingCopyNamesTheFileThatFailed) {
  TempDir t;
  testsupport::write_file(t / "a.wav", "new");
  testsupport::write_file(t / "dest" / "a.wav", "old");
  // The two files get different modes, group-readable for the source and owner-only for the
  // destination, so the check below can tell which one the result took.
  fs::permissions(t / "a.wav", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(t / "dest" / "a.wav", fs::perms::owner_read);
  // The old destination is read-only, so the replacement cannot depend on opening it for writing.
  ASSERT_TRUE(mx::replace_file_with_copy(t / "a.wav", t / "dest" / "a.wav"));
  EXPECT_EQ(testsupport::read_file(t / "dest" / "a.wav"), "new");
  EXPECT_EQ(fs::status(t / "dest" / "a.wav").permissions(), fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(mx::replace_file_with_copy(t / "a.wav", t / "dest" / "a.wav"));  // over the read-only copy
  EXPECT_FALSE(hidden_entries(t / "dest"));

  auto no_source = mx::replace_file_with_copy(t / "missing.wav", t / "dest" / "b.wav");
  ASSERT_FALSE(no_source);
  EXPECT_EQ(no_source.error(), "No such file or directory: " + (t / "missing.wav").string());
  // Here the source exists and the destination's folder does not. The message then names the
  // destination file, so the user can tell which side failed.
  auto no_folder = mx::replace_file_with_copy(t / "a.wav", t / "nowhere" / "a.wav");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "No such file or directory: " + (t / "nowhere" / "a.wav").string());
}
