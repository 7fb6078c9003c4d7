// Outside path texts, file kinds, non-blocking opens and the folder walk on
// Linux. See paths.h for why each exists.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>
#include <vector>

#include "platform/paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::error_code no_such_file() { return std::make_error_code(std::errc::no_such_file_or_directory); }

std::error_code os_error(int err) { return {err, std::system_category()}; }

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::folder;
  return FileKind::special;
}

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& f) const noexcept {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(f.ino) * 0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(f.dev));
  }
};

}  // namespace

std::expected<fs::path, std::error_code> path_from_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::unexpected(no_such_file());
  return fs::path(std::string(text));
}

std::optional<std::error_code> first_unnamed(std::span<const std::string> texts) {
  for (const auto& t : texts)
    if (!path_from_text(t)) return no_such_file();
  return std::nullopt;
}

std::optional<std::error_code> first_unnamed(std::initializer_list<std::string_view> texts) {
  for (auto t : texts)
    if (!path_from_text(t)) return no_such_file();
  return std::nullopt;
}

FileKind file_kind(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileKind::none;
  return kind_of(st.st_mode);
}

ReadFile& ReadFile::operator=(ReadFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    size_ = o.size_;
    o.fd_ = -1;
  }
  return *this;
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<ReadFile, std::error_code> open_regular_file(const fs::path& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, O_NOCTTY a
  // terminal from becoming ours; what was opened is judged on the descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_error(errno));
  const auto refuse = [fd](int err) {
    ::close(fd);
    return std::unexpected(os_error(err));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  if (!S_ISREG(st.st_mode)) return refuse(ENXIO);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(errno);
  return ReadFile(fd, static_cast<std::uint64_t>(st.st_size));
}

void walk_files(const std::string& root, const std::function<bool(std::string_view)>& want,
                const std::function<void(std::string&&)>& found) {
  if (!path_from_text(root)) return;
  std::unordered_set<FolderId, FolderIdHash> listed;
  std::vector<std::string> pending{root};
  bool at_root = true;
  while (!pending.empty()) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    // The root may be a link to a folder; below it, a name that is a link now
    // (whatever it was when its parent was listed) is not entered.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (at_root ? 0 : O_NOFOLLOW);
    at_root = false;
    const int fd = ::open(dir.c_str(), flags);
    if (fd < 0) continue;  // unreadable, vanished or a link: skipped
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !listed.insert({st.st_dev, st.st_ino}).second) {
      ::close(fd);
      continue;
    }
    DIR* h = ::fdopendir(fd);
    if (!h) {
      ::close(fd);
      continue;
    }
    // Joined with "/": on Linux a backslash is part of a name, not a separator.
    std::string base = std::move(dir);
    if (base.empty() || base.back() != '/') base += '/';
    while (const dirent* e = ::readdir(h)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat lst {};
        if (::fstatat(fd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(lst.st_mode) ? DT_DIR : S_ISREG(lst.st_mode) ? DT_REG : S_ISLNK(lst.st_mode) ? DT_LNK : DT_FIFO;
      }
      if (type == DT_DIR) {
        pending.push_back(base + std::string(name));
        continue;
      }
      // A link counts as what it points to, but only files are taken from
      // links; a broken link, a FIFO, socket or device is left out.
      if ((type != DT_REG && type != DT_LNK) || !want(name)) continue;
      struct stat fst {};
      if (::fstatat(fd, e->d_name, &fst, 0) != 0 || !S_ISREG(fst.st_mode)) continue;
      found(base + std::string(name));
    }
    ::closedir(h);
  }
}

bool path_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

fs::path canonical_or_lexical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  if (ec) c = fs::absolute(p, ec).lexically_normal();
  // weakly_canonical keeps a trailing separator as an empty last element.
  if (!c.empty() && !c.has_filename()) c = c.parent_path();
  return c;
}

}  // namespace platform
