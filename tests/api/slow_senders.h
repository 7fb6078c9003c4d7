// Clients that hold connections of the engine with request bodies (or heads)
// trickled a byte at a time, or that say nothing at all, and open a new one
// shortly after each is closed: what a client that wants to starve the server
// of connections does. They run on a thread of their own until the object goes.
//
//   api::SlowSenders crowd({.port = engine.port(), .host = engine.host_header(), .count = 96});
//   ... crowd.dropped() ...
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace api {

class SlowSenders {
 public:
  enum class Kind {
    Body,    // a whole head, then a body a byte at a time
    Head,    // a head a byte at a time
    Silent,  // nothing at all
  };
  struct Options {
    Kind kind = Kind::Body;
    int port = 0;
    std::string host;  // the Host header's value
    int count = 0;
    std::chrono::milliseconds byte_every{1000};
    std::chrono::milliseconds reconnect_after{200};
    std::size_t declared_length = 100000;  // the Content-Length each body announces
  };

  explicit SlowSenders(Options o) : o_(std::move(o)) {
    thread_ = std::thread([this] { run(); });
  }
  ~SlowSenders() {
    stop_ = true;
    thread_.join();
  }
  SlowSenders(const SlowSenders&) = delete;
  SlowSenders& operator=(const SlowSenders&) = delete;

  // Connections opened so far, and closed by the engine so far.
  std::size_t connects() const { return connects_; }
  std::size_t dropped() const { return dropped_; }

 private:
  using Clock = std::chrono::steady_clock;

  int open_one() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(o_.port));
    const std::string head =
        o_.kind == Kind::Silent ? ""
        : o_.kind == Kind::Head ? "GET /api/session/boot-id HTTP/1.1\r\nHost: " + o_.host + "\r\nX-Slow: "
                                : "POST /api/scan HTTP/1.1\r\nHost: " + o_.host +
                                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                                      std::to_string(o_.declared_length) + "\r\n\r\n{";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void run() {
    struct Sender {
      int fd = -1;
      Clock::time_point reopen_at{};
    };
    std::vector<Sender> senders(static_cast<std::size_t>(o_.count));
    auto next_byte = Clock::now() + o_.byte_every;
    auto gone = [&](Sender& s) {
      ::close(s.fd);
      s.fd = -1;
      s.reopen_at = Clock::now() + o_.reconnect_after;
      ++dropped_;
    };
    while (!stop_) {
      const auto now = Clock::now();
      for (auto& s : senders) {
        if (s.fd >= 0 || now < s.reopen_at) continue;
        s.fd = open_one();
        if (s.fd >= 0)
          ++connects_;
        else
          s.reopen_at = now + o_.reconnect_after;
      }
      if (now >= next_byte && o_.kind != Kind::Silent) {
        const char* byte = o_.kind == Kind::Head ? "x" : " ";
        for (auto& s : senders)
          if (s.fd >= 0 && ::send(s.fd, byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) gone(s);
        next_byte = now + o_.byte_every;
      }
      // Whatever the engine answers (a refusal) is read and passed over; its
      // close ends the sender's connection.
      std::vector<pollfd> watch;
      std::vector<Sender*> who;
      for (auto& s : senders)
        if (s.fd >= 0) {
          watch.push_back({s.fd, POLLIN, 0});
          who.push_back(&s);
        }
      if (::poll(watch.data(), watch.size(), 20) <= 0) {
        if (watch.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      for (std::size_t i = 0; i < watch.size(); ++i) {
        if (!(watch[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t n = ::recv(watch[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) gone(*who[i]);
      }
    }
    for (auto& s : senders)
      if (s.fd >= 0) ::close(s.fd);
  }

  Options o_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connects_{0}, dropped_{0};
  std::thread thread_;
};

}  // namespace api
