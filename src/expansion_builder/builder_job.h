// The expansion builder's job state shared with the status and cancel routes:
// an atomic cancel flag and the progress record behind a mutex.
#pragma once

#include "records/builder_replies.h"

#include <atomic>
#include <mutex>

namespace expansion_builder {

struct BuilderJob {
  std::atomic<bool> cancel{false};
  mutable std::mutex mu;
  records::BuildProgress progress;

  records::BuildProgress snapshot() const {
    std::lock_guard lock(mu);
    return progress;
  }
};

}  // namespace expansion_builder
