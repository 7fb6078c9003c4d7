// Synchronous Beast server with a thread per connection. See server.h for why.
#include "http/server.h"

#include "http/origins.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

bool header_text(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

bool listed_origin(std::string_view origin) {
  for (auto o : kAllowedOrigins)
    if (o == origin) return true;
  return false;
}

Method method_of(bhttp::verb v) {
  switch (v) {
    case bhttp::verb::get: return Method::Get;
    case bhttp::verb::post: return Method::Post;
    case bhttp::verb::delete_: return Method::Delete;
    default: return Method::Other;
  }
}

const char* method_name(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Delete: return "DELETE";
    default: return "";
  }
}

std::optional<std::string_view> first_header(const bhttp::fields& f, std::string_view name) {
  auto it = f.find(name);
  if (it == f.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// Route lookup: a path without parameters wins over one with a parameter.
struct Match {
  const CompiledRoute* route = nullptr;
  bool path_known = false;
  std::string param;
  std::string allow;
};

bool match_path(std::string_view pattern, std::string_view path, std::string& param, bool& has_param) {
  has_param = false;
  while (true) {
    if (pattern.empty() || path.empty()) return pattern.empty() && path.empty();
    auto pslash = pattern.find('/', 1);
    auto qslash = path.find('/', 1);
    std::string_view pseg = pattern.substr(0, pslash);
    std::string_view qseg = path.substr(0, qslash);
    if (pseg.size() > 1 && pseg[1] == ':') {
      if (qseg.size() <= 1) return false;
      param = std::string(qseg.substr(1));
      has_param = true;
    } else if (pseg != qseg) {
      return false;
    }
    pattern = pslash == std::string_view::npos ? std::string_view() : pattern.substr(pslash);
    path = qslash == std::string_view::npos ? std::string_view() : path.substr(qslash);
  }
}

Match find_route(const std::vector<CompiledRoute>& routes, Method m, std::string_view path) {
  Match best;
  // static paths first
  for (int pass = 0; pass < 2 && !best.path_known; ++pass) {
    for (const auto& r : routes) {
      std::string param;
      bool has_param = false;
      if (!match_path(r.path, path, param, has_param)) continue;
      if ((pass == 0) == has_param) continue;
      best.path_known = true;
      if (!best.allow.empty()) best.allow += ",";
      best.allow += method_name(r.method);
      if (r.method == m && !best.route) {
        best.route = &r;
        best.param = percent_decode(param, false);
      }
    }
  }
  return best;
}

class Connection;

class Context final : public RequestContext {
 public:
  Context(Connection& c, bhttp::request_parser<bhttp::empty_body>& hp, std::string_view query, std::string param)
      : conn_(c), hp_(hp), query_(query), param_(std::move(param)) {}

  std::string_view query() const override { return query_; }
  std::optional<std::string_view> header(std::string_view name) const override {
    return first_header(hp_.get(), name);
  }
  const std::string& path_param() const override { return param_; }
  std::expected<std::string, Response> read_body() override;

  bool body_consumed = false;
  bool must_close = false;

 private:
  Connection& conn_;
  bhttp::request_parser<bhttp::empty_body>& hp_;
  std::string_view query_;
  std::string param_;
};

class Connection {
 public:
  Connection(tcp::socket s, const std::vector<CompiledRoute>& routes) : sock_(std::move(s)), routes_(routes) {}

  void run() {
    beast::error_code ec;
    while (true) {
      bhttp::request_parser<bhttp::empty_body> hp;
      hp.header_limit(1 << 20);
      hp.body_limit(boost::none);
      bhttp::read_header(sock_, buf_, hp, ec);
      if (ec) break;
      bool keep = handle(hp);
      if (!keep) break;
    }
    sock_.shutdown(tcp::socket::shutdown_send, ec);
    // Give the client a moment to take the answer before the socket closes, so
    // an unread request body does not turn into a reset.
    linger_drain();
    sock_.close(ec);
  }

  tcp::socket& socket() { return sock_; }
  beast::flat_buffer& buffer() { return buf_; }

 private:
  void linger_drain() {
    int fd = sock_.native_handle();
    char tmp[65536];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 200);
      if (r <= 0) break;
      ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
      if (n <= 0) break;
    }
  }

  // Returns whether the connection stays open.
  bool handle(bhttp::request_parser<bhttp::empty_body>& hp) {
    auto& req = hp.get();
    const std::string target(req.target());
    const auto qpos = target.find('?');
    const std::string path = target.substr(0, qpos);
    const std::string_view query =
        qpos == std::string::npos ? std::string_view() : std::string_view(target).substr(qpos + 1);
    std::optional<std::string> origin;
    if (auto o = first_header(req, "Origin")) origin = std::string(*o);
    bool keep_alive = req.keep_alive();
    const unsigned version = req.version();

    Response res;
    bool close_after = false;
    bool body_consumed = false;
    if (req.method() == bhttp::verb::options) {
      res.status = 200;
      res.content_type.clear();
      res.headers.emplace_back("Access-Control-Allow-Methods", "*");
      res.headers.emplace_back("Access-Control-Allow-Headers", "*");
    } else if (!origin_allowed(first_header(req, "Host"), origin, first_header(req, "Sec-Fetch-Site"))) {
      res = text_reply(403, "Requests to the Tessaloop engine must come from the app");
    } else {
      const Method m = method_of(req.method());
      Match match = find_route(routes_, m, path);
      if (!match.path_known) {
        res.status = 404;
        res.content_type.clear();
      } else if (!match.route) {
        res.status = 405;
        res.content_type.clear();
        res.headers.emplace_back("Allow", match.allow);
      } else {
        Context ctx(*this, hp, query, match.param);
        try {
          res = match.route->handler(ctx);
        } catch (const std::exception& e) {
          std::cerr << "[Tessaloop] handler failed: " << e.what() << "\n";
          res = error_reply(std::string("Internal error: ") + e.what(), 500);
        }
        body_consumed = ctx.body_consumed;
        close_after = ctx.must_close;
      }
    }

    if (!body_consumed && !close_after && !hp.is_done()) {
      if (!discard_body(hp)) close_after = true;
    }
    if (close_after) keep_alive = false;

    // CORS on the way out.
    if (origin && listed_origin(*origin)) res.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
    res.headers.emplace_back("Vary", std::string(kVary));

    return write(res, keep_alive, version) && keep_alive;
  }

  bool discard_body(bhttp::request_parser<bhttp::empty_body>& hp) {
    bhttp::request_parser<bhttp::buffer_body> p(std::move(hp));
    p.body_limit(boost::none);
    char tmp[65536];
    beast::error_code ec;
    while (!p.is_done()) {
      p.get().body().data = tmp;
      p.get().body().size = sizeof tmp;
      bhttp::read(sock_, buf_, p, ec);
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) return false;
    }
    // the request was moved out of hp; the caller only reads headers already copied
    return true;
  }

  bool write(Response& r, bool keep_alive, unsigned version) {
    beast::error_code ec;
    if (r.next_event) return write_stream(r, version);
    bhttp::response<bhttp::string_body> out;
    out.version(version);
    out.result(r.status);
    if (!r.content_type.empty()) out.set(bhttp::field::content_type, r.content_type);
    for (auto& [k, v] : r.headers) out.insert(k, v);
    out.body() = std::move(r.body);
    out.keep_alive(keep_alive);
    out.prepare_payload();
    bhttp::write(sock_, out, ec);
    return !ec;
  }

  bool client_gone() {
    int fd = sock_.native_handle();
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) return true;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  bool write_stream(Response& r, unsigned version) {
    beast::error_code ec;
    bhttp::response<bhttp::empty_body> head;
    head.version(version);
    head.result(r.status);
    head.set(bhttp::field::content_type, "text/event-stream");
    head.set(bhttp::field::cache_control, "no-cache");
    for (auto& [k, v] : r.headers) head.insert(k, v);
    head.chunked(true);
    head.keep_alive(false);
    bhttp::response_serializer<bhttp::empty_body> sr(head);
    bhttp::write_header(sock_, sr, ec);
    auto send = [&](const std::string& chunk) {
      asio::write(sock_, bhttp::make_chunk(asio::buffer(chunk)), ec);
      return !ec;
    };
    const auto slice = std::chrono::milliseconds(250);
    auto last_write = std::chrono::steady_clock::now();
    while (!ec) {
      if (client_gone()) break;
      auto ev = r.next_event(slice);
      if (ev) {
        if (!send("data: " + *ev + "\n\n")) break;
        last_write = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last_write >= r.keepalive) {
        if (!send(":\n\n")) break;
        last_write = std::chrono::steady_clock::now();
      }
    }
    if (r.on_stream_end) r.on_stream_end();
    return false;
  }

  friend class Context;
  tcp::socket sock_;
  beast::flat_buffer buf_;
  const std::vector<CompiledRoute>& routes_;
};

std::expected<std::string, Response> Context::read_body() {
  if (body_consumed) return std::unexpected(error_reply("request body already read", 500));
  body_consumed = true;
  auto& req = hp_.get();
  beast::error_code ec;
  if (auto cl = hp_.content_length(); cl && *cl > kBodyLimit) {
    must_close = true;
    return std::unexpected(text_reply(413, "Failed to buffer the request body: length limit exceeded"));
  }
  auto expect = first_header(req, "Expect");
  if (expect && beast::iequals(*expect, "100-continue")) {
    bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, req.version()};
    bhttp::write(conn_.socket(), cont, ec);
  }
  bhttp::request_parser<bhttp::string_body> p(std::move(hp_));
  p.body_limit(kBodyLimit);
  bhttp::read(conn_.socket(), conn_.buffer(), p, ec);
  if (ec == bhttp::error::body_limit || (!ec && p.get().body().size() > kBodyLimit)) {
    must_close = true;
    return std::unexpected(text_reply(413, "Failed to buffer the request body: length limit exceeded"));
  }
  if (ec) {
    must_close = true;
    return std::unexpected(text_reply(400, "Failed to buffer the request body: " + ec.message()));
  }
  return std::move(p.get().body());
}

}  // namespace

bool origin_allowed(std::optional<std::string_view> host, std::optional<std::string_view> origin,
                    std::optional<std::string_view> sec_fetch_site) {
  if (!host || !header_text(*host)) return false;
  std::string h(*host);
  for (auto& c : h)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!h.empty() && h[0] == '[') {
    auto close = h.find(']');
    std::string part = close == std::string::npos ? h : h.substr(0, close);
    part += ']';
    if (part != "[::1]") return false;
  } else {
    std::string part = h.substr(0, h.find(':'));
    if (part != "127.0.0.1" && part != "localhost") return false;
  }
  if (origin) {
    if (origin->empty() || !header_text(*origin) || !listed_origin(*origin)) return false;
    return true;
  }
  // No Origin: agents and command-line clients pass. A browser request from a
  // foreign page without Origin (an <img>, <audio> or navigation) carries fetch
  // metadata saying it is cross-site; refuse it like a foreign Origin.
  if (sec_fetch_site && *sec_fetch_site != "same-origin" && *sec_fetch_site != "none") return false;
  return true;
}

bool serve(std::vector<CompiledRoute> routes, const ServeOptions& opts) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  bool bound = false;
  const std::string addr_text = opts.address + ":" + std::to_string(opts.port);
  for (int attempt = 0; attempt < opts.attempts && !bound; ++attempt) {
    beast::error_code ec;
    tcp::resolver resolver(io);
    auto results = resolver.resolve(opts.address, std::to_string(opts.port),
                                    tcp::resolver::numeric_host | tcp::resolver::numeric_service, ec);
    if (!ec) {
      for (const auto& entry : results) {
        beast::error_code e2;
        acceptor.open(entry.endpoint().protocol(), e2);
        if (e2) continue;
        // SO_REUSEADDR only: a second copy of the application must fail to bind.
        acceptor.set_option(asio::socket_base::reuse_address(true), e2);
        acceptor.bind(entry.endpoint(), e2);
        if (!e2) acceptor.listen(asio::socket_base::max_listen_connections, e2);
        if (!e2) {
          bound = true;
          break;
        }
        acceptor.close(e2);
      }
    }
    if (!bound) std::this_thread::sleep_for(opts.retry_wait);
  }
  if (!bound) {
    std::fputs("[Tessaloop] Port 8001 already in use or bind failed.\n", stderr);
    return false;
  }
  std::cout << "[Tessaloop] Native engine back end active on http://" << addr_text << std::endl;

  auto shared_routes = std::make_shared<const std::vector<CompiledRoute>>(std::move(routes));
  while (true) {
    beast::error_code ec;
    tcp::socket sock(io);
    acceptor.accept(sock, ec);
    if (ec) {
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) return true;
      // Too many open files and the like: wait a little and go on accepting.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    sock.set_option(tcp::no_delay(true), ec);
    std::thread([s = std::move(sock), shared_routes]() mutable {
      Connection c(std::move(s), *shared_routes);
      c.run();
    }).detach();
  }
}

}  // namespace http
