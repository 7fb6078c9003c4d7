// The allocator's limits on glibc: see memory.h.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

std::size_t allocator_arena_limit() {
  // One arena per core, at most eight: the engine's busiest work (a scan's
  // analysis, a batch of conversions) runs on one thread per core, and more
  // arenas than that only keep more free memory.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

void bound_allocator_arenas() {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, static_cast<int>(allocator_arena_limit()));
#endif
}

void return_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

namespace {

std::atomic<std::uint64_t> g_work_done{0};
std::atomic<int> g_work_running{0};

}  // namespace

void work_started() { g_work_running.fetch_add(1, std::memory_order_relaxed); }

void work_ended() {
  g_work_done.fetch_add(1, std::memory_order_relaxed);
  g_work_running.fetch_sub(1, std::memory_order_relaxed);
}

void start_idle_memory_return(std::chrono::milliseconds quiet) {
  static std::once_flag started;
  std::call_once(started, [quiet] {
    std::thread([quiet]() noexcept {
      // Nothing may leave this thread: an escaped exception would end the
      // engine for the sake of a memory hint.
      try {
        const auto tick =
            std::clamp<std::chrono::milliseconds>(quiet / 5, std::chrono::milliseconds(10), std::chrono::seconds(1));
        std::uint64_t seen = g_work_done.load();
        std::uint64_t trimmed_at = seen;
        auto last_change = std::chrono::steady_clock::now();
        for (;;) {
          std::this_thread::sleep_for(tick);
          const auto now = std::chrono::steady_clock::now();
          const auto done = g_work_done.load(std::memory_order_relaxed);
          if (done != seen || g_work_running.load(std::memory_order_relaxed) != 0) {
            seen = done;
            last_change = now;
            continue;
          }
          // One trim per quiet spell, and none while nothing has run since.
          if (done != trimmed_at && now - last_change >= quiet) {
            return_free_memory();
            trimmed_at = done;
          }
        }
      } catch (...) {
      }
    }).detach();
  });
}

}  // namespace platform
