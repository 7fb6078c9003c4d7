// MIDI input to the live stream: 10,000 notes at 1 kHz through ports of our
// own, three event streams open on the real HTTP server (one socket pair
// each). Prints the callback's cost and the time from callback to the bytes a
// stream's client reads, p50 and p99.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "http/server.h"
#include "native_midi/native_midi.h"
#include "server/routes.h"
#include "state/app_state.h"

namespace {

using Clock = std::chrono::steady_clock;
// Below 16384, so each index fits in the two 7-bit data bytes of one MIDI message.
constexpr int kNotes = 10000;
// The first argument replaces this before the per-stream vectors are sized from it.
int kStreams = 3;

// Takes a copy, so the caller's order is kept. The rank is rounded down: for 10,000 values, p =
// 0.99 gives index 9899.
double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kStreams = std::atoi(argv[1]);
  auto backend = std::make_shared<native_midi::FakeMidiBackend>(std::vector<std::optional<std::string>>{"Bench Pads"});
  AppState st;
  st.midi = native_midi::NativeMidi::create(backend);
  http::Router<AppState> router;
  server::register_routes(router);
  const auto routes = http::compile(router, st);
  http::ConnectionLimits limits;

  // Full size from the start: the readers index it while the main loop fills it, so it must not
  // reallocate.
  std::vector<Clock::time_point> sent(kNotes);
  // One vector per reader, so no lock is needed; they are merged after the join.
  std::vector<std::vector<double>> latency(kStreams);
  std::vector<std::thread> servers, readers;
  std::vector<int> clients;
  for (int s = 0; s < kStreams; ++s) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
    clients.push_back(pair[0]);
    // The descriptor is captured by value because `pair` ends with this iteration.
    servers.emplace_back([&, fd = pair[1]] { http::serve_socket(fd, routes, limits); });
    const std::string req = "GET /api/midi/events HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n\r\n";
    (void)!::write(pair[0], req.data(), req.size());
  }
  while (st.midi->subscriber_count() < static_cast<std::size_t>(kStreams)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  for (int s = 0; s < kStreams; ++s)
    readers.emplace_back([&, s] {
      std::string buf;
      int seen = 0;
      char tmp[8192];
      while (seen < kNotes) {
        const ssize_t n = ::read(clients[s], tmp, sizeof tmp);
        if (n <= 0) break;
        // Taken once per read and before parsing, so events arriving together share one time and
        // the parsing is not counted.
        const auto now = Clock::now();
        buf.append(tmp, static_cast<std::size_t>(n));
        std::size_t at;
        while ((at = buf.find("\"note\":")) != std::string::npos) {
          const auto vel = buf.find("\"velocity\":", at);
          const auto end = buf.find('}', at);
          // An event cut off by the end of a read stays in `buf` until the rest arrives.
          if (vel == std::string::npos || end == std::string::npos) break;
          // Rebuilds the index from its two halves: 300 was sent as 44 and 2, and 44 | (2 << 7) is
          // 300.
          const int i = std::atoi(buf.c_str() + at + 7) | (std::atoi(buf.c_str() + vel + 11) << 7);
          if (i >= 0 && i < kNotes)
            latency[s].push_back(std::chrono::duration<double, std::milli>(now - sent[i]).count());
          buf.erase(0, end + 1);
          ++seen;
        }
      }
    });

  std::vector<double> callback_us;
  callback_us.reserve(kNotes);
  auto next = Clock::now();
  for (int i = 0; i < kNotes; ++i) {
    std::this_thread::sleep_until(next);
    // Steps from the schedule, not from the time of waking, so delays do not add up.
    next += std::chrono::milliseconds(1);
    // 0xB0 is a control change, where a second data byte of 0 is an ordinary value; in a note-on
    // it would mean note-off.
    const std::vector<unsigned char> msg{0xB0, static_cast<unsigned char>(i & 127), static_cast<unsigned char>(i >> 7)};
    // Stamped before the push, since a reader may need it before the push returns.
    sent[i] = Clock::now();
    backend->push(0, msg);
    callback_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent[i]).count());
  }
  for (auto& r : readers) r.join();
  // Only after the readers have ended, as they read from these descriptors, and before the servers
  // are joined, so that those see their peer gone.
  for (int fd : clients) ::close(fd);
  for (auto& t : servers) t.join();

  std::vector<double> all;
  for (const auto& l : latency) all.insert(all.end(), l.begin(), l.end());
  const auto lat = bench::spread(all), cost = bench::spread(callback_us);
  std::printf("midi: %d notes at 1 kHz, %d streams, %zu deliveries; %s\n", kNotes, kStreams, all.size(),
              bench::load_text().c_str());
  std::printf("midi: callback to client bytes min %.3f ms, p50 %.3f ms, p99 %.3f ms\n", lat.min, lat.median,
              pct(all, 0.99));
  std::printf("midi: callback cost min %.2f us, p50 %.2f us, p99 %.2f us\n", cost.min, cost.median,
              pct(callback_us, 0.99));
  return 0;
}
