// The expansion builder's shared job state: one per process, created at
// start-up and handed to the build job and to the status and cancel routes.
//
// The build runs on a blocking worker while requests poll its progress, so the
// record sits behind a mutex that is held only to copy it or for a short update
// (never across file-system work). The cancel flag is separate and atomic: the
// copy loop reads it before every folder entry without taking the lock.
#pragma once

#include "records/builder_replies.h"

#include <atomic>
#include <mutex>

namespace expansion_builder {

struct BuilderJob {
  std::atomic<bool> cancel{false};
  mutable std::mutex mu;  // guards `progress`
  records::BuildProgress progress;

  // A copy of the whole record, taken under the lock.
  records::BuildProgress snapshot() const {
    std::lock_guard lock(mu);
    return progress;
  }
};

}  // namespace expansion_builder
