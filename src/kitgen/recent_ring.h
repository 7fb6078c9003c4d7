// Paths of recently used samples, without repeats, oldest dropped first, so that
// the next kit can rate down sounds the user has heard lately. Memory only.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace kitgen {

class RecentSampleRing {
 public:
  static constexpr std::size_t kCapacity = 128;

  // Appends each path not yet held (a held path keeps its place), then drops
  // the oldest entries beyond the capacity.
  void remember(const std::vector<std::string>& paths);
  std::unordered_set<std::string> snapshot() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::string> paths_;
};

}  // namespace kitgen
