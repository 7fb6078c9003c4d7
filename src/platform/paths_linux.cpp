// Outside path texts, file kinds, non-blocking opens and the folder walk on
// Linux. See paths.h for why each exists.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/parallel.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "text/utf8.h"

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

std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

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
    mtime_ns_ = o.mtime_ns_;
    o.fd_ = -1;
  }
  return *this;
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<ReadFile, std::error_code> open_regular_file(const fs::path& path, Blocking blocking) {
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
  if (blocking == Blocking::restored) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(errno);
  }
  return ReadFile(fd, static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
}

struct SharedWalk::State {
  struct Folder {
    std::string path;
    bool root;
  };
  std::function<bool(std::string_view)> want;
  mutable std::mutex m;
  std::vector<Folder> pending;
  std::unordered_set<FolderId, FolderIdHash> listed;
  std::size_t listing = 0;  // folders taken and not yet listed
};

SharedWalk::SharedWalk(std::string root, std::function<bool(std::string_view)> want) : state_(new State) {
  state_->want = std::move(want);
  if (path_from_text(root)) state_->pending.push_back({std::move(root), true});
}

SharedWalk::~SharedWalk() = default;

bool SharedWalk::waiting() const {
  std::lock_guard lk(state_->m);
  return !state_->pending.empty();
}

bool SharedWalk::finished() const {
  std::lock_guard lk(state_->m);
  return state_->pending.empty() && state_->listing == 0;
}

bool SharedWalk::list_next(const std::function<void(std::vector<std::string>&&)>& found) {
  State& s = *state_;
  State::Folder dir;
  {
    std::lock_guard lk(s.m);
    if (s.pending.empty()) return false;
    dir = std::move(s.pending.back());
    s.pending.pop_back();
    ++s.listing;
  }
  // Counted as listed only once its files are handed over, so that no thread
  // sees the walk finished while this folder may still add to it.
  struct Listed {
    State& s;
    ~Listed() {
      std::lock_guard lk(s.m);
      --s.listing;
    }
  } listed{s};
  // The root may be a link to a folder; below it, a name that is a link now
  // (whatever it was when its parent was listed) is not entered.
  const int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir.root ? 0 : O_NOFOLLOW));
  if (fd < 0) return true;  // unreadable, vanished or a link: skipped
  struct stat st {};
  bool first = false;
  if (::fstat(fd, &st) == 0) {
    std::lock_guard lk(s.m);
    first = s.listed.insert({st.st_dev, st.st_ino}).second;
  }
  if (!first) {
    ::close(fd);
    return true;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> h(::fdopendir(fd), ::closedir);
  if (!h) {
    ::close(fd);
    return true;
  }
  std::vector<std::string> files, folders;
  // Joined with "/": on Linux a backslash is part of a name, not a separator.
  std::string base = std::move(dir.path);
  if (base.empty() || base.back() != '/') base += '/';
  while (const dirent* e = ::readdir(h.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat lst {};
      if (::fstatat(fd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(lst.st_mode) ? DT_DIR : S_ISREG(lst.st_mode) ? DT_REG : S_ISLNK(lst.st_mode) ? DT_LNK : DT_FIFO;
    }
    if (type == DT_DIR) {
      folders.push_back(base + std::string(name));
      continue;
    }
    // A FIFO, socket or device is left out.
    if ((type != DT_REG && type != DT_LNK) || !s.want(name)) continue;
    // The folder's own word that a name is a regular file settles it without a
    // stat. A link counts as what it points to, but only files are taken from
    // links; a broken one is left out.
    if (type == DT_LNK) {
      struct stat fst {};
      if (::fstatat(fd, e->d_name, &fst, 0) != 0 || !S_ISREG(fst.st_mode)) continue;
    }
    files.push_back(base + std::string(name));
  }
  if (!folders.empty()) {
    std::lock_guard lk(s.m);
    for (auto& f : folders) s.pending.push_back({std::move(f), false});
  }
  if (!files.empty()) found(std::move(files));
  return true;
}

void walk_files(const std::string& root, const std::function<bool(std::string_view)>& want,
                const std::function<void(std::string&&)>& found) {
  SharedWalk walk(root, want);
  const auto each = [&](std::vector<std::string>&& paths) {
    for (auto& p : paths) found(std::move(p));
  };
  while (walk.list_next(each)) {
  }
}

void walk_files_parallel(const std::string& root, const std::function<bool(std::string_view)>& want,
                         const std::function<void(std::string&&)>& found, unsigned threads) {
  SharedWalk walk(root, want);
  std::mutex m;
  std::condition_variable cv;
  const auto each = [&](std::vector<std::string>&& paths) {
    std::lock_guard lk(m);
    for (auto& p : paths) found(std::move(p));
  };
  // A thread that finds nothing waiting sleeps until a lister ends a folder,
  // which may have added more or finished the walk.
  // What `found` throws ends that thread's part (the others go on) and is
  // thrown again here once all have stopped.
  std::exception_ptr failed;
  const auto run = [&]() noexcept {
    try {
      for (;;) {
        if (walk.list_next(each)) {
          std::lock_guard lk(m);
          cv.notify_all();
          continue;
        }
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return walk.waiting() || walk.finished(); });
        if (!walk.waiting()) return;
      }
    } catch (...) {
      std::lock_guard lk(m);
      if (!failed) failed = std::current_exception();
      cv.notify_all();
    }
  };
  // One item a thread: each lists folders until the walk is over. With fewer
  // threads than asked for, the first finishes the walk alone and the rest
  // return at once.
  const unsigned n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  parallel_for(n, n, [&](std::size_t) { run(); });
  if (failed) std::rethrow_exception(failed);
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
