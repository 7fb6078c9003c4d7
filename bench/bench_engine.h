// Shared by the benchmarks that measure through the engine as it runs: the
// engine binary beside the benchmark, started as a child process.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// The engine binary beside this benchmark's own, or empty when there is none.
inline fs::path engine_beside_this() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec).parent_path() / "tessaloop-engine";
  return !ec && fs::exists(p, ec) ? p : fs::path();
}

// The engine as it runs headless, started as a child process with its own
// HOME (so its own library) on a free loopback port, and spoken to as any
// client speaks to it: one connection per request.
class EngineProcess {
 public:
  // `workdir` is the engine's working folder (default: `home`); it must hold
  // no ./data, which the engine would take as its library.
  EngineProcess(const fs::path& binary, const fs::path& home, const fs::path& workdir = {}) {
    port_ = free_port();
    const fs::path cwd = workdir.empty() ? home : workdir;
    fs::create_directories(home);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      if (kv.starts_with("HOME=") || kv.starts_with("APPDATA=") || kv.starts_with("USERPROFILE=") ||
          kv.starts_with("XDG_DATA_HOME=") || kv.starts_with("TESSALOOP_") || kv.starts_with("DISPLAY=") ||
          kv.starts_with("WAYLAND_DISPLAY="))
        continue;
      env.push_back(kv);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("TESSALOOP_ENGINE_ADDR=127.0.0.1:" + std::to_string(port_));
    std::vector<char*> envp;
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string bin = binary.string();
    char* argv[] = {bin.data(), nullptr};
    const pid_t parent = ::getpid();
    std::fflush(stdout);  // or the child writes this process's buffered lines again
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // it ends with the benchmark
      if (::getppid() != parent) ::_exit(1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      ::execve(bin.c_str(), argv, envp.data());
      ::_exit(127);
    }
    // Ready once the port answers, at most thirty seconds (a large library
    // takes a while to open).
    for (int i = 0; i < 3000 && pid_ > 0; ++i) {
      const int fd = connect_to();
      if (fd >= 0) {
        ::close(fd);
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~EngineProcess() { stop(); }
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  bool ready() const { return ready_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // The engine's resident memory in MB, from /proc (0 when it has ended).
  double resident_mb() const { return status_mb("VmRSS:"); }
  // The most it has held resident since it started (the kernel's high-water
  // mark), in MB.
  double peak_resident_mb() const { return status_mb("VmHWM:"); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Sends SIGTERM and waits; whether the engine then ended as a clean
  // process does (exit, or its own signal). A second call answers the first's.
  bool stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      clean_end_ = WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
      pid_ = -1;
    }
    return clean_end_;
  }

  // The status code and body of one request (0 when the engine did not answer).
  std::pair<int, std::string> request(const std::string& method, const std::string& target,
                                      const std::string& body = "") const {
    const int fd = connect_to();
    if (fd < 0) return {0, ""};
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nConnection: close\r\n";
    if (!body.empty())
      req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    for (std::size_t sent = 0; sent < req.size();) {
      const ssize_t w = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
      if (w <= 0) {
        ::close(fd);
        return {0, ""};
      }
      sent += static_cast<std::size_t>(w);
    }
    std::string reply;
    char buf[65536];
    for (ssize_t r; (r = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(r));
    ::close(fd);
    int status = 0;
    if (reply.size() > 12) status = std::atoi(reply.c_str() + 9);
    const std::size_t head = reply.find("\r\n\r\n");
    return {status, head == std::string::npos ? "" : reply.substr(head + 4)};
  }

 private:
  // A line of the engine's /proc status, in MB (0 when it has ended).
  double status_mb(std::string_view field) const {
    if (pid_ <= 0) return 0;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(field)) return std::atof(line.c_str() + field.size()) / 1024.0;
    return 0;
  }

  static int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  int connect_to() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
  bool clean_end_ = true;
};

}  // namespace bench
