// Test double for launch.h: records every program start instead of running it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/launch.h"

namespace platform {

// Holds the process-wide spawn hook while it lives, so spawn_detached and the openers built on it
// get the preset answer; run_captured does not consult the hook and still starts programs.
class RecordingLauncher {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
  };

  explicit RecordingLauncher(LaunchStatus answer = {}) : answer_(std::move(answer)) {
    set_spawn_hook([this](const std::string& program, const std::vector<std::string>& args) {
      std::lock_guard lock(mutex_);
      calls_.push_back({program, args});
      return answer_;
    });
  }
  // The hook keeps this object's address, so the object must stay in place.
  RecordingLauncher(const RecordingLauncher&) = delete;
  RecordingLauncher& operator=(const RecordingLauncher&) = delete;
  ~RecordingLauncher() { set_spawn_hook({}); }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so later starts cannot disturb the caller's list.
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  LaunchStatus answer_;
};

}  // namespace platform
