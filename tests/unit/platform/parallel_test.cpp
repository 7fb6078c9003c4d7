#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

enum class Refusal { system_error, bad_alloc };

// Makes up to `allow` real threads, then refuses every other one the way the
// system does; remembers who asked and which threads it made.
// Only the calling thread starts threads, so the starter needs no lock.
struct RationedThreads {
  explicit RationedThreads(std::size_t allow, Refusal refusal = Refusal::system_error)
      : allow(allow), refusal(refusal) {}
  std::size_t allow;
  Refusal refusal;
  std::size_t asked = 0;
  std::set<std::thread::id> made;

  platform::ThreadStarter starter() {
    return [this](std::function<void()> body) {
      ++asked;
      if (made.size() >= allow) {
        if (refusal == Refusal::bad_alloc) throw std::bad_alloc();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      std::jthread t(std::move(body));
      made.insert(t.get_id());
      return t;
    };
  }
};

// Counts the calls of each item and the threads that made them.
struct Tally {
  explicit Tally(std::size_t count) : calls(std::make_unique<std::atomic<int>[]>(count)), count(count) {}
  std::unique_ptr<std::atomic<int>[]> calls;
  std::size_t count;
  std::mutex mutex;
  std::set<std::thread::id> threads;

  void note(std::size_t i) {
    ++calls[i];
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
  bool each_once() const {
    for (std::size_t i = 0; i < count; ++i)
      if (calls[i] != 1) return false;
    return true;
  }
};

struct Case {
  std::size_t count, max_threads, allow;
  Refusal refusal;
};

}  // namespace

TEST(ParallelFor, EveryItemRunsOnceOnTheThreadsThatCouldBeMade) {
  const Case cases[] = {
      {0, 8, 8, Refusal::system_error},                                        // nothing to do: no thread is asked for
      {1, 8, 8, Refusal::system_error},                                        // one item: the caller alone
      {100, 1, 8, Refusal::system_error},                                      // one thread allowed: the caller alone
      {100, 8, 0, Refusal::system_error},                                      // no thread to be had
      {100, 8, 0, Refusal::bad_alloc},                                         // no memory for one
      {100, 8, 1, Refusal::system_error}, {100, 8, 6, Refusal::system_error},  // all but the last
      {100, 8, 7, Refusal::system_error},                                      // every one asked for
      {3, 8, 8, Refusal::system_error},                                        // never more threads than items
      {1000, 4, 2, Refusal::bad_alloc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", threads " << c.max_threads << ", allowed " << c.allow);
    RationedThreads rationed(c.allow, c.refusal);
    Tally tally(c.count);
    platform::parallel_for(
        c.count, c.max_threads, [&](std::size_t i) { tally.note(i); }, rationed.starter());
    EXPECT_TRUE(tally.each_once());

    const std::size_t wanted = std::min(c.max_threads, std::max<std::size_t>(c.count, 1)) - 1;
    EXPECT_EQ(rationed.made.size(), std::min(wanted, c.allow));
    // A refusal ends the asking: one more try than threads made, at the most.
    EXPECT_EQ(rationed.asked, std::min(wanted, c.allow + 1));
    // The work ran on the caller and on the threads made, on no other.
    for (const auto& id : tally.threads) EXPECT_TRUE(id == std::this_thread::get_id() || rationed.made.contains(id));
    if (rationed.made.empty() && c.count > 0) {
      EXPECT_EQ(tally.threads, std::set{std::this_thread::get_id()});
    }
  }
}

TEST(ParallelFor, TheFirstFailureReachesTheCallerAfterTheJoins) {
  // On the caller alone the items run in order: the failing one is the last.
  {
    RationedThreads none(0);
    Tally tally(10);
    try {
      platform::parallel_for(
          10, 8,
          [&](std::size_t i) {
            tally.note(i);
            if (i == 3) throw std::runtime_error("item 3");
          },
          none.starter());
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 3");
    }
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(tally.calls[i], i <= 3 ? 1 : 0) << i;
  }
  // On many threads: whatever is thrown, of any type, comes back once every
  // thread has stopped touching the caller's state (the tally lives on this
  // stack and is read right after), and no item ran twice.
  for (const std::size_t allow : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(allow);
    RationedThreads rationed(allow);
    Tally tally(500);
    std::atomic<int> in_work{0};
    EXPECT_THROW(platform::parallel_for(
                     500, 8,
                     [&](std::size_t i) {
                       ++in_work;
                       tally.note(i);
                       --in_work;
                       if (i % 7 == 5) throw 42;
                     },
                     rationed.starter()),
                 int);
    EXPECT_EQ(in_work, 0);
    for (std::size_t i = 0; i < 500; ++i) EXPECT_LE(tally.calls[i], 1) << i;
    EXPECT_EQ(tally.calls[5], 1);  // the first failure cannot be skipped
  }
}

TEST(ParallelRanges, TheRangesCoverTheCountOnceInNearlyEqualParts) {
  struct RangeCase {
    std::size_t count, threads, allow, ranges;
  };
  const RangeCase cases[] = {
      {0, 8, 8, 0},    {1, 8, 8, 1}, {7, 3, 8, 3}, {1000, 8, 8, 8}, {1000, 8, 0, 8},
      {1000, 8, 3, 8}, {5, 0, 8, 1}, {9, 9, 8, 9}, {10, 4, 1, 4},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", threads " << c.threads << ", allowed " << c.allow);
    RationedThreads rationed(c.allow);
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    platform::parallel_ranges(
        c.count, c.threads,
        [&](std::size_t b, std::size_t e) {
          std::lock_guard lock(mutex);
          seen.emplace_back(b, e);
        },
        rationed.starter());
    ASSERT_EQ(seen.size(), c.ranges);
    std::sort(seen.begin(), seen.end());
    std::size_t at = 0;
    for (const auto& [b, e] : seen) {
      EXPECT_EQ(b, at);
      EXPECT_LT(b, e);
      at = e;
    }
    EXPECT_EQ(at, c.count);
    if (!seen.empty()) {
      // Lengths differ by one at the most, the longer ones first.
      const std::size_t shortest = c.count / c.ranges;
      for (std::size_t k = 0; k < seen.size(); ++k)
        EXPECT_EQ(seen[k].second - seen[k].first, shortest + (k < c.count % c.ranges ? 1 : 0)) << k;
    }
  }
}

// Under an address space capped just above what the process holds no thread
// stack can be mapped, so the system refuses every thread. Exits 0 when every
// item ran once on this thread.
namespace {

[[noreturn]] void run_with_threads_refused() {
  constexpr std::size_t kItems = 64;
  std::vector<int> calls(kItems, 0);
  std::vector<std::thread::id> who(kItems);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1 << 20);
  if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  platform::parallel_for(kItems, 8, [&](std::size_t i) {
    ++calls[i];
    who[i] = std::this_thread::get_id();
  });
  for (std::size_t i = 0; i < kItems; ++i) {
    if (calls[i] != 1) std::_Exit(1);
    if (who[i] != std::this_thread::get_id()) std::_Exit(2);  // a thread was made after all
  }
  std::_Exit(0);
}

}  // namespace

// The real starter against a real refusal, in a fresh process (the threadsafe
// style runs the test binary again), so that no thread stack an earlier test
// left behind can be reused.
TEST(ParallelForDeathTest, TheSystemRefusingThreadsCostsNoWork) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_with_threads_refused(), testing::ExitedWithCode(0), "");
}
