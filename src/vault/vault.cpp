// The ledger and the kit sheets. Each note is made as a whole text first: it
// is hashed, compared with what stands at its name, written into a temporary
// file beside its target and renamed into place.
//
// Every step after the vault folder is resolved works relative to open
// folders and never follows a link: each folder on the vault's path, the
// "Kits" folder and the files are looked at, written and renamed where they
// are, so a link put in their place can neither lead a write out of the vault
// nor be replaced by a plain file.
#include "vault/vault.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include "json/writer.h"
#include "ownership/ownership.h"
#include "platform/home.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "records/kit.h"
#include "sound_identity/kit_root.h"
#include "text/excerpt.h"
#include "text/text.h"
#include "text/utf8.h"

namespace vault {

namespace {

std::string os_error(int err) { return std::system_category().message(err); }

std::optional<std::string> home_text() {
  const char* v = std::getenv("HOME");
  if (!v || !*v || !text::valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::int64_t seconds_now(Clock now) {
  if (now) return *now;
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

// An open folder; every name below is looked up in it, not through its path.
class Folder {
 public:
  Folder() = default;
  Folder(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  Folder(Folder&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}
  Folder& operator=(Folder&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(o.fd_, -1);
      path_ = std::move(o.path_);
    }
    return *this;
  }
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  // The same open folder under the path a caller knows it by.
  Folder named(fs::path path) && { return Folder(std::exchange(fd_, -1), std::move(path)); }

 private:
  int fd_ = -1;
  fs::path path_;
};

// The hidden list of the notes this writer wrote, in the vault folder.
constexpr std::string_view kNotesList = ".tessaloop-notes";

// The temporary name of a file being written: ".<name>.<pid>-<n>.tmp".
std::string temporary_name(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  return fmt::format(".{}.{}-{}.tmp", name, ::getpid(), counter.fetch_add(1));
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in `name` when it is the temporary name of one of our
// Markdown files or of the list of notes.
std::optional<long> temporary_owner(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(1);
  name.remove_suffix(4);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view stamp = name.substr(dot + 1), target = name.substr(0, dot);
  const auto dash = stamp.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = stamp.substr(0, dash);
  if (!all_digits(pid) || pid.size() > 9 || !all_digits(stamp.substr(dash + 1))) return std::nullopt;
  if (target != kNotesList && (target.size() <= 3 || !target.ends_with(".md"))) return std::nullopt;
  return std::stol(std::string(pid));
}

// Removes what an interrupted write of ours left in the folder. A writer holds
// a lock on its temporary file until the file has its final name, and the
// system drops the lock of a process that died however it died; so a leftover
// that can be locked is nobody's work in progress. Files of this process are
// left alone: another request of ours may be writing them right now.
void sweep_leftovers(const Folder& folder) {
  const int dup = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return;
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    ::close(dup);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const auto owner = temporary_owner(e->d_name);
    if (owner && *owner != ::getpid()) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(folder.fd(), name.c_str(), 0);
    ::close(fd);
  }
}

// The mode the new version keeps: that of the file it replaces, nothing for a
// new file (which gets the usual one). A name that is not a plain file we may
// write is refused with a text naming it, and what is there stays as it is.
std::expected<std::optional<mode_t>, std::string> replaceable(const Folder& folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(os_error(errno));
  }
  const std::string path = platform::path_text(folder.path() / name);
  if (S_ISLNK(st.st_mode))
    return std::unexpected(fmt::format("{} is a symbolic link; it was left as it is and nothing was written", path));
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{} is not a regular file; it was left as it is", path));
  // The mode bits decide even for a user whom the system would let write
  // anyway: a file the user made read-only is not to be replaced.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
      ::faccessat(folder.fd(), name.c_str(), W_OK, AT_EACCESS) != 0)
    return std::unexpected(fmt::format("{} is read-only; it was left as it is", path));
  return static_cast<mode_t>(st.st_mode & 07777);
}

// The whole file `name` of the folder, not through a link; none when it
// cannot be read or is larger than any note this writer makes.
std::optional<std::string> read_whole(const Folder& folder, const std::string& name) {
  const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  std::array<char, 64 * 1024> buf{};
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || out.size() > (256u << 20)) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  [[maybe_unused]] static const int ready = ::sodium_init();  // once, before any other call, as the library asks
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  ::crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  ::sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), hex.size() - 1);
}

// One version of a note as this writer left it.
struct Version {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string sha256;
};

// The notes this writer wrote, by their path below the vault folder
// ("Voting_Preferences_Ledger.md", "Kits/<file>"). Plain text, one version a
// line, so a producer who finds it can read it:
//   tessaloop-notes 1
//   <name>\t<size>\t<modification time in ns>\t<sha-256 in hex>
// A name stands on two lines while a new version moves in: the one there and
// the one replacing it. Note names hold no tab or line break (a sheet's file
// name turns control characters into "_"), so a name is written as it is.
// A damaged line claims nothing: its note is then judged by its text alone.
using NoteList = std::map<std::string, std::vector<Version>>;

constexpr std::string_view kNotesHeader = "tessaloop-notes 1";

template <class T>
bool whole_number(std::string_view s, T& out) {
  const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && err == std::errc{} && end == s.data() + s.size();
}

NoteList read_notes(const Folder& vault) {
  NoteList list;
  const auto text = read_whole(vault, std::string(kNotesList));
  if (!text) return list;
  std::string_view rest(*text);
  const auto line_of = [&rest] {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
  };
  if (line_of() != kNotesHeader) return list;
  while (!rest.empty()) {
    std::vector<std::string_view> field;
    for (std::string_view line = line_of();;) {
      const auto tab = line.find('\t');
      field.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    Version v;
    if (field.size() != 4 || field[0].empty() || !whole_number(field[1], v.size) ||
        !whole_number(field[2], v.mtime_ns) || field[3].size() != crypto_hash_sha256_BYTES * 2)
      continue;
    v.sha256 = field[3];
    list[std::string(field[0])].push_back(std::move(v));
  }
  return list;
}

// A note as this writer makes it now: its text, and where in it the time of
// writing stands (the one part that differs from one sync to the next).
struct Note {
  std::string text;
  std::size_t time_at = 0, time_size = 0;

  // Whether `other` is this note written at another time.
  bool same_but_time(std::string_view other) const {
    const std::string_view all(text), head = all.substr(0, time_at), tail = all.substr(time_at + time_size);
    if (other.size() <= head.size() + tail.size() || !other.starts_with(head) || !other.ends_with(tail)) return false;
    const auto time = other.substr(head.size(), other.size() - head.size() - tail.size());
    return time.size() <= 19 && all_digits(time);
  }
};

// Whether the file `name` is a note of ours: byte for byte a version the list
// holds for it; or, for a note the list does not know (written before the list
// existed, or whose list was lost), exactly the note this writer would write
// there now. The modification time does not decide: a note copied back
// unchanged by a sync tool is still ours, and bytes that match lose nothing.
bool ours(const Folder& folder, const std::string& name, const std::vector<Version>* versions, const Note& note) {
  // The size first, so a large file of someone else's is never read.
  struct stat st {};
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size), timeless = note.text.size() - note.time_size;
  if (versions ? std::none_of(versions->begin(), versions->end(), [&](const Version& v) { return v.size == size; })
               : size <= timeless || size > timeless + 19)
    return false;
  const auto text = read_whole(folder, name);
  if (!text) return false;
  if (!versions) return note.same_but_time(*text);
  const std::string hash = sha256_hex(*text);
  return std::any_of(versions->begin(), versions->end(),
                     [&](const Version& v) { return v.size == text->size() && v.sha256 == hash; });
}

// One file being written: a hidden name beside the target, and the first
// failure, after which every further step is a no-op.
class Replacement {
 public:
  // `mode`: that of the file of ours being replaced, none for a new file.
  Replacement(const Folder& folder, std::string name, std::optional<mode_t> mode)
      : folder_(folder), name_(std::move(name)), replaces_(mode.has_value()) {
    tmp_ = temporary_name(name_);
    fd_ = ::openat(folder_.fd(), tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      error_ = os_error(errno);
      return;
    }
    created_ = true;
    // Held until the file has its final name: the next write's sweep of
    // leftovers tells a live write from a dead one by it.
    ::flock(fd_, LOCK_EX);
    if (mode && ::fchmod(fd_, *mode) != 0) error_ = os_error(errno);
  }
  ~Replacement() {
    if (created_ && !done_) ::unlinkat(folder_.fd(), tmp_.c_str(), 0);
    if (fd_ >= 0) ::close(fd_);
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Writes the whole text and makes it durable; the version it is, as the
  // file will carry it under its final name (a rename keeps size and time).
  std::expected<Version, std::string> write(std::string_view text) {
    for (std::size_t off = 0; !error_ && off < text.size();) {
      const ssize_t n = ::write(fd_, text.data() + off, text.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        error_ = os_error(n < 0 ? errno : ENOSPC);
      else
        off += static_cast<std::size_t>(n);
    }
    if (!error_ && ::fsync(fd_) != 0) error_ = os_error(errno);
    struct stat st {};
    if (!error_ && ::fstat(fd_, &st) != 0) error_ = os_error(errno);
    if (error_) return std::unexpected(*error_);
    return Version{.size = static_cast<std::uint64_t>(st.st_size),
                   .mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   .sha256 = sha256_hex(text)};
  }

  // Renames the written file over the target, still locked. The target may
  // have become something else meanwhile, so it is looked at once more: a
  // name that was free and is now taken belongs to whoever took it, and a
  // note of ours that `still_ours` no longer finds ours is the producer's.
  std::expected<fs::path, std::string> finish(const std::function<bool()>& still_ours = {}) {
    if (!error_) {
      const std::string path = platform::path_text(folder_.path() / name_);
      if (auto mode = replaceable(folder_, name_); !mode)
        error_ = mode.error();
      else if (!replaces_ && mode->has_value())
        error_ = fmt::format("{} appeared while it was written; it was left as it is", path);
      else if (replaces_ && mode->has_value() && still_ours && !still_ours())
        error_ = fmt::format("{} was changed while it was written; it was left as it is", path);
    }
    if (!error_ && ::renameat(folder_.fd(), tmp_.c_str(), folder_.fd(), name_.c_str()) != 0) error_ = os_error(errno);
    if (error_) return std::unexpected(*error_);
    done_ = true;
    return folder_.path() / name_;
  }

 private:
  const Folder& folder_;
  std::string name_, tmp_;
  int fd_ = -1;
  bool replaces_ = false, created_ = false, done_ = false;
  std::optional<std::string> error_;
};

// Writes the list whole beside the notes. A list that cannot be written costs
// nothing but its use: the notes it would name are then judged by their text.
void write_notes(const Folder& vault, const NoteList& list) {
  std::string text(kNotesHeader);
  text += '\n';
  for (const auto& [name, versions] : list)
    for (const auto& v : versions) text += fmt::format("{}\t{}\t{}\t{}\n", name, v.size, v.mtime_ns, v.sha256);
  const std::string name(kNotesList);
  const auto mode = replaceable(vault, name);
  if (!mode) return;
  Replacement f(vault, name, *mode);
  if (f.write(text)) (void)f.finish();
}

// The fixed texts a ledger and a sheet open and a sheet ends with.
constexpr std::string_view kLedgerHead = "---\ntype: mpc-preferences-ledger\n";
constexpr std::string_view kLedgerTableRule = "\n|:---|:---|:---|:---|:---|:---|\n";
constexpr std::string_view kSheetHead = "---\ntype: mpc-kit\n";
constexpr std::string_view kSheetEnd =
    "\n## Production Notes\n- Autogenerated by Tessaloop.\n- Compatible with MPC Standalone 3.10+, Ableton Live, "
    "Logic Pro X, and FL Studio.\n\n";

// "<stem> <n>.md" for the n-th name of a note (the name itself for 1).
std::string numbered_name(std::string_view name, unsigned n) {
  if (n <= 1) return std::string(name);
  const std::string_view stem = name.ends_with(".md") ? name.substr(0, name.size() - 3) : name;
  return fmt::format("{} {}.md", stem, n);
}

// Where a note goes and what it replaces: the first of "<name>", "<name> 2"…
// that is free, or that holds a note of ours (see `ours`) that may be
// written. Anything else at a name is the producer's and stays as it is; the
// names passed over so are kept. Names in `taken` were written by this same
// sync for another kit.
struct Target {
  std::string name;
  std::optional<mode_t> mode;                      // set when a note of ours is replaced
  const std::vector<Version>* versions = nullptr;  // what the list knew of that note
  std::vector<std::string> kept;                   // the producer's files at the names before it
};
std::expected<Target, std::string> choose_target(const Folder& folder, std::string_view name,
                                                 std::string_view record_prefix, const std::set<std::string>& taken,
                                                 const NoteList& list, const Note& note) {
  Target target;
  for (unsigned n = 1; n <= 1000; ++n) {
    std::string candidate = numbered_name(name, n);
    const std::string relative = std::string(record_prefix) + candidate;
    if (taken.contains(relative)) continue;
    struct stat st {};
    if (::fstatat(folder.fd(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        return std::unexpected(fmt::format("{}: {}", platform::path_text(folder.path() / candidate), os_error(errno)));
      target.name = std::move(candidate);
      return target;
    }
    const auto known = list.find(relative);
    const auto* versions = known == list.end() ? nullptr : &known->second;
    if (auto mode = replaceable(folder, candidate); mode && *mode && ours(folder, candidate, versions, note)) {
      target.name = std::move(candidate);
      target.mode = **mode;
      target.versions = versions;
      return target;
    }
    target.kept.push_back(std::move(candidate));
  }
  return std::unexpected(fmt::format("{} holds a thousand notes named like {}; nothing was written",
                                     platform::path_text(folder.path()), std::string(name)));
}

// Notes in the vault's record that `relative` is a file of ours. A record
// that cannot be written costs nothing but its use.
void record_written(const fs::path& vault, const std::string& relative, bool kits_folder_made) {
  auto record = ownership::read_record(vault).value_or(ownership::Record{});
  record.files.insert(relative);
  if (kits_folder_made) record.folders.insert(std::string(kKitsFolder));
  (void)ownership::write_record(vault, record);
}

// Writes `note` as `name` (or the first sibling name that may take it) in
// `folder`, a folder of the vault; `prefix` is that folder's path below the
// vault ("" or "Kits/"). The list names the new version before it moves in,
// beside the one it replaces, so a write cut short anywhere leaves a note the
// next sync still knows as ours; once it is in place the list names it alone,
// and names of notes that are gone leave the list.
std::expected<NoteWritten, std::string> put_note(const Folder& vault, const Folder& folder, std::string_view prefix,
                                                 std::string_view name, const Note& note,
                                                 const std::set<std::string>& taken) {
  NoteList list = read_notes(vault);
  auto target = choose_target(folder, name, prefix, taken, list, note);
  if (!target) return std::unexpected(target.error());
  const std::string relative = std::string(prefix) + target->name;
  const std::optional<std::vector<Version>> before = target->versions ? std::optional(*target->versions) : std::nullopt;
  Replacement f(folder, target->name, target->mode);
  const auto version = f.write(note.text);
  if (!version) return std::unexpected(version.error());
  list[relative].push_back(*version);
  write_notes(vault, list);
  auto written = f.finish([&] { return ours(folder, target->name, before ? &*before : nullptr, note); });
  if (!written) {
    if (before)
      list[relative] = *before;
    else
      list.erase(relative);
    write_notes(vault, list);
    return std::unexpected(written.error());
  }
  list[relative] = {*version};
  std::erase_if(list, [&](const auto& entry) {
    struct stat st {};
    return ::fstatat(vault.fd(), entry.first.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  });
  write_notes(vault, list);
  NoteWritten out{.path = std::move(*written), .kept = {}};
  for (const auto& k : target->kept) out.kept.push_back(folder.path() / k);
  return out;
}

// The folder `name` in `parent`, made when missing. A link in its place is
// refused with `through` (what a write through it would be): it would lead
// the notes somewhere else than the folder that was resolved or chosen.
std::expected<Folder, std::string> open_folder_in(const Folder& parent, const std::string& name, mode_t mode,
                                                  bool& made, std::string_view through) {
  made = false;
  const auto open = [&] {
    return ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  };
  int fd = open();
  if (fd < 0 && errno == ENOENT) {
    made = ::mkdirat(parent.fd(), name.c_str(), mode) == 0;
    if (!made && errno != EEXIST) return std::unexpected(os_error(errno));
    fd = open();
  }
  if (fd >= 0) return Folder(fd, parent.path() / name);
  const int err = errno;
  struct stat st {};
  if (::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return std::unexpected(
        fmt::format("{} is a symbolic link; {}", platform::path_text(parent.path() / name), through));
  return std::unexpected(os_error(err));
}

// The vault folder, made with its parents and opened folder by folder from
// the root (or the working folder, for a relative path). The path was
// resolved before (vault_folder), so a link on it now is one that appeared
// since, and is refused.
std::expected<Folder, std::string> open_vault(const fs::path& folder) {
  if (folder.empty()) return std::unexpected(os_error(ENOENT));
  const int start = ::open(folder.is_absolute() ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return std::unexpected(os_error(errno));
  Folder at(start, folder.is_absolute() ? fs::path("/") : fs::path());
  for (const auto& part : folder.relative_path()) {
    if (part.empty() || part == ".") continue;
    bool made = false;
    auto next = open_folder_in(at, part.native(), 0777, made, "nothing is written through it");
    if (!next) return std::unexpected(next.error());
    at = std::move(*next);
  }
  return std::move(at).named(folder);
}

// The "Kits" folder inside the vault, made when missing. A link in its place
// is refused: sheets written through it would land outside the vault.
std::expected<Folder, std::string> open_kits(const Folder& vault, bool& made) {
  return open_folder_in(vault, std::string(kKitsFolder), 0755, made, "no sheet is written through it");
}

// Text that is built up with <<, as the notes are.
struct Text {
  std::string s;
  Text& operator<<(std::string_view v) {
    s.append(v);
    return *this;
  }
};

// Text as a Markdown reader shows it literally. Every character that
// Markdown, the vault's own syntax (highlights, comments, math, tags, block
// references) or HTML could read as markup is escaped with a backslash, which
// CommonMark allows before any ASCII punctuation; "&" is escaped too, so "&amp;"
// stays five characters and no entity is read. In a table cell a "|" keeps
// its escape (the table takes it as the cell's own "|") and a line break
// becomes "<br>", the one line break a cell can hold; elsewhere a line break
// becomes a space, so a heading or the quote line stays one line.
enum class Place { cell, line };

// The code point that starts at `v[i]` and its length in bytes; a byte that
// starts no well-formed character stands for itself.
std::pair<char32_t, std::size_t> code_point_at(std::string_view v, std::size_t i) {
  const auto b = static_cast<unsigned char>(v[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > v.size()) return {b, 1};
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cb = static_cast<unsigned char>(v[i + k]);
    if ((cb & 0xC0) != 0x80) return {b, 1};
    c = (c << 6) | (cb & 0x3F);
  }
  return {c, n};
}

// How many bytes of white space `v` starts and ends with. A table cell and a
// heading drop white space at their ends (a renderer trims even an ideographic
// space), so the text keeps it as character references.
std::pair<std::size_t, std::size_t> white_ends(std::string_view v) {
  std::size_t lead = 0;
  while (lead < v.size()) {
    const auto [c, n] = code_point_at(v, lead);
    if (!text::is_white_space(c)) break;
    lead += n;
  }
  if (lead == v.size()) return {lead, 0};
  std::size_t trail_from = v.size();
  for (std::size_t i = lead; i < v.size();) {
    const auto [c, n] = code_point_at(v, i);
    if (!text::is_white_space(c))
      trail_from = v.size();
    else if (trail_from == v.size())
      trail_from = i;
    i += n;
  }
  return {lead, v.size() - trail_from};
}

bool ascii_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Whether a renderer with link detection would start a link at `v[i]`: an
// address "www." at the start of a word, or a scheme's "://".
bool link_mark_at(std::string_view v, std::size_t i) {
  if (v[i] == ':') return v.substr(i + 1, 2) == "//";
  if (v[i] != '.' || i < 3) return false;
  const std::string lower = text::to_lower(v.substr(i - 3, 3));
  return lower == "www" && (i == 3 || !ascii_alnum(v[i - 4]));
}

// Whether the character at `v[i]` is one that some renderer takes for the end
// of a line although Markdown does not: the line and paragraph separators
// U+2028 and U+2029 (a script's "." and "$" stop at them), next line U+0085,
// and the vertical tab and form feed. Raw, such a character ends a table row
// or a heading there; as a character reference it reads as itself.
bool breaks_a_line(std::string_view v, std::size_t i) {
  const auto [c, n] = code_point_at(v, i);
  return c == 0x2028 || c == 0x2029 || (c == 0x85 && n == 2) || c == 0x0B || c == 0x0C;
}

bool holds_line_breaker(std::string_view v) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (breaks_a_line(v, i)) return true;
  return false;
}

std::string literal(std::string_view v, Place place = Place::cell) {
  // "@" would make an address of "a@b.co"; the rest are Markdown's, HTML's
  // and the vault's own marks.
  static constexpr std::string_view kMarkup = "\\`*_~[]<>&|#$=%^!{}@";
  std::string out;
  out.reserve(v.size() + 8);
  const auto [lead, trail] = white_ends(v);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
      out += place == Place::cell ? "<br>" : " ";
      continue;
    }
    if (i < lead || i >= v.size() - trail || breaks_a_line(v, i)) {
      const auto [cp, n] = code_point_at(v, i);
      out += fmt::format("&#x{:X};", static_cast<std::uint32_t>(cp));
      i += n - 1;
      continue;
    }
    if (kMarkup.find(c) != std::string_view::npos || link_mark_at(v, i)) out += '\\';
    out += c;
  }
  return out;
}

// Text on a line of its own (a heading, the quote line).
std::string one_line(std::string_view v) { return literal(v, Place::line); }

// A front-matter value between double quotes, as YAML reads it back.
std::string yaml_quoted(std::string_view v) {
  std::string out = "\"";
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // YAML reads the line and paragraph separators and next line as
        // line breaks; their escapes read back as the characters.
        if (c == 0xE2 && i + 2 < v.size() && static_cast<unsigned char>(v[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(v[i + 2]) == 0xA8 || static_cast<unsigned char>(v[i + 2]) == 0xA9)) {
          out += static_cast<unsigned char>(v[i + 2]) == 0xA8 ? "\\L" : "\\P";
          i += 2;
        } else if (c == 0xC2 && i + 1 < v.size() && static_cast<unsigned char>(v[i + 1]) == 0x85) {
          out += "\\N";
          i += 1;
        } else if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\x{:02x}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// The genre tag of a kit: its direction as a tag, when the direction is a
// style name (a few words of letters, digits, "-" and "_"). A longer
// direction is a sentence, not a genre: the sheet then carries no genre tag
// rather than one made of the whole text.
std::optional<std::string> genre_tag(std::string_view vibe) {
  std::string out = text::to_lower(text::trim(vibe));
  if (out.empty() || out.size() > 40) return std::nullopt;
  int words = 1;
  for (auto& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ') {
      c = '-';
      ++words;
    } else if (!(u >= 0x80 || std::isalnum(u) || c == '-' || c == '_')) {
      return std::nullopt;
    }
  }
  if (words > 4 || out.find("--") != std::string::npos) return std::nullopt;
  // A tag is one word: other white space (a line separator would end the
  // front matter's line) makes the direction a sentence too.
  for (std::size_t i = 0; i < out.size();) {
    const auto [c, n] = code_point_at(out, i);
    if (text::is_white_space(c)) return std::nullopt;
    i += n;
  }
  return out;
}

// The key tag: the root key as a tag; a "#" (F#) is not a tag character.
std::string key_tag(std::string_view key) {
  std::string out;
  for (const char c : text::to_lower(key)) {
    if (c == '#')
      out += "sharp";
    else if (std::isalnum(static_cast<unsigned char>(c)))
      out += c;
  }
  return out.empty() ? "unknown" : out;
}

// A code span shows its text as it is, with one exception inside a table: the
// table reads "\|" as its own escape first. So a code span is written only
// for a text it shows whole: no backtick, no line break, no backslash right
// before a "|", and no space at both ends (the span would drop them). Any
// other text is written as escaped plain text, which reads the same.
std::string code_span(std::string_view v) {
  bool spanable = v.find('`') == std::string_view::npos && v.find('\n') == std::string_view::npos &&
                  v.find('\r') == std::string_view::npos && v.find("\\|") == std::string_view::npos &&
                  !holds_line_breaker(v) && !(v.size() >= 1 && v.front() == ' ' && v.back() == ' ');
  if (v.empty()) return "";
  if (!spanable) return literal(v);
  std::string out = "`";
  for (const char c : v) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out + '`';
}

// Bold text; a text with a space at either end would not read as bold, so it
// is written plain.
std::string bold(std::string_view v) {
  if (v.empty()) return "";
  if (const auto [lead, trail] = white_ends(v); lead > 0 || trail > 0) return literal(v);
  return "**" + literal(v) + "**";
}

std::string tags_text(const SampleInfo& s) {
  std::string out;
  if (!s.tags) return out;
  for (std::size_t i = 0; i < s.tags->size(); ++i) {
    if (i) out += ", ";
    out += (*s.tags)[i];
  }
  return literal(out);
}

constexpr std::array<std::string_view, 16> kRoleLabels = {
    "Pad 1 (A01) · Kick",
    "Pad 2 (A02) · Snare",
    "Pad 3 (A03) · Clap / Layer",
    "Pad 4 (A04) · 808 / Sub Bass",
    "Pad 5 (A05) · Closed Hat",
    "Pad 6 (A06) · Open Hat",
    "Pad 7 (A07) · Perc 1 (Shaker/Rim)",
    "Pad 8 (A08) · Perc 2 (Conga/Bongo)",
    "Pad 9 (A09) · Low Tom",
    "Pad 10 (A10) · Cowbell/Clave",
    "Pad 11 (A11) · Crash Cymbal",
    "Pad 12 (A12) · Ride Cymbal",
    "Pad 13 (A13) · Vocal Chop",
    "Pad 14 (A14) · Melodic / Guitar Stab",
    "Pad 15 (A15) · Chord / Atmosphere",
    "Pad 16 (A16) · Transition FX / Sweep",
};

}  // namespace

fs::path vault_dir() {
  if (const auto home = home_text()) {
    const fs::path vault = fs::path(*home) / "Documents" / "Obsidian Vault";
    std::error_code ec;
    if (fs::is_directory(vault, ec)) return vault / "Tessaloop";
  }
  if (const auto data = platform::data_dir()) return *data / "mpc-pellucine" / "vault";
  return fs::path("./vault");
}

std::expected<fs::path, std::string> vault_folder(const std::optional<std::string_view>& typed) {
  if (!typed) return platform::canonical_or_lexical(vault_dir());
  // No folder has a longer path; quoting such a text back would only make
  // the reply as large as the request.
  if (typed->size() >= PATH_MAX)
    return std::unexpected(
        fmt::format("The vault folder's path is {} bytes long, longer than any folder's path "
                    "can be ({} bytes): \"{}\"",
                    typed->size(), PATH_MAX - 1, text::excerpt(*typed)));
  auto named = platform::path_from_text(*typed);
  if (!named) return std::unexpected(named.error().message());
  if (named->empty()) return std::unexpected(std::string("The vault folder is empty text, which names no folder"));
  fs::path folder = std::move(*named);
  if (!folder.is_absolute()) {
    const auto home = platform::home_dir();
    if (!home || !home->is_absolute())
      return std::unexpected(fmt::format(
          "\"{}\" is a folder below the home folder, and no home folder is known; give the vault folder in full",
          vault_path_text(folder)));
    if (*typed == "~")
      folder = *home;
    else if (typed->starts_with("~/"))
      folder = *home / std::string(typed->substr(2));
    else
      folder = *home / folder;
  }
  // Resolved before anything looks at it: "link/.." is where the link leads
  // and then up, not the folder the text seems to name.
  return platform::canonical_or_lexical(folder);
}

std::string vault_path_text(const fs::path& path) { return platform::path_text(path); }

std::string key_or_pitch(const SampleInfo& s) {
  // 0 Hz is what a record from before the pitch was measured carries: no pitch.
  if (s.pitch_hz && *s.pitch_hz > 0.0f) return fmt::format("{:.1f}Hz", static_cast<double>(*s.pitch_hz));
  return s.note.empty() ? "no pitch" : s.note;
}

std::string_view rating_label(std::int32_t rating) {
  if (rating >= 2) return "⭐ Favorite (+2)";
  if (rating == 1) return "👍 Liked (+1)";
  if (rating < 0) return "🚫 Banished (-1)";
  return "";
}

std::string sheet_file_name(std::string_view kit_name) {
  std::string out(kit_name);
  for (auto& c : out) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        c = '_';
        break;
      default:
        if (u < 0x20 || u == 0x7f) c = '_';
    }
  }
  // A leading dot would hide the sheet from the vault ("..", "../escape"),
  // and a name longer than a file name may be cannot be written at all: cut
  // at a whole character, leaving room for a sibling number.
  for (auto& c : out) {
    if (c != '.') break;
    c = '_';
  }
  constexpr std::size_t kLongestStem = 200;
  if (out.size() > kLongestStem) {
    std::size_t cut = kLongestStem;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty()) out = "Untitled Kit";
  return out + ".md";
}

std::expected<NoteWritten, std::string> write_preferences_ledger(const fs::path& vault_folder,
                                                                 const std::vector<SampleInfo>& sounds, Clock now) {
  auto vault = open_vault(vault_folder);
  if (!vault) return std::unexpected(vault.error());
  const ownership::FolderLock lock(vault_folder);
  sweep_leftovers(*vault);
  Note note;
  Text f;
  f << kLedgerHead << "updated_at: \"";
  note.time_at = f.s.size();
  f << std::to_string(seconds_now(now));
  note.time_size = f.s.size() - note.time_at;
  f << "\"\n"
    << "tags: [mpc/preferences, ai/memory, voting-ledger]\n"
    << "---\n"
    << "\n"
    << "# 🗳️ Tessaloop — Sound Voting & Memory Ledger\n\n"
    << "> This ledger stores your thumbs-up / thumbs-down memory profile. Favorited sounds (+1, +2) get weighted "
       "matchmaker priority; banished sounds (-1) are permanently suppressed from future kits.\n\n"
    << "## Rated Sound Ledger\n\n"
    << "| Rating | Sound Name | Category | Key / Pitch | Tags | File Path |" << kLedgerTableRule;
  for (const auto& s : sounds) {
    if (s.rating == 0) continue;
    f << "| **" << rating_label(s.rating) << "** | " << bold(s.filename) << " | " << code_span(s.category_heuristic)
      << " | " << code_span(key_or_pitch(s)) << " | " << tags_text(s) << " | " << code_span(s.filepath) << " |\n";
  }
  note.text = std::move(f.s);
  auto written = put_note(*vault, *vault, "", kLedgerFileName, note, {});
  if (written) record_written(vault_folder, written->path.filename().string(), false);
  return written;
}

std::vector<SheetRow> rows_of_sounds(const std::vector<SampleInfo>& sounds) {
  std::vector<SheetRow> rows;
  rows.reserve(sounds.size());
  const bool pads = sounds.size() == records::Kit::kPads, zones = sounds.size() == records::Kit::kZones;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    SheetRow r{.pad = std::nullopt, .zone = std::nullopt, .sound = sounds[i]};
    if (pads) r.pad = static_cast<int>(i);
    if (zones) {
      r.pad = static_cast<int>(records::Kit::pad_of(i));
      r.zone = static_cast<int>(records::Kit::zone_of(i));
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<SheetRow> rows_of_layout(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& zones) {
  std::vector<SheetRow> rows;
  const bool by_zone = !zones.empty();
  for (const auto& s : by_zone ? zones : pads) {
    if (!s.pad_index || *s.pad_index >= records::Kit::kPads) continue;
    SheetRow r{.pad = static_cast<int>(*s.pad_index), .zone = std::nullopt, .sound = s};
    if (by_zone && s.quadrant_index && *s.quadrant_index < 4) r.zone = static_cast<int>(*s.quadrant_index);
    rows.push_back(std::move(r));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const SheetRow& a, const SheetRow& b) {
    return std::pair(*a.pad, a.zone.value_or(0)) < std::pair(*b.pad, b.zone.value_or(0));
  });
  return rows;
}

std::expected<NoteWritten, std::string> write_kit_sheet(const fs::path& vault_folder, const KitSheet& kit,
                                                        std::set<std::string>* taken, Clock now) {
  auto vault = open_vault(vault_folder);
  if (!vault) return std::unexpected(vault.error());
  const ownership::FolderLock lock(vault_folder);
  bool kits_made = false;
  auto kits = open_kits(*vault, kits_made);
  if (!kits) return std::unexpected(kits.error());
  sweep_leftovers(*kits);
  // The root key is the one the kit's views show: its 808's note, else its
  // kick's, of the sounds the pads play (a zone kit's first zones); a kit
  // with neither, or whose anchor holds no pitch, has none, and says so.
  std::vector<SampleInfo> pad_sounds;
  for (const auto& row : kit.rows)
    if (!row.zone || *row.zone == 0) pad_sounds.push_back(row.sound);
  const std::string root_key = sound_identity::kit_root_note(pad_sounds);
  const std::string rating = kit.user_rating ? std::to_string(*kit.user_rating) : std::string();
  const auto genre = genre_tag(kit.vibe);
  Note note;
  Text f;
  f << kSheetHead << "kit_name: " << yaml_quoted(kit.kit_name) << "\n"
    << "vibe: " << yaml_quoted(kit.vibe) << "\n"
    << "root_key: " << yaml_quoted(root_key) << "\n"
    << "target_os: " << yaml_quoted(kit.target) << "\n"
    << "user_rating: " << (kit.user_rating ? rating : std::string("null")) << "\n"
    << "created_at: \"";
  note.time_at = f.s.size();
  f << std::to_string(seconds_now(now));
  note.time_size = f.s.size() - note.time_at;
  f << "\"\n"
    << "tags:\n"
    << "  - mpc/kit\n";
  if (genre) f << "  - genre/" << *genre << "\n";
  f << "  - key/" << key_tag(root_key) << "\n"
    << "---\n"
    << "\n"
    << "# 🥁 " << one_line(kit.kit_name) << " — Production Kit Sheet\n"
    << "> Vibe: **" << one_line(kit.vibe) << "** · Target: **MPC " << one_line(kit.target) << "** · Root Key: **"
    << (root_key.empty() ? std::string("not known") : one_line(root_key)) << "** · Rating: **"
    << (kit.user_rating ? rating + "★" : std::string("Not rated")) << "**\n\n"
    << "## Standard Hardware Pad Topography (16-Pad Map)\n\n"
    << "| Pad | Role | Sample Name | Note / Pitch | Category | Tags | File Link |\n"
    << "|:---|:---|:---|:---|:---|:---|:---|\n";
  for (const auto& row : kit.rows) {
    const auto& s = row.sound;
    std::string pad = "—", role = "Pad not recorded";
    if (row.pad) {
      pad = "**" + std::to_string(*row.pad + 1) + "**";
      role = std::string(kRoleLabels[static_cast<std::size_t>(*row.pad)]);
      if (row.zone) role += fmt::format(" · Zone {}", *row.zone + 1);
    }
    f << "| " << pad << " | " << role << " | " << literal(s.filename) << " | " << code_span(key_or_pitch(s)) << " | "
      << code_span(s.category_heuristic) << " | " << tags_text(s) << " | " << code_span(s.filepath) << " |\n";
  }
  f << kSheetEnd;
  note.text = std::move(f.s);
  const std::string prefix = std::string(kKitsFolder) + "/";
  auto written =
      put_note(*vault, *kits, prefix, sheet_file_name(kit.kit_name), note, taken ? *taken : std::set<std::string>{});
  if (written) {
    const std::string relative = prefix + written->path.filename().string();
    record_written(vault_folder, relative, kits_made);
    if (taken) taken->insert(relative);
  }
  return written;
}

}  // namespace vault
