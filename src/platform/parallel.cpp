// Short-lived worker pools: see parallel.h.
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>
#include <vector>

namespace platform {

std::jthread start_thread(std::function<void()> body) { return std::jthread(std::move(body)); }

void parallel_for(std::size_t count, std::size_t max_threads, const std::function<void(std::size_t i)>& work,
                  const ThreadStarter& start) {
  const std::size_t threads = std::clamp<std::size_t>(max_threads, 1, std::max<std::size_t>(count, 1));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;  // written by the first thread to fail only, read after the joins
  const auto worker = [&]() noexcept {
    for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
        if (!failed.exchange(true)) first = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    try {
      pool.reserve(threads - 1);
      for (std::size_t t = 1; t < threads; ++t) pool.push_back(start(worker));
    } catch (...) {
      // No further thread to be had: the items still waiting go to the
      // threads that did start, this one among them.
    }
    worker();
  }  // joined here
  if (first) std::rethrow_exception(first);
}

void parallel_ranges(std::size_t count, std::size_t threads,
                     const std::function<void(std::size_t begin, std::size_t end)>& body, const ThreadStarter& start) {
  if (count == 0) return;
  const std::size_t n = std::clamp<std::size_t>(threads, 1, count);
  const std::size_t base = count / n, longer = count % n;
  const auto begin_of = [&](std::size_t k) { return k * base + std::min(k, longer); };
  parallel_for(
      n, n, [&](std::size_t k) { body(begin_of(k), begin_of(k + 1)); }, start);
}

}  // namespace platform
