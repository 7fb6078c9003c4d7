// Linux program starts: fork twice and exec with an argument vector, so the
// program is re-parented to init and never becomes our zombie; a pipe that
// closes on exec tells whether the exec itself worked.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/home.h"
#include "platform/launch.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
SpawnHook g_hook;        // guarded by g_mutex
fs::path g_desktop_app;  // guarded by g_mutex

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// PATH lookup done before forking: only async-signal-safe calls may follow a
// fork in a threaded process.
std::optional<fs::path> resolve_program(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (is_executable_file(program)) return fs::path(program);
    return std::nullopt;
  }
  const std::string path = env_text("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::istringstream is(path);
  std::string dir;
  while (std::getline(is, dir, ':')) {
    if (dir.empty()) continue;
    fs::path cand = fs::path(dir) / program;
    if (is_executable_file(cand)) return cand;
  }
  return std::nullopt;
}

LaunchStatus spawn_real(const std::string& program, const std::vector<std::string>& args) {
  auto exe = resolve_program(program);
  if (!exe) return std::unexpected("Cannot start " + program + ": program not found");
  const std::string exe_s = exe->string();

  std::vector<std::string> argv_store;
  argv_store.reserve(args.size() + 1);
  argv_store.push_back(program);
  for (const auto& a : args) argv_store.push_back(a);
  std::vector<char*> argv;
  argv.reserve(argv_store.size() + 1);
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return std::unexpected(std::string("Cannot start ") + program + ": " + std::strerror(errno));

  const pid_t child = ::fork();
  if (child < 0) {
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected("Cannot start " + program + ": " + std::strerror(e));
  }
  if (child == 0) {
    ::close(fds[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int e = errno;
      (void)!::write(fds[1], &e, sizeof e);
      ::_exit(1);
    }
    if (grandchild == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        if (devnull > 2) ::close(devnull);
      }
      ::execv(exe_s.c_str(), argv.data());
      int e = errno;
      (void)!::write(fds[1], &e, sizeof e);
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  if (n == static_cast<ssize_t>(sizeof err))
    return std::unexpected("Cannot start " + program + ": " + std::strerror(err));
  return {};
}

}  // namespace

void set_spawn_hook(SpawnHook hook) {
  std::lock_guard lock(g_mutex);
  g_hook = std::move(hook);
}

LaunchStatus spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  SpawnHook hook;
  {
    std::lock_guard lock(g_mutex);
    hook = g_hook;
  }
  if (hook) return hook(program, args);
  return spawn_real(program, args);
}

LaunchStatus reveal_folder(const fs::path& path) {
  std::error_code ec;
  fs::path folder = path;
  if (!fs::is_directory(path, ec)) folder = path.parent_path();
  if (folder.empty()) folder = ".";
  return spawn_detached("xdg-open", {folder.string()});
}

LaunchStatus open_application(const fs::path& app) {
  if (!is_executable_file(app)) return std::unexpected("Cannot start " + app.string() + ": not an application");
  return spawn_detached(app.string(), {});
}

fs::path mpc_desktop_application() {
  std::lock_guard lock(g_mutex);
  if (!g_desktop_app.empty()) return g_desktop_app;
  return "/Applications/MPC 3.app";
}

void set_mpc_desktop_application_for_tests(fs::path app) {
  std::lock_guard lock(g_mutex);
  g_desktop_app = std::move(app);
}

}  // namespace platform
