// Linux program starts: fork twice and exec with an argument vector, so the
// program is re-parented to init and never becomes our zombie; a pipe that
// closes on exec tells whether the exec itself worked.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

std::string launcher_variable(std::string_view target) {
  std::string name = "TESSALOOP_LAUNCHER_";
  for (char c : target) {
    if (c >= 'a' && c <= 'z')
      name += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      name += c;
    else
      name += '_';
  }
  return name;
}

// Output kept per stream; a program that says more is drained, not stored.
constexpr std::size_t kCaptureLimit = 1 << 20;

}  // namespace

LaunchStatus open_bundle(std::string_view target, const fs::path& bundle) {
  const std::string var = launcher_variable(target);
  if (auto program = env_text(var.c_str())) {
    if (!fs::path(*program).is_absolute())
      return std::unexpected(var + " must name a program by its absolute path, not \"" + *program + "\"");
    return spawn_detached(*program, {bundle.string()});
  }
  return spawn_detached("xdg-open", {bundle.string()});
}

std::expected<CapturedRun, std::string> run_captured(const std::string& program, const std::vector<std::string>& args,
                                                     std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  auto exe = resolve_program(program);
  if (!exe) return std::unexpected("Cannot start " + program + ": program not found");

  std::vector<std::string> argv_store{program};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected("Cannot start " + program + ": " + std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return std::unexpected("Cannot start " + program + ": " + std::strerror(e));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a time-out kills whatever it started too; signal
  // dispositions and mask as a fresh program expects them.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, exe->c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return std::unexpected("Cannot start " + program + ": " + std::strerror(rc));
  }

  CapturedRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        if (sinks[k]->size() < kCaptureLimit) sinks[k]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) ::close(p.fd);

  // Both streams closed: give it what is left of the time to exit.
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) {
      reaped = true;
      break;
    }
    if (Clock::now() >= deadline) break;
    ::usleep(2000);
  }
  if (!reaped) {
    run.finished = false;
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return run;
}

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
  fs::path item = fs::absolute(path, ec);
  if (ec) item = path;
  if (item.filename().empty() && item.has_parent_path()) item = item.parent_path();  // a trailing "/"
  // A folder whose name looks like a file's (Kit.Vol) is shown in the folder
  // that holds it, as a file is: the file manager is never handed the item
  // itself to open. The path is absolute, so it can never read as an option.
  const bool plain_folder = fs::is_directory(item, ec) && !item.filename().has_extension();
  fs::path folder = plain_folder ? item : item.parent_path();
  if (folder.empty()) folder = "/";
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

bool process_ended(long long pid) {
  if (pid <= 0 || pid > INT_MAX || pid == static_cast<long long>(::getpid())) return false;
  // Signal 0 only asks: ESRCH is the one answer that means no such process
  // (EPERM is a live process of someone else's).
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace platform
