// The hand-off store on a real folder: what send fills in, replaces and cuts
// (only this application's own entries), accept and dismiss, reloads that
// fail, the file replaced by rename, an unreadable manifest refused and left
// as it is, and temporary files of writers that ended swept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "handoff/handoff_store.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using handoff::HandoffItem;
using handoff::HandoffPayload;
using handoff::HandoffStore;

using handoff_test::now_ms;
using handoff_test::offer;
using handoff_test::slurp;
using handoff_test::Store;
using handoff_test::Temp;
using handoff_test::write;

TEST(Store, OpenCreatesTheFolderAndReadsTheManifest) {
  Temp t;
  const fs::path dir = t.path / "a" / ".mpc_suite_handoff";
  auto s = HandoffStore::open(dir, [] {});
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(s->manifest_path(), dir / "handoff_manifest.json");
  EXPECT_TRUE(s->all().empty());
  write(s->manifest_path(), R"([{"source_suite":"a","target_suite":"b","title":"c","id":"x"}])");
  auto again = HandoffStore::open(dir, [] {});
  ASSERT_EQ(again->all().size(), 1u);
  EXPECT_EQ(again->all()[0].id, "x");
}

TEST(Store, SendFillsIdTimeStatusAndFileNames) {
  Store st;
  HandoffPayload h = offer("Lustrebox");
  h.status = "";
  h.files = {HandoffItem{"C:\\Kits\\kick.wav", "", {}, {}, 0}, HandoffItem{"/x/My Kit/", "", {}, {}, {}},
             HandoffItem{"", "", {}, {}, {}}, HandoffItem{"a/..", "", {}, {}, {}},
             HandoffItem{"/x/named.wav", "Shown", {}, {}, {}}};
  const std::uint64_t before = now_ms();
  auto r = st.s->send(h);
  const std::uint64_t after = now_ms();
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->id.starts_with("handoff-"));
  const std::uint64_t ms = std::stoull(r->id.substr(8));
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
  EXPECT_GE(r->timestamp, before / 1000);
  EXPECT_LE(r->timestamp, after / 1000);
  EXPECT_EQ(r->status, "pending");
  std::vector<std::string> names;
  for (const auto& f : r->files) names.push_back(f.filename);
  EXPECT_EQ(names, (std::vector<std::string>{"kick.wav", "My Kit", "sample.wav", "sample.wav", "Shown"}));
  // Stored and written exactly as returned.
  EXPECT_EQ(st.s->all(), std::vector<HandoffPayload>{*r});
  EXPECT_EQ(slurp(st.manifest()), handoff::write_manifest({*r}));
}

TEST(Store, CallersIdTimeAndStatusStay) {
  Store st;
  HandoffPayload h = offer("Tessaloop", "mine");
  h.timestamp = 5;
  h.status = "accepted";
  auto r = st.s->send(h);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "mine");
  EXPECT_EQ(r->timestamp, 5u);
  EXPECT_EQ(r->status, "accepted");
  EXPECT_TRUE(st.s->pending_for("Tessaloop").empty());
  EXPECT_TRUE(st.s->pending_for("").empty());
}

TEST(Store, SameIdReplacesEveryCopyAndTheListStopsAtFifty) {
  Store st;
  // Two entries with one id and more than fifty entries, all this
  // application's own (the cap drops no other suite's).
  std::string text = "[";
  for (int i = 0; i < 60; ++i) {
    if (i) text += ",";
    const std::string id = i < 2 ? "dup" : "old-" + std::to_string(i);
    text += R"({"id":")" + id + R"(","source_suite":"Tessaloop","target_suite":"b","title":"t"})";
  }
  text += "]";
  write(st.manifest(), text);
  EXPECT_EQ(st.s->all().size(), 60u);  // read whole, not cut on reading
  ASSERT_TRUE(st.s->send(offer("b", "dup")));
  auto all = st.s->all();
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(all[0].id, "dup");
  EXPECT_EQ(all[0].source_suite, "Tessaloop");
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& h) { return h.id == "dup"; }), 1);
  EXPECT_EQ(all[1].id, "old-2");
  EXPECT_EQ(all[49].id, "old-50");  // the oldest ones went
}

// A send into a manifest that holds more than 50 entries of several suites:
// the cap drops only this application's own entries (under any of its
// names) beyond its 50 newest, oldest first, never the new offer, and never
// another suite's entry.
TEST(Store, TheCapDropsOnlyThisApplicationsOwnEntriesOldestFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> sources;  // cycled over the entries, newest first
    std::size_t entries;               // before the send
    std::string sender;
    std::size_t dropped;
  };
  const std::vector<Case> cases = {
      {"sixty, half ours", {"Tessaloop", "Lustrebox"}, 60, "Tessaloop", 0},
      {"sixty of others", {"Lustrebox", "Cratewright", "lustrebox-pro"}, 60, "Tessaloop", 0},
      {"more than fifty of ours",
       {"Tessaloop", "Tessaloop", "Tessaloop", "Tessaloop", "Lustrebox"},
       70,
       "Tessaloop",
       7},
      {"ours under every name",
       {"Pellucine", "mpc_pellucine", "TESSALOOP", "Tessaloop", "Cratewright"},
       70,
       "Tessaloop",
       7},
      {"sent for another suite", {"Tessaloop", "Tessaloop", "Tessaloop", "Tessaloop", "Lustrebox"}, 70, "Lustrebox", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store st;
    std::vector<HandoffPayload> before;
    for (std::size_t i = 0; i < c.entries; ++i) {
      HandoffPayload h = offer("b", "e" + std::to_string(i));
      h.source_suite = c.sources[i % c.sources.size()];
      h.status = i % 3 ? "pending" : "accepted";
      before.push_back(h);
    }
    write(st.manifest(), handoff::write_manifest(before));
    HandoffPayload sent = offer("Lustrebox", "new");
    sent.source_suite = c.sender;
    ASSERT_TRUE(st.s->send(sent));

    const auto after = handoff::read_manifest(slurp(st.manifest())).value();
    ASSERT_EQ(after.size(), c.entries + 1 - c.dropped);
    EXPECT_EQ(after[0].id, "new");
    // The survivors keep their order; every other suite's entry is there, and
    // what went are the oldest of ours.
    std::vector<HandoffPayload> expected_rest;
    std::size_t to_drop = c.dropped;
    for (std::size_t i = before.size(); i-- > 0;) {
      if (handoff::is_own_suite(before[i].source_suite) && to_drop > 0) {
        --to_drop;
        continue;
      }
      expected_rest.insert(expected_rest.begin(), before[i]);
    }
    EXPECT_EQ(std::vector<HandoffPayload>(after.begin() + 1, after.end()), expected_rest);
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const HandoffPayload& h) { return handoff::is_own_suite(h.source_suite); }),
              std::min<std::ptrdiff_t>(50, std::count_if(before.begin(), before.end(), [](const HandoffPayload& h) {
                                             return handoff::is_own_suite(h.source_suite);
                                           }) + (handoff::is_own_suite(c.sender) ? 1 : 0)));
  }
}

TEST(Store, GeneratedIdsNeverCollide) {
  Store st;
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) ids.push_back(st.s->send(offer("b")).value().id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(st.s->all().size(), 30u);
}

TEST(Store, SendKeepsAnOfferAnotherSuiteWroteMeanwhile) {
  Store st;
  ASSERT_TRUE(st.s->send(offer("Lustrebox", "first")));
  // Another suite rewrites the file with its own offer in front.
  auto list = handoff::read_manifest(slurp(st.manifest())).value();
  HandoffPayload theirs = offer("Tessaloop", "theirs");
  theirs.source_suite = "Lustrebox";
  list.insert(list.begin(), theirs);
  write(st.manifest(), handoff::write_manifest(list));
  ASSERT_TRUE(st.s->send(offer("Lustrebox", "second")));
  std::vector<std::string> ids;
  const auto on_disk = handoff::read_manifest(slurp(st.manifest())).value();
  for (const auto& h : on_disk) ids.push_back(h.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"second", "theirs", "first"}));
}

TEST(Store, NotifiesTheEnhancerSiblingOnlyForItsExactNames) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"Lustrebox", 1}, {"lustrebox", 1}, {"LUSTREBOX", 0}, {"Lustrebox ", 0}, {"lustrebox-pro", 0}, {"any", 0},
  };
  for (const auto& [target, count] : cases) {
    Store st;
    ASSERT_TRUE(st.s->send(offer(target)));
    EXPECT_EQ(st.notified.load(), count) << target;
  }
  // A failed save notifies nobody.
  Store st;
  fs::remove_all(st.dir);
  EXPECT_FALSE(st.s->send(offer("Lustrebox")));
  EXPECT_EQ(st.notified.load(), 0);
}

TEST(Store, AcceptAndDismiss) {
  Store st;
  ASSERT_TRUE(st.s->send(offer("Tessaloop", "a")));
  ASSERT_TRUE(st.s->send(offer("Tessaloop", "b")));
  const std::string before = slurp(st.manifest());
  struct stat info_before {};
  ::stat(st.manifest().c_str(), &info_before);

  // Unknown id: the text, and the file is not touched.
  auto missing = st.s->update("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Handoff with id 'nope' not found");
  struct stat info_after {};
  ::stat(st.manifest().c_str(), &info_after);
  EXPECT_EQ(info_after.st_ino, info_before.st_ino);
  EXPECT_EQ(slurp(st.manifest()), before);

  // Dismiss of an unknown id succeeds and writes the same text.
  EXPECT_TRUE(st.s->dismiss("nope"));
  EXPECT_EQ(slurp(st.manifest()), before);

  ASSERT_TRUE(st.s->dismiss("a"));
  EXPECT_EQ(st.s->all()[1].status, "dismissed");
  auto accepted = st.s->update("a");  // a dismissed one can still be accepted
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->accepted.status, "accepted");
  EXPECT_EQ(accepted->accepted.id, "a");
  auto on_disk = handoff::read_manifest(slurp(st.manifest())).value();
  EXPECT_EQ(on_disk[0].status, "pending");  // only "a" changed
  EXPECT_EQ(on_disk[1].status, "accepted");
  ASSERT_TRUE(st.s->dismiss("a"));
  EXPECT_EQ(st.s->all()[1].status, "dismissed");
}

TEST(Store, FailedReadsKeepTheListInMemory) {
  Store st;
  ASSERT_TRUE(st.s->send(offer("Tessaloop", "kept")));
  const auto list = st.s->all();
  fs::remove(st.manifest());
  EXPECT_EQ(st.s->all(), list);
  for (const std::string& bad :
       {std::string("not json"), std::string("\xEF\xBB\xBF[]"), std::string("{}"),
        std::string(R"([{"source_suite":"a","target_suite":"b","title":"c","timestamp":-1}])")}) {
    write(st.manifest(), bad);
    EXPECT_EQ(st.s->all(), list) << bad;
    EXPECT_EQ(st.s->pending_for("Tessaloop"), list) << bad;
  }
  write(st.manifest(), "[]");  // a readable file replaces the list
  EXPECT_TRUE(st.s->all().empty());
}

TEST(Store, SaveRenamesANewFileOverTheOld) {
  Store st;
  ASSERT_TRUE(st.s->send(offer("Tessaloop", "a")));
  // A second name for the old file: an in-place rewrite would change it too.
  const fs::path old_link = st.t.path / "old-manifest";
  fs::create_hard_link(st.manifest(), old_link);
  const std::string old_text = slurp(old_link);
  ASSERT_TRUE(st.s->send(offer("Tessaloop", "b")));
  EXPECT_EQ(slurp(old_link), old_text);
  EXPECT_NE(slurp(st.manifest()), old_text);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(st.dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"handoff_manifest.json"});  // no temporary file left
}

// A manifest in a shape this version cannot read is another suite's: every
// write refuses it in the same words, and the folder is left exactly as it
// was (the file's bytes, its inode and time, nothing beside it).
TEST(Store, AnUnreadableManifestIsRefusedByEveryWriteAndLeftAsItIs) {
  Store st;
  ASSERT_TRUE(st.s->send(offer("Tessaloop", "older")));
  EXPECT_FALSE(st.s->unreadable());
  for (const std::string& theirs :
       {std::string(R"({"handoffs": "a layout of another version"})"), std::string("[{\"title\": \"torn")}) {
    SCOPED_TRACE(theirs);
    write(st.manifest(), theirs);
    EXPECT_EQ(st.s->all().size(), 1u);  // shown as before while it may be half-written
    ASSERT_TRUE(st.s->unreadable());
    struct stat before {};
    ASSERT_EQ(::stat(st.manifest().c_str(), &before), 0);

    auto why = [](const auto& r) { return r ? std::string() : r.error(); };
    testing::internal::CaptureStderr();
    const auto sent = st.s->send(offer("Lustrebox", "new"));
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"send", why(sent)},
        {"save", why(st.s->save())},
        {"accept", why(st.s->update("older"))},
        {"dismiss", why(st.s->dismiss("older"))},
    };
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(sent);
    for (const auto& [what, text] : refusals) {
      EXPECT_TRUE(text.starts_with("The hand-off manifest cannot be read (")) << what << ": " << text;
      EXPECT_TRUE(text.ends_with("); nothing was changed")) << what << ": " << text;
    }
    EXPECT_EQ(st.notified.load(), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(slurp(st.manifest()), theirs);
    struct stat after {};
    ASSERT_EQ(::stat(st.manifest().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(st.dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"handoff_manifest.json"});
    ASSERT_TRUE(st.s->unreadable());  // the inbox is told its offers are not listed
  }

  // A half-written file that reads again a moment later loses nothing and is not told.
  Store other;
  ASSERT_TRUE(other.s->send(offer("Tessaloop", "x")));
  const std::string whole = slurp(other.manifest());
  write(other.manifest(), whole.substr(0, whole.size() / 2));
  EXPECT_EQ(other.s->all().size(), 1u);
  EXPECT_TRUE(other.s->unreadable());
  write(other.manifest(), whole);
  EXPECT_EQ(other.s->all().size(), 1u);
  EXPECT_FALSE(other.s->unreadable());
}

// A send killed part-way leaves its temporary file beside the manifest; the
// next write removes those of writers that ended, and nothing else.
TEST(Store, TemporaryFilesOfWritersThatEndedAreSwept) {
  Store st;
  ASSERT_TRUE(st.s->send(offer("Tessaloop", "first")));
  // A pid that surely ended: a child that exits at once, waited for.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(::getppid());  // the test runner: still running
  const std::vector<std::string> stale = {".handoff_manifest.json." + dead + "-0.tess-tmp",
                                          ".handoff_manifest.json." + dead + "-17.tess-tmp"};
  const std::vector<std::string> stays = {
      ".handoff_manifest.json." + live + "-3.tess-tmp",  // a write under way in another process
      ".handoff_manifest.json.lustrebox.tmp",            // another suite's own temporary file
      "notes-" + dead + "-0.tess-tmp",                   // not a hidden name of ours
  };
  for (const auto& n : stale) write(st.dir / n, "[{\"half");
  for (const auto& n : stays) write(st.dir / n, "theirs");

  ASSERT_TRUE(st.s->send(offer("Tessaloop", "second")));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(st.dir)) names.insert(e.path().filename().string());
  std::set<std::string> want(stays.begin(), stays.end());
  want.insert("handoff_manifest.json");
  EXPECT_EQ(names, want);
  for (const auto& n : stays) EXPECT_EQ(slurp(st.dir / n), "theirs") << n;
  EXPECT_EQ(st.s->all().size(), 2u);
}

TEST(Store, WithoutItsFolderSavesFailWithThePlatformsText) {
  Store st;
  fs::remove_all(st.dir);
  auto r = st.s->send(offer("Tessaloop", "x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
  EXPECT_EQ(st.s->all().size(), 1u);  // the change stays in memory
  auto acc = st.s->update("x");
  ASSERT_FALSE(acc);
  EXPECT_EQ(acc.error(), "No such file or directory");
  EXPECT_EQ(st.s->dismiss("x").error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(st.dir));  // a save never makes the folder itself
}

TEST(Store, PendingForFiltersInStoredOrder) {
  Store st;
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"1", "lustrebox"}, {"2", "Lustrebox-Enhancer"}, {"3", "any"}, {"4", "Cratewright"}, {"5", ""},
  };
  for (const auto& [id, target] : entries) ASSERT_TRUE(st.s->send(offer(target, id)));
  HandoffPayload capital = offer("Lustrebox", "6");
  capital.status = "Pending";
  ASSERT_TRUE(st.s->send(capital));
  auto ids = [](const std::vector<HandoffPayload>& l) {
    std::string s;
    for (const auto& h : l) s += h.id;
    return s;
  };
  EXPECT_EQ(ids(st.s->pending_for("Lustrebox")), "5321");
  EXPECT_EQ(ids(st.s->pending_for("any")), "54321");
  EXPECT_EQ(ids(st.s->pending_for("")), "54321");
  EXPECT_EQ(ids(st.s->pending_for("Cratewright")), "543");
}

}  // namespace
