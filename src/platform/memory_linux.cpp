// The allocator's limits on glibc: see memory.h.
#include "platform/memory.h"

#include <algorithm>
#include <thread>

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

}  // namespace platform
