// New clients against the engine while 300 clients hold connections with
// bodies trickled a byte every 10 s, each opened again 1 s after the engine
// closes it: how long a new request takes to be answered (p50, p99, worst) and
// how many were not answered, beside the same requests to an engine left alone.
//
//   connections_bench [SENDERS [PROBES]]     (default 300 and 300, probes 100 ms apart)
#include <algorithm>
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
  const int senders = argc > 1 ? std::atoi(argv[1]) : 300;
  const int probes = argc > 2 ? std::atoi(argv[2]) : 300;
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
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  bench::print_load("connections");
  return rc;
}
