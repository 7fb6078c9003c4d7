// The suite catalogue, launching and the notification of the enhancer sibling.
//
// The sibling's API is reached on the literal address 127.0.0.1 with a socket
// of our own: no name lookup, no proxy, and time-outs we choose (150 ms for a
// probe; 500 ms to connect and 2 s in all for the notification, on a thread of
// its own so that no request waits for it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "handoff/handoff_store.h"
#include "json/writer.h"
#include "platform/launch.h"
#include "records/encode.h"
#include "text/utf8.h"

namespace handoff {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kSiblingPort = 8000;
std::atomic<std::uint16_t> g_sibling_port{kSiblingPort};

const char* const kExternalEditor = "/Applications/iZotope RX 10.app";

// Bundle paths of the siblings hang off HOME alone (set and valid UTF-8, even
// empty), else the working folder.
fs::path bundle_home() {
  const char* v = std::getenv("HOME");
  if (v != nullptr && text::valid_utf8(v)) return fs::path(v);
  return fs::path(".");
}
fs::path lustrebox_bundle() { return bundle_home() / "Applications" / "Lustrebox.app"; }
fs::path cratewright_bundle() { return bundle_home() / "Desktop" / "Cratewright.app"; }

// Any readable metadata counts, file or folder; links are followed.
bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A connected socket to 127.0.0.1:port, or -1.
int connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (errno == EINPROGRESS && wait_for(fd, POLLOUT, Clock::now() + timeout)) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
  }
  ::close(fd);
  return -1;
}

bool probe_sibling() {
  const int fd = connect_loopback(sibling_port(), std::chrono::milliseconds(150));
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool mpc_desktop_running() {
  auto run = platform::run_captured("pgrep", {"-fl", "MPC 3"}, std::chrono::seconds(1));
  return run && run->finished && !run->out.empty();
}

struct Launchable {
  std::string_view id;
  const char* display;      // in "Failed to launch {display}: {error}"
  const char* launched;     // success text
  const char* missing;      // text when the bundle is absent
  bool missing_is_success;  // the two siblings live inside this application
  fs::path (*bundle)();
};

fs::path mpc_bundle() { return platform::mpc_desktop_application(); }
fs::path editor_bundle() { return kExternalEditor; }

const Launchable kLaunchable[] = {
    {"mpc3", "MPC 3", "Launched MPC 3 Desktop", "MPC 3.app not found in /Applications", false, mpc_bundle},
    {"lustrebox", "Lustrebox", "Launched Lustrebox", "Lustrebox is embedded directly in this application", true,
     lustrebox_bundle},
    {"external_editor", "iZotope RX", "Launched iZotope RX 10",
     "No dedicated external editor found; can open files directly with system default", false, editor_bundle},
    {"expansion_builder", "Cratewright", "Launched Cratewright", "Cratewright is embedded directly in this application",
     true, cratewright_bundle},
};

}  // namespace

std::uint16_t sibling_port() { return g_sibling_port.load(); }
void set_sibling_port_for_tests(std::uint16_t port) { g_sibling_port.store(port); }

std::vector<SuiteInfo> list_suites() {
  std::vector<SuiteInfo> out;
  out.reserve(5);
  out.push_back({"mpc_pellucine", "Tessaloop", "Generative Beat Kit Studio, 64-Zone MPCe Engine & Clip Matrix", true,
                 true, 8001, "/Applications/Tessaloop.app"});

  const fs::path lustrebox = lustrebox_bundle();
  const bool lustrebox_available = path_exists(lustrebox) || probe_sibling();
  const bool lustrebox_running = probe_sibling();
  out.push_back({"lustrebox", "Lustrebox", "Resonance Notching, Mud Removal, Transient Shaping & Vibe Mastering",
                 lustrebox_available, lustrebox_running, kSiblingPort, lustrebox.string()});

  out.push_back({"expansion_builder", "Cratewright", "Standard MPC Browser Naming, Themed Meanings & Artwork Prompts",
                 true, true, std::nullopt, cratewright_bundle().string()});

  const fs::path mpc = mpc_bundle();
  out.push_back({"mpc3", "MPC 3 Desktop Software (v3.10)", "MPC 3 Desktop Sampler & Hardware Host", path_exists(mpc),
                 mpc_desktop_running(), std::nullopt, mpc.string()});

  std::optional<std::string> editor;
  if (path_exists(kExternalEditor)) editor = kExternalEditor;
  out.push_back({"external_editor", "iZotope RX / External Audio Editor",
                 "Spectral Repair, De-noise & Surgical Sample Editing", true, false, std::nullopt, editor});
  return out;
}

std::expected<std::string, std::string> launch_suite(std::string_view suite_id) {
  for (const auto& l : kLaunchable) {
    if (l.id != suite_id) continue;
    const fs::path bundle = l.bundle();
    if (!path_exists(bundle)) {
      if (l.missing_is_success) return std::string(l.missing);
      return std::unexpected(std::string(l.missing));
    }
    if (auto started = platform::open_bundle(l.id, bundle); !started)
      return std::unexpected("Failed to launch " + std::string(l.display) + ": " + started.error());
    return std::string(l.launched);
  }
  return std::unexpected("Unknown suite id '" + std::string(suite_id) + "'");
}

void notify_sibling() {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  const std::uint16_t port = sibling_port();
  const int fd = connect_loopback(port, std::chrono::milliseconds(500));
  if (fd < 0) return;
  const std::string request = "POST /api/handoff/notify HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd, POLLOUT, deadline)) break;
    } else {
      break;
    }
  }
  // The reply is read and dropped: only its end (or the deadline) matters.
  char buf[4096];
  while (sent == request.size() && wait_for(fd, POLLIN, deadline)) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  ::close(fd);
}

void start_notify_sibling() {
  try {
    std::thread([] {
      try {
        notify_sibling();
      } catch (...) {
      }
    }).detach();
  } catch (...) {
    // No thread to be had: the hand-off is in the manifest all the same.
  }
}

}  // namespace handoff
