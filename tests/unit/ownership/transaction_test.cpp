// The folder transaction: what arrives in a destination while the engine
// writes it is kept, two writers never share a folder, and an abandoned or
// killed writer leaves nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ownership/ownership.h"
#include "ownership/plain_list.h"
#include "support/ended_process.h"
#include "unit/ownership/files.h"

namespace {

namespace fs = std::filesystem;
using ownership::FolderPlan;
using ownership::FolderTransaction;

using ownership_test::Dir;
using ownership_test::put;
using ownership_test::read;

// Every entry below `root` (the engine's record left out) with its bytes.
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->path().filename() == std::string(ownership::kRecordName)) continue;
    out[rel] = fs::is_directory(it->symlink_status()) ? "dir" : read(it->path());
  }
  return out;
}

FolderPlan plan_for(const fs::path& parent, const std::string& kit, bool fresh) {
  FolderPlan p;
  p.parent = parent;
  p.name = kit;
  p.kit = kit;
  p.fresh = fresh;
  return p;
}

// One whole write of a kit: "pad.wav" and "kit.xtd" holding `tag`.
fs::path write_kit(const fs::path& parent, const std::string& kit, bool fresh, const std::string& tag) {
  auto t = FolderTransaction::begin(plan_for(parent, kit, fresh));
  EXPECT_TRUE(t) << (t ? "" : t.error());
  if (!t) return {};
  put(t->stage() / "Samples" / "pad.wav", tag);
  put(t->stage() / "kit.xtd", tag);
  const fs::path dest = t->destination();
  auto done = t->commit();
  EXPECT_TRUE(done) << (done ? "" : done.error().text);
  return done ? dest : fs::path();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Transaction, WhatArrivesUnderTheReservedNameWhileTheKitIsWrittenIsKept) {
  Dir d;
  auto t = FolderTransaction::begin(plan_for(d.path(), "Deep", true));
  ASSERT_TRUE(t) << t.error();
  ASSERT_EQ(t->destination(), d / "Deep");
  // The name is taken at once: a folder moved in by rename cannot replace a
  // folder that holds something, and one moved with mv lands inside it.
  put(d / "Unzipped" / "theirs.wav", "theirs");
  ASSERT_NE(::rename((d / "Unzipped").c_str(), (d / "Deep").c_str()), 0);
  fs::rename(d / "Unzipped", d / "Deep" / "Unzipped");
  put(d / "Deep" / "loose.txt", "note");
  put(t->stage() / "kit.xtd", "program");
  ASSERT_TRUE(t->commit());
  EXPECT_EQ(
      contents(d / "Deep"),
      (std::map<std::string, std::string>{
          {"Unzipped", "dir"}, {"Unzipped/theirs.wav", "theirs"}, {"kit.xtd", "program"}, {"loose.txt", "note"}}));
  const auto rec = ownership::read_record(d / "Deep");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->files, (std::set<std::string>{"kit.xtd"}));
  EXPECT_TRUE(rec->reservation.empty());
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"Deep"}));  // no stage, marker or old folder
}

TEST(Transaction, ARebuildKeepsATakeMovedInMeanwhileAndRemovesOnlyItsOwnStaleFiles) {
  Dir d;
  const fs::path kit = write_kit(d.path(), "Kit", false, "one");
  put(kit / "Samples" / "stale.wav", "engine");
  ASSERT_TRUE(ownership::note_entries(kit, {"Samples/stale.wav"}, {}));
  auto t = FolderTransaction::begin(plan_for(d.path(), "Kit", false));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->destination(), kit);
  EXPECT_TRUE(t->existed());
  put(t->stage() / "Samples" / "pad.wav", "two");
  put(t->stage() / "kit.xtd", "two");
  put(kit / "Samples" / "take 3.wav", "a take");  // after the writer began
  ASSERT_TRUE(t->commit());
  EXPECT_EQ(contents(kit),
            (std::map<std::string, std::string>{
                {"Samples", "dir"}, {"Samples/pad.wav", "two"}, {"Samples/take 3.wav", "a take"}, {"kit.xtd", "two"}}));
  EXPECT_FALSE(ownership::read_record(kit)->owns("Samples/take 3.wav"));
}

TEST(Transaction, AFileOfTheEnginesThatSomeoneChangedIsTheirsAndSendsTheWorkBeside) {
  struct Case {
    const char* what;
    void (*change)(const fs::path& pad);
  };
  const Case cases[] = {
      {"re-recorded in place", [](const fs::path& pad) { put(pad, "re-recorded, longer"); }},
      {"same size, new time",
       [](const fs::path& pad) {
         put(pad, "xne");
         fs::last_write_time(pad, fs::last_write_time(pad) - std::chrono::hours(3));
       }},
      {"a link put at its name",
       [](const fs::path& pad) {
         fs::remove(pad);
         put(pad.parent_path() / "elsewhere.wav", "other");
         fs::create_symlink("elsewhere.wav", pad);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dir d;
    const fs::path kit = write_kit(d.path(), "Kit", false, "one");
    c.change(kit / "Samples" / "pad.wav");
    const auto before = contents(kit);
    auto t = FolderTransaction::begin(plan_for(d.path(), "Kit", false));
    ASSERT_TRUE(t);
    put(t->stage() / "Samples" / "pad.wav", "two");
    auto done = t->commit();
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().clash);
    EXPECT_EQ(done.error().entries, (std::vector<std::string>{"Samples/pad.wav"}));
    t->abandon();
    EXPECT_EQ(contents(kit), before);
    // The writer goes beside: the next name.
    FolderPlan next = plan_for(d.path(), "Kit", false);
    next.first_attempt = t->attempt() + 1;
    auto t2 = FolderTransaction::begin(next);
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->folder_name(), "Kit 2");
    put(t2->stage() / "Samples" / "pad.wav", "two");
    ASSERT_TRUE(t2->commit());
    EXPECT_EQ(contents(kit), before);
    EXPECT_EQ(read(d / "Kit 2" / "Samples" / "pad.wav"), "two");
  }
}

TEST(Transaction, KitsWhoseNamesCleanToOneFolderNameNeverShareIt) {
  Dir d;
  FolderPlan a = plan_for(d.path(), "Dusty", false);
  a.kit = "Dusty!";
  FolderPlan b = a;
  b.kit = "Dusty?";
  for (const FolderPlan* p : {&a, &b, &a, &b}) {
    auto t = FolderTransaction::begin(*p);
    ASSERT_TRUE(t);
    put(t->stage() / "kit.xtd", p->kit);
    ASSERT_TRUE(t->commit());
  }
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"Dusty", "Dusty 2"}));
  EXPECT_EQ(read(d / "Dusty" / "kit.xtd"), "Dusty!");
  EXPECT_EQ(read(d / "Dusty 2" / "kit.xtd"), "Dusty?");
  EXPECT_EQ(ownership::read_record(d / "Dusty 2")->kit, "Dusty?");
}

TEST(Transaction, AbandoningLeavesNothingOfTheEnginesAndEverythingOfTheProducers) {
  Dir d;
  put(d / "Empty Folder" / ".keep-not", "");
  fs::remove(d / "Empty Folder" / ".keep-not");  // an empty folder of the producer's
  for (const std::string kit : {"New", "Empty Folder"}) {
    SCOPED_TRACE(kit);
    const auto before = names_in(d.path());
    {
      auto t = FolderTransaction::begin(plan_for(d.path(), kit, true));
      ASSERT_TRUE(t);
      EXPECT_EQ(t->folder_name(), kit);
      put(t->stage() / "kit.xtd", "half");
    }  // an error or an exception: the destructor abandons
    EXPECT_EQ(names_in(d.path()), before);
    if (fs::exists(d / kit)) {
      EXPECT_TRUE(fs::is_empty(d / kit));
    }
  }
  // A file the producer dropped into the reserved folder keeps it alive.
  {
    auto t = FolderTransaction::begin(plan_for(d.path(), "Dropped", true));
    ASSERT_TRUE(t);
    put(d / "Dropped" / "mine.wav", "mine");
  }
  EXPECT_EQ(contents(d / "Dropped"), (std::map<std::string, std::string>{{"mine.wav", "mine"}}));
  EXPECT_FALSE(fs::exists(d / "Dropped" / std::string(ownership::kRecordName)));
}

TEST(Transaction, TwoProcessesWritingOneHomeTakeTwoFoldersAndBothAreWhole) {
  Dir d;
  constexpr int kWriters = 4;
  std::vector<pid_t> kids;
  for (int i = 0; i < kWriters; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      bool ok = false;
      if (auto t = FolderTransaction::begin(plan_for(d.path(), "Same", true))) {
        std::ofstream(t->stage() / "who.txt") << i;
        ok = static_cast<bool>(t->commit());
      }
      ::_exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int status = 0;
    ::waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> who;
  for (const auto& name : names_in(d.path())) who.insert(read(d / name / "who.txt"));
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"Same", "Same 2", "Same 3", "Same 4"}));
  EXPECT_EQ(who.size(), static_cast<std::size_t>(kWriters));
}

TEST(Transaction, AWriterKilledMidWayIsSweptByTheNextAndItsReservationGoes) {
  Dir d;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto t = FolderTransaction::begin(plan_for(d.path(), "Killed", true));
    if (t) put(t->stage() / "kit.xtd", "half");
    char c = t ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_TRUE(fs::exists(d / "Killed"));  // its reservation, and a stage
  ASSERT_GT(names_in(d.path()).size(), 1u);
  // The next writer of the parent finds the name free again.
  const fs::path again = write_kit(d.path(), "Killed", true, "whole");
  EXPECT_EQ(again, d / "Killed");
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"Killed"}));
  EXPECT_EQ(read(again / "kit.xtd"), "whole");
}

TEST(Transaction, AFolderPutInPlaceOfTheReservedOneIsLeftAndTheWorkGoesBeside) {
  Dir d;
  auto t = FolderTransaction::begin(plan_for(d.path(), "Swapped", true));
  ASSERT_TRUE(t);
  put(t->stage() / "kit.xtd", "new");
  // Another program removes the reservation and puts its own folder there.
  fs::remove_all(d / "Swapped");
  put(d / "Swapped" / "theirs.xtd", "theirs");
  auto done = t->commit();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().clash);
  t->abandon();
  EXPECT_EQ(contents(d / "Swapped"), (std::map<std::string, std::string>{{"theirs.xtd", "theirs"}}));
}

TEST(Transaction, RetiringAFolderPutsBackWhatArrivedAfterTheCarryAndKeepsWhatCannotGo) {
  Dir d;
  const fs::path kit = write_kit(d.path(), "Kit", false, "one");
  // The earlier folder as the swap left it: the engine's files, a file that
  // arrived after the carry, a second name of one carried, and one whose
  // place the new folder took.
  const fs::path old = d / (".Kit." + std::to_string(testsupport::ended_pid()) + "-1.kit-old");
  fs::create_directory(old);
  fs::copy(kit, old, fs::copy_options::recursive);
  const auto rec = ownership::record_tree(old);
  ownership::Record r = rec;
  r.files.erase("late.wav");
  ASSERT_TRUE(ownership::write_record(old, r));
  put(old / "late.wav", "late");
  put(kit / "carried.wav", "carried");
  fs::create_hard_link(kit / "carried.wav", old / "carried.wav");
  put(old / "kit.xtd", "producer's own edit");  // changed since the engine wrote it
  put(kit / "kit.xtd", "new");
  // (the kit's own pad stays the engine's and goes)
  put(old / "Samples" / "pad.wav", "one");
  fs::last_write_time(old / "Samples" / "pad.wav", fs::last_write_time(kit / "Samples" / "pad.wav"));
  ownership::Record r2 = ownership::record_tree(old);
  r2.files.erase("late.wav");
  r2.files.erase("carried.wav");
  r2.stamps["kit.xtd"] = ownership::Stamp{1, 1};  // the engine's kit.xtd was another file
  ASSERT_TRUE(ownership::write_record(old, r2));
  ownership::sweep_write_leftovers(d.path());
  EXPECT_EQ(read(kit / "late.wav"), "late");
  EXPECT_EQ(read(kit / "carried.wav"), "carried");
  EXPECT_EQ(read(kit / "kit.xtd"), "new");
  ASSERT_TRUE(fs::exists(old));  // kept: the producer's kit.xtd could go nowhere
  EXPECT_EQ(contents(old), (std::map<std::string, std::string>{{"kit.xtd", "producer's own edit"}}));
}

TEST(Stamps, AFileIsTheEnginesWhileItHasTheStampWrittenOrTheOneComing) {
  Dir d;
  const fs::path kit = write_kit(d.path(), "Kit", false, "one");
  const std::string pad = "Samples/pad.wav";
  auto owned = [&] { return ownership::unchanged_since_written(kit, *ownership::read_record(kit), pad); };
  EXPECT_TRUE(owned());
  // A write in place is noted before its rename: on either side of the
  // rename the file is the engine's.
  put(kit / "Samples" / ".pad.wav.1-1.tess-tmp", "two, longer");
  ASSERT_TRUE(ownership::note_coming(kit, pad, kit / "Samples" / ".pad.wav.1-1.tess-tmp"));
  EXPECT_TRUE(owned()) << "cut short before the rename";
  fs::rename(kit / "Samples" / ".pad.wav.1-1.tess-tmp", kit / pad);
  EXPECT_TRUE(owned()) << "cut short after the rename";
  // The producer re-records it: theirs from then on, and the next note does
  // not make the earlier file the engine's again.
  put(kit / pad, "their take");
  EXPECT_FALSE(owned());
  put(kit / "Samples" / ".pad.wav.1-2.tess-tmp", "three");
  ASSERT_TRUE(ownership::note_coming(kit, pad, kit / "Samples" / ".pad.wav.1-2.tess-tmp"));
  EXPECT_FALSE(owned());
  // A folder of the producer's gets a record marking it as theirs only when
  // the writer asks for one.
  put(d / "Theirs" / "a.wav", "a");
  put(d / "Theirs" / ".a.wav.1-3.tess-tmp", "polished");
  ASSERT_TRUE(ownership::note_coming(d / "Theirs", "a.wav", d / "Theirs" / ".a.wav.1-3.tess-tmp"));
  EXPECT_FALSE(ownership::read_record(d / "Theirs"));
  ASSERT_TRUE(ownership::note_coming(d / "Theirs", "a.wav", d / "Theirs" / ".a.wav.1-3.tess-tmp", true));
  const auto rec = ownership::read_record(d / "Theirs");
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->producers_folder);
  EXPECT_FALSE(ownership::is_engine_folder(d / "Theirs"));
  EXPECT_FALSE(ownership::unchanged_since_written(d / "Theirs", *rec, "a.wav")) << "not yet published";
  fs::rename(d / "Theirs" / ".a.wav.1-3.tess-tmp", d / "Theirs" / "a.wav");
  EXPECT_TRUE(ownership::unchanged_since_written(d / "Theirs", *ownership::read_record(d / "Theirs"), "a.wav"));
}

// Stages prepared first fill side by side, the parent free meanwhile; each
// place is decided only at reserve(), from what is there then: a take moved
// into the kit's own folder is carried, a folder of the producer's that
// arrived at a new kit's name sends it beside, and a reservation refused
// (only the kit's own name allowed) leaves no lock and, once abandoned, no
// stage.
TEST(Transaction, PreparedStagesFillSideBySideAndTheirPlacesAreDecidedAtReserve) {
  Dir d;
  const fs::path kit = write_kit(d.path(), "Kit", false, "one");
  const auto locks = ownership::FolderLock::live_folders();
  auto a = FolderTransaction::prepare(plan_for(d.path(), "Kit", false));
  auto b = FolderTransaction::prepare(plan_for(d.path(), "New", true));
  FolderPlan own_name_only = plan_for(d.path(), "Mine", false);
  own_name_only.name_usable = [](const std::string& name) { return name == "Mine"; };
  auto c = FolderTransaction::prepare(own_name_only);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(ownership::FolderLock::live_folders(), locks);  // none of them holds the parent
  EXPECT_TRUE(a->destination().empty());
  put(a->stage() / "kit.xtd", "two");
  put(b->stage() / "kit.xtd", "new");
  put(c->stage() / "kit.xtd", "mine");
  // Nothing is put anywhere before the place is reserved.
  auto early = a->commit();
  ASSERT_FALSE(early);
  EXPECT_FALSE(early.error().clash);
  EXPECT_EQ(read(kit / "kit.xtd"), "one");

  put(kit / "take.wav", "theirs");
  put(d / "New" / "notes.txt", "their folder");
  put(d / "Mine" / "notes.txt", "their folder too");
  ASSERT_TRUE(a->reserve());
  EXPECT_EQ(a->destination(), kit);
  EXPECT_TRUE(a->existed());
  ASSERT_TRUE(a->commit());
  ASSERT_TRUE(b->reserve());
  EXPECT_EQ(b->folder_name(), "New 2");
  ASSERT_TRUE(b->commit());
  EXPECT_FALSE(c->reserve());
  EXPECT_EQ(ownership::FolderLock::live_folders(), locks);
  c->abandon();

  EXPECT_EQ(contents(kit), (std::map<std::string, std::string>{{"kit.xtd", "two"}, {"take.wav", "theirs"}}));
  EXPECT_EQ(contents(d / "New"), (std::map<std::string, std::string>{{"notes.txt", "their folder"}}));
  EXPECT_EQ(contents(d / "New 2"), (std::map<std::string, std::string>{{"kit.xtd", "new"}}));
  EXPECT_EQ(contents(d / "Mine"), (std::map<std::string, std::string>{{"notes.txt", "their folder too"}}));
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"Kit", "Mine", "New", "New 2"}));
}

}  // namespace

// A thousand folders of one name stop no kit: the next ones take the name with
// the time of their write, each its own, and a name refused whatever its
// suffix still ends with an error instead of a search without end.
TEST(Transaction, AFolderFullOfOneNameStillTakesTheNextKits) {
  Dir d;
  for (unsigned n = 1; n <= ownership::kNumberedNames; ++n)
    put(d / ownership::sibling_name("Boom", n) / "theirs.txt", "x");
  std::set<std::string> made;
  for (int i = 0; i < 3; ++i) {
    const fs::path dest = write_kit(d.path(), "Boom", true, "kit " + std::to_string(i));
    ASSERT_FALSE(dest.empty());
    const std::string name = dest.filename().string();
    EXPECT_TRUE(name.starts_with("Boom 20")) << name;
    EXPECT_EQ(read(dest / "kit.xtd"), "kit " + std::to_string(i));
    made.insert(name);
  }
  EXPECT_EQ(made.size(), 3u);
  EXPECT_EQ(read(d / "Boom 1000" / "theirs.txt"), "x");

  FolderPlan only_own = plan_for(d.path(), "Boom", true);
  only_own.name_usable = [](const std::string& candidate) { return candidate == "Boom"; };
  auto refused = FolderTransaction::begin(only_own);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("No free name for Boom"), std::string::npos) << refused.error();
  auto none = ownership::free_name(d.path(), "Boom", [](const std::string&) { return false; });
  EXPECT_FALSE(none);
}

namespace {

// What a rebuild must keep of the producer's, on any drive: their file (a
// take in the kit, a read-only one inside a sub-folder of theirs) with its
// bytes and its date, and their empty folder at a new kit's name taken
// without refusal. Run again on a drive without second names and the newer
// rename calls, where every carry is a copy.
TEST(Transaction, ARebuildKeepsTheProducersFilesWithTheirDates) {
  Dir d;
  const fs::path kit = write_kit(d.path(), "Kit", false, "one");
  ASSERT_FALSE(kit.empty());
  put(kit / "take.wav", "their take");
  put(kit / "Mine" / "locked.wav", "read only");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const char* f : {"take.wav", "Mine/locked.wav"}) fs::last_write_time(kit / f, old_time);
  fs::permissions(kit / "Mine" / "locked.wav", fs::perms::owner_read);
  EXPECT_EQ(write_kit(d.path(), "Kit", false, "two"), kit);
  EXPECT_EQ(read(kit / "kit.xtd"), "two");
  for (const char* f : {"take.wav", "Mine/locked.wav"}) {
    EXPECT_TRUE(fs::is_regular_file(kit / f)) << f;
    EXPECT_EQ(fs::last_write_time(kit / f), old_time) << f;
  }
  EXPECT_EQ(read(kit / "take.wav"), "their take");
  EXPECT_EQ(read(kit / "Mine" / "locked.wav"), "read only");
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"Kit"});

  // An empty folder of theirs at a new kit's name is taken, not refused.
  fs::create_directory(d / "Fresh");
  EXPECT_EQ(write_kit(d.path(), "Fresh", true, "new"), d / "Fresh");
  EXPECT_EQ(read(d / "Fresh" / "kit.xtd"), "new");
}

}  // namespace

namespace {

// A save that lands between the commit's listing and its swap ends in the
// earlier folder, behind the carried version of the same file: the later
// save takes the name in the new folder, and the carried earlier version
// steps aside beside it, nothing left hidden. A file the commit did not
// carry (the engine's own new file under the name) still wins nothing.
TEST(Transaction, ASaveAfterTheListingEndsUpVisibleAndTheEarlierStepsAside) {
  Dir d;
  const fs::path kit = d / "Kit", old = d / (".Kit." + std::to_string(testsupport::ended_pid()) + "-9.kit-old");
  put(kit / "notes.txt", "notes as listed");       // the carried version
  put(kit / "Mine" / "set.txt", "set as listed");  // inside a carried folder
  put(kit / "kit.xtd", "the new program");
  put(old / "notes.txt", "notes saved again");
  put(old / "Mine" / "set.txt", "set saved again");
  put(old / "kit.xtd", "a program of theirs written over the engine's");
  ownership::Record rec;
  rec.files = {"kit.xtd"};
  rec.stamps["kit.xtd"] = ownership::Stamp{1, 1};  // changed since: theirs
  const std::set<std::string> carried{"notes.txt", "Mine"};
  std::vector<std::string> aside;
  const auto stuck = ownership::detail::retire_folder(old, kit, &rec, &carried, &aside);
  EXPECT_EQ(read(kit / "notes.txt"), "notes saved again");
  EXPECT_EQ(read(kit / "notes 2.txt"), "notes as listed");
  EXPECT_EQ(read(kit / "Mine" / "set.txt"), "set saved again");
  EXPECT_EQ(read(kit / "Mine" / "set 2.txt"), "set as listed");
  EXPECT_EQ(std::set<std::string>(aside.begin(), aside.end()),
            (std::set<std::string>{"notes 2.txt", "Mine/set 2.txt"}));
  EXPECT_EQ(read(kit / "kit.xtd"), "the new program");
  EXPECT_EQ(stuck, std::vector<std::string>{"kit.xtd"});
  EXPECT_EQ(contents(old),
            (std::map<std::string, std::string>{{"kit.xtd", "a program of theirs written over the engine's"}}));
}

}  // namespace
