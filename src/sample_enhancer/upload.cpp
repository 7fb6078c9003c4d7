// Saving the bytes of a sound dropped into the UI, for which the UI has no
// file-system path, so that the other endpoints can work on a real file.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

#include "ownership/ownership.h"
#include "platform/home.h"
#include "sample_enhancer/internal.h"
#include "sample_enhancer/sample_enhancer.h"
#include "text/text.h"
#include "text/utf8.h"

namespace sample_enhancer {
namespace fs = std::filesystem;

namespace {

std::string os_text(int err) { return std::system_category().message(err); }

// Renames `from` to `to` unless something is at `to`; the error number
// otherwise (EEXIST when the name is taken). A file system without the
// no-replace rename gets a look just before a plain one.
std::expected<void, int> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::unexpected(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace

// A private folder in the shared temporary folder: created 0700, and used only
// when it is a real folder owned by us, so another user cannot pre-create it
// (or a link in its place) and read or redirect the uploads.
std::expected<void, std::string> detail::ensure_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_text(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)
    return std::unexpected(os_text(EACCES));
  return {};
}

std::string sanitize_upload_filename(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c0 = static_cast<unsigned char>(name[i]);
    if (c0 < 0x80) {
      const char c = static_cast<char>(c0);
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                        c == '-' || c == '.' || c == '_';
      if (keep) out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t len = text::utf8_sequence_length(name, i);
    if (len == 0) {  // a stray byte is not a character: dropped
      ++i;
      continue;
    }
    if (text::is_alphanumeric(text::decode_utf8_sequence(name.substr(i, len)))) out.append(name.substr(i, len));
    i += len;
  }
  return out;
}

fs::path drop_folder() {
  if (auto home = platform::env_text("HOME")) return fs::path(*home) / "Music" / "MPC" / "Dropped_Samples";
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / fmt::format("MPC_Dropped_Samples-{}", static_cast<unsigned long>(::geteuid()));
}

std::expected<SavedUpload, std::string> save_dropped_sample(const std::optional<std::string>& filename,
                                                            std::string_view bytes, const fs::path& folder) {
  if (bytes.empty()) return std::unexpected(std::string("Uploaded file is empty"));
  std::string name = sanitize_upload_filename(filename ? std::string_view(*filename) : "dropped_sample.wav");
  if (name.empty()) name = "dropped_sample.wav";

  std::error_code ec;
  const bool in_temp = folder.filename().native().starts_with("MPC_Dropped_Samples-");
  if (in_temp) {
    if (auto ok = detail::ensure_private_dir(folder); !ok)
      return std::unexpected("Cannot create drop directory: " + ok.error());
  } else {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected("Cannot create drop directory: " + ec.message());
  }

  const auto fail = [](std::string why) { return std::unexpected("Failed to save audio file: " + std::move(why)); };
  if (name == "." || name == "..") return fail(os_text(EISDIR));  // names the folder itself or its parent

  // The bytes go to a temporary name first (one the next write's sweep knows,
  // should the engine die before the rename) and move in under a name no file
  // holds.
  const fs::path tmp = ownership::short_hidden_file(folder);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_text(errno));
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  const auto discard = [&](std::string why) {
    fs::remove(tmp, ec);
    return fail(std::move(why));
  };
  if (err != 0) return discard(os_text(err));

  // The claim gives the tool's own earlier file back as usable, and a drop
  // never replaces even that (it may be another sound under the same name):
  // each name found taken joins `taken` and the claim looks again. A name
  // another drop took since the claim makes the rename fail, and the claim
  // looks again too.
  std::set<fs::path> taken;
  for (;;) {
    auto target = tool_output_path(folder / name, taken);
    if (!target) return discard(target.error());
    taken.insert(*target);
    struct stat st {};
    if (::lstat(target->c_str(), &st) == 0) continue;
    note_tool_output(*target, tmp);
    if (auto moved = rename_no_replace(tmp, *target); !moved) {
      if (moved.error() == EEXIST) continue;
      return discard(os_text(moved.error()));
    }
    SavedUpload r;
    r.filepath = path_text(*target);
    r.filename = path_text(target->filename());
    r.bytes_received = bytes.size();
    return r;
  }
}

}  // namespace sample_enhancer
