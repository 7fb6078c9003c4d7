// Arbitrary bytes as what a client sends on one connection: request heads,
// bodies of declared length or in chunks, pipelined requests, a stream that ends
// anywhere. The real connection code reads them from a socket pair and answers
// through a small route table (no body, a JSON record, raw bytes, a path
// parameter). Whatever arrives, the server must end the connection once the
// client has finished sending, and what it wrote must be a clean series of
// complete replies in which nothing follows one that closes.
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "http/router.h"
#include "http/server.h"

namespace {

namespace bhttp = boost::beast::http;

struct State {};

struct Named {
  std::string name;
  static const json::RecordDesc& schema() {
    static const auto d = json::record<Named>("Named", {json::required("name", &Named::name)});
    return d;
  }
};

http::Response plain() { return http::text_reply(200, "ok"); }
http::Response named(Named n) { return http::text_reply(200, n.name); }
http::Response raw(http::RawBody b) { return http::text_reply(200, std::to_string(b.bytes.size())); }
http::Response param(http::PathParam p) { return http::text_reply(200, p.value); }

const std::vector<http::CompiledRoute>& routes() {
  static const auto r = [] {
    http::Router<State> router;
    router.get("/a", &plain);
    router.post("/json", &named);
    router.post("/raw", &raw);
    router.del("/p/:id", &param);
    return http::compile(router, State{});
  }();
  return r;
}

http::ConnectionLimits limits() {
  // The client shuts its side once the input is written, so no wait is needed;
  // short bounds only keep a fault from hanging the run.
  http::ConnectionLimits l;
  l.idle = l.head = l.body_stall = l.write_stall = std::chrono::milliseconds(2000);
  return l;
}

void check_replies(const std::string& out) {
  boost::beast::flat_buffer buf;
  auto b = buf.prepare(out.size());
  std::memcpy(b.data(), out.data(), out.size());
  buf.commit(out.size());
  while (buf.size() > 0) {
    bhttp::response_parser<bhttp::string_body> p;
    p.body_limit(boost::none);
    p.eager(true);
    boost::system::error_code ec;
    auto n = p.put(buf.data(), ec);
    buf.consume(n);
    if (!ec && !p.is_done()) {
      // The reply ends with the stream only when it says so.
      p.put_eof(ec);
    }
    if (ec || !p.is_done()) std::abort();  // a torn or malformed reply
    const unsigned status = p.get().result_int();
    if (status == 100) continue;  // "100 Continue" before the real reply
    if (status < 200 || status > 599) std::abort();
    if (!p.get().keep_alive() && buf.size() > 0) std::abort();  // written after a closing reply
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  const int client = pair[0];
  // The client writes everything, then reads all replies until the server closes.
  std::string out;
  std::thread reader([&] {
    std::size_t off = 0;
    while (off < size) {
      ssize_t n = ::send(client, data + off, size - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
    char tmp[65536];
    while (true) {
      ssize_t n = ::recv(client, tmp, sizeof tmp, 0);
      if (n <= 0) break;
      out.append(tmp, static_cast<std::size_t>(n));
    }
  });
  http::serve_socket(pair[1], routes(), limits());
  reader.join();
  ::close(client);
  check_replies(out);
  return 0;
}
