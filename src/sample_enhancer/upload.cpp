// Saving the bytes of a sound dropped into the UI, for which the UI has no
// file-system path, so that the other endpoints can work on a real file.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/home.h"
#include "sample_enhancer/internal.h"
#include "ownership/ownership.h"
#include "sample_enhancer/sample_enhancer.h"
#include "text/text.h"

namespace sample_enhancer {
namespace fs = std::filesystem;

namespace {

std::string os_text(int err) { return std::system_category().message(err); }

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
    const std::size_t len = detail::utf8_length(name, i);
    if (len == 0) {  // a stray byte is not a character: dropped
      ++i;
      continue;
    }
    if (text::is_alphanumeric(detail::decode_utf8(name.substr(i, len)))) out.append(name.substr(i, len));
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

  const auto fail = [](int err) { return std::unexpected("Failed to save audio file: " + os_text(err)); };
  if (name == "." || name == "..") return fail(EISDIR);  // names the folder itself or its parent
  const fs::path target = folder / name;

  // An upload cut short by a dead engine leaves its temporary file; the next
  // upload sweeps it. The temporary name is one the sweep knows.
  ownership::sweep_write_leftovers(folder);
  const fs::path tmp = ownership::short_hidden_file(folder);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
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
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    fs::remove(tmp, ec);
    return fail(err);
  }
  SavedUpload r;
  r.filepath = path_text(target);
  r.filename = name;
  r.bytes_received = bytes.size();
  return r;
}

}  // namespace sample_enhancer
