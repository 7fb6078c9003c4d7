// Short-lived worker pools for work that splits into independent items.
//
// A request that polishes a kit, compresses track data or draws a cover spreads
// its items over a few threads and waits for them. The system may refuse a
// thread at any time (a limit on threads or on memory); that costs speed,
// never the work: items are handed out one at a time from a shared counter,
// the calling thread takes them too, and so every item runs even when no
// other thread could be made at all.
//
// Items must not wait for one another: with fewer threads than asked for, an
// item that waits for a later one would wait for ever.
//
// An exception from `work` does not end the process. The first one is kept,
// no further items are started, every thread is joined, and then it is thrown
// again on the calling thread. Callers that want every item to run whatever
// happens catch inside `work`.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace platform {

// Starts a thread that runs `body`; throws (std::system_error, or
// std::bad_alloc) when no thread can be made.
using ThreadStarter = std::function<std::jthread(std::function<void()> body)>;

// The starter the pools use: a plain std::jthread.
std::jthread start_thread(std::function<void()> body);

// Calls work(i) once for each i in [0, count), on at most `max_threads`
// threads (the calling thread among them, at least that one, never more than
// `count`). Returns when every call has returned. `start` makes the other
// threads; tests pass one that refuses them.
void parallel_for(std::size_t count, std::size_t max_threads, const std::function<void(std::size_t i)>& work,
                  const ThreadStarter& start = start_thread);

// Calls body(begin, end) over [0, count) cut into min(threads, count) ranges
// in order, whose lengths differ by one at the most (the longer ones first);
// each range once, the ranges run like the items of parallel_for. Nothing is
// called when `count` is 0.
void parallel_ranges(std::size_t count, std::size_t threads,
                     const std::function<void(std::size_t begin, std::size_t end)>& body,
                     const ThreadStarter& start = start_thread);

}  // namespace platform
