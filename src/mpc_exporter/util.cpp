// Small text and file helpers of the exporter.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mpc_exporter/internal.h"
#include "text/text.h"
#include "text/utf8.h"

namespace mpc_exporter::detail {

// Moves i past one UTF-8 sequence and returns its code point. Where no sequence is found it
// returns -1 and steps a single byte, so a loop over s still moves forward and can pick up again
// at the next byte.
std::int32_t next_code_point(std::string_view s, std::size_t& i) {
  const std::size_t n = text::utf8_sequence_length(s, i);
  if (n == 0) {
    ++i;
    return -1;
  }
  const char32_t cp = text::decode_utf8_sequence(s.substr(i, n));
  i += n;
  return static_cast<std::int32_t>(cp);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Only A to Z change, whatever the locale; the bytes of multi-byte UTF-8 characters lie outside
  // that range and pass through intact.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits on both slash kinds and keeps the last part that is neither empty nor ".", so "a/b/."
// gives "b". A final ".." gives nullopt, as does a bare "C:" at the very start, while "x/C:" still
// gives "C:". The result points into path, whose characters must outlive it.
std::optional<std::string_view> final_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") last = part;
    i = j + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  // A Windows drive prefix alone ("C:") is a root, not a file.
  if (last->size() == 2 && (*last)[1] == ':' && last->data() == path.data()) return std::nullopt;
  return last;
}

// Cuts at the last dot: "a.b.wav" gives "a.b" and "wav". ".wav" has no extension, whereas "kick."
// has an empty one, which differs from nullopt. Both views point into name.
StemExt split_stem_ext(std::string_view name) {
  if (name == "..") return {name, std::nullopt};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, std::nullopt};
  if (dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

namespace {
// Component form of a path: "a//b" equals "a/b"; a trailing separator and "."
// parts do not count.
std::vector<std::string> path_parts(const fs::path& p) {
  std::vector<std::string> parts;
  for (const auto& c : p) {
    std::string s = c.string();
    if (s.empty() || s == ".") continue;
    parts.push_back(std::move(s));
  }
  return parts;
}
}  // namespace

// Compares text only and never touches the disk, so "a/../b" and "b" count as different.
bool same_path_components(const fs::path& a, const fs::path& b) { return path_parts(a) == path_parts(b); }

bool selects_default_root(std::string_view output_dir) {
  // A lone backslash needs its own test, because POSIX paths treat it as an ordinary file name
  // character.
  if (output_dir.empty() || output_dir == "\\") return true;
  const auto parts = path_parts(fs::path(output_dir));
  return parts.empty() || (parts.size() == 1 && parts[0] == "/");
}

std::string_view trim_ws(std::string_view s) { return text::trim(s); }

std::string io_error_text(const std::error_code& ec) { return ec.message(); }

std::optional<std::string_view> extension_of_bytes(const fs::path& path) {
  char head[12] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so keep going until the header is full, the file
  // ends or an error occurs.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view h(head, got);
  // Four bytes settle this case, so it is tested before the length check that the two container
  // formats need for their type at offset 8.
  if (h.size() >= 4 && h.substr(0, 4) == "fLaC") return "flac";
  if (h.size() < 12) return std::nullopt;
  if (h.substr(0, 4) == "RIFF" && h.substr(8, 4) == "WAVE") return "wav";
  if (h.substr(0, 4) == "FORM" && (h.substr(8, 4) == "AIFF" || h.substr(8, 4) == "AIFC")) return "aif";
  return std::nullopt;
}

namespace {
// Resumes after short writes by advancing off, and retries when a signal interrupts the call.
Status write_all(int fd, std::string_view data) {
  std::size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    off += static_cast<std::size_t>(n);
  }
  return {};
}
}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view data,
                         const std::function<void(const fs::path&)>& before_publish) {
  const fs::path tmp = hidden_sibling(path, "tess-tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // No fsync: the rename protects against failed and partial writes, which
  // is what a user sees (full disk, pulled card); a kit export is not a
  // database and waiting for the platter on every file would triple its time.
  auto st = write_all(fd, data);
  // Closing can report a write error that came late; an earlier error from write_all is kept in
  // preference.
  if (::close(fd) != 0 && st) st = std::unexpected(std::string(std::strerror(errno)));
  if (!st) {
    ::unlink(tmp.c_str());
    return st;
  }
  // The hook sees the complete, closed temporary file while path still holds its old content.
  if (before_publish) before_publish(tmp);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(std::string(std::strerror(e)));
  }
  return {};
}

}  // namespace mpc_exporter::detail
