// Test double for drives.h: makes the sub-folders of a temporary folder the
// removable drives for the lifetime of the object.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/drives.h"

namespace platform {

class ScopedDriveParents {
 public:
  explicit ScopedDriveParents(std::vector<std::filesystem::path> parents) {
    set_drive_parents_override(std::move(parents));
  }
  explicit ScopedDriveParents(const std::filesystem::path& parent)
      : ScopedDriveParents(std::vector<std::filesystem::path>{parent}) {}
  ScopedDriveParents(const ScopedDriveParents&) = delete;
  ScopedDriveParents& operator=(const ScopedDriveParents&) = delete;
  ~ScopedDriveParents() { set_drive_parents_override({}); }
};

}  // namespace platform
