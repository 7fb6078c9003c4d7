// Removable drives: the volumes a user can carry to an MPC.
//
// On Linux a USB stick or SD card appears as a mount point directly below
// /media/$USER, /run/media/$USER or /mnt; those mount points, taken from the
// mount table, are the drives, in path order, when their file system sits on a
// device (memory, kernel, overlay and network file systems, the types that
// /proc/filesystems marks "nodev", are no drives). Everything a caller reports
// about a drive is measured: sizes with statvfs, the file-system type from the
// mount table entry that holds the path.
//
// Tests (and the API test harness, which starts the engine as a separate
// process) turn ordinary folders into drives with an override: every
// sub-folder of an override parent is then a drive and the mount table is not
// consulted for the list. The override comes from set_drive_parents_override()
// or, when that was not called, from the environment variable
// TESSALOOP_TEST_DRIVE_PARENTS (parents separated by ':').
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The mount points of removable drives, sorted by path, without repeats.
std::vector<std::filesystem::path> removable_drive_roots();

struct VolumeSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;  // available to the calling user
  bool read_only = false;        // mounted read-only
};

// statvfs of the file system that holds `path`; nothing when it fails.
std::optional<VolumeSpace> volume_space(const std::filesystem::path& path);

// The file-system type ("vfat", "exfat", "ext4" ...) of the mount-table entry
// whose mount point is the longest prefix of `path`; empty when unknown.
std::string file_system_type(const std::filesystem::path& path);

// Whether the engine can write into the folder: false when it cannot be read,
// sits on a read-only mount, carries no write permission bit at all (the
// counterpart of the read-only attribute, which holds even for root), or the
// calling user lacks write access.
bool folder_writable(const std::filesystem::path& path);

// The drive mount points of a mount table (the text of /proc/self/mounts)
// directly below one of `parents`, given the text of /proc/filesystems; sorted,
// without repeats.
std::vector<std::string> drive_mounts_in(std::string_view mounts, std::string_view filesystems,
                                         const std::vector<std::string>& parents);

// Test seam: parents whose sub-folders are the drives. An empty list means
// "no override" (back to the environment variable, then the mount table).
void set_drive_parents_override(std::vector<std::filesystem::path> parents);

}  // namespace platform
