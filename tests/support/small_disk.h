// A small file system of its own for a test: a size-limited tmpfs mounted on
// a fresh folder while a SmallDisk lives, so that writes fail with ENOSPC as
// on a full disk. Mounting needs the right to mount (root in the test
// machines); without it ok() is false and the test skips itself.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, std::size_t bytes) : at_(at) {
    std::filesystem::create_directories(at_);
    const std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return at_; }

  // Fills what is left with one file, so that the next write finds no room.
  void fill(const std::string& name = "filler") const {
    std::ofstream out(at_ / name, std::ios::binary);
    const std::vector<char> block(4096, 0);
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testsupport
