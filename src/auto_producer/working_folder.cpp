// The working folders in which a quick build polishes its samples before the
// kit takes them: private to the run, gone with it, and swept after a run
// that was killed, which leaves its folder (often a hundred megabytes of
// polished sound) behind.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>

#include "auto_producer/auto_producer.h"
#include "platform/launch.h"

namespace auto_producer {

namespace {

constexpr std::string_view kWorkPrefix = "polished_";

std::atomic<unsigned> g_work_count{0};

fs::path temporary_folder() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

// A number as the writer prints it: decimal digits, no sign, no leading zero.
bool plain_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The writer's process id of a name of exactly the working folders' shape,
// "polished_<word>_<ms>_<pid>-<n>"; nothing for any other name. Read from the
// end: the word may hold "_" and digits itself.
std::optional<long long> working_folder_pid(std::string_view name) {
  if (!name.starts_with(kWorkPrefix)) return std::nullopt;
  const auto dash = name.rfind('-');
  if (dash == std::string_view::npos || dash < kWorkPrefix.size()) return std::nullopt;
  const auto pid_at = name.rfind('_', dash);
  if (pid_at == std::string_view::npos || pid_at <= kWorkPrefix.size()) return std::nullopt;
  const auto ms_at = name.rfind('_', pid_at - 1);
  if (ms_at == std::string_view::npos || ms_at < kWorkPrefix.size()) return std::nullopt;
  const std::string_view word = name.substr(kWorkPrefix.size(), ms_at - kWorkPrefix.size());
  const std::string_view ms = name.substr(ms_at + 1, pid_at - ms_at - 1);
  const std::string_view pid = name.substr(pid_at + 1, dash - pid_at - 1);
  const std::string_view n = name.substr(dash + 1);
  for (char c : word)
    if (!word_char(c)) return std::nullopt;
  if (!plain_number(ms) || !plain_number(pid) || !plain_number(n) || pid.size() > 10) return std::nullopt;
  long long value = 0;
  std::from_chars(pid.data(), pid.data() + pid.size(), value);
  return value;
}

}  // namespace

WorkingFolder::~WorkingFolder() {
  if (path_.empty()) return;
  std::error_code ignore;
  fs::remove_all(path_, ignore);
}

WorkingFolder& WorkingFolder::operator=(WorkingFolder&& other) noexcept {
  if (this != &other) {
    WorkingFolder gone(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void sweep_working_folders(const fs::path& temp) {
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = working_folder_pid(it->path().filename().native());
    if (!pid) continue;
    // A link or a file of that name, or someone else's folder, is not a
    // leftover of ours, whatever its name says.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!platform::process_ended(*pid)) continue;
    std::error_code ignore;
    fs::remove_all(it->path(), ignore);
  }
}

std::expected<WorkingFolder, std::string> make_working_folder(std::string_view genre_id) {
  std::string word;
  for (char c : genre_id)
    if (word_char(c)) word += c;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const fs::path tmp = temporary_folder();
  sweep_working_folders(tmp);
  // mkdir never takes a folder that is there already: two runs of one genre
  // in the same millisecond never share their polished files, and a folder
  // someone put under the name is left alone.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path folder =
        tmp / fmt::format("{}{}_{}_{}-{}", kWorkPrefix, word, ms < 0 ? 0 : ms, ::getpid(), g_work_count++);
    if (::mkdir(folder.c_str(), 0700) == 0) return WorkingFolder(folder);
    if (errno != EEXIST) return std::unexpected(fmt::format("{}: {}", std::strerror(errno), folder.string()));
  }
  return std::unexpected(fmt::format("No free name for a working folder in {}", tmp.string()));
}

}  // namespace auto_producer
