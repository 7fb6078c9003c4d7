// The expansion builder's shared job state: one per process, created at
// start-up and handed to the build job and to the status and cancel routes.
//
// The build runs on a blocking worker while requests poll its progress, so the
// record sits behind a mutex that is held only to copy it or for a short update
// (never across file-system work). The cancel flag is separate and atomic: the
// copy loop reads it before every folder entry without taking the lock.
#pragma once

#include "records/build_options.h"
#include "records/builder_replies.h"

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace expansion_builder {

struct BuilderJob {
  std::atomic<bool> cancel{false};
  mutable std::mutex mu;  // guards `progress`
  records::BuildProgress progress;
  // Kits converted side by side; 0 takes one per core (at most 8).
  std::size_t threads = 0;

  // A copy of the whole record, taken under the lock.
  records::BuildProgress snapshot() const {
    std::lock_guard lock(mu);
    return progress;
  }
};

// Claims the job for a new build: false while one runs. Otherwise clears the
// cancel flag, puts the record back to its initial values and sets
// `is_running`, all before the caller answers, so no poll shows the previous
// run and a cancel from here on counts.
bool begin_build(BuilderJob& job);

// Runs one build to its end (claiming the job first when the caller has not)
// and returns the final record, or one of the start-up failures "Source kits
// folder does not exist." and "No kits found in the specified source folder.",
// which also end the run with the text in `error`.
std::expected<records::BuildProgress, std::string> run_build(BuilderJob& job, const records::BuildOptions& options);

records::BuildProgress build_status(const BuilderJob& job);
void request_cancel(BuilderJob& job);

// `count` names from the theme's list, wrapping around with " 2", " 3", ...
std::vector<std::string> themed_names(const records::ThemeInfo& theme, std::size_t count);

// Every regular file below the folder (links not followed), relative to it, in
// walk order.
std::vector<std::string> destination_files(const std::filesystem::path& folder);

}  // namespace expansion_builder
