// The record of what the engine wrote in a folder, the names it takes beside
// someone else's files, and removals limited to its own files.
//
// The record is plain text, one entry a line, so a producer who finds it can
// read what it claims:
//   tessaloop-files 1
//   d <relative folder>
//   f <relative file>
//   t <size> <modification time in ns> <relative file>   (the stamp of an f line)
//   u <size> <modification time in ns> <relative file>   (the stamp it takes once a write is published)
//   h|v <hash in hex> <relative file>   (the content check of its t or u line)
//   b <name beside the folder>\t<size>\t<modification time in ns>
//   k <name of the kit the folder holds>
//   r|R <hidden marker of the writer that reserved the folder>  (r: it made it)
// "%", line feed and carriage return in a name are written as %25, %0A, %0D
// (the writing is shared with the outputs list, in plain_list.h).
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "ownership/ownership.h"
#include "ownership/plain_list.h"

namespace ownership {

namespace {

constexpr std::string_view kHeader = "tessaloop-files 1";

// A note reads the record, changes it and writes it back whole; the notes of
// one process take turns, so that files noted from several threads at once
// (a kit's pads, rendered side by side) are all in the record.
std::mutex g_note_mutex;

std::uint64_t content_of(const fs::path& file);  // below, beside stamp_of

fs::file_type own_type(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

bool exists_no_follow(const fs::path& p) { return own_type(p) != fs::file_type::not_found; }

// Every entry below `folder` but the record and unfinished writes, links not
// followed, as its path below the folder ("a/b") and its own type; a folder
// is entered when `visit` answers true.
template <class Visit>
void for_each_entry(const fs::path& folder, Visit visit) {
  std::vector<std::pair<fs::path, std::string>> pending{{folder, std::string()}};
  while (!pending.empty()) {
    auto [dir, prefix] = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (prefix.empty() && name == kRecordName) continue;
      if (is_write_leftover(name)) continue;
      std::string rel = prefix.empty() ? name : prefix + "/" + name;
      if (visit(rel, own_type(it->path()))) pending.emplace_back(it->path(), std::move(rel));
    }
  }
}

void walk(const fs::path& folder, Record& out) {
  for_each_entry(folder, [&](const std::string& rel, fs::file_type type) {
    if (type == fs::file_type::none) return false;  // its type cannot be read
    if (type != fs::file_type::directory) {
      if (type == fs::file_type::regular)
        out.note_file(folder, rel);
      else
        out.files.insert(rel);
      return false;
    }
    out.folders.insert(rel);
    return true;
  });
}

}  // namespace

std::optional<Record> read_record(const fs::path& folder) {
  if (own_type(folder) != fs::file_type::directory) return std::nullopt;
  const fs::path file = folder / std::string(kRecordName);
  if (own_type(file) != fs::file_type::regular) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kHeader) return std::nullopt;
  Record r;
  std::map<std::string, std::uint64_t> hashes[2];  // of the t lines, of the u lines
  while (std::getline(in, line)) {
    if (line.size() < 3 || line[1] != ' ') continue;
    const std::string_view rest = std::string_view(line).substr(2);
    if (line[0] == 'f') {
      r.files.insert(detail::unescape_name(rest));
    } else if (line[0] == 't' || line[0] == 'u') {
      // "<size> <mtime> <name>": the numbers first, so any name reads whole.
      const auto s1 = rest.find(' ');
      const auto s2 = s1 == std::string_view::npos ? s1 : rest.find(' ', s1 + 1);
      if (s2 == std::string_view::npos) continue;
      try {
        Stamp st{std::stoull(std::string(rest.substr(0, s1))),
                 std::stoll(std::string(rest.substr(s1 + 1, s2 - s1 - 1)))};
        (line[0] == 't' ? r.stamps : r.coming)[detail::unescape_name(rest.substr(s2 + 1))] = st;
      } catch (...) {
        continue;  // a damaged line claims nothing
      }
    } else if (line[0] == 'h' || line[0] == 'v') {
      // "<hash in hex> <name>": the content check of a t or u line.
      const auto s1 = rest.find(' ');
      if (s1 == std::string_view::npos) continue;
      try {
        hashes[line[0] == 'h' ? 0 : 1].emplace(detail::unescape_name(rest.substr(s1 + 1)),
                                               std::stoull(std::string(rest.substr(0, s1)), nullptr, 16));
      } catch (...) {
        continue;
      }
    } else if (line[0] == 'd') {
      r.folders.insert(detail::unescape_name(rest));
    } else if (line[0] == 'k') {
      r.kit = detail::unescape_name(rest);
    } else if (line[0] == 'r' || line[0] == 'R') {
      r.reservation = detail::unescape_name(rest);
      r.reserved_new = line[0] == 'r';
    } else if (line[0] == 'p') {
      r.producers_folder = true;
    } else if (line[0] == 'b') {
      const auto t1 = rest.find('\t');
      const auto t2 = t1 == std::string_view::npos ? t1 : rest.find('\t', t1 + 1);
      if (t2 == std::string_view::npos) continue;
      try {
        Stamp s{std::stoull(std::string(rest.substr(t1 + 1, t2 - t1 - 1))),
                std::stoll(std::string(rest.substr(t2 + 1)))};
        r.beside[detail::unescape_name(rest.substr(0, t1))] = s;
      } catch (...) {
        continue;  // a damaged line claims nothing
      }
    }
  }
  for (auto& [f, st] : r.stamps)
    if (const auto h = hashes[0].find(f); h != hashes[0].end()) st.content = h->second;
  for (auto& [f, st] : r.coming)
    if (const auto h = hashes[1].find(f); h != hashes[1].end()) st.content = h->second;
  // A record written before stamps were kept names its files alone: such a
  // file is the engine's only while it is not newer than the record, and
  // from now on carries the stamp it has, so that a later change shows. One
  // newer than the record was written by the engine and changed since: it
  // carries a stamp of the record's own time, which it no longer matches,
  // as a stamped file the producer saved again does.
  struct stat rec_st {};
  if (::stat(file.c_str(), &rec_st) == 0) {
    const std::int64_t written =
        static_cast<std::int64_t>(rec_st.st_mtim.tv_sec) * 1'000'000'000 + rec_st.st_mtim.tv_nsec;
    for (auto it = r.files.begin(); it != r.files.end();) {
      if (r.stamps.contains(*it) || r.coming.contains(*it)) {
        ++it;
        continue;
      }
      const auto now = stamp_of(folder / *it);
      if (!now) {
        ++it;  // a link, a folder or nothing: judged by its name as before
        continue;
      }
      if (now->mtime_ns > written) {
        r.stamps[*it] = Stamp{now->size, written, 0};
        ++it;
        continue;
      }
      r.stamps[*it] = *now;
      ++it;
    }
  }
  return r;
}

Status write_record(const fs::path& folder, const Record& record) {
  std::string text(kHeader);
  text += '\n';
  if (!record.kit.empty()) text += "k " + detail::escape_name(record.kit, false) + "\n";
  if (record.producers_folder) text += "p producer's folder\n";
  if (!record.reservation.empty())
    text += std::string(record.reserved_new ? "r " : "R ") + detail::escape_name(record.reservation, false) + "\n";
  for (const auto& d : record.folders) text += "d " + detail::escape_name(d, false) + "\n";
  for (const auto& f : record.files) text += "f " + detail::escape_name(f, false) + "\n";
  for (const auto& [f, st] : record.stamps)
    if (record.files.contains(f)) {
      text += fmt::format("t {} {} {}\n", st.size, st.mtime_ns, detail::escape_name(f, false));
      if (st.content) text += fmt::format("h {:x} {}\n", st.content, detail::escape_name(f, false));
    }
  for (const auto& [f, st] : record.coming)
    if (record.files.contains(f)) {
      text += fmt::format("u {} {} {}\n", st.size, st.mtime_ns, detail::escape_name(f, false));
      if (st.content) text += fmt::format("v {:x} {}\n", st.content, detail::escape_name(f, false));
    }
  for (const auto& [name, s] : record.beside)
    text += fmt::format("b {}\t{}\t{}\n", detail::escape_name(name, false), s.size, s.mtime_ns);
  return detail::replace_list(folder / std::string(kRecordName), text);
}

void Record::note_file(const fs::path& folder, const std::string& relative) {
  files.insert(relative);
  coming.erase(relative);
  if (auto st = stamp_of(folder / relative)) {
    st->content = content_of(folder / relative);
    stamps[relative] = *st;
  } else {
    stamps.erase(relative);
  }
}

bool unchanged_since_written(const fs::path& folder, const Record& record, const std::string& relative) {
  if (!record.files.contains(relative)) return false;
  const auto it = record.stamps.find(relative);
  const auto next = record.coming.find(relative);
  if (it == record.stamps.end() && next == record.coming.end())
    return own_type(folder / relative) != fs::file_type::directory;
  const auto now = stamp_of(folder / relative);
  if (!now) return false;
  // Size and time first; the content only of a file that matches by them.
  std::optional<std::uint64_t> content;
  const auto matches = [&](const Stamp& noted) {
    if (!(*now == noted)) return false;
    if (noted.content == 0) return true;
    if (!content) content = content_of(folder / relative);
    return *content == noted.content;
  };
  return (it != record.stamps.end() && matches(it->second)) || (next != record.coming.end() && matches(next->second));
}

Status note_coming(const fs::path& folder, const std::string& relative, const fs::path& content,
                   bool producers_folder) {
  std::lock_guard guard(g_note_mutex);
  auto rec = read_record(folder);
  if (!rec) {
    if (!producers_folder) return {};
    rec = Record{};
    rec->producers_folder = true;
  }
  auto st = stamp_of(content);
  if (!st) return std::unexpected(fmt::format("No file {}", content.string()));
  st->content = content_of(content);
  // What is there now stays known only while it is the engine's unchanged.
  if (!unchanged_since_written(folder, *rec, relative))
    rec->stamps.erase(relative);
  else if (const auto now = stamp_of(folder / relative); now && !rec->stamps.contains(relative))
    rec->stamps[relative] = *now;
  rec->files.insert(relative);
  rec->coming[relative] = *st;
  return write_record(folder, *rec);
}

Record record_tree(const fs::path& folder) {
  Record r;
  walk(folder, r);
  return r;
}

bool is_engine_folder(const fs::path& folder) {
  const auto r = read_record(folder);
  return r && !r->producers_folder;
}

std::string relative_text(const fs::path& folder, const fs::path& entry) {
  return entry.lexically_relative(folder).generic_string();
}

namespace {

// A hash of the first and the last 4 KiB of the open file (all of it when
// it is shorter), eight bytes at a time: an edit that keeps size and date
// almost always touches a header or the end of a sound, and reading two
// blocks costs the same for any size of file. Never 0, which stands for "not
// known".
std::uint64_t content_hash(int fd, off_t size) {
  constexpr off_t kBlock = 4 * 1024;
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ static_cast<std::uint64_t>(size);
  std::vector<unsigned char> buf(static_cast<std::size_t>(kBlock));
  auto take = [&](off_t at, off_t n) {
    off_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd, buf.data() + done, static_cast<std::size_t>(n - done), at + done);
      if (got <= 0) break;
      done += got;
    }
    std::size_t i = 0;
    const auto len = static_cast<std::size_t>(done);
    for (; i + 8 <= len; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, buf.data() + i, 8);
      h = (h ^ w) * 0x100000001b3ull;
      h ^= h >> 29;
    }
    for (; i < len; ++i) h = (h ^ buf[i]) * 0x100000001b3ull;
  };
  take(0, std::min(size, kBlock));
  if (size > kBlock) take(std::max(kBlock, size - kBlock), std::min(kBlock, size - kBlock));
  return h == 0 ? 1 : h;
}

// The content check of a regular file (not a link), 0 when it cannot be read.
// Only taken where a stamp is noted or a noted one matches by size and time:
// a stamp itself stays two numbers from one lstat.
std::uint64_t content_of(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return 0;
  struct stat st {};
  const std::uint64_t h = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? content_hash(fd, st.st_size) : 0;
  ::close(fd);
  return h;
}

}  // namespace

std::optional<Stamp> stamp_of(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::uintmax_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, 0};
}

bool owns_beside(const fs::path& folder, std::string_view name) {
  const auto rec = read_record(folder);
  if (!rec) return false;
  const auto it = rec->beside.find(std::string(name));
  if (it == rec->beside.end()) return false;
  const auto now = stamp_of(folder.parent_path() / std::string(name));
  return now && *now == it->second;
}

Status note_beside(const fs::path& folder, std::string_view name) {
  auto rec = read_record(folder);
  if (!rec) return std::unexpected(fmt::format("No record of the engine's files in {}", folder.string()));
  const auto now = stamp_of(folder.parent_path() / std::string(name));
  if (!now) return std::unexpected(fmt::format("No file {} beside {}", name, folder.string()));
  rec->beside[std::string(name)] = *now;
  return write_record(folder, *rec);
}

std::string sibling_name(std::string_view name, unsigned n) {
  if (n <= 1) return std::string(name);
  return fmt::format("{} {}", name, n);
}

std::string candidate_name(std::string_view name, unsigned n) {
  if (n <= kNumberedNames) return sibling_name(name, n);
  // Local time, as the producer reads the clock; one second holds up to a
  // thousand tries.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const unsigned k = n - kNumberedNames;
  std::string stamped = fmt::format("{} {:04}-{:02}-{:02} {:02}{:02}{:02}", name, local.tm_year + 1900,
                                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (k > 1) stamped += fmt::format("-{}", k);
  return stamped;
}

bool vacant_folder(const fs::path& dir) {
  const auto type = own_type(dir);
  if (type == fs::file_type::not_found) return true;
  if (type != fs::file_type::directory) return false;  // a file or a link of someone else's
  // A folder that holds nothing of anyone's (empty, or only the unfinished
  // writes of the engine) may take the work.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (!is_write_leftover(it->path().filename().string())) return false;
  return !ec;
}

bool usable_folder(const fs::path& dir, const std::function<bool(const fs::path&)>& adopt) {
  const auto type = own_type(dir);
  if (type == fs::file_type::directory && (is_engine_folder(dir) || (adopt && adopt(dir)))) return true;
  return vacant_folder(dir);
}

bool folder_of_kit(const fs::path& dir, std::string_view kit, bool unnamed_ok) {
  if (vacant_folder(dir)) return true;
  const auto rec = read_record(dir);
  if (!rec || rec->producers_folder) return false;
  return rec->kit.empty() ? unnamed_ok : rec->kit == kit;
}

Status note_entries(const fs::path& folder, const std::vector<std::string>& added,
                    const std::vector<std::string>& removed) {
  std::lock_guard guard(g_note_mutex);
  auto rec = read_record(folder);
  if (!rec) return {};
  for (const auto& rel : removed) {
    rec->files.erase(rel);
    rec->stamps.erase(rel);
    rec->folders.erase(rel);
  }
  for (const auto& rel : added) {
    if (own_type(folder / rel) == fs::file_type::directory)
      rec->folders.insert(rel);
    else
      rec->note_file(folder, rel);
  }
  return write_record(folder, *rec);
}

Result<std::string> free_name(const fs::path& parent, std::string_view name,
                              const std::function<bool(const std::string&)>& usable) {
  for (unsigned n = 1; n <= kLastCandidate; ++n) {
    std::string candidate = candidate_name(name, n);
    if (usable(candidate)) return candidate;
  }
  return std::unexpected(
      fmt::format("No free name for {} in {}; choose another name or folder", name, parent.string()));
}

void remove_owned(const fs::path& folder, const Record& record, const std::string& relative) {
  const fs::path p = folder / relative;
  std::error_code ec;
  const auto type = own_type(p);
  if (type == fs::file_type::not_found) return;
  if (type != fs::file_type::directory) {
    if (unchanged_since_written(folder, record, relative)) fs::remove(p, ec);
    return;
  }
  if (!record.folders.contains(relative)) return;
  std::vector<std::string> inner;
  for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
    inner.push_back(relative + "/" + it->path().filename().string());
  for (const auto& rel : inner) {
    if (is_write_leftover(fs::path(rel).filename().string())) {
      std::error_code e;
      fs::remove_all(folder / rel, e);
      continue;
    }
    remove_owned(folder, record, rel);
  }
  fs::remove(p, ec);  // fails, and so stays, while anything of someone else's is inside
}

std::vector<std::string> foreign_entries(const fs::path& folder, const Record& record) {
  std::vector<std::string> out;
  for_each_entry(folder, [&](const std::string& rel, fs::file_type type) {
    // The engine's only while it is of the kind the engine wrote: a folder
    // where the engine wrote a file (or the reverse) is someone else's.
    // A file the engine wrote that someone changed since is theirs too.
    const bool is_dir = type == fs::file_type::directory;
    if (is_dir && record.folders.contains(rel)) return true;
    if (is_dir || !unchanged_since_written(folder, record, rel)) out.push_back(rel);
    return false;
  });
  return out;
}

bool foreign_clash(const std::vector<std::string>& foreign, const fs::path& stage) {
  for (const auto& rel : foreign)
    if (exists_no_follow(stage / rel)) return true;
  return false;
}

Status carry_foreign(const fs::path& folder, const std::vector<std::string>& foreign, const fs::path& stage) {
  for (const auto& rel : foreign) {
    const fs::path target = stage / rel;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", ec.message(), target.parent_path().string()));
    if (auto st = link_tree(folder / rel, target); !st) return st;
  }
  return {};
}

namespace detail {

std::string escape_name(std::string_view s, bool tab) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '%')
      out += "%25";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\t' && tab)
      out += "%09";
    else
      out += c;
  }
  return out;
}

std::string unescape_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const std::string_view code = s.substr(i + 1, 2);
      const char c = code == "25" ? '%' : code == "09" ? '\t' : code == "0A" ? '\n' : code == "0D" ? '\r' : 0;
      if (c) {
        out += c;
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

Status replace_list(const fs::path& target, const std::string& text) {
  const fs::path tmp = hidden_sibling(target, "tess-tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return std::unexpected(fmt::format("Cannot write {}", target.string()));
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    return std::unexpected(fmt::format("{}: {}", ec.message(), target.string()));
  }
  return {};
}

}  // namespace detail

}  // namespace ownership
