// The engine as the API tests run it: native dialogs answer from the script file
// named by TESSALOOP_DIALOG_SCRIPT, so picker routes can be driven without a
// desktop. Only this binary reads the variables below; the product has no such
// knobs.
//   TESSALOOP_TEST_SIBLING_PORT      moves the enhancer sibling's port off 8000,
//                                    so hand-off tests can listen for it side by side
//   TESSALOOP_TEST_CONNECTIONS       shorter connection limits, e.g.
//                                    "idle=500,head=500,body=500,body_whole=5000,write=500,max=64,by_files=0,
//                                    rate=1024,grace=5000,settle=1000" (waits in milliseconds, rate in bytes per
//                                    second)
//   TESSALOOP_TEST_NOFILE            "SOFT[:HARD]" open-file limit set before start,
//                                    as `prlimit --nofile` would
//   TESSALOOP_TEST_ADDRESS_SPACE_MB  address-space limit this many MiB above the
//                                    size at start, as `prlimit --as` would
//   TESSALOOP_TEST_MPC_DESKTOP_APP   where the MPC desktop software's bundle is looked for
//   TESSALOOP_SPAWN_LOG              every program start is written to that file (one
//                                    JSON array of the argument vector per line) instead of run
//   TESSALOOP_TEST_MIDI_PORTS        MIDI inputs of our own in place of the system's, names
//                                    separated by "|" ("?" = a port whose name cannot be read)
//   TESSALOOP_TEST_MIDI_FIFO         a named pipe; each line "PORT HEX HEX ..." (e.g. "0 90 24 64")
//                                    delivers those bytes on that port, as its driver would
//   TESSALOOP_TEST_PAUSE_PUBLISH     a folder: while it holds the named pipes "at" and "go", a
//                                    finished file about to move in under its name makes the
//                                    engine write that path to "at" and wait until "go" is closed
//                                    by its writer, so a test can save a file there first
#include <sys/resource.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "dialogs/dialogs.h"
#include "handoff/handoff_store.h"
#include "native_midi/native_midi.h"
#include "ownership/detail/hooks.h"
#include "platform/launch.h"

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

http::ConnectionLimits test_limits() {
  http::ConnectionLimits l;
  const char* text = env("TESSALOOP_TEST_CONNECTIONS");
  if (!text) return l;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq);
    const long long v = std::atoll(item.c_str() + eq + 1);
    if (key == "idle")
      l.idle = std::chrono::milliseconds(v);
    else if (key == "head")
      l.head = std::chrono::milliseconds(v);
    else if (key == "body")
      l.body_stall = std::chrono::milliseconds(v);
    else if (key == "body_whole")
      l.body_whole = std::chrono::milliseconds(v);
    else if (key == "write")
      l.write_stall = std::chrono::milliseconds(v);
    else if (key == "max")
      l.max_connections = static_cast<std::size_t>(v);
    else if (key == "by_files")
      l.cap_by_open_files = v != 0;
    else if (key == "rate")
      l.min_rate = static_cast<std::size_t>(v);
    else if (key == "grace")
      l.rate_grace = std::chrono::milliseconds(v);
    else if (key == "settle")
      l.settle = std::chrono::milliseconds(v);
  }
  return l;
}

void apply_rlimits() {
  if (const char* n = env("TESSALOOP_TEST_NOFILE")) {
    char* end = nullptr;
    rlimit rl{};
    rl.rlim_cur = std::strtoull(n, &end, 10);
    rl.rlim_max = *end == ':' ? std::strtoull(end + 1, nullptr, 10) : rl.rlim_cur;
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) std::perror("[test engine] setrlimit NOFILE");
  }
  if (const char* mb = env("TESSALOOP_TEST_ADDRESS_SPACE_MB")) {
    unsigned long long size_kb = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) size_kb = std::strtoull(line.c_str() + 7, nullptr, 10);
    rlimit rl{};
    rl.rlim_cur = rl.rlim_max = (size_kb + std::strtoull(mb, nullptr, 10) * 1024) * 1024;
    if (::setrlimit(RLIMIT_AS, &rl) != 0) std::perror("[test engine] setrlimit AS");
  }
}

void install_midi_ports() {
  const char* ports = env("TESSALOOP_TEST_MIDI_PORTS");
  if (!ports) return;
  std::vector<std::optional<std::string>> names;
  std::stringstream in(ports);
  std::string item;
  while (std::getline(in, item, '|')) {
    if (item == "?")
      names.emplace_back(std::nullopt);
    else
      names.emplace_back(item);
  }
  auto backend = std::make_shared<native_midi::FakeMidiBackend>(names);
  native_midi::set_default_backend(backend);
  const char* fifo = env("TESSALOOP_TEST_MIDI_FIFO");
  if (!fifo) return;
  std::thread([backend, path = std::string(fifo)] {
    for (;;) {  // every writer that closes ends one read; the next one opens afresh
      std::ifstream pipe(path);
      if (!pipe) return;
      std::string line;
      while (std::getline(pipe, line)) {
        std::stringstream ls(line);
        std::size_t port = 0;
        if (!(ls >> port)) continue;
        std::vector<unsigned char> bytes;
        std::string hex;
        while (ls >> hex) bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.c_str(), nullptr, 16)));
        backend->push(port, bytes);
      }
    }
  }).detach();
}

void install_publish_pause() {
  const char* dir = env("TESSALOOP_TEST_PAUSE_PUBLISH");
  if (!dir) return;
  auto one_at_a_time = std::make_shared<std::mutex>();
  ownership::detail::set_before_move_in(
      [one_at_a_time, folder = std::filesystem::path(dir)](const std::filesystem::path& target) {
        std::lock_guard guard(*one_at_a_time);
        std::error_code ec;
        if (!std::filesystem::is_fifo(folder / "at", ec)) return;  // no test waiting
        { std::ofstream(folder / "at") << target.string() << "\n"; }
        std::ifstream go(folder / "go");
        std::string rest;
        std::getline(go, rest);
      });
}

}  // namespace

int main() {
  install_midi_ports();
  install_publish_pause();
  apply_rlimits();
  if (const char* script = env("TESSALOOP_DIALOG_SCRIPT")) dialogs::set_backend(dialogs::make_scripted_backend(script));
  if (const char* port = env("TESSALOOP_TEST_SIBLING_PORT")) {
    const long p = std::strtol(port, nullptr, 10);
    if (p > 0 && p < 65536) handoff::set_sibling_port_for_tests(static_cast<std::uint16_t>(p));
  }
  if (const char* app = env("TESSALOOP_TEST_MPC_DESKTOP_APP")) platform::set_mpc_desktop_application_for_tests(app);
  if (const char* log = std::getenv("TESSALOOP_SPAWN_LOG"); log && *log) {
    platform::set_spawn_hook(
        [file = std::string(log)](const std::string& program, const std::vector<std::string>& args) {
          static std::mutex mu;
          std::lock_guard lock(mu);
          boost::json::array argv{boost::json::string(program)};
          for (const auto& a : args) argv.emplace_back(a);
          std::ofstream(file, std::ios::app) << boost::json::serialize(argv) << "\n";
          return platform::LaunchStatus{};
        });
  }
  return app::run_engine(test_limits());
}
