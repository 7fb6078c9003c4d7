// The allocator's hold on memory the engine no longer uses.
//
// glibc gives each thread that allocates under contention an arena of its
// own, up to eight per core. The engine's connection, scan and conversion
// threads come and go, each leaves an arena behind with its free blocks in
// it, and a long-lived engine then holds several times the memory its work
// needs. A few arenas serve the engine's concurrency as well; and after a
// job that allocated a lot (a build, a scan, a batch) the free pages of every
// arena are handed back to the system at once instead of when an arena
// happens to shrink from its top.
#pragma once

#include <chrono>
#include <cstddef>

namespace platform {

// The number of arenas the engine's allocator keeps at most.
std::size_t allocator_arena_limit();

// Sets that limit; to be called at start, before the first thread is made.
// Without glibc nothing changes.
void bound_allocator_arenas();

// Returns the allocator's free pages to the system (all arenas). Costs a
// walk over the free lists: meant for the end of a large job, not for every
// request.
void return_free_memory();

// Marks the start and the end of a piece of work (a request). Cheap: two
// atomic counters.
void work_started();
void work_ended();

// Starts, once per process, a thread that hands the free pages back when the
// engine has been idle for `quiet` after some work: a busy engine's arenas
// hold the peak of many clients long after they have gone, and a trim per
// request would cost every request a walk of the free lists.
void start_idle_memory_return(std::chrono::milliseconds quiet = std::chrono::seconds(5));

}  // namespace platform
