// Test fixtures shared by the updater tests: minisign keys and signatures
// made with Debian's minisign tool, and a release feed served by Python's
// standard HTTP server on a free loopback port.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fixtures {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

inline std::string b64(const std::string& s) {
  if (sodium_init() < 0) return {};
  std::string out(sodium_base64_encoded_len(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Starts a program (found on PATH) with its output discarded, in the given
// environment; its process id, or 0 when it could not start.
inline pid_t start_quiet(const std::vector<std::string>& argv, char** envp = environ) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &quiet, nullptr, args.data(), envp);
  posix_spawn_file_actions_destroy(&quiet);
  return rc == 0 ? pid : 0;
}

// Runs a program with its output discarded; its exit status, or -1.
inline int run_quiet(const std::vector<std::string>& argv) {
  const pid_t pid = start_quiet(argv);
  if (pid == 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A key pair in dir (name.pub, name.sec), without a password.
inline bool make_keys(const fs::path& dir, const std::string& name) {
  return run_quiet({"minisign", "-G", "-W", "-p", (dir / (name + ".pub")).string(), "-s",
                    (dir / (name + ".sec")).string()}) == 0;
}

// Writes file.minisig beside the file.
inline bool sign(const fs::path& dir, const std::string& key, const fs::path& file, const std::string& comment,
                 bool legacy = false) {
  std::vector<std::string> argv{"minisign", "-S"};
  if (legacy) argv.push_back("-l");
  for (const auto& a : {std::string("-s"), (dir / (key + ".sec")).string(), std::string("-m"), file.string(),
                        std::string("-t"), comment})
    argv.push_back(a);
  return run_quiet(argv) == 0;
}

// Python's HTTP server over a folder, on a free loopback port.
class FeedServer {
 public:
  explicit FeedServer(const fs::path& root) {
    const std::string script =
        "import http.server,socketserver,sys,os\n"
        "os.chdir(sys.argv[1])\n"
        "class Q(http.server.SimpleHTTPRequestHandler):\n"
        "    def log_message(self,*a): pass\n"
        "s=socketserver.TCPServer(('127.0.0.1',0),Q)\n"
        "open('.port.tmp','w').write(str(s.server_address[1])); os.rename('.port.tmp','.port')\n"
        "s.serve_forever()\n";
    std::vector<std::string> argv{"python3", "-c", script, root.string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, args.data(), environ) != 0) {
      pid_ = 0;
      return;
    }
    const fs::path port_file = root / ".port";
    // Until the server has written its port or has ended: a loaded machine
    // can take many seconds to start an interpreter (the limit only stops a
    // hang).
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!fs::exists(port_file) && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (fs::exists(port_file)) base_ = "http://127.0.0.1:" + read_file(port_file);
  }
  ~FeedServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  bool ok() const { return !base_.empty(); }
  const std::string& base() const { return base_; }

 private:
  pid_t pid_ = 0;
  std::string base_;
};

// Publishes releases/latest/download/latest.json offering version with the
// package at url and the given signature (Base64 of the .minisig text).
inline std::string publish(const fs::path& root, const std::string& base, const std::string& version,
                           const std::string& url, const std::string& signature_b64) {
  fs::create_directories(root / "releases/latest/download");
  write_file(root / "releases/latest/download/latest.json",
             R"({"version":")" + version +
                 R"(","notes":"Faster scans","pub_date":"2026-11-20T10:00:00Z","platforms":{"linux-x86_64":{"url":")" +
                 url + R"(","signature":")" + signature_b64 + R"("}}})");
  return base + "/releases/latest/download/latest.json";
}

}  // namespace fixtures
