// Writing beside and swapping in: the hidden names of unfinished writes, the
// sweep that removes what an interrupted writer left, the byte copy that
// replaces a file whatever its mode, and the folder swap that makes a rebuilt
// kit appear whole or not at all.
//
// A leftover is ours only when its whole name has one of the shapes listed in
// ownership.h, and it is stale only when its process no longer runs: a sweep
// never touches a producer's file, nor a stage another write is still filling.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "ownership/ownership.h"
#include "ownership/plain_list.h"
#include "platform/launch.h"

namespace ownership {

namespace {

constexpr std::string_view kStagePrefix = ".kit-stage-";
constexpr std::string_view kOldKind = "kit-old";
constexpr std::string_view kReadyKind = "kit-ready";
constexpr std::string_view kReserveKind = "kit-reserve";
// A reservation's record being made, before it moves in under the name.
constexpr std::string_view kClaimKind = "kit-claim";
constexpr std::string_view kShortPrefix = ".tess-";
constexpr std::string_view kShortCopyPrefix = ".tess-copy-";
constexpr std::string_view kShortSuffix = ".tmp";

std::atomic<unsigned> g_hidden_counter{0};

std::string write_tag() { return fmt::format("{}-{}", ::getpid(), g_hidden_counter++); }

// The process id of a "<pid>-<n>" tag.
std::optional<long> tag_pid(std::string_view tag) {
  const auto dash = tag.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == tag.size()) return std::nullopt;
  long pid = 0;
  unsigned long n = 0;
  const char* b = tag.data();
  const auto r1 = std::from_chars(b, b + dash, pid);
  const auto r2 = std::from_chars(b + dash + 1, b + tag.size(), n);
  if (r1.ec != std::errc{} || r1.ptr != b + dash || r2.ec != std::errc{} || r2.ptr != b + tag.size() || pid <= 0)
    return std::nullopt;
  return pid;
}

struct Leftover {
  long pid = 0;
  std::string kind;  // "stage", "tess-tmp", "part", "kit-ready" or "kit-old"
  std::string base;  // the name it stands for (empty for a stage)
};

std::optional<Leftover> parse_leftover(std::string_view name) {
  // The short names of a sound being written (".tess-<pid>-<n>.tmp") and of
  // a pad file being copied (".tess-copy-<pid>-<n>.tmp"): short, so that a
  // target whose own name nears the file system's limit still gets one.
  for (const std::string_view prefix : {kShortCopyPrefix, kShortPrefix})
    if (name.starts_with(prefix) && name.ends_with(kShortSuffix) && name.size() > prefix.size() + kShortSuffix.size()) {
      const auto pid = tag_pid(name.substr(prefix.size(), name.size() - prefix.size() - kShortSuffix.size()));
      if (!pid) return std::nullopt;
      return Leftover{*pid, "tess-tmp", std::string()};
    }
  if (name.starts_with(kStagePrefix)) {
    const auto pid = tag_pid(name.substr(kStagePrefix.size()));
    if (!pid) return std::nullopt;
    return Leftover{*pid, "stage", std::string()};
  }
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  const auto kind_dot = name.rfind('.');
  const std::string_view kind = name.substr(kind_dot + 1);
  if (kind != "tess-tmp" && kind != "part" && kind != kOldKind && kind != kReadyKind && kind != kReserveKind &&
      kind != kClaimKind)
    return std::nullopt;
  const auto tag_dot = name.rfind('.', kind_dot - 1);
  if (tag_dot == std::string_view::npos || tag_dot < 2) return std::nullopt;
  const auto pid = tag_pid(name.substr(tag_dot + 1, kind_dot - tag_dot - 1));
  if (!pid) return std::nullopt;
  return Leftover{*pid, std::string(kind), std::string(name.substr(1, tag_dot - 1))};
}

// Whether the writer of a leftover has ended. This process's own names are
// always live: they belong to a write still under way on another thread.
bool writer_gone(long pid) { return platform::process_ended(pid); }

std::string named_error(int err, const fs::path& p) { return fmt::format("{}: {}", std::strerror(err), p.string()); }

Status write_all(int fd, const char* data, std::size_t size, const fs::path& shown) {
  std::size_t off = 0;
  while (off < size) {
    const ssize_t n = ::write(fd, data + off, size - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(named_error(errno, shown));
    }
    off += static_cast<std::size_t>(n);
  }
  return {};
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Whether a folder in `parent` records the finished archive `part` as the
// file `name` beside it: its writer moved the folder in and died before the
// archive followed.
bool published_beside(const fs::path& parent, const std::string& name, const fs::path& part) {
  const auto stamp = stamp_of(part);
  if (!stamp) return false;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
    // Only a folder in its place counts: a stage or a kit waiting to move in
    // records the archive too, but the folder beside it is still the old one.
    if (parse_leftover(it->path().filename().native())) continue;
    const auto rec = read_record(it->path());
    if (!rec) continue;
    const auto at = rec->beside.find(name);
    if (at != rec->beside.end() && at->second == *stamp) return true;
  }
  return false;
}

// Whether every file the record of `folder` names beside it is in place as
// recorded.
bool beside_in_place(const fs::path& parent, const fs::path& folder) {
  const auto rec = read_record(folder);
  if (!rec) return false;
  for (const auto& [name, stamp] : rec->beside) {
    const auto now = stamp_of(parent / name);
    if (!now || *now != stamp) return false;
  }
  return true;
}

}  // namespace

void release_reservation(const fs::path& dir, const std::string& marker) {
  const auto rec = read_record(dir);
  if (!rec || rec->reservation != marker) return;
  std::error_code ec;
  bool empty = true;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != kRecordName && !is_write_leftover(name)) empty = false;
  }
  fs::remove(dir / std::string(kRecordName), ec);
  if (empty && rec->reserved_new) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) fs::remove_all(it->path(), ec);
    fs::remove(dir, ec);
  }
}

fs::path hidden_sibling(const fs::path& target, std::string_view kind) {
  return target.parent_path() / fmt::format(".{}.{}.{}", target.filename().string(), write_tag(), kind);
}

bool is_write_leftover(std::string_view name) { return parse_leftover(name).has_value(); }

void sweep_write_leftovers(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::pair<fs::path, Leftover>> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (const auto l = parse_leftover(name); l && writer_gone(l->pid)) found.emplace_back(it->path(), *l);
  }
  // A finished kit waiting to move in goes before the earlier kit it was to
  // replace, which may only go back to a place still empty.
  std::stable_partition(found.begin(), found.end(), [](const auto& f) { return f.second.kind == kReadyKind; });
  for (const auto& [path, l] : found) {
    std::error_code e;
    fs::path home = folder;
    home /= l.base;
    if (l.kind == "part" && published_beside(folder, l.base, path)) {
      fs::rename(path, home, e);
      if (!e) continue;
    }
    if (l.kind == kReadyKind && !exists_no_follow(home) && beside_in_place(folder, path)) {
      // The writer ended after its archive moved in and before the kit
      // followed: the kit the archive holds takes its place.
      fs::rename(path, home, e);
      if (!e) continue;
    }
    if (l.kind == kOldKind) {
      // The writer ended between moving the earlier kit aside and moving the
      // new one in: with its place still empty the earlier kit goes back.
      if (!exists_no_follow(home)) {
        fs::rename(path, home, e);
        if (!e) continue;
      }
      // The new kit is in place: of the earlier one only what its record
      // names goes; whatever else is there goes back beside the new kit.
      detail::retire_folder(path, home);
      continue;
    }
    if (l.kind == kReserveKind) {
      // A writer that reserved `home` ended before it filled it: its
      // reservation goes, and the folder with it when the writer made it
      // and nothing else arrived there since.
      release_reservation(home, path.filename().string());
      fs::remove(path, e);
      continue;
    }
    fs::remove_all(path, e);
  }
}

Status replace_file_with_copy(const fs::path& from, const fs::path& to) {
  // Without blocking: a pipe under a file's name must fail, not wait for a
  // writer.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return std::unexpected(named_error(errno, from));
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(in);
    return std::unexpected(named_error(e, from));
  }
  const fs::path tmp = hidden_sibling(to, "tess-tmp");
  // Owner write is kept until the rename: a read-only source must not make
  // the copy unwritable half way.
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 07777) | S_IWUSR);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return std::unexpected(named_error(e, to));
  }
  Status result;
  std::vector<char> buf(1 << 18);
  while (result) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = std::unexpected(named_error(errno, from));
      break;
    }
    if (n == 0) break;
    result = write_all(out, buf.data(), static_cast<std::size_t>(n), to);
  }
  ::close(in);
  if (result && ::fchmod(out, st.st_mode & 07777) != 0) result = std::unexpected(named_error(errno, to));
  // The copy keeps the source's date: where a drive has no second names a
  // producer's file carried by copy is still the file they saved then.
  if (result) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
  }
  if (::close(out) != 0 && result) result = std::unexpected(named_error(errno, to));
  if (result && ::rename(tmp.c_str(), to.c_str()) != 0) result = std::unexpected(named_error(errno, to));
  if (!result) ::unlink(tmp.c_str());
  return result;
}

Status replace_file_with_bytes(const fs::path& to, std::string_view bytes) {
  const fs::path tmp = hidden_sibling(to, "tess-tmp");
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return std::unexpected(named_error(errno, to));
  Status result = write_all(out, bytes.data(), bytes.size(), to);
  if (::close(out) != 0 && result) result = std::unexpected(named_error(errno, to));
  if (result && ::rename(tmp.c_str(), to.c_str()) != 0) result = std::unexpected(named_error(errno, to));
  if (!result) ::unlink(tmp.c_str());
  return result;
}

fs::path short_hidden_file(const fs::path& folder, bool copy) {
  const std::string name = fmt::format("{}{}{}", copy ? kShortCopyPrefix : kShortPrefix, write_tag(), kShortSuffix);
  return folder.empty() ? fs::path(name) : folder / name;
}

fs::path stage_folder_name(const fs::path& parent) { return parent / fmt::format("{}{}", kStagePrefix, write_tag()); }

Result<fs::path> make_stage_folder(const fs::path& parent) {
  // Each try takes a new tag: a name of this process's that is already taken
  // (by anyone) is passed over, never written into.
  for (int attempt = 0;; ++attempt) {
    const fs::path stage = stage_folder_name(parent);
    if (::mkdir(stage.c_str(), 0777) == 0) return stage;
    if (errno != EEXIST || attempt == 99) return std::unexpected(named_error(errno, stage));
  }
}

Status swap_in_folder(const fs::path& stage, const fs::path& dest) {
  // One exchange puts the new folder in place and the earlier one (a folder,
  // or a link, which is removed and its target left alone) under the stage's
  // hidden name; a crash at any moment leaves one whole kit under the real
  // name and at most a stale stage for the next sweep.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const bool had_old = exists_no_follow(dest);
    const unsigned flags = had_old ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, dest.c_str(), flags) == 0) {
      std::error_code ec;
      if (had_old) fs::remove_all(stage, ec);
      return {};
    }
    const int e = errno;
    if (e == EEXIST || e == ENOENT) continue;  // the destination came or went meanwhile
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return std::unexpected(named_error(e, dest));
    break;  // a file system without exchange (FAT cards, some network shares)
  }
  // Two renames; the sweep puts the earlier kit back should the second never
  // happen.
  std::error_code ec;
  const bool had_old = exists_no_follow(dest);
  const fs::path old = hidden_sibling(dest, kOldKind);
  if (had_old) {
    fs::rename(dest, old, ec);
    if (ec) return std::unexpected(named_error(ec.value(), dest));
  }
  fs::rename(stage, dest, ec);
  if (ec) {
    const int e = ec.value();
    std::error_code back;
    if (had_old) fs::rename(old, dest, back);
    return std::unexpected(named_error(e, dest));
  }
  if (had_old) fs::remove_all(old, ec);
  return {};
}

Status swap_in_with_beside(const fs::path& stage, const fs::path& dest,
                           const std::vector<std::pair<fs::path, std::string>>& beside) {
  // No exchange here: the folder and its archive are two names, and between
  // two renames one of them would stand beside the other's earlier version.
  // The place is emptied first, so a crash at any moment leaves either the
  // earlier folder and its archive, or no folder and an archive (which the
  // sweep joins with its waiting kit), or the new pair.
  std::error_code ec;
  const fs::path parent = dest.parent_path();
  const fs::path ready = hidden_sibling(dest, kReadyKind);
  fs::rename(stage, ready, ec);
  if (ec) return std::unexpected(named_error(ec.value(), dest));
  const bool had_old = exists_no_follow(dest);
  const fs::path old = hidden_sibling(dest, kOldKind);
  if (had_old) {
    fs::rename(dest, old, ec);
    if (ec) {
      const int e = ec.value();
      fs::rename(ready, stage, ec);
      return std::unexpected(named_error(e, dest));
    }
  }
  std::string beside_error;
  for (const auto& [hidden, name] : beside) {
    fs::rename(hidden, parent / name, ec);
    if (ec && beside_error.empty()) beside_error = named_error(ec.value(), parent / name);
  }
  int e = 0;
  if (::renameat2(AT_FDCWD, ready.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0) {
    e = errno;
    // A file system without the flag: the place was emptied above.
    if (e == EINVAL || e == ENOSYS || e == ENOTSUP) e = ::rename(ready.c_str(), dest.c_str()) == 0 ? 0 : errno;
  }
  if (e != 0) {
    if (had_old) fs::rename(old, dest, ec);
    fs::remove_all(ready, ec);
    return std::unexpected(named_error(e, dest));
  }
  if (had_old) fs::remove_all(old, ec);
  if (!beside_error.empty()) return std::unexpected(beside_error);
  return {};
}

Status link_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const auto st = fs::symlink_status(from, ec);
  if (ec) return std::unexpected(named_error(ec.value(), from));
  if (st.type() == fs::file_type::directory) {
    fs::create_directory(to, ec);  // an existing folder is merged into
    if (ec) return std::unexpected(named_error(ec.value(), to));
    fs::permissions(to, st.permissions(), ec);
    std::vector<fs::path> children;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec) return std::unexpected(named_error(ec.value(), from));
    for (const auto& c : children)
      if (auto r = link_tree(c, to / c.filename()); !r) return r;
    return {};
  }
  // A second name for the same file: nothing is copied, and the file lives on
  // when the earlier folder goes. Where the file system has no such names,
  // links are recreated and files copied.
  if (::link(from.c_str(), to.c_str()) == 0) return {};
  if (errno == EEXIST) return {};  // the new folder has its own entry of that name (or one differing in case only)
  if (st.type() == fs::file_type::symlink) {
    fs::copy_symlink(from, to, ec);
    if (ec) return std::unexpected(named_error(ec.value(), to));
    return {};
  }
  if (st.type() == fs::file_type::regular) return replace_file_with_copy(from, to);
  return {};  // a pipe or device on a file system without links: nothing to keep of it
}

}  // namespace ownership
