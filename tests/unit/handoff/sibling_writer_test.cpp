// The manifest shared with a suite that takes no lock: it reads the file,
// puts its own offer in front and renames its new file over the old one,
// however this engine is writing at that moment. Neither side's offers may
// be lost to the other's rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <barrier>
#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "handoff/handoff_store.h"
#include "support.h"

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace {

using handoff::HandoffPayload;
using handoff_test::offer;
using handoff_test::slurp;
using handoff_test::Store;
using handoff_test::write;

std::vector<std::string> ids_on_disk(const fs::path& manifest) {
  const auto list = handoff::read_manifest(slurp(manifest)).value();
  std::vector<std::string> out;
  for (const auto& h : list) out.push_back(h.id);
  return out;
}

// The other suite's write of one offer: read the file, put the offer in
// front, write a file of its own beside and exchange it with the manifest,
// taking no lock. It writes its own compact layout with a key of its own, as
// another program does. The file that came out is what it wrote over: the
// ids that file held and its own lacks were erased by it, and are added to
// `erased`. Empty, or what went wrong.
std::string lockless_write(const fs::path& manifest, const std::string& id, std::set<std::string>& erased) {
  bj::array list;
  if (fs::exists(manifest)) {
    boost::system::error_code ec;
    bj::value v = bj::parse(slurp(manifest), ec);
    if (ec || !v.is_array()) return "the manifest did not read as a list: " + slurp(manifest);
    list = std::move(v.as_array());
  }
  std::set<std::string> mine;
  for (const auto& h : list) mine.insert(std::string(h.at("id").as_string()));
  list.insert(list.begin(), bj::object{{"id", id},
                                       {"timestamp", 1},
                                       {"source_suite", "Lustrebox"},
                                       {"target_suite", "Tessaloop"},
                                       {"title", "Enhanced " + id},
                                       {"files", bj::array{}},
                                       {"status", "pending"},
                                       {"lustrebox_note", id}});
  const fs::path tmp = manifest.parent_path() / ".lustrebox-writing.json";
  write(tmp, bj::serialize(list));
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, manifest.c_str(), RENAME_EXCHANGE) != 0) {
    // No manifest yet: nothing is written over.
    if (errno != ENOENT || ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, manifest.c_str(), RENAME_NOREPLACE) != 0)
      return std::string("exchange failed: ") + std::strerror(errno);
    return {};
  }
  for (const auto& h : handoff::read_manifest(slurp(tmp)).value_or(std::vector<HandoffPayload>{}))
    if (!mine.contains(h.id)) erased.insert(h.id);
  fs::remove(tmp);
  return {};
}

// Forty sends from two request threads while the sibling rewrites the file
// beside them: each round, two sends and one write of the sibling start
// together, so each side reads a file the other is about to replace. The
// engine never erases a sibling's offer, and every send answered "success"
// is in the file at the end, unless a rename of the sibling's, started from
// an older copy, erased it after the engine's write was done.
TEST(SiblingWriter, FortySendsBesideALocklessSiblingLoseNoOfferOfEitherSide) {
  Store st;
  constexpr int kRounds = 20;
  std::barrier start(3);
  std::vector<std::string> ours(2 * kRounds), theirs, failures;
  std::set<std::string> erased;
  std::mutex failures_mu;
  auto failed = [&](std::string what) {
    std::lock_guard lock(failures_mu);
    failures.push_back(std::move(what));
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        start.arrive_and_wait();
        const int i = 2 * r + t;
        auto sent = st.s->send(offer("Lustrebox", "ours-" + std::to_string(i)));
        if (!sent) {
          failed("send " + std::to_string(i) + ": " + sent.error());
          continue;
        }
        ours[i] = sent->id;
      }
    });
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) {
      start.arrive_and_wait();
      const std::string id = "lustrebox-" + std::to_string(r);
      if (auto e = lockless_write(st.manifest(), id, erased); !e.empty()) {
        failed(e);
        continue;
      }
      theirs.push_back(id);
    }
  });
  for (auto& t : threads) t.join();
  ASSERT_EQ(failures, std::vector<std::string>{});

  const auto after = ids_on_disk(st.manifest());
  const std::multiset<std::string> got(after.begin(), after.end());
  for (const auto& id : theirs) EXPECT_EQ(got.count(id), 1u) << "the engine erased " << id;
  for (const auto& id : ours)
    if (!erased.contains(id)) {
      EXPECT_EQ(got.count(id), 1u) << id << " was answered success but is not on disk";
    }
  for (const auto& id : after) EXPECT_EQ(got.count(id), 1u) << id;
  EXPECT_LT(erased.size(), ours.size());

  // The sibling's own key is still on its offers, and nothing is left beside the file.
  const auto list = bj::parse(slurp(st.manifest())).as_array();
  for (const auto& h : list) {
    if (h.at("source_suite") == "Lustrebox") {
      EXPECT_EQ(h.at("lustrebox_note"), h.at("id")) << h;
    }
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(st.dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"handoff_manifest.json"});
}

// The sibling read the file before two of our sends and renamed its copy
// over ours afterwards: those offers are gone from the file, as they would
// be had it taken them out under the lock, and this engine cannot tell the
// two apart. What the file holds when the engine next reads it stands: the
// next write keeps what the sibling changed and brings back nothing.
TEST(SiblingWriter, WhatAnOlderCopyLacksStaysOutAndTheSiblingsChangesStay) {
  Store st;
  ASSERT_TRUE(st.s->send(offer("Lustrebox", "a")));
  const std::string read_by_sibling = slurp(st.manifest());
  ASSERT_TRUE(st.s->send(offer("Lustrebox", "b")));
  ASSERT_TRUE(st.s->send(offer("Lustrebox", "c")));
  // Its copy: what it read ("a"), with "a" dismissed and its own offer in front.
  auto list = handoff::read_manifest(read_by_sibling).value();
  list[0].status = "dismissed";
  HandoffPayload theirs = offer("Tessaloop", "theirs");
  theirs.source_suite = "Lustrebox";
  list.insert(list.begin(), theirs);
  write(st.manifest(), handoff::write_manifest(list));
  ASSERT_EQ(ids_on_disk(st.manifest()), (std::vector<std::string>{"theirs", "a"}));

  ASSERT_TRUE(st.s->send(offer("Lustrebox", "d")));
  const auto after = handoff::read_manifest(slurp(st.manifest())).value();
  std::vector<std::string> ids;
  for (const auto& h : after) ids.push_back(h.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "theirs", "a"}));
  EXPECT_EQ(after.back().status, "dismissed");
  // The list in memory follows the file too.
  EXPECT_EQ(st.s->all().size(), 3u);
}

}  // namespace
