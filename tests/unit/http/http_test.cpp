// Query decoding, the event-stream reply and the connection limits, on a real
// server on loopback or a socket pair.
#include "http/connections.h"
#include "http/query.h"
#include "http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

TEST(Query, FormDecoding) {
  struct Case {
    std::string query, name, value;
  };
  // Each query yields exactly one pair. A plus becomes a space, a byte that is not valid UTF-8
  // becomes U+FFFD, and a broken escape such as %zz or %2 stays as written. Empty pieces between
  // ampersands are skipped, and the first '=' alone splits, so "a=1=2" has the value "1=2".
  const std::vector<Case> cases = {
      {"filepath=C%3A%5CSamples%5Ckick+01.wav", "filepath", "C:\\Samples\\kick 01.wav"},
      {"a=%C3%A9", "a", "\xC3\xA9"},
      {"a=%FF", "a", "\xEF\xBF\xBD"},
      {"a=%zz", "a", "%zz"},
      {"a=%2", "a", "%2"},
      {"a", "a", ""},
      {"&&a=1&&", "a", "1"},
      {"a=1=2", "a", "1=2"},
  };
  for (const auto& c : cases) {
    auto pairs = http::parse_form_urlencoded(c.query);
    ASSERT_EQ(pairs.size(), 1u) << c.query;
    EXPECT_EQ(pairs[0].first, c.name) << c.query;
    EXPECT_EQ(pairs[0].second, c.value) << c.query;
  }
}

TEST(Query, Numbers) {
  EXPECT_EQ(*http::parse_query_uint("007", 0xFFFFFFFFu), 7u);
  EXPECT_EQ(*http::parse_query_uint("+5", 0xFFFFFFFFu), 5u);
  // A lone sign has no digits and fails like a stray character, while an empty string gets a
  // message of its own. Leading blanks are not trimmed.
  EXPECT_EQ(http::parse_query_uint("+", 10).error(), "invalid digit found in string");
  EXPECT_EQ(http::parse_query_uint(" 5", 10).error(), "invalid digit found in string");
  EXPECT_EQ(http::parse_query_uint("", 10).error(), "cannot parse integer from empty string");
  // The largest 64-bit value must still parse, and one more must be reported as too large instead
  // of wrapping round to 0.
  EXPECT_EQ(*http::parse_query_uint("18446744073709551615", UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(http::parse_query_uint("18446744073709551616", UINT64_MAX).error(), "number too large to fit in target type");
}

// A tiny queue standing in for a broadcast subscription.
struct Feed {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> q;
  // Set on a server thread and read by the test without the mutex, so it has to be atomic.
  std::atomic<bool> ended{false};
  std::optional<std::string> next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu);
    // The predicate is checked again after every wakeup, so a spurious one cannot reach front() on
    // an empty queue. Running out of time returns nothing, which lets the stream do something else
    // between events.
    if (!cv.wait_for(lock, wait, [&] { return !q.empty(); })) return std::nullopt;
    auto s = q.front();
    q.pop_front();
    return s;
  }
  void push(std::string s) {
    {
      std::lock_guard lock(mu);
      q.push_back(std::move(s));
    }
    // Notified after the lock is released, so a woken reader does not at once block on the mutex.
    cv.notify_all();
  }
};

// Global because the server thread is detached and its route callbacks may still use the feed
// after the test body has returned.
Feed g_feed;

int start_server() {
  // The server wants a port number up front, so a throwaway socket asks the kernel for a free one
  // and is closed before serving starts.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(probe);
  std::vector<http::CompiledRoute> routes;
  routes.push_back({"/events", http::Method::Get, [](http::RequestContext&) {
                      // The first callback hands over the next event or nothing after its wait;
                      // the second records the end of the stream, which the test waits for after
                      // hanging up.
                      return http::event_stream_reply([](std::chrono::milliseconds w) { return g_feed.next(w); },
                                                      [] { g_feed.ended = true; }, std::chrono::milliseconds(300));
                    }});
  http::ServeOptions o;
  o.port = static_cast<unsigned short>(port);
  // Routes and options are captured by value, since this function returns while the thread goes on
  // using them.
  std::thread([routes, o] { http::serve(routes, o); }).detach();
  return port;
}

// A socket connected to the server started on `port`, once it listens: the
// server thread may take a while to bind on a busy machine.
int connect_when_listening(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    // Every attempt gets a new socket, because the state of one whose connect has failed is
    // unspecified.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Appends to the caller's buffer, so bytes that arrived beyond one needle are still there when the
// next one is sought. It also returns on a timeout or a closed connection; callers must check the
// text themselves.
std::string read_until(int fd, const std::string& needle, std::string& acc, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (acc.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short polls let the loop look at the deadline every 50 ms even when nothing arrives.
    if (::poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      acc.append(buf, static_cast<std::size_t>(n));
    }
  }
  return acc;
}

TEST(EventStream, EventsKeepAliveAndDisconnect) {
  const int fd = connect_when_listening(start_server());
  ASSERT_GE(fd, 0) << "the server never listened";
  std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, req.data(), req.size(), 0);
  std::string acc;
  read_until(fd, "\r\n\r\n", acc, 60000);
  EXPECT_NE(acc.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(acc.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(acc.find("Cache-Control: no-cache"), std::string::npos);
  // One push should come out as one data line closed by a blank line.
  g_feed.push(R"({"note":60})");
  read_until(fd, "data: {\"note\":60}\n\n", acc, 60000);
  EXPECT_NE(acc.find("data: {\"note\":60}\n\n"), std::string::npos);
  // nothing to send for a while: a comment keeps the stream alive
  read_until(fd, ":\n\n", acc, 60000);
  EXPECT_NE(acc.find(":\n\n"), std::string::npos);
  ::close(fd);
  // The server notices the hang-up in its own time, so the flag is polled for up to two minutes
  // (6000 times 20 ms).
  for (int i = 0; i < 6000 && !g_feed.ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(g_feed.ended);
}

// ---------------------------------------------------------------------------
// Which connection is closed to make room when the pool is full.

namespace hd = http::detail;

struct SlotState {
  hd::Phase phase;
  int age_ms;
  // Bytes counted for the current phase; set against age_ms they give the rate. 10 bytes in 3000
  // ms is about 3 a second, 1 << 20 in the same time about 350,000.
  std::uint64_t received;
  // Whether the connection has already had a request answered, which sets a kept-alive one apart
  // from a new arrival.
  bool served;
  bool request_at_hand = false;  // the client has sent bytes the server has not read
};

// Index of the connection shed from a full pool holding `slots`; -1 for none.
int shed_from(const std::vector<SlotState>& slots) {
  http::ConnectionLimits limits;
  // The limit equals the number of slots, so the pool is exactly full and relieving it has to pick
  // a victim.
  limits.max_connections = slots.size();
  limits.cap_by_open_files = false;
  hd::ConnectionPool pool(limits);
  std::vector<std::shared_ptr<hd::Slot>> added;
  std::vector<int> peers;
  // One reading of the clock serves all slots, so their ages differ by exactly the given amounts.
  const auto now = hd::Clock::now();
  for (const auto& s : slots) {
    int sv[2];
    // A failed setup returns -2, which matches no expected value and so cannot pass for a verdict.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -2;
    peers.push_back(sv[1]);
    // One unread byte in the socket is what makes a request count as at hand; the slot itself is
    // told nothing about it.
    if (s.request_at_hand && ::send(sv[1], "G", 1, 0) != 1) return -2;
    auto slot = pool.add(sv[0]);
    pool.set_phase(*slot, s.phase, s.received);
    // Backdated after set_phase, so that whatever the phase change stores there cannot replace the
    // wanted age.
    slot->since = now - std::chrono::milliseconds(s.age_ms);
    slot->served = s.served;
    added.push_back(slot);
  }
  pool.relieve(std::chrono::milliseconds(0));
  int shed = -1;
  for (std::size_t i = 0; i < added.size(); ++i) {
    // Eviction shows as a flag on the slot, so all slots are looked at; a second one flagged turns
    // the answer into -3 and fails the case.
    if (added[i]->evicted) shed = shed == -1 ? static_cast<int>(i) : -3;  // -3: more than one
    // The slot leaves the pool before its descriptor is closed, so the pool does not keep a number
    // the system may hand out again.
    pool.remove(added[i]);
    ::close(added[i]->fd);
    ::close(peers[i]);
  }
  return shed;
}

TEST(ConnectionPool, ShedsTricklingSendersFirstAndRequestsAtHandLast) {
  using P = hd::Phase;
  struct Case {
    const char* what;
    std::vector<SlotState> slots;
    int shed;
  };
  // The expected number is an index into the slots of the case. In the first case the body with 10
  // bytes in three seconds goes, index 2, although the new arrival has sent nothing at all.
  // Putting the victim at different positions shows that order in the pool does not decide.
  const std::vector<Case> cases = {
      {"a trickling body before a new arrival and a body keeping the rate",
       {{P::Waiting, 0, 0, false}, {P::Body, 3000, 1 << 20, true}, {P::Body, 3000, 10, true}},
       2},
      {"a trickling head before an idle connection", {{P::Waiting, 9000, 0, true}, {P::Head, 2000, 40, false}}, 1},
      {"kept alive after a request before a new arrival", {{P::Waiting, 0, 0, false}, {P::Waiting, 100, 0, true}}, 1},
      {"silent since it arrived before a new arrival", {{P::Waiting, 0, 0, false}, {P::Waiting, 2000, 0, false}}, 1},
      {"a body under way at the minimum rate after a new arrival that has sent nothing, even an older arrival",
       {{P::Body, 200, 1 << 20, false}, {P::Waiting, 500, 0, false}},
       1},
      {"a body only just begun but behind the minimum rate already before a new arrival that has sent nothing",
       {{P::Waiting, 500, 0, false}, {P::Body, 200, 0, false}},
       1},
      {"a request that has come but is not read yet goes last, however old its connection",
       {{P::Waiting, 9000, 0, true, true}, {P::Body, 100, 0, false}, {P::Waiting, 0, 0, false, true}},
       1},
      {"a body that has only just begun is not judged by its rate yet",
       {{P::Body, 500, 0, true}, {P::Waiting, 3000, 0, true}},
       1},
      {"the oldest of equals", {{P::Waiting, 1000, 0, true}, {P::Waiting, 3000, 0, true}, {P::Waiting, 2000, 0, true}}, 1},
      {"a request being handled is never shed", {{P::Request, 60000, 0, true}, {P::Request, 10, 0, true}}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(shed_from(c.slots), c.shed) << c.what;
}

// ---------------------------------------------------------------------------
// A head or body must keep the minimum rate. Every other wait is far longer
// than any run, so only the rate can end these connections.

http::Response echo_length(http::RequestContext& ctx) {
  // The error side already is a complete response, so it is returned as the answer. The slow
  // body's 400 in the test below comes out this way.
  auto body = ctx.read_body();
  if (!body) return std::move(body.error());
  return http::text_reply(200, std::to_string(body->size()));
}

struct Served {
  std::string reply;  // all the server wrote
  bool closed = false;
};

// Sends `head` whole, then `body` in pieces of `piece` bytes every 50 ms, to a
// connection served by the real connection code; collects what comes back.
Served trickle(const std::string& head, const std::string& body, std::size_t piece, bool trickle_head = false) {
  http::ConnectionLimits limits;
  // Ten minutes for every other limit leaves the rate as the one thing that can end a connection
  // within the 60 second guard.
  limits.idle = limits.head = limits.body_stall = limits.body_whole = std::chrono::minutes(10);
  limits.min_rate = 100;
  limits.rate_grace = std::chrono::milliseconds(500);
  std::vector<http::CompiledRoute> routes{{"/body", http::Method::Post, &echo_length}};
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return {};
  // The thread uses the local routes, limits and socket by reference, so it must be joined before
  // this function returns.
  std::thread server([&] { http::serve_socket(sv[0], routes, limits); });
  const int fd = sv[1];
  Served out;
  // Waits up to wait_ms for the first bytes, then takes what else is there without waiting.
  // Between sends it also sets the pace: with no reply coming, each call lasts the full 50 ms.
  auto drain = [&](int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    while (!out.closed && ::poll(&p, 1, wait_ms) > 0) {
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      // Zero means the server closed its end and a negative value an error; both count as closed
      // and stop the sending.
      if (n <= 0) {
        out.closed = true;
        break;
      }
      out.reply.append(buf, static_cast<std::size_t>(n));
      wait_ms = 0;
    }
  };
  // A trickled head goes out in the same loop as a body would, one byte at a time, and `piece` is
  // then ignored.
  const std::string sent = trickle_head ? head + body : body;
  // The server may hang up while bytes are still being sent; without MSG_NOSIGNAL that would end
  // the test process with SIGPIPE.
  if (!trickle_head) ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::size_t step = trickle_head ? 1 : piece;
  // A guard against a hang, not a measured time: the rate ends a trickle
  // within a second.
  const auto guard = hd::Clock::now() + std::chrono::seconds(60);
  for (std::size_t off = 0; off < sent.size() && !out.closed && hd::Clock::now() < guard; off += step) {
    ::send(fd, sent.data() + off, std::min(step, sent.size() - off), MSG_NOSIGNAL);
    drain(50);
  }
  while (!out.closed && hd::Clock::now() < guard) {
    // Once the reply's head is complete there is no need to wait for a close, as the connection
    // may be kept alive. Any rest of the reply is collected after the shutdown below, whose end of
    // input lets the server finish.
    if (out.reply.find("\r\n\r\n") != std::string::npos && !trickle_head) break;
    drain(50);
  }
  ::shutdown(fd, SHUT_WR);
  while (!out.closed && hd::Clock::now() < guard) drain(50);
  // Joined after the sending side is shut down; otherwise a kept-alive connection could hold the
  // server thread for its ten idle minutes.
  server.join();
  ::close(fd);
  return out;
}

TEST(ConnectionRate, HeadsAndBodiesBelowTheMinimumRateAreDropped) {
  const std::string body(1000, 'x');
  const std::string head = "POST /body HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n";
  // 100 bytes each 50 ms is 2,000 bytes a second: above the rate, answered whole.
  auto fast = trickle(head, body, 100);
  EXPECT_EQ(fast.reply.substr(0, 12), "HTTP/1.1 200") << fast.reply;
  // The handler answers with the size it read, so 1000 after the blank line proves that the whole
  // body arrived.
  EXPECT_NE(fast.reply.find("\r\n\r\n1000"), std::string::npos) << fast.reply;

  // 2 bytes each 50 ms is 40 a second: refused as unreadable once the grace is over.
  auto slow = trickle(head, body, 2);
  // At this pace the body would need 500 pieces, about 25 seconds, so the refusal comes long
  // before its end.
  EXPECT_EQ(slow.reply.substr(0, 12), "HTTP/1.1 400") << slow.reply;
  EXPECT_NE(slow.reply.find("Failed to buffer the request body: "), std::string::npos) << slow.reply;
  EXPECT_TRUE(slow.closed);

  // A head a byte at a time (20 a second): closed without an answer.
  auto slow_head = trickle("GET /body HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(200, 'p') + "\r\n\r\n",
                           "", 1, true);
  // The head is 248 bytes, over 12 seconds at this pace, so it is cut off while incomplete. No
  // request exists yet that could be answered, hence the empty reply in place of a 400.
  EXPECT_EQ(slow_head.reply, "");
  EXPECT_TRUE(slow_head.closed);
}

}  // namespace
