/*
 * Runs the engine as a child process in a temporary folder of its own and talks to it over
 * loopback TCP. The constructor builds the environment, forks, and returns only once the start-up
 * line has been read from the child's output, so a constructed Engine has announced itself before
 * the first request. Each request opens a new connection, sends the text it assembled and reads
 * until the peer closes, then splits the bytes into a Response. Dialog answers and the dialog log
 * pass through files in the temporary folder instead of HTTP. The destructor stops and reaps the
 * child before it deletes that folder.
 */
#include "api/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace api {

namespace fs = std::filesystem;

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // getsockname overwrites the address with the one really bound, which is how the port the kernel
  // chose for 0 becomes known.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes from
  // 0x80 up would be where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return; otherwise SIGPIPE would by default end the test
    // process.
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The comparison is exact and request() stores names in lower case, so "Content-Type" finds
// nothing while "content-type" does. The first of several equal names wins; all() returns each of
// them in order of arrival.
std::optional<std::string> Response::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return std::nullopt;
}

std::vector<std::string> Response::all(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (k == name) out.push_back(v);
  return out;
}

// Parses anew on every call and throws if the body is not valid JSON, an empty body included.
boost::json::value Response::json() const { return boost::json::parse(body); }

Engine::Engine(std::vector<std::pair<std::string, std::string>> extra_env) {
  std::random_device rd;
  root_ = fs::temp_directory_path() / ("tessaloop-api-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  home_ = root_ / "home";
  fs::create_directories(home_);
  // The port is free when it is picked and may be taken by another test's
  // socket before the engine binds it; an engine that ends before its
  // start-up line is started again on another port. One that cannot start
  // at all fails every time.
  std::string buf;
  for (int attempt = 0; attempt < 5 && startup_line_.empty(); ++attempt) {
    port_ = free_port();
    // Cleared for each attempt, so the exception at the end quotes the output of the last one
    // only.
    buf.clear();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string kv(*e);
      if (kv.starts_with("HOME=") || kv.starts_with("APPDATA=") || kv.starts_with("USERPROFILE=") ||
          kv.starts_with("XDG_DATA_HOME=") || kv.starts_with("XDG_CACHE_HOME=") || kv.starts_with("TESSALOOP_") ||
          kv.starts_with("DISPLAY=") || kv.starts_with("WAYLAND_DISPLAY="))
        continue;
      env.push_back(kv);
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("TESSALOOP_ENGINE_ADDR=127.0.0.1:" + std::to_string(port_));
    env.push_back("TESSALOOP_DIALOG_SCRIPT=" + (root_ / "dialogs.json").string());
    for (auto& [k, v] : extra_env) {
      // Works on the list built so far, so it also removes variables set just above, such as HOME.
      // Order counts: {"X","1"} followed by "-X" leaves X unset, the reverse leaves it set.
      if (k.starts_with("-")) {  // "-NAME": the engine starts without NAME
        const std::string prefix = k.substr(1) + "=";
        std::erase_if(env, [&](const std::string& kv) { return kv.starts_with(prefix); });
        continue;
      }
      env.push_back(k + "=" + v);
    }
    // These pointers reach into the strings of env, so env must not change from here until execve.
    // The null entry marks the end of the array.
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out_pipe[2];
    if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    std::string bin = TESS_TEST_ENGINE;
    char* argv[] = {bin.data(), nullptr};
    const std::string dir = root_.string();
    // fork + exec rather than posix_spawn so the engine dies with the test
    // process, whatever way that ends; a stray engine would hold the output pipe.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork engine");
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl ran, no death signal would ever come; a changed parent pid
      // reveals that case.
      if (::getppid() != parent) ::_exit(1);
      ::dup2(out_pipe[1], 1);
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      if (::chdir(dir.c_str()) != 0) ::_exit(1);
      ::execve(bin.c_str(), argv, envp.data());
      ::_exit(127);
    }
    ::close(out_pipe[1]);
    pid_ = pid;

    // Wait for the start-up line.
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // The 100 ms timeout lets the loop check its deadline again even when the engine prints
      // nothing.
      pollfd p{out_pipe[0], POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char tmp[512];
        ssize_t n = ::read(out_pipe[0], tmp, sizeof tmp);
        // End of file can show up here because the parent closed its own copy of the write end;
        // with that open, an engine that exited would look merely silent until the deadline.
        if (n <= 0) {
          ended = true;
          break;
        }
        buf.append(tmp, static_cast<std::size_t>(n));
        // A read can stop in the middle of a line, so the search covers everything gathered so
        // far.
        if (auto nl = buf.find('\n'); nl != std::string::npos && buf.find("[Tessaloop]") != std::string::npos) {
          startup_line_ = buf.substr(0, nl);
          break;
        }
      }
    }
    // Keep draining the engine's output so it never blocks on a full pipe.
    std::thread([fd = out_pipe[0]] {
      char tmp[4096];
      while (::read(fd, tmp, sizeof tmp) > 0) {
      }
      ::close(fd);
    }).detach();
    if (startup_line_.empty()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      if (!ended) break;  // an engine that never spoke is not a port taken
    }
  }
  if (startup_line_.empty()) throw std::runtime_error("engine did not start: " + buf);
}

Engine::~Engine() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Allows about one second, 50 checks 20 ms apart, for a normal exit before SIGKILL.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

Response Engine::request(const Request& req) const {
  int fd = connect_to(port_);
  if (fd < 0) throw std::runtime_error("connect");
  std::string out = req.method + " " + req.target + " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& [k, v] : req.headers)
    if (lower(k) == "host") has_host = true;
  if (req.default_host && !has_host) out += "Host: " + host_header() + "\r\n";
  for (const auto& [k, v] : req.headers) out += k + ": " + v + "\r\n";
  // An empty POST still announces "Content-Length: 0", while an empty GET sends no such header.
  if (req.content_length && (!req.body.empty() || req.method == "POST"))
    out += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
  // Asking the engine to close is what ends the receive loop below, which never looks at the
  // response's length.
  out += "Connection: close\r\n\r\n";
  send_all(fd, out);
  send_all(fd, req.body);

  std::string raw;
  char tmp[65536];
  while (true) {
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) break;
    raw.append(tmp, static_cast<std::size_t>(n));
  }
  ::close(fd);
  Response r;
  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) throw std::runtime_error("no response head: " + raw.substr(0, 200));
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  {
    std::istringstream sl(line);
    std::string version;
    sl >> version >> r.status;
    std::getline(sl, r.reason);
  }
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    r.headers.emplace_back(lower(line.substr(0, colon)), v);
  }
  std::string body = raw.substr(head_end + 4);
  auto te = r.header("transfer-encoding");
  if (te && lower(*te).find("chunked") != std::string::npos) {
    std::string decoded;
    std::size_t pos = 0;
    while (pos < body.size()) {
      auto nl = body.find("\r\n", pos);
      if (nl == std::string::npos) break;
      std::size_t len = std::stoul(body.substr(pos, nl - pos), nullptr, 16);
      if (len == 0) break;
      decoded += body.substr(nl + 2, len);
      // Skips the size line, the data and the CRLF after it. For "5\r\nhello\r\n0\r\n\r\n", nl is
      // 1 and len is 5, so pos becomes 10, the "0" that ends the loop.
      pos = nl + 2 + len + 2;
    }
    body = decoded;
  }
  r.body = body;
  return r;
}

Response Engine::get(const std::string& target) const { return request({.method = "GET", .target = target}); }

Response Engine::post_json(const std::string& target, const std::string& body) const {
  return request({.method = "POST", .target = target, .headers = {{"Content-Type", "application/json"}}, .body = body});
}

Response Engine::del(const std::string& target) const { return request({.method = "DELETE", .target = target}); }

void Engine::script_dialogs(const std::string& json_array) const {
  // Replaces any earlier script; the temporary stream is closed by the end of the statement, so
  // the text is written out before the call returns.
  std::ofstream(root_ / "dialogs.json") << json_array;
}

std::vector<boost::json::value> Engine::dialog_log() const {
  std::vector<boost::json::value> out;
  std::ifstream in(root_.string() + "/dialogs.json.log");
  std::string line;
  // With no log file yet, the first getline fails and the result is empty.
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(boost::json::parse(line));
  return out;
}

std::string url_encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep both hex indexes within 0 to 15: a space, 0x20, becomes "%20", and a UTF-8
  // character gets one escape per byte.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace api
