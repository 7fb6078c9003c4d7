// Query decoding and the event-stream reply, on a real server on loopback.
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
  EXPECT_EQ(http::parse_query_uint("+", 10).error(), "invalid digit found in string");
  EXPECT_EQ(http::parse_query_uint(" 5", 10).error(), "invalid digit found in string");
  EXPECT_EQ(http::parse_query_uint("", 10).error(), "cannot parse integer from empty string");
  EXPECT_EQ(*http::parse_query_uint("18446744073709551615", UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(http::parse_query_uint("18446744073709551616", UINT64_MAX).error(), "number too large to fit in target type");
}

// A tiny queue standing in for a broadcast subscription.
struct Feed {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> q;
  std::atomic<bool> ended{false};
  std::optional<std::string> next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu);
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
    cv.notify_all();
  }
};

Feed g_feed;

int start_server() {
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
                      return http::event_stream_reply([](std::chrono::milliseconds w) { return g_feed.next(w); },
                                                      [] { g_feed.ended = true; }, std::chrono::milliseconds(300));
                    }});
  http::ServeOptions o;
  o.port = static_cast<unsigned short>(port);
  std::thread([routes, o] { http::serve(routes, o); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return port;
}

std::string read_until(int fd, const std::string& needle, std::string& acc, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (acc.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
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
  const int port = start_server();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, req.data(), req.size(), 0);
  std::string acc;
  read_until(fd, "\r\n\r\n", acc, 2000);
  EXPECT_NE(acc.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(acc.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(acc.find("Cache-Control: no-cache"), std::string::npos);
  g_feed.push(R"({"note":60})");
  read_until(fd, "data: {\"note\":60}\n\n", acc, 2000);
  EXPECT_NE(acc.find("data: {\"note\":60}\n\n"), std::string::npos);
  // nothing to send for a while: a comment keeps the stream alive
  read_until(fd, ":\n\n", acc, 2000);
  EXPECT_NE(acc.find(":\n\n"), std::string::npos);
  ::close(fd);
  for (int i = 0; i < 100 && !g_feed.ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(g_feed.ended);
}

}  // namespace
