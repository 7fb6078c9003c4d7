// The ledger and the kit sheets. Both files stream through a small buffer into
// a temporary file beside their target; the rename at the end is what makes
// the new version visible.
//
// Every step after the vault folder is opened works relative to that open
// folder and never follows a link: the "Kits" folder and the files are looked
// at, written and renamed where they are, so a link put in their place can
// neither lead a write out of the vault nor be replaced by a plain file.
#include "vault/vault.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "json/writer.h"
#include "platform/home.h"
#include "text/text.h"

namespace vault {

namespace {

std::string os_error(int err) { return std::system_category().message(err); }

std::optional<std::string> home_text() {
  const char* v = std::getenv("HOME");
  if (!v || !*v || !json::is_valid_utf8(v)) return std::nullopt;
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
  Folder& operator=(Folder&&) = delete;
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }

 private:
  int fd_ = -1;
  fs::path path_;
};

// The temporary name of a file being written: ".<name>.<pid>-<n>.tmp".
std::string temporary_name(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  return fmt::format(".{}.{}-{}.tmp", name, ::getpid(), counter.fetch_add(1));
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in `name` when it is the temporary name of one of our
// Markdown files.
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
  if (target.size() <= 3 || !target.ends_with(".md")) return std::nullopt;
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

std::string shown(const fs::path& p) { return json::to_valid_utf8(p.native()); }

// The mode the new version keeps: that of the file it replaces, nothing for a
// new file (which gets the usual one). A name that is not a plain file we may
// write is refused with a text naming it, and what is there stays as it is.
std::expected<std::optional<mode_t>, std::string> replaceable(const Folder& folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(os_error(errno));
  }
  const std::string path = shown(folder.path() / name);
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

// One file being written: a hidden name beside the target, a buffer, and the
// first failure, after which every further write is a no-op.
class Replacement {
 public:
  Replacement(const Folder& folder, std::string name) : folder_(folder), name_(std::move(name)) {
    auto mode = replaceable(folder_, name_);
    if (!mode) {
      error_ = mode.error();
      return;
    }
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
    if (*mode && ::fchmod(fd_, **mode) != 0) error_ = os_error(errno);
    buf_.reserve(kBuffer);
  }
  ~Replacement() {
    if (created_ && !done_) ::unlinkat(folder_.fd(), tmp_.c_str(), 0);
    if (fd_ >= 0) ::close(fd_);
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  Replacement& operator<<(std::string_view s) {
    if (error_) return *this;
    buf_.append(s);
    if (buf_.size() >= kBuffer) flush();
    return *this;
  }

  // Writes what is left, makes it durable and renames it over the target,
  // still locked.
  std::expected<fs::path, std::string> finish() {
    flush();
    if (!error_ && ::fsync(fd_) != 0) error_ = os_error(errno);
    // The target may have become something else meanwhile; look once more.
    if (!error_)
      if (auto mode = replaceable(folder_, name_); !mode) error_ = mode.error();
    if (!error_ && ::renameat(folder_.fd(), tmp_.c_str(), folder_.fd(), name_.c_str()) != 0) error_ = os_error(errno);
    if (error_) return std::unexpected(*error_);
    done_ = true;
    return folder_.path() / name_;
  }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;

  void flush() {
    std::size_t off = 0;
    while (!error_ && off < buf_.size()) {
      const ssize_t n = ::write(fd_, buf_.data() + off, buf_.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        error_ = os_error(n < 0 ? errno : ENOSPC);
      else
        off += static_cast<std::size_t>(n);
    }
    buf_.clear();
  }

  const Folder& folder_;
  std::string name_, tmp_;
  int fd_ = -1;
  bool created_ = false, done_ = false;
  std::string buf_;
  std::optional<std::string> error_;
};

// The vault folder, made with its parents and opened. It is the folder the
// user chose, so a link on its path is followed.
std::expected<Folder, std::string> open_vault(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  return Folder(fd, folder);
}

// The "Kits" folder inside the vault, made when missing. A link in its place
// is refused: sheets written through it would land outside the vault.
std::expected<Folder, std::string> open_kits(const Folder& vault) {
  const std::string name(kKitsFolder);
  if (::mkdirat(vault.fd(), name.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  const int fd = ::openat(vault.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return Folder(fd, vault.path() / name);
  const int err = errno;
  struct stat st {};
  if (::fstatat(vault.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return std::unexpected(
        fmt::format("{} is a symbolic link; no sheet is written through it", shown(vault.path() / name)));
  return std::unexpected(os_error(err));
}

// Text inside one table cell. A "|" would end the cell early, so it is
// escaped; a backslash run right before it is made even first, so that the
// escape is not itself escaped. Line breaks would end the row: they become
// spaces.
std::string cell(std::string_view v) {
  std::string out;
  out.reserve(v.size() + 8);
  std::size_t run = 0;  // backslashes just written
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '|') {
      if (run % 2) out += '\\';
      out += "\\|";
      run = 0;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
      out += ' ';
      run = 0;
      continue;
    }
    run = c == '\\' ? run + 1 : 0;
    out += c;
  }
  return out;
}

// Text on a line of its own (a heading, the quote line): line breaks become
// spaces, so the line stays one line.
std::string one_line(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\r' || v[i] == '\n') {
      if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += v[i];
    }
  }
  return out;
}

// A front-matter value between double quotes, as YAML reads it back.
std::string yaml_quoted(std::string_view v) {
  std::string out = "\"";
  for (unsigned char c : v) {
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
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\x{:02x}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// A tag of a tag line: lower case, spaces (and, to keep the line whole, line
// breaks) become "-".
std::string tag_text(std::string_view v) {
  std::string out = text::to_lower(v);
  for (auto& c : out)
    if (c == ' ' || c == '\n' || c == '\r') c = '-';
  return out;
}

std::string code_span(std::string_view v) { return fmt::format("`{}`", cell(v)); }
std::string bold(std::string_view v) { return fmt::format("**{}**", cell(v)); }

std::string tags_text(const SampleInfo& s) {
  std::string out;
  if (!s.tags) return out;
  for (std::size_t i = 0; i < s.tags->size(); ++i) {
    if (i) out += ", ";
    out += (*s.tags)[i];
  }
  return cell(out);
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

fs::path resolve_vault_path(std::string_view typed) {
  if (typed == "~" || typed.starts_with("~/"))
    if (const auto home = home_text()) {
      fs::path p(*home);
      if (typed.size() > 2) p /= std::string(typed.substr(2));
      return p;
    }
  return fs::path(std::string(typed));
}

std::string vault_path_text(const fs::path& path) { return json::to_valid_utf8(path.native()); }

std::string key_or_pitch(const SampleInfo& s) {
  if (s.pitch_hz) return fmt::format("{:.1f}Hz", static_cast<double>(*s.pitch_hz));
  return s.note;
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
  return out + ".md";
}

std::expected<fs::path, std::string> write_preferences_ledger(const fs::path& vault_folder,
                                                              const std::vector<SampleInfo>& sounds, Clock now) {
  auto vault = open_vault(vault_folder);
  if (!vault) return std::unexpected(vault.error());
  sweep_leftovers(*vault);
  Replacement f(*vault, std::string(kLedgerFileName));
  f << "---\n"
    << "type: mpc-preferences-ledger\n"
    << "updated_at: \"" << std::to_string(seconds_now(now)) << "\"\n"
    << "tags: [mpc/preferences, ai/memory, voting-ledger]\n"
    << "---\n"
    << "\n"
    << "# 🗳️ Tessaloop — Sound Voting & Memory Ledger\n\n"
    << "> This ledger stores your thumbs-up / thumbs-down memory profile. Favorited sounds (+1, +2) get weighted "
       "matchmaker priority; banished sounds (-1) are permanently suppressed from future kits.\n\n"
    << "## Rated Sound Ledger\n\n"
    << "| Rating | Sound Name | Category | Key / Pitch | Tags | File Path |\n"
    << "|:---|:---|:---|:---|:---|:---|\n";
  for (const auto& s : sounds) {
    if (s.rating == 0) continue;
    f << "| **" << rating_label(s.rating) << "** | " << bold(s.filename) << " | " << code_span(s.category_heuristic)
      << " | " << code_span(key_or_pitch(s)) << " | " << tags_text(s) << " | " << code_span(s.filepath) << " |\n";
  }
  return f.finish();
}

std::expected<fs::path, std::string> write_kit_sheets(const fs::path& vault_folder, std::string_view kit_name,
                                                      std::string_view vibe, const std::vector<SampleInfo>& sounds,
                                                      std::string_view target, std::int32_t user_rating, Clock now) {
  auto vault = open_vault(vault_folder);
  if (!vault) return std::unexpected(vault.error());
  auto kits = open_kits(*vault);
  if (!kits) return std::unexpected(kits.error());
  sweep_leftovers(*kits);
  const std::string root_key = sounds.empty() ? std::string("C") : sounds.front().note;
  const std::string rating = std::to_string(user_rating);
  Replacement f(*kits, sheet_file_name(kit_name));
  f << "---\n"
    << "type: mpc-kit\n"
    << "kit_name: " << yaml_quoted(kit_name) << "\n"
    << "vibe: " << yaml_quoted(vibe) << "\n"
    << "root_key: " << yaml_quoted(root_key) << "\n"
    << "target_os: " << yaml_quoted(target) << "\n"
    << "user_rating: " << rating << "\n"
    << "created_at: \"" << std::to_string(seconds_now(now)) << "\"\n"
    << "tags:\n"
    << "  - mpc/kit\n"
    << "  - genre/" << tag_text(vibe) << "\n"
    << "  - key/" << tag_text(root_key) << "\n"
    << "---\n"
    << "\n"
    << "# 🥁 " << one_line(kit_name) << " — Production Kit Sheet\n"
    << "> Vibe: **" << one_line(vibe) << "** · Target: **MPC " << one_line(target) << "** · Root Key: **"
    << one_line(root_key) << "** · Rating: **" << rating << "★**\n\n"
    << "## Standard Hardware Pad Topography (16-Pad Map)\n\n"
    << "| Pad | Role | Sample Name | Note / Pitch | Category | Tags | File Link |\n"
    << "|:---|:---|:---|:---|:---|:---|:---|\n";
  for (std::size_t i = 0; i < sounds.size() && i < kRoleLabels.size(); ++i) {
    const auto& s = sounds[i];
    // The link's target names a note, which holds no separator and no "|"
    // (that one parts the target from the shown text).
    std::string link = s.filename;
    for (auto& c : link)
      if (c == '/' || c == '\\' || c == '|') c = '_';
    f << "| **" << std::to_string(i + 1) << "** | " << kRoleLabels[i] << " | [[Samples/" << cell(link) << "\\|"
      << cell(s.filename) << "]] | " << code_span(key_or_pitch(s)) << " | " << code_span(s.category_heuristic) << " | "
      << tags_text(s) << " | " << code_span(s.filepath) << " |\n";
  }
  f << "\n## Production Notes\n- Autogenerated by Tessaloop.\n- Compatible with MPC Standalone 3.10+, Ableton Live, "
       "Logic Pro X, and FL Studio.\n\n";
  return f.finish();
}

}  // namespace vault
