// The record of the engine's files, the names it takes beside the producer's,
// removals limited to its own files, and the staged install copy.
#include "ownership/ownership.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ended_process.h"
#include "unit/ownership/files.h"

namespace {

namespace fs = std::filesystem;

using ownership_test::Dir;
using ownership_test::put;
using ownership_test::read;

std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
    out[fs::relative(it->path(), root).string()] = fs::is_directory(it->symlink_status()) ? "dir" : read(it->path());
  return out;
}

// A kit folder as a copy source: samples, a program and the description.
fs::path source_kit(const fs::path& at) {
  put(at / "K_[TrackData]" / "001_Kick.wav", "kick");
  put(at / "K_[TrackData]" / "002_Snare.wav", "snare");
  put(at / "K.xtd", "program");
  put(at / "Expansion.xml", "<expansion/>");
  return at;
}

TEST(Record, RoundTripsAndClaimsOnlyWhatItLists) {
  Dir d;
  put(d / "kit" / "a.wav", "a");
  put(d / "kit" / "sub" / "odd%name\nline.wav", "b");
  put(d / "kit" / ".a.wav.123-4.tess-tmp", "unfinished");
  auto rec = ownership::record_tree(d / "kit");
  EXPECT_EQ(rec.files, (std::set<std::string>{"a.wav", "sub/odd%name\nline.wav"}));
  EXPECT_EQ(rec.folders, (std::set<std::string>{"sub"}));
  rec.beside["kit.zip"] = {12, 345};
  ASSERT_TRUE(ownership::write_record(d / "kit", rec));
  const auto back = ownership::read_record(d / "kit");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->files, rec.files);
  EXPECT_EQ(back->folders, rec.folders);
  EXPECT_EQ(back->beside, rec.beside);
  EXPECT_FALSE(back->owns(std::string(ownership::kRecordName)));

  // A link to a recorded folder is not the engine's folder, nor a damaged record.
  fs::create_directory_symlink(d / "kit", d / "link");
  EXPECT_FALSE(ownership::read_record(d / "link"));
  put(d / "other" / std::string(ownership::kRecordName), "some other file\nf a.wav\n");
  EXPECT_FALSE(ownership::is_engine_folder(d / "other"));
}

TEST(Record, ArchiveBesideIsOursUntilItChanges) {
  Dir d;
  put(d / "kit" / "a.wav", "a");
  ASSERT_TRUE(ownership::write_record(d / "kit", ownership::record_tree(d / "kit")));
  put(d / "kit.zip", "our archive");
  EXPECT_FALSE(ownership::owns_beside(d / "kit", "kit.zip"));
  ASSERT_TRUE(ownership::note_beside(d / "kit", "kit.zip"));
  EXPECT_TRUE(ownership::owns_beside(d / "kit", "kit.zip"));
  put(d / "kit.zip", "the producer's own archive, put there later");
  EXPECT_FALSE(ownership::owns_beside(d / "kit", "kit.zip"));
}

TEST(Names, OnlyAbsentOrEngineFoldersAreUsable) {
  Dir d;
  put(d / "file", "x");
  put(d / "theirs" / "x.txt", "x");
  fs::create_directories(d / "empty");
  put(d / "ours" / "a.wav", "a");
  ASSERT_TRUE(ownership::write_record(d / "ours", ownership::record_tree(d / "ours")));
  fs::create_directory_symlink(d / "ours", d / "link");
  put(d / "old" / "K.xtd", "from before the record");
  struct Case {
    std::string name;
    bool usable;
  };
  for (const auto& c : std::vector<Case>{{"missing", true},
                                         {"file", false},
                                         {"theirs", false},
                                         {"empty", true},
                                         {"ours", true},
                                         {"link", false},
                                         {"old", true}}) {
    EXPECT_EQ(ownership::usable_folder(d / c.name, [&](const fs::path& p) { return p.filename() == "old"; }), c.usable)
        << c.name;
  }
  put(d / "theirs 2" / "y.txt", "y");
  auto name =
      ownership::free_name(d.path(), "theirs", [&](const std::string& c) { return ownership::usable_folder(d / c); });
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "theirs 3");
}

// Whose kit a folder holds: a record that names another kit keeps the folder
// from this one, under any name; a record from before kits were named counts
// only where the writer allows it.
TEST(Names, AFolderIsAKitsOnlyWhenItsRecordNamesThatKit) {
  Dir d;
  auto recorded = [&](const std::string& dir, const std::string& kit) {
    put(d / dir / "a.wav", "a");
    ownership::Record r = ownership::record_tree(d / dir);
    r.kit = kit;
    ASSERT_TRUE(ownership::write_record(d / dir, r));
  };
  recorded("X 2", "X");
  recorded("unnamed", "");
  put(d / "theirs" / "x.txt", "x");
  fs::create_directories(d / "leftovers" / ".a.wav.999999999-0.tess-tmp");
  struct Case {
    std::string dir, kit;
    bool unnamed_ok, holds, vacant;
  };
  for (const auto& c : std::vector<Case>{{"X 2", "X", false, true, false},
                                         {"X 2", "X 2", true, false, false},
                                         {"unnamed", "unnamed", true, true, false},
                                         {"unnamed", "unnamed", false, false, false},
                                         {"theirs", "theirs", true, false, false},
                                         {"leftovers", "anything", false, true, true},
                                         {"missing", "anything", false, true, true}}) {
    EXPECT_EQ(ownership::folder_of_kit(d / c.dir, c.kit, c.unnamed_ok), c.holds) << c.dir << " for " << c.kit;
    EXPECT_EQ(ownership::vacant_folder(d / c.dir), c.vacant) << c.dir;
  }
  EXPECT_EQ(ownership::read_record(d / "X 2")->kit, "X");  // the kit's name survives the round trip
  // Entries noted after an in-place write follow; a folder without a record
  // is not claimed by a note.
  put(d / "X 2" / "cover.jpg", "c");
  ASSERT_TRUE(ownership::note_entries(d / "X 2", {"cover.jpg"}, {"a.wav"}));
  const auto after = ownership::read_record(d / "X 2");
  EXPECT_TRUE(after->files.contains("cover.jpg"));
  EXPECT_FALSE(after->files.contains("a.wav"));
  ASSERT_TRUE(ownership::note_entries(d / "theirs", {"x.txt"}, {}));
  EXPECT_FALSE(ownership::is_engine_folder(d / "theirs"));
}

// Bytes written in place of a link replace the link, never its target.
TEST(Names, BytesReplaceALinkNotItsTarget) {
  Dir d;
  put(d / "library.wav", "the original");
  fs::create_symlink(d / "library.wav", d / "cover.jpg");
  ASSERT_TRUE(ownership::replace_file_with_bytes(d / "cover.jpg", "new"));
  EXPECT_EQ(read(d / "library.wav"), "the original");
  EXPECT_FALSE(fs::is_symlink(d / "cover.jpg"));
  EXPECT_EQ(read(d / "cover.jpg"), "new");
  EXPECT_FALSE(ownership::replace_file_with_bytes(d / "nowhere" / "x.jpg", "new"));
}

TEST(Remove, OnlyTheEnginesOwnFiles) {
  Dir d;
  put(d / "kit" / "Previews" / "ours.wav", "ours");
  put(d / "kit" / "ours.txt", "ours");
  const auto rec = ownership::record_tree(d / "kit");
  put(d / "kit" / "Previews" / "theirs.wav", "theirs");
  put(d / "kit" / "theirs.txt", "theirs");
  for (const std::string rel : {"Previews", "ours.txt", "theirs.txt"}) ownership::remove_owned(d / "kit", rec, rel);
  EXPECT_EQ(contents(d / "kit"),
            (std::map<std::string, std::string>{
                {"Previews", "dir"}, {"Previews/theirs.wav", "theirs"}, {"theirs.txt", "theirs"}}));
  const auto foreign = ownership::foreign_entries(d / "kit", rec);
  EXPECT_EQ(std::set<std::string>(foreign.begin(), foreign.end()),
            (std::set<std::string>{"Previews/theirs.wav", "theirs.txt"}));
}

TEST(Copy, ProgramsComeAfterEverySample) {
  Dir d;
  const fs::path kit = source_kit(d / "K");
  // A pipe stands among the samples: the copy stops there, before any program.
  ASSERT_EQ(::mkfifo((kit / "K_[TrackData]" / "003_Pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((kit / "zz.wav").c_str(), 0600), 0);
  EXPECT_FALSE(ownership::copy_folder(kit, d / "copy"));
  EXPECT_FALSE(fs::exists(d / "copy" / "K.xtd"));
  EXPECT_FALSE(fs::exists(d / "copy" / "Expansion.xml"));
}

TEST(Install, BesideTheProducersFolderAndInPlaceOverItsOwn) {
  Dir d;
  const fs::path kit = source_kit(d / "src" / "K");
  put(d / "dest" / "K" / "mine.txt", "the producer's");
  put(d / "dest" / "K" / "K.xtd", "the producer's program");
  const auto theirs = contents(d / "dest" / "K");
  ownership::InstallPlan plan{kit, d / "dest", "K", {}, {}, {}, {}};

  auto first = ownership::install_copy(plan);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->folder, d / "dest" / "K 2");
  EXPECT_EQ(contents(d / "dest" / "K"), theirs);
  EXPECT_EQ(read(d / "dest" / "K 2" / "K.xtd"), "program");

  // Installed again: the engine's stale file goes, the producer's additions
  // stay, and a tidy step sees only the fresh copy.
  put(d / "dest" / "K 2" / "added.txt", "added by the producer");
  fs::remove(kit / "K_[TrackData]" / "002_Snare.wav");
  plan.tidy = [](const fs::path& copy) { EXPECT_FALSE(fs::exists(copy / "added.txt")); };
  auto second = ownership::install_copy(plan);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->folder, d / "dest" / "K 2");
  EXPECT_EQ(read(d / "dest" / "K 2" / "added.txt"), "added by the producer");
  EXPECT_FALSE(fs::exists(d / "dest" / "K 2" / "K_[TrackData]" / "002_Snare.wav"));
  EXPECT_FALSE(ownership::read_record(d / "dest" / "K 2")->owns("added.txt"));

  // A failed copy leaves the earlier one whole and no stage behind.
  const auto installed = contents(d / "dest" / "K 2");
  ASSERT_EQ(::mkfifo((kit / "pipe.wav").c_str(), 0600), 0);
  EXPECT_FALSE(ownership::install_copy(plan));
  EXPECT_EQ(contents(d / "dest" / "K 2"), installed);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d / "dest")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"K", "K 2"}));

  // A source that already is its destination is left as it is.
  fs::remove(kit / "pipe.wav");
  auto self = ownership::install_copy({kit, kit.parent_path(), "K", {}, {}, {}, {}});
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->copied);
  EXPECT_FALSE(ownership::is_engine_folder(kit));
}

TEST(Install, AProducersFileWhereTheCopyWritesOneSendsItBeside) {
  Dir d;
  const fs::path kit = source_kit(d / "src" / "K");
  ownership::InstallPlan plan{kit, d / "dest", "K", {}, {}, {}, {}};
  ASSERT_TRUE(ownership::install_copy(plan));
  put(d / "dest" / "K" / "K_[TrackData]" / "003_Clap.wav", "the producer's clap");
  put(kit / "K_[TrackData]" / "003_Clap.wav", "the kit's clap");
  auto r = ownership::install_copy(plan);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->folder, d / "dest" / "K 2");
  EXPECT_EQ(read(d / "dest" / "K" / "K_[TrackData]" / "003_Clap.wav"), "the producer's clap");
}

}  // namespace

namespace {

// Writers of one folder wait for each other; a folder nobody writes keeps no
// mutex, so an engine that has written thousands of folders holds none.
TEST(FolderLock, SerialisesOneFolderAndForgetsFoldersNoLongerWritten) {
  const auto before = ownership::FolderLock::live_folders();
  Dir d;
  for (int i = 0; i < 500; ++i) ownership::FolderLock lock(d / ("kit " + std::to_string(i)));
  EXPECT_EQ(ownership::FolderLock::live_folders(), before);

  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // The same folder under different spellings is one folder.
        ownership::FolderLock lock(t % 2 ? d / "kit" : d / "sub" / ".." / "kit/");
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::yield();
        --inside;
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(ownership::FolderLock::live_folders(), before);
}

}  // namespace
TEST(Outputs, AToolReplacesOnlyItsOwnUnchangedFile) {
  Dir d;
  namespace own = ownership;
  const fs::path free_name = d / "free.wav";
  EXPECT_EQ(own::claim_output(free_name), free_name);

  put(d / "theirs.wav", "the producer's");
  EXPECT_EQ(own::claim_output(d / "theirs.wav"), d / "theirs 2.wav");
  put(d / "theirs 2.wav", "also theirs");
  EXPECT_EQ(own::claim_output(d / "theirs.wav"), d / "theirs 3.wav");
  // A path this run already gave out counts as taken.
  EXPECT_EQ(own::claim_output(d / "theirs.wav", {d / "theirs 3.wav"}), d / "theirs 4.wav");

  fs::create_symlink(d / "theirs.wav", d / "link.wav");
  EXPECT_EQ(own::claim_output(d / "link.wav"), d / "link 2.wav");

  // Noted from its finished temporary file before the rename: the tool's own.
  put(d / ".tmp-mine", "the tool's take");
  ASSERT_TRUE(own::note_output(d / "mine.wav", d / ".tmp-mine"));
  fs::rename(d / ".tmp-mine", d / "mine.wav");
  EXPECT_TRUE(own::wrote_output(d / "mine.wav"));
  EXPECT_EQ(own::claim_output(d / "mine.wav"), d / "mine.wav");
  // Changed by the producer afterwards, it is theirs.
  put(d / "mine.wav", "edited by hand, a different length");
  EXPECT_FALSE(own::wrote_output(d / "mine.wav"));
  EXPECT_EQ(own::claim_output(d / "mine.wav"), d / "mine 2.wav");
}

TEST(Outputs, AWriteCutShortBeforeItsRenameLeavesTheEarlierFileTheTools) {
  Dir d;
  put(d / ".first", "first take");
  ASSERT_TRUE(ownership::note_output(d / "take.wav", d / ".first"));
  fs::rename(d / ".first", d / "take.wav");
  // The next write is noted, then its process dies before the rename.
  put(d / ".second", "second take, longer");
  ASSERT_TRUE(ownership::note_output(d / "take.wav", d / ".second"));
  EXPECT_TRUE(ownership::wrote_output(d / "take.wav"));
  fs::rename(d / ".second", d / "take.wav");
  EXPECT_TRUE(ownership::wrote_output(d / "take.wav"));
}

TEST(Sweep, AFinishedArchiveItsFolderNamesMovesInAndAnyOtherGoes) {
  Dir d;
  const long gone = testsupport::ended_pid();
  source_kit(d / "Kit");
  put(d / "Kit.zip", "the archive of an earlier copy");
  const fs::path part = d / (".Kit.zip." + std::to_string(gone) + "-1.part");
  put(part, "the archive of this copy");
  ownership::Record rec = ownership::record_tree(d / "Kit");
  rec.beside["Kit.zip"] = *ownership::stamp_of(part);
  ASSERT_TRUE(ownership::write_record(d / "Kit", rec));
  // A half-written archive that no record names only goes.
  const fs::path torn = d / (".Other.zip." + std::to_string(gone) + "-2.part");
  put(torn, "half");

  ownership::sweep_write_leftovers(d.path());
  EXPECT_EQ(read(d / "Kit.zip"), "the archive of this copy");
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(torn));
  EXPECT_FALSE(fs::exists(d / "Other.zip"));
  EXPECT_TRUE(ownership::owns_beside(d / "Kit", "Kit.zip"));
}

// A download installs a folder and its archive as two names. Cut short after
// any of its steps, the sweep leaves a folder only beside its own archive.
TEST(Sweep, AnInstallCutShortAtAnyStepLeavesAFolderOnlyBesideItsOwnArchive) {
  enum Step { StagedAside, OldMovedAside, ArchiveMovedIn };
  for (const Step step : {StagedAside, OldMovedAside, ArchiveMovedIn}) {
    SCOPED_TRACE(static_cast<int>(step));
    Dir d;
    const std::string pid = std::to_string(testsupport::ended_pid());
    // The earlier copy and its archive, as an earlier download left them.
    put(d / "Kit" / "kick.wav", "old kick");
    put(d / "Kit.zip", "old archive");
    ownership::Record old_rec = ownership::record_tree(d / "Kit");
    old_rec.beside["Kit.zip"] = *ownership::stamp_of(d / "Kit.zip");
    ASSERT_TRUE(ownership::write_record(d / "Kit", old_rec));
    // The new copy, finished, and its finished archive, both still hidden.
    const fs::path ready = d / (".Kit." + pid + "-1.kit-ready");
    const fs::path part = d / (".Kit.zip." + pid + "-2.part");
    put(ready / "kick.wav", "new kick, longer");
    put(part, "new archive, longer");
    ownership::Record new_rec = ownership::record_tree(ready);
    new_rec.beside["Kit.zip"] = *ownership::stamp_of(part);
    ASSERT_TRUE(ownership::write_record(ready, new_rec));
    if (step >= OldMovedAside) fs::rename(d / "Kit", d / (".Kit." + pid + "-3.kit-old"));
    if (step >= ArchiveMovedIn) fs::rename(part, d / "Kit.zip");

    ownership::sweep_write_leftovers(d.path());
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(d.path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Kit", "Kit.zip"}));
    const bool moved_on = step == ArchiveMovedIn;
    EXPECT_EQ(read(d / "Kit" / "kick.wav"), moved_on ? "new kick, longer" : "old kick");
    EXPECT_EQ(read(d / "Kit.zip"), moved_on ? "new archive, longer" : "old archive");
    EXPECT_TRUE(ownership::owns_beside(d / "Kit", "Kit.zip"));
  }
}

namespace {

// A kit polished in place in the producer's own folder records what polish
// wrote there, and the folder still counts as theirs: no writer may take it
// for a kit of the engine's under any name.
TEST(Record, AProducersFolderWithARecordIsStillTheirs) {
  Dir d;
  put(d / "My Kit" / "cover.png", "their picture");
  put(d / "My Kit" / "My Kit_[TrackData]" / "kick.wav", "polished");
  ownership::Record rec;
  rec.files.insert("My Kit_[TrackData]/kick.wav");
  rec.producers_folder = true;
  ASSERT_TRUE(ownership::write_record(d / "My Kit", rec));
  const auto back = ownership::read_record(d / "My Kit");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->producers_folder);
  EXPECT_TRUE(back->owns("My Kit_[TrackData]/kick.wav"));
  EXPECT_FALSE(back->owns("cover.png"));
  EXPECT_FALSE(ownership::is_engine_folder(d / "My Kit"));
  for (const bool unnamed_ok : {false, true})
    EXPECT_FALSE(ownership::folder_of_kit(d / "My Kit", "My Kit", unnamed_ok));

  rec.producers_folder = false;
  ASSERT_TRUE(ownership::write_record(d / "My Kit", rec));
  EXPECT_TRUE(ownership::is_engine_folder(d / "My Kit"));
}

}  // namespace

namespace {

// The pads of a kit polished in place are written side by side, each noted
// in the folder's record just before its rename: notes from many threads at
// once are all in the record afterwards.
TEST(Record, NotesFromManyThreadsAtOnceAreAllKept) {
  Dir d;
  const fs::path kit = d / "My Kit";
  fs::create_directories(kit);
  ownership::Record rec;
  rec.producers_folder = true;
  ASSERT_TRUE(ownership::write_record(kit, rec));
  constexpr int kThreads = 8, kEach = 16;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string rel = "pad " + std::to_string(t) + "-" + std::to_string(i) + ".wav";
        const fs::path finished = ownership::hidden_sibling(kit / rel, "tess-tmp");
        put(finished, rel);
        (void)ownership::note_coming(kit, rel, finished);
        fs::rename(finished, kit / rel);
        if (i % 2) (void)ownership::note_entries(kit, {rel}, {});
      }
    });
  for (auto& t : threads) t.join();
  const auto back = ownership::read_record(kit);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->files.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& f : back->files) EXPECT_TRUE(ownership::unchanged_since_written(kit, *back, f)) << f;
}

}  // namespace

namespace {

// Sets a file's modification time, in seconds from the epoch.
void set_mtime(const fs::path& p, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(Record, ARecordWithoutStampsCountsOnlyFilesNotNewerThanItself) {
  // A kit written by an older version: its record names the files alone.
  Dir d;
  const fs::path kit = d / "Kit";
  put(kit / "Kit.xtd", "program as written");
  put(kit / "Samples" / "001_Kick.wav", "kick as written");
  put(kit / "Samples" / "002_Snare.wav", "snare as written");
  put(kit / ".tessaloop-files",
      "tessaloop-files 1\nk Kit\nd Samples\nf Kit.xtd\nf Samples/001_Kick.wav\nf Samples/002_Snare.wav\n");
  const std::int64_t written = 1'700'000'000;
  for (const char* f : {"Kit.xtd", "Samples/001_Kick.wav", "Samples/002_Snare.wav"}) set_mtime(kit / f, written - 60);
  set_mtime(kit / ".tessaloop-files", written);
  // Later the producer re-records a pad and re-saves the program.
  put(kit / "Samples" / "001_Kick.wav", "kick re-recorded");
  set_mtime(kit / "Samples" / "001_Kick.wav", written + 3600);
  put(kit / "Kit.xtd", "program re-saved");
  set_mtime(kit / "Kit.xtd", written + 7200);

  const auto rec = ownership::read_record(kit);
  ASSERT_TRUE(rec);
  struct Case {
    const char* file;
    bool engines;
  };
  for (const Case c :
       {Case{"Samples/002_Snare.wav", true}, Case{"Samples/001_Kick.wav", false}, Case{"Kit.xtd", false}})
    EXPECT_EQ(ownership::unchanged_since_written(kit, *rec, c.file), c.engines) << c.file;
  const auto foreign = ownership::foreign_entries(kit, *rec);
  EXPECT_EQ(std::set<std::string>(foreign.begin(), foreign.end()),
            (std::set<std::string>{"Kit.xtd", "Samples/001_Kick.wav"}));

  // Once this version rewrites the record, the untouched file keeps the
  // stamp it had, so a change after that shows by its stamp.
  ASSERT_TRUE(ownership::note_entries(kit, {}, {}));
  put(kit / "Samples" / "002_Snare.wav", "snare edit");
  set_mtime(kit / "Samples" / "002_Snare.wav", written - 60);
  EXPECT_FALSE(ownership::unchanged_since_written(kit, *ownership::read_record(kit), "Samples/002_Snare.wav"));
}

TEST(Record, AnEditThatKeepsSizeAndDateIsStillTheProducers) {
  // Same length, same modification time, other bytes: in a short file, and
  // at the start and the end of a long one (the check reads the first and
  // last 4 KiB, so an edit only in the middle of a long file goes unseen).
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t at;  // the byte changed
    bool seen;
  };
  const std::vector<Case> cases = {
      {"a short file", 1000, 500, true},
      {"the header of a long file", 400'000, 10, true},
      {"the end of a long file", 400'000, 399'990, true},
  };
  for (const Case& c : cases) {
    Dir d;
    const fs::path kit = d / "Kit";
    std::string bytes(c.size, 'a');
    put(kit / "pad.wav", bytes);
    ownership::Record r;
    r.note_file(kit, "pad.wav");
    ASSERT_TRUE(ownership::write_record(kit, r));
    const auto before = fs::last_write_time(kit / "pad.wav");
    bytes[c.at] = 'b';
    put(kit / "pad.wav", bytes);
    fs::last_write_time(kit / "pad.wav", before);
    EXPECT_EQ(!ownership::unchanged_since_written(kit, *ownership::read_record(kit), "pad.wav"), c.seen) << c.what;
  }
  // A record with stamps but no content checks (written before they were
  // kept) still reads, and compares by size and time.
  Dir d;
  put(d / "Kit" / "pad.wav", "same");
  const auto st = ownership::stamp_of(d / "Kit" / "pad.wav");
  ASSERT_TRUE(st);
  put(d / "Kit" / ".tessaloop-files", "tessaloop-files 1\nf pad.wav\nt " + std::to_string(st->size) + " " +
                                          std::to_string(st->mtime_ns) + " pad.wav\n");
  EXPECT_TRUE(ownership::unchanged_since_written(d / "Kit", *ownership::read_record(d / "Kit"), "pad.wav"));
}

}  // namespace
