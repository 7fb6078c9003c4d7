// Misbehaving clients and exhausted resources against the real engine: idle,
// half-sent and stalled connections end; refusals answer at once; a full table
// of file handles or an address space with no room for another thread costs
// single connections, never the API.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/slow_senders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// A client socket that closes itself.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Client() { close(); }
  Client(Client&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Client(const Client&) = delete;

  bool ok() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool send(const std::string& s) const {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads what arrives until the peer closes or `limit` passes (a guard against
  // a hang, not a measured time). Sets `closed` when the peer closed.
  std::string read_until_closed(std::chrono::milliseconds limit, bool& closed) const {
    std::string got;
    closed = false;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Reads one whole reply (head and Content-Length body); empty when the peer
  // closed first.
  std::string read_reply(std::chrono::milliseconds limit = 60s) const {
    std::string got;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      auto head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        std::string lower = got.substr(0, head_end);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto cl = lower.find("content-length: "); cl != std::string::npos)
          length = std::stoul(lower.substr(cl + 16));
        if (got.size() >= head_end + 4 + length) return got;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return {};
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // True when the peer has already closed (nothing pending to read).
  bool closed_now() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_DONTWAIT) <= 0;
  }

 private:
  int fd_ = -1;
};

std::string head(const api::Engine& e, const std::string& method, const std::string& target,
                 const std::string& extra = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: " + e.host_header() + "\r\n" + extra + "\r\n";
}

int status_of(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(reply.substr(9, 3));
}

// The boot id through a fresh connection, retried while the engine drops
// connections for want of room; empty when it never answered.
std::string boot_id_reply(const api::Engine& e, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    Client c(e.port());
    if (c.ok() && c.send(head(e, "GET", "/api/session/boot-id", "Connection: close\r\n"))) {
      auto r = c.read_reply();
      if (!r.empty()) return r;
    }
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// The engine process: this test's child whose address is the engine's.
int engine_pid(const api::Engine& e) {
  const std::string needle = "TESSALOOP_ENGINE_ADDR=127.0.0.1:" + std::to_string(e.port());
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    int pid = 0;
    while (children >> pid) {
      std::ifstream env("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
      std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
      std::stringstream vars(all);
      std::string var;
      while (std::getline(vars, var, '\0'))
        if (var == needle) return pid;
    }
  }
  return -1;
}

// User and system CPU time of a process, in clock ticks.
long cpu_ticks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::stringstream fields(all.substr(all.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return utime + stime;
}

std::size_t open_files(int pid) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

TEST(Connections, IdleHalfSentAndStalledConnectionsEnd) {
  api::Engine engine(Env{{"TESSALOOP_TEST_CONNECTIONS", "idle=800,head=800,body=800"}});
  bool closed = false;

  // keep-alive: answered, then closed once idle
  Client keep(engine.port());
  ASSERT_TRUE(keep.send(head(engine, "GET", "/api/session/boot-id")));
  EXPECT_EQ(status_of(keep.read_reply()), 200);
  EXPECT_EQ(keep.read_until_closed(60s, closed), "");
  EXPECT_TRUE(closed) << "an idle keep-alive connection stays open";

  // a client that connects and says nothing
  Client silent(engine.port());
  EXPECT_EQ(silent.read_until_closed(60s, closed), "");
  EXPECT_TRUE(closed);

  // a body that stops coming: refused as unreadable, then closed
  Client stalled(engine.port());
  ASSERT_TRUE(stalled.send(
      head(engine, "POST", "/api/kit-formats/import", "Content-Type: application/json\r\nContent-Length: 100\r\n") +
      R"({"source_dir")"));
  auto reply = stalled.read_until_closed(60s, closed);
  EXPECT_EQ(status_of(reply), 400) << reply;
  EXPECT_NE(reply.find("Failed to buffer the request body: "), std::string::npos) << reply;
  EXPECT_TRUE(closed);
}

TEST(Connections, TwoHundredHalfHeadsAreClosedAfterTheHeadTimeOutWhileTheApiAnswers) {
  api::Engine engine(Env{{"TESSALOOP_TEST_CONNECTIONS", "head=1500"}});
  std::vector<Client> half;
  for (int i = 0; i < 200; ++i) {
    half.emplace_back(engine.port());
    ASSERT_TRUE(half.back().ok());
    ASSERT_TRUE(half.back().send("GET /api/session/boot-id HTTP/1.1\r\nHost: " + engine.host_header() + "\r\n"));
  }
  EXPECT_EQ(status_of(boot_id_reply(engine, 1)), 200);
  int closed_silently = 0;
  for (auto& c : half) {
    bool closed = false;
    if (c.read_until_closed(60s, closed).empty() && closed) ++closed_silently;
  }
  EXPECT_EQ(closed_silently, 200);
}

TEST(Connections, RefusalsThatNeedNoBodyAnswerAtOnceAndClose) {
  // Bodies would be waited for a long time: any answer that waited for the
  // declared body would not come while the client sends nothing.
  api::Engine engine(Env{{"TESSALOOP_TEST_CONNECTIONS", "body=600000,head=600000"}});
  struct Case {
    std::string what, request;
    int status;
  };
  const std::string big = "Content-Length: 3000000\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::vector<Case> cases = {
      {"foreign host", "POST /api/kit-formats/import HTTP/1.1\r\nHost: tessaloop.example\r\n" + json + big + "\r\n",
       403},
      {"unknown path", head(engine, "POST", "/api/no-such-route", json + big), 404},
      {"method not allowed", head(engine, "POST", "/api/session/boot-id", json + big), 405},
      {"not JSON", head(engine, "POST", "/api/kit-formats/import", "Content-Type: text/plain\r\n" + big), 415},
      {"route without a body", head(engine, "POST", "/api/library/recatalog-cancel", json + big), 200},
      {"refused query", head(engine, "POST", "/api/builder/upload-artwork?x=abc", big), 400},
      {"over the limit", head(engine, "POST", "/api/kit-formats/import", json + "Content-Length: 104857601\r\n"), 413},
  };
  for (const auto& c : cases) {
    Client client(engine.port());
    ASSERT_TRUE(client.send(c.request)) << c.what;
    bool closed = false;
    auto reply = client.read_until_closed(60s, closed);
    EXPECT_EQ(status_of(reply), c.status) << c.what << ": " << reply;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << c.what << ": " << reply;
    EXPECT_TRUE(closed) << c.what;
  }

  // Without a body left over the connection stays open for the next request.
  Client reuse(engine.port());
  ASSERT_TRUE(reuse.send(head(engine, "POST", "/api/no-such-route", "Content-Length: 0\r\n")));
  EXPECT_EQ(status_of(reuse.read_reply()), 404);
  ASSERT_TRUE(reuse.send(head(engine, "GET", "/api/session/boot-id")));
  EXPECT_EQ(status_of(reuse.read_reply()), 200);
}

// A client's kept-alive connection between two requests outranks sockets
// that never sent a byte: with the engine full of them, the client's next
// request on the same connection is answered without a reconnect.
TEST(Connections, AKeptAliveClientOutlastsSilentSocketsWhenRoomIsNeeded) {
  api::Engine engine(Env{{"TESSALOOP_TEST_CONNECTIONS", "max=8,by_files=0,settle=0"}});
  Client client(engine.port());
  ASSERT_TRUE(client.send(head(engine, "GET", "/api/session/boot-id")));
  ASSERT_EQ(status_of(client.read_reply()), 200);

  constexpr int kSilent = 12;
  std::vector<Client> silent;
  for (int i = 0; i < kSilent; ++i) {
    silent.emplace_back(engine.port());
    ASSERT_TRUE(silent.back().ok());
  }
  // Room for the last of them was made by closing others.
  int closed = 0;
  for (int tries = 0; tries < 600 && closed < kSilent - 7; ++tries) {
    std::this_thread::sleep_for(100ms);
    closed = 0;
    for (auto& c : silent) closed += c.closed_now() ? 1 : 0;
  }
  ASSERT_GE(closed, kSilent - 7);

  ASSERT_TRUE(client.send(head(engine, "GET", "/api/session/boot-id")));
  EXPECT_EQ(status_of(client.read_reply()), 200) << "the kept-alive client was closed for a silent socket";
}

// A head that is not HTTP/1.x framing gets its status line, then the
// connection closes: nothing in it is taken as a request.
TEST(Connections, BrokenFramingIsAnsweredWithItsStatusAndClosed) {
  api::Engine engine;
  const std::string host = "Host: " + engine.host_header() + "\r\n";
  struct Case {
    std::string what, request;
    int status;
  };
  const std::vector<Case> cases = {
      {"two lengths", "POST /api/generate HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
       400},
      {"length and chunked",
       "POST /api/generate HTTP/1.1\r\n" + host + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}", 400},
      {"negative length", "POST /api/generate HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", 400},
      {"overflowing length",
       "POST /api/generate HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n", 400},
      {"NUL in a header",
       "GET /api/session/boot-id HTTP/1.1\r\n" + host + "X-A: a" + std::string(1, '\0') + "b\r\n\r\n", 400},
      {"bare LF lines", "GET /api/session/boot-id HTTP/1.1\n" + host.substr(0, host.size() - 2) + "\n\n", 400},
      {"HTTP/0.9", "GET /\r\n\r\n", 505},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505},
      {"1 MB header line",
       "GET /api/session/boot-id HTTP/1.1\r\n" + host + "X-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n", 431},
      {"8 MB query", "GET /api/library?q=" + std::string(8 << 20, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
  };
  for (const auto& c : cases) {
    Client client(engine.port());
    ASSERT_TRUE(client.ok()) << c.what;
    client.send(c.request);  // the engine may close before a long request is all sent
    bool closed = false;
    auto reply = client.read_until_closed(60s, closed);
    EXPECT_EQ(status_of(reply), c.status) << c.what << ": " << reply.substr(0, 200);
    EXPECT_TRUE(closed) << c.what;
  }
  // The engine still answers.
  EXPECT_EQ(engine.get("/api/session/boot-id").status, 200);
}

// Clients that start a body and then trickle it: the body has a whole limit,
// and connections still receiving one are shed to make room for new clients.
// The per-byte wait (and, for the crowd, the rate's grace) is long here, so only
// these two rules can free anything.
TEST(Connections, SlowBodiesEndAtTheWholeBodyLimitAndAreShedForNewClients) {
  api::Engine engine(Env{{"TESSALOOP_TEST_CONNECTIONS", "body=600000,head=600000,body_whole=3000"}});
  const std::string slow_head =
      head(engine, "POST", "/api/scan", "Content-Type: application/json\r\nContent-Length: 100000\r\n") + "{";

  // One byte now and then, never a gap the per-byte wait would notice.
  {
    Client trickle(engine.port());
    ASSERT_TRUE(trickle.send(slow_head));
    std::string reply;
    bool closed = false;
    const auto guard = Clock::now() + 60s;
    while (reply.empty() && !closed && Clock::now() < guard) {
      if (!trickle.send(" ")) break;
      reply = trickle.read_until_closed(300ms, closed);
    }
    EXPECT_EQ(status_of(reply), 400) << reply;
    EXPECT_NE(reply.find("Failed to buffer the request body: "), std::string::npos) << reply;
  }

  // 300 bodies that have started, more than the engine keeps connections:
  // a new client is still answered, and slow bodies were closed to make room
  // (which ones depends on how far each had got when room was needed).
  api::Engine crowded(Env{{"TESSALOOP_TEST_CONNECTIONS", "body=600000,head=600000,body_whole=600000,grace=600000"}});
  const std::string crowd_head =
      head(crowded, "POST", "/api/scan", "Content-Type: application/json\r\nContent-Length: 100000\r\n") + "{";
  std::vector<Client> slow;
  for (int i = 0; i < 300; ++i) {
    slow.emplace_back(crowded.port());
    ASSERT_TRUE(slow.back().ok());
    ASSERT_TRUE(slow.back().send(crowd_head));
  }
  for (int probe = 0; probe < 3; ++probe) {
    Client c(crowded.port());
    ASSERT_TRUE(c.send(head(crowded, "GET", "/api/session/boot-id", "Connection: close\r\n")));
    EXPECT_EQ(status_of(c.read_reply(30s)), 200) << "probe " << probe << " got no answer";
  }
  int closed = 0;
  for (int tries = 0; tries < 100 && closed < 300 - 256; ++tries) {
    std::this_thread::sleep_for(100ms);
    closed = 0;
    for (auto& c : slow) closed += c.closed_now() ? 1 : 0;
  }
  EXPECT_GE(closed, 300 - 256);
}

// Slow bodies, three for every connection the engine keeps, each opened again
// shortly after the engine closes it: the engine is full of them all along, and
// every new client is still answered.
TEST(Connections, NewClientsAreAnsweredWhileReconnectingSlowSendersFillEveryConnection) {
  constexpr int kCap = 32;
  api::Engine engine(Env{{"TESSALOOP_TEST_CONNECTIONS", "max=32,grace=2000"}});
  api::SlowSenders crowd({.port = engine.port(),
                          .host = engine.host_header(),
                          .count = 3 * kCap,
                          .byte_every = 500ms,
                          .reconnect_after = 100ms});
  // Full: senders have been closed to make room for each other.
  for (int i = 0; i < 600 && crowd.dropped() < std::size_t{kCap}; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_GE(crowd.dropped(), std::size_t{kCap}) << "the slow senders never filled the engine";

  const std::size_t dropped_before = crowd.dropped();
  std::vector<std::string> unanswered;
  for (int probe = 0; probe < 40; ++probe) {
    Client c(engine.port());
    const std::string reply =
        c.send(head(engine, "GET", "/api/session/boot-id", "Connection: close\r\n")) ? c.read_reply(60s) : "";
    if (status_of(reply) != 200) unanswered.push_back("probe " + std::to_string(probe) + ": '" + reply + "'");
  }
  EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " of 40 new clients got no answer, first "
                                  << unanswered.front();
  // The crowd keeps coming back, so the engine stayed full around the probes
  // (looked for until a sender is dropped again: on a fast run the probes may
  // all be answered before the next one is).
  for (int i = 0; i < 600 && crowd.dropped() <= dropped_before; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GT(crowd.dropped(), dropped_before);
}

// Held idle connections beyond what the file limit allows: either the cap keeps
// the engine below it, or (cap lifted) accept() runs out of descriptors and the
// engine frees one; both close the oldest idle connections and answer.
TEST(Connections, ThreeHundredIdleConnectionsUnderAFileLimitOf256) {
  for (const char* by_files : {"1", "0"}) {
    SCOPED_TRACE(std::string("cap by open files: ") + by_files);
    api::Engine engine(
        Env{{"TESSALOOP_TEST_NOFILE", "256"}, {"TESSALOOP_TEST_CONNECTIONS", std::string("by_files=") + by_files}});
    std::vector<Client> idle;
    for (int i = 0; i < 300; ++i) {
      idle.emplace_back(engine.port());
      ASSERT_TRUE(idle.back().ok());
    }
    EXPECT_EQ(status_of(boot_id_reply(engine, 1)), 200);
    // The oldest were closed to make the room (looked for until they are, so
    // a loaded machine that closes them late does not fail the test).
    int closed = 0;
    for (int tries = 0; tries < 100; ++tries) {
      std::this_thread::sleep_for(100ms);
      closed = 0;
      for (auto& c : idle) closed += c.closed_now() ? 1 : 0;
      if (closed >= 300 - 256 && idle.front().closed_now()) break;
    }
    EXPECT_GE(closed, 300 - 256);
    EXPECT_TRUE(idle.front().closed_now());
  }
}

TEST(Connections, OutOfFileHandlesWithEveryConnectionBusyWaitsWithoutSpinningAndRecovers) {
  api::Engine engine(
      Env{{"TESSALOOP_TEST_NOFILE", "128"}, {"TESSALOOP_TEST_CONNECTIONS", "by_files=0,body=600000,grace=600000"}});
  const int pid = engine_pid(engine);
  ASSERT_GT(pid, 0);
  // Each connection is busy reading a body that does not come.
  std::vector<Client> busy;
  for (int i = 0; i < 160; ++i) {
    busy.emplace_back(engine.port());
    ASSERT_TRUE(busy.back().ok());
    busy.back().send(
        head(engine, "POST", "/api/kit-formats/import", "Content-Type: application/json\r\nContent-Length: 50\r\n") +
        "{");
  }
  for (int i = 0; i < 300 && open_files(pid) < 125; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_GE(open_files(pid), 125u) << "the engine never ran out of file handles";
  // The rest wait in the backlog; waiting costs the engine next to no time.
  const long before = cpu_ticks(pid);
  std::this_thread::sleep_for(2s);
  const long used = cpu_ticks(pid) - before;
  EXPECT_LT(used, 40) << "clock ticks used in 2 s while out of file handles";
  busy.clear();
  EXPECT_EQ(status_of(boot_id_reply(engine, 600)), 200);
}

TEST(Connections, NoRoomForAnotherThreadCostsOnlyThatConnection) {
  api::Engine engine(Env{{"TESSALOOP_TEST_ADDRESS_SPACE_MB", "256"}, {"TESSALOOP_TEST_CONNECTIONS", "max=1000"}});
  std::vector<Client> idle;
  for (int i = 0; i < 300; ++i) {
    idle.emplace_back(engine.port());
    ASSERT_TRUE(idle.back().ok());
  }
  std::this_thread::sleep_for(1s);
  int refused = 0;
  for (auto& c : idle) refused += c.closed_now() ? 1 : 0;
  ASSERT_GT(refused, 0) << "every connection got a thread: the address-space limit is too generous";
  EXPECT_LT(refused, 300) << "no connection got a thread";
  EXPECT_EQ(boot_id_reply(engine, 1), "") << "a connection was served without a thread";
  idle.clear();
  EXPECT_EQ(status_of(boot_id_reply(engine, 600)), 200);
}

TEST(Connections, TheSoftOpenFileLimitIsRaisedToTheHardLimitAtStart) {
  api::Engine engine(Env{{"TESSALOOP_TEST_NOFILE", "256:4096"}});
  const int pid = engine_pid(engine);
  ASSERT_GT(pid, 0);
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line, found;
  while (std::getline(limits, line))
    if (line.rfind("Max open files", 0) == 0) found = line;
  std::stringstream fields(found.substr(std::string("Max open files").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, "4096") << found;
  EXPECT_EQ(hard, "4096") << found;
}

}  // namespace
