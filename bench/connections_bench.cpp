// New clients against the engine while 300 clients hold connections with
// bodies trickled a byte every 10 s, each opened again 1 s after the engine
// closes it: how long a new request takes to be answered (p50, p99, worst) and
// how many were not answered, beside the same requests to an engine left alone.
// With --mix, then the same again while 1,500 silent connections, 200 heads and
// 300 bodies trickled a byte at a time (each opened again after its close) and
// 50 clients that send requests back to back on kept-alive connections, trying
// once more on a new connection when one fails, all run at once: how many of
// those clients' requests failed even so.
//
//   connections_bench [--mix] [SENDERS [PROBES]]   (default 300 and 300, probes 100 ms apart)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/slow_senders.h"
#include "bench_engine.h"
#include "bench_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Probes {
  std::vector<double> ms;  // of the answered ones
  int unanswered = 0;
};

// One new connection per request, `count` of them `gap` apart.
Probes probe(const bench::EngineProcess& engine, int count, std::chrono::milliseconds gap) {
  Probes p;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    const auto [status, body] = engine.request("GET", "/api/session/boot-id");
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (status == 200)
      p.ms.push_back(took);
    else
      ++p.unanswered;
    std::this_thread::sleep_for(gap);
  }
  return p;
}

// A client that sends its requests back to back on one kept-alive connection,
// as a page does, and tries a failed request once more on a new connection.
class LoadClient {
 public:
  explicit LoadClient(int port) : port_(port) {}
  ~LoadClient() { drop(); }

  // Whether the request was answered, on the first or the second try.
  bool request() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !open()) continue;
      if (exchange()) return true;
      drop();
    }
    return false;
  }

 private:
  bool open() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    drop();
    return false;
  }
  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool exchange() {
    const std::string req =
        "GET /api/session/boot-id HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return false;
    std::string got;
    const auto guard = Clock::now() + 30s;
    while (Clock::now() < guard) {
      const auto end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string lower = got.substr(0, end);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto cl = lower.find("content-length: ");
        const std::size_t length = cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 16));
        if (got.size() >= end + 4 + length) {
          if (lower.find("connection: close") != std::string::npos) drop();
          return got.rfind("HTTP/1.1 200", 0) == 0;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return false;
  }

  int port_;
  int fd_ = -1;
};

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void print(const char* what, const Probes& p) {
  std::printf("[connections] %-34s answered %3zu of %3zu  p50 %8.2f ms  p99 %8.2f ms  worst %8.2f ms\n", what,
              p.ms.size(), p.ms.size() + static_cast<std::size_t>(p.unanswered), percentile(p.ms, 0.5),
              percentile(p.ms, 0.99), p.ms.empty() ? 0.0 : *std::max_element(p.ms.begin(), p.ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
  bool mix = false;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--mix")
      mix = true;
    else
      numbers.push_back(std::atoi(argv[i]));
  }
  const int senders = numbers.size() > 0 ? numbers[0] : 300;
  const int probes = numbers.size() > 1 ? numbers[1] : 300;
  // The connections the engine keeps at most (its cap when the open-file limit
  // is high, as the engine raises it to the hard limit at start).
  constexpr int kEngineCap = 256;
  const auto binary = bench::engine_beside_this();
  if (binary.empty()) {
    std::fprintf(stderr, "[connections] no tessaloop-engine beside this benchmark\n");
    return 1;
  }
  const auto home = std::filesystem::temp_directory_path() / ("tessaloop-connections-bench-" + std::to_string(::getpid()));
  bench::print_load("connections");
  int rc = 0;
  {
    bench::EngineProcess engine(binary, home);
    if (!engine.ready()) {
      std::fprintf(stderr, "[connections] the engine did not start\n");
      return 1;
    }
    print("alone", probe(engine, 100, 20ms));

    api::SlowSenders crowd({.port = engine.port(),
                            .host = "127.0.0.1:" + std::to_string(engine.port()),
                            .count = senders,
                            .byte_every = 10s,
                            .reconnect_after = 1s});
    // Until every sender is connected and, when they are more than the engine
    // keeps, it has begun closing them; they come back from then on.
    const auto excess = static_cast<std::size_t>(std::max(senders - kEngineCap, 0));
    for (int i = 0; i < 600 && (crowd.connects() < static_cast<std::size_t>(senders) || crowd.dropped() < excess); ++i)
      std::this_thread::sleep_for(100ms);
    const std::size_t dropped = crowd.dropped();
    const Probes under = probe(engine, probes, 100ms);
    const std::string what = "under " + std::to_string(senders) + " reconnecting slow senders";
    print(what.c_str(), under);
    std::printf("[connections] slow senders: %zu connections opened, %zu closed by the engine (%zu while probed)\n",
                crowd.connects(), crowd.dropped(), crowd.dropped() - dropped);
    if (under.unanswered > 0) rc = 2;
  }
  if (mix) {
    bench::EngineProcess engine(binary, home);
    if (!engine.ready()) {
      std::fprintf(stderr, "[connections] the engine did not start\n");
      return 1;
    }
    using Kind = api::SlowSenders::Kind;
    const std::string host = "127.0.0.1:" + std::to_string(engine.port());
    api::SlowSenders silent(
        {.kind = Kind::Silent, .port = engine.port(), .host = host, .count = 1500, .reconnect_after = 1s});
    api::SlowSenders heads({.kind = Kind::Head, .port = engine.port(), .host = host, .count = 200, .byte_every = 10s,
                            .reconnect_after = 1s});
    api::SlowSenders bodies({.port = engine.port(), .host = host, .count = 300, .byte_every = 10s,
                             .reconnect_after = 1s});
    for (int i = 0; i < 600 && (silent.connects() < 1500 || heads.connects() < 200 || bodies.connects() < 300); ++i)
      std::this_thread::sleep_for(100ms);
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0}, failed{0};
    std::vector<std::thread> load;
    for (int i = 0; i < 50; ++i)
      load.emplace_back([&] {
        LoadClient client(engine.port());
        while (!stop) {
          ++sent;
          if (!client.request()) ++failed;
        }
      });
    const auto t0 = Clock::now();
    const std::size_t closed_before = silent.dropped() + heads.dropped() + bodies.dropped();
    const Probes under = probe(engine, probes, 100ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    stop = true;
    for (auto& t : load) t.join();
    print("under the mixed crowd", under);
    std::printf("[connections] the engine closed %.0f crowd connections a second while probed\n",
                static_cast<double>(silent.dropped() + heads.dropped() + bodies.dropped() - closed_before) / seconds);
    std::printf("[connections] 50 kept-alive clients: %ld requests, %ld failed after a second try (%.2f %%)\n",
                sent.load(), failed.load(), sent ? 100.0 * static_cast<double>(failed) / static_cast<double>(sent) : 0.0);
    std::printf("[connections] closed by the engine: %zu silent, %zu slow heads, %zu slow bodies\n", silent.dropped(),
                heads.dropped(), bodies.dropped());
    if (under.unanswered > 0 || failed > 0) rc = 2;
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  bench::print_load("connections");
  return rc;
}
