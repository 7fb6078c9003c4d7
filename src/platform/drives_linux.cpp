// Linux drives: mount points below the removable-media folders, measured with
// statvfs and the mount table (see drives.h).
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/drives.h"
#include "platform/home.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Finds the volumes that count as removable drives and measures them. The drive list comes from
// the sub-folders of the override parents when there are any, otherwise from the mount points that
// the mount table shows directly below the media folders. The table and the sizes are read afresh
// on each call that needs them, so nothing is cached. The override list is the shared state here,
// copied under its mutex before any folder is walked.
std::mutex g_override_mutex;
std::vector<fs::path> g_override;  // guarded by g_override_mutex

struct MountEntry {
  std::string mount_point;
  std::string type;
};

// The mount table escapes space, tab, newline and backslash as \ooo.
std::string unescape_mount_field(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Three characters must follow the backslash; a shorter or non-octal tail is kept as it
    // stands. With the first digit at most 3 the value fits one byte: \040 gives 0*64 + 4*8 + 0 =
    // 32, a space.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::vector<MountEntry> parse_mount_table(std::string_view text) {
  std::vector<MountEntry> out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string dev, mp, type;
    if (!(ls >> dev >> mp >> type)) continue;
    // Unescaped only after the line was split at white space, so a mount point with a space in its
    // name stays one field.
    out.push_back({unescape_mount_field(mp), type});
  }
  return out;
}

// A file that cannot be opened gives an empty text, which is what sends mount_table_text to its
// second source.
std::string read_text(const char* path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string mount_table_text() {
  std::string text = read_text("/proc/self/mounts");
  if (text.empty()) text = read_text("/etc/mtab");
  return text;
}

std::vector<MountEntry> read_mount_table() { return parse_mount_table(mount_table_text()); }

// The file-system types that need no device ("nodev" in /proc/filesystems):
// memory, kernel, overlay and network file systems.
std::set<std::string> nodev_types(std::string_view filesystems) {
  std::set<std::string> out;
  std::istringstream in{std::string(filesystems)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string first, second;
    // A type that needs a device stands alone on its line, so the second read fails and the type
    // stays out of the set.
    if (ls >> first >> second && first == "nodev") out.insert(second);
  }
  return out;
}

std::string user_name() {
  if (auto u = env_text("USER")) return *u;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return {};
}

std::vector<fs::path> override_parents() {
  {
    std::lock_guard lock(g_override_mutex);
    // A list set in code wins over the environment variable. Returning a copy lets the caller walk
    // it without holding the lock.
    if (!g_override.empty()) return g_override;
  }
  std::vector<fs::path> out;
  if (auto v = env_text("TESSALOOP_TEST_DRIVE_PARENTS")) {
    std::string item;
    std::istringstream is(*v);
    while (std::getline(is, item, ':'))
      if (!item.empty()) out.emplace_back(item);
  }
  return out;
}

// A direct child: "/mnt/card" of "/mnt", not "/mnt/card/inner" nor "/mnt".
bool direct_child(const std::string& path, const std::string& parent) {
  // Parents carry no trailing slash. The check for '/' right after the prefix keeps "/mntx/card"
  // from passing as a child of "/mnt", since its character at index 4 is 'x'.
  return path.size() > parent.size() + 1 && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/' &&
         path.find('/', parent.size() + 1) == std::string::npos;
}

}  // namespace

void set_drive_parents_override(std::vector<fs::path> parents) {
  std::lock_guard lock(g_override_mutex);
  g_override = std::move(parents);
}

std::vector<std::string> drive_mounts_in(std::string_view mounts, std::string_view filesystems,
                                         const std::vector<std::string>& parents) {
  const auto nodev = nodev_types(filesystems);
  std::vector<std::string> out;
  for (const auto& m : parse_mount_table(mounts)) {
    if (nodev.contains(m.type)) continue;
    for (const auto& parent : parents) {
      if (direct_child(m.mount_point, parent)) {
        out.push_back(m.mount_point);
        break;
      }
    }
  }
  std::sort(out.begin(), out.end());
  // unique drops only neighbouring repeats, so the sort has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<fs::path> removable_drive_roots() {
  std::vector<fs::path> roots;
  if (auto parents = override_parents(); !parents.empty()) {
    for (const auto& parent : parents) {
      std::error_code ec;
      for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code: an entry that cannot be examined is skipped, while an error in ec
        // ends the walk of this parent.
        std::error_code ec2;
        if (it->is_directory(ec2)) roots.push_back(it->path());
      }
    }
  } else {
    std::vector<std::string> media_parents{"/mnt"};
    if (const std::string user = user_name(); !user.empty()) {
      media_parents.push_back("/media/" + user);
      media_parents.push_back("/run/media/" + user);
    }
    for (auto& r : drive_mounts_in(mount_table_text(), read_text("/proc/filesystems"), media_parents))
      roots.emplace_back(std::move(r));
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

std::optional<VolumeSpace> volume_space(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // Block counts are in units of f_frsize, with f_bsize used when that is zero: 1000 blocks of
  // 4096 bytes make 4,096,000 bytes.
  const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  VolumeSpace v;
  v.total_bytes = static_cast<std::uint64_t>(st.f_blocks) * unit;
  v.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * unit;
  v.read_only = (st.f_flag & ST_RDONLY) != 0;
  return v;
}

std::string file_system_type(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::weakly_canonical(path, ec);
  if (ec) abs = fs::absolute(path, ec);
  const std::string p = abs.string();
  std::string best_type;
  std::size_t best_len = 0;
  bool found = false;
  for (const auto& m : read_mount_table()) {
    const std::string& mp = m.mount_point;
    // The slash after the prefix keeps "/mnt/card" from covering "/mnt/card2/a"; "/" needs its own
    // case because no second slash follows it. For "/mnt/card/kits", "/" matches with length 1 and
    // "/mnt/card" with length 9, so the latter gives the type.
    const bool covers =
        mp == "/" || p == mp || (p.size() > mp.size() && p.compare(0, mp.size(), mp) == 0 && p[mp.size()] == '/');
    // Later entries of an equal mount point shadow earlier ones.
    if (covers && (!found || mp.size() >= best_len)) {
      best_len = mp.size();
      best_type = m.type;
      found = true;
    }
  }
  return best_type;
}

bool folder_writable(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  if (auto v = volume_space(path); v && v->read_only) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace platform
