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

  // The bytes are written beside under a hidden name (one the next write's
  // sweep knows, should the engine die first) and move in under a name no
  // file holds at that moment. A drop never replaces even the tool's own
  // earlier file (it may be another sound under the same name).
  auto resolved = tool_output_path(folder / name);
  if (!resolved) return fail(resolved.error());
  ownership::PublishRules rules;
  rules.before = [](const fs::path& content, const fs::path& target) { note_tool_output(target, content); };
  auto put = ownership::publish_file(
      *resolved,
      [&](const fs::path& hidden) -> ownership::Status {
        const int fd = ::open(hidden.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return std::unexpected(os_text(errno));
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
        if (err != 0) return std::unexpected(os_text(err));
        return {};
      },
      rules);
  if (!put) return fail(put.error());
  SavedUpload r;
  r.filepath = path_text(*put);
  r.filename = path_text(put->filename());
  r.bytes_received = bytes.size();
  return r;
}

}  // namespace sample_enhancer
