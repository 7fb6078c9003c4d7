// Synchronous Beast server with a thread per connection. See server.h for why.
#include "http/server.h"

#include "http/connections.h"
#include "http/origins.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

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

// The port this process serves on, once serve() has bound it; the usual port
// until then (a connection served by serve_socket alone, as the fuzz target does).
std::atomic<unsigned short> g_own_port{8001};

bool listed_origin(std::string_view origin) { return trusted_origin(origin, g_own_port.load()); }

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

// A diagnostic that could repeat for every connection is written at most once a
// minute.
class Throttle {
 public:
  bool due() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto last = last_.load();
    const auto minute = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::minutes(1)).count();
    if (last != 0 && now - last < minute) return false;
    return last_.compare_exchange_strong(last, now);
  }

 private:
  std::atomic<std::chrono::steady_clock::rep> last_{0};
};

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
  Connection(std::shared_ptr<detail::Slot> slot, detail::ConnectionPool& pool, const std::vector<CompiledRoute>& routes)
      : slot_(std::move(slot)), pool_(pool), stream_(slot_->fd, pool, *slot_, pool.limits()), routes_(routes) {}

  void run() {
    beast::error_code ec;
    while (true) {
      bhttp::request_parser<bhttp::empty_body> hp;
      hp.header_limit(1 << 20);
      hp.body_limit(boost::none);
      stream_.await_head(buf_.size());
      bhttp::read_header(stream_, buf_, hp, ec);
      if (ec) {
        refuse_framing(ec, hp);
        break;
      }
      // Only the two versions this server speaks get an answer in them; an
      // HTTP/2 preface parses as a request of version 2.0.
      if (hp.get().version() != 10 && hp.get().version() != 11) {
        refuse(505);
        break;
      }
      stream_.begin_request();
      bool keep = handle(hp);
      if (!keep) break;
    }
  }

  // Closes the connection; runs whatever way run() ended.
  void finish() noexcept {
    const int fd = slot_->fd;
    ::shutdown(fd, SHUT_WR);
    // Give the client a moment to take the answer before the socket closes, so
    // an unread request body does not turn into a reset.
    if (!slot_->evicted) linger_drain(fd);
    pool_.remove(slot_);
    ::close(fd);
  }

  detail::TimedSocket& stream() { return stream_; }
  beast::flat_buffer& buffer() { return buf_; }

 private:
  static void linger_drain(int fd) {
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

  // A head that cannot be read as HTTP/1.x gets the status that says why
  // before the connection closes, so a client learns what it sent wrong
  // instead of seeing the socket drop: an over-long target (414) or header
  // block (431), a request line without a version or with one this server
  // does not speak (505), any other broken framing (400). A client that went
  // away or timed out gets nothing.
  void refuse_framing(const beast::error_code& ec, const bhttp::request_parser<bhttp::empty_body>& hp) {
    if (ec.category() != bhttp::make_error_code(bhttp::error::bad_method).category()) return;
    if (ec == bhttp::error::partial_message || ec == bhttp::error::need_more) return;
    // The parser takes the buffer's bytes up to the line it failed on; a
    // request line it took has given the request its method.
    const bool line_read = !hp.get().method_string().empty();
    refuse(framing_status(ec, std::string_view(static_cast<const char*>(buf_.data().data()), buf_.size()), line_read));
  }

  static unsigned framing_status(const beast::error_code& ec, std::string_view rest, bool line_read) {
    const std::size_t eol = rest.find('\n');
    if (ec == bhttp::error::header_limit) return !line_read && eol == std::string_view::npos ? 414 : 431;
    if (line_read || eol == std::string_view::npos) return 400;
    // The request line the parser refused: a method and a target alone
    // ("GET /") is an HTTP/0.9 request, a version other than 1.0 and 1.1 one
    // this server does not speak; a line of 1.x that broke otherwise (a bare
    // line feed) is malformed.
    std::string_view line = rest.substr(0, eol);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t gap = line.find(' ');
    if (gap == std::string_view::npos || gap == 0) return 400;
    const std::size_t gap2 = line.find(' ', gap + 1);
    if (gap2 == std::string_view::npos) return gap + 1 < line.size() ? 505 : 400;
    const std::string_view version = line.substr(gap2 + 1);
    if (version == "HTTP/1.0" || version == "HTTP/1.1") return 400;
    return version.starts_with("HTTP/") ? 505 : 400;
  }

  void refuse(unsigned status) {
    Response r;
    r.status = status;
    r.content_type.clear();
    write(r, false, 11);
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

    // An answer that did not need the body goes out at once; the connection then
    // closes rather than wait for a body that may be large, slow or never sent.
    if (!body_consumed && !hp.is_done()) close_after = true;
    if (close_after) keep_alive = false;

    // CORS on the way out.
    if (origin && listed_origin(*origin)) res.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
    res.headers.emplace_back("Vary", std::string(kVary));

    return write(res, keep_alive, version) && keep_alive;
  }

  bool write(Response& r, bool keep_alive, unsigned version) {
    beast::error_code ec;
    if (r.next_event) return write_stream(r, version);
    if (r.produce) return write_produced(r, keep_alive, version);
    if (r.read_chunk) return write_chunks(r, keep_alive, version);
    bhttp::response<bhttp::string_body> out;
    out.version(version);
    out.result(r.status);
    if (!r.content_type.empty()) out.set(bhttp::field::content_type, r.content_type);
    for (auto& [k, v] : r.headers) out.insert(k, v);
    out.body() = std::move(r.body);
    out.keep_alive(keep_alive);
    out.prepare_payload();
    bhttp::write(stream_, out, ec);
    return !ec;
  }

  // The status line and headers of a body sent after them: chunked, or of a
  // length known beforehand.
  bool write_head(const Response& r, bool keep_alive, unsigned version, std::optional<std::uint64_t> length) {
    beast::error_code ec;
    bhttp::response<bhttp::empty_body> head;
    head.version(version);
    head.result(r.status);
    if (!r.content_type.empty()) head.set(bhttp::field::content_type, r.content_type);
    for (const auto& [k, v] : r.headers) head.insert(k, v);
    if (length)
      head.content_length(*length);
    else
      head.chunked(true);
    head.keep_alive(keep_alive);
    bhttp::response_serializer<bhttp::empty_body> sr(head);
    bhttp::write_header(stream_, sr, ec);
    return !ec;
  }

  bool write_produced(Response& r, bool keep_alive, unsigned version) {
    // Pieces gather up to this size before they go out as one chunk: large
    // enough that a chunk costs the socket one write, small enough to stay in
    // the allocator's reused blocks.
    constexpr std::size_t kChunk = 256 * 1024;
    beast::error_code ec;
    bool head_sent = false;
    std::string pending;
    pending.reserve(kChunk);
    auto send_head = [&] {
      head_sent = true;
      return write_head(r, keep_alive, version, std::nullopt);
    };
    auto flush = [&] {
      if (!head_sent && !send_head()) {
        ec = asio::error::broken_pipe;
        return false;
      }
      if (!pending.empty()) asio::write(stream_, bhttp::make_chunk(asio::buffer(pending)), ec);
      pending.clear();
      return !ec;
    };
    const Response::BodyWriter writer = [&](std::string_view piece) {
      if (ec) return false;
      pending.append(piece);
      return pending.size() < kChunk || flush();
    };
    std::expected<void, std::string> made;
    try {
      made = r.produce(writer);
    } catch (const std::exception& e) {
      made = std::unexpected(std::string("Internal error: ") + e.what());
    }
    if (ec) return false;
    if (!made) {
      if (head_sent) return false;  // cut off: the client must not take a part for the whole
      Response failed = error_reply(made.error(), 503);
      failed.headers = std::move(r.headers);
      return write(failed, keep_alive, version);
    }
    if (!flush()) return false;
    asio::write(stream_, bhttp::make_chunk_last(), ec);
    return !ec;
  }

  // A body read a buffer at a time: memory stays one buffer however large the
  // file, and a client that stops reading is bounded by the write stall.
  bool write_chunks(Response& r, bool keep_alive, unsigned version) {
    beast::error_code ec;
    if (!write_head(r, keep_alive, version, r.stream_length)) return false;
    std::vector<char> buf(1 << 16);
    std::uint64_t left = r.stream_length;
    while (left > 0) {
      const long n = r.read_chunk(buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size())));
      if (n <= 0) return false;
      asio::write(stream_, asio::buffer(buf.data(), static_cast<std::size_t>(n)), ec);
      if (ec) return false;
      left -= static_cast<std::uint64_t>(n);
    }
    return true;
  }

  bool client_gone() {
    int fd = stream_.native_handle();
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
    bhttp::write_header(stream_, sr, ec);
    auto send = [&](const std::string& chunk) {
      asio::write(stream_, bhttp::make_chunk(asio::buffer(chunk)), ec);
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
  std::shared_ptr<detail::Slot> slot_;
  detail::ConnectionPool& pool_;
  detail::TimedSocket stream_;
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
    bhttp::write(conn_.stream(), cont, ec);
  }
  bhttp::request_parser<bhttp::string_body> p(std::move(hp_));
  p.body_limit(kBodyLimit);
  conn_.stream().begin_body(conn_.buffer().size());
  bhttp::read(conn_.stream(), conn_.buffer(), p, ec);
  conn_.stream().end_body();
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

void serve_connection(const std::shared_ptr<detail::Slot>& slot, detail::ConnectionPool& pool,
                      const std::vector<CompiledRoute>& routes) noexcept {
  // Nothing may leave a connection's thread: an escaped exception would end the
  // whole application.
  try {
    Connection c(slot, pool, routes);
    try {
      c.run();
    } catch (...) {
    }
    c.finish();
  } catch (...) {
    pool.remove(slot);
    ::close(slot->fd);
  }
}

Throttle g_thread_failures;
Throttle g_descriptor_shortage;

// Accepts until the listener fails. The pool keeps the number of connections
// within its cap; running out of descriptors or threads costs the client at
// hand its connection, never the server its loop, and never a busy wait.
void accept_loop(int listener, std::shared_ptr<const std::vector<CompiledRoute>> routes,
                 const ConnectionLimits& limits) {
  ::fcntl(listener, F_SETFD, FD_CLOEXEC);
  auto pool = std::make_shared<detail::ConnectionPool>(limits);
  constexpr std::chrono::milliseconds kFirstBackoff{50}, kLongestBackoff{1000};
  auto backoff = kFirstBackoff;
  while (true) {
    try {
      pollfd p{listener, POLLIN, 0};
      const int r = ::poll(&p, 1, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p.revents & (POLLERR | POLLNVAL)) return;
      // A client is waiting: make room for it before taking it from the backlog.
      pool->make_room();
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        const int err = errno;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO || err == EAGAIN || err == EWOULDBLOCK) continue;
        if (err == EBADF || err == EINVAL || err == ENOTSOCK) return;
        if ((err == EMFILE || err == ENFILE) && g_descriptor_shortage.due())
          std::fprintf(stderr,
                       "[Tessaloop] Out of file handles (%s): closing an idle connection or waiting for one to end "
                       "before accepting more.\n",
                       std::strerror(err));
        // The client stays in the backlog; wait for a descriptor to come free
        // instead of asking again at once, a little longer each time.
        pool->relieve(backoff);
        backoff = std::min(backoff * 2, kLongestBackoff);
        continue;
      }
      backoff = kFirstBackoff;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::shared_ptr<detail::Slot> slot;
      try {
        slot = pool->add(fd);
        std::thread([slot, pool, routes] { serve_connection(slot, *pool, *routes); }).detach();
      } catch (const std::exception& e) {
        // No thread (or no memory for one): this client loses its connection,
        // the others keep theirs.
        if (g_thread_failures.due())
          std::fprintf(stderr, "[Tessaloop] Cannot start a thread for a new connection (%s); it was closed.\n",
                       e.what());
        if (slot) pool->remove(slot);
        ::close(fd);
      }
    } catch (...) {
      // Out of memory in the loop itself: wait a moment and carry on.
      std::this_thread::sleep_for(backoff);
    }
  }
}

}  // namespace

bool trusted_origin(std::string_view origin, unsigned short own_port) {
  for (auto o : kAllowedOrigins)
    if (o == origin) return true;
  const std::string port = ":" + std::to_string(own_port);
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"})
    if (origin.size() == host.size() + port.size() && origin.starts_with(host) && origin.ends_with(port)) return true;
  return false;
}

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

void serve_socket(int fd, const std::vector<CompiledRoute>& routes, const ConnectionLimits& limits) {
  detail::ConnectionPool pool(limits);
  serve_connection(pool.add(fd), pool, routes);
}

bool serve(std::vector<CompiledRoute> routes, const ServeOptions& opts) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  bool bound = false;
  // An IPv6 literal stands in brackets, so that the line is a URL one can open.
  const bool v6 = opts.address.find(':') != std::string::npos;
  const std::string addr_text = (v6 ? "[" + opts.address + "]" : opts.address) + ":" + std::to_string(opts.port);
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
    std::fprintf(stderr, "[Tessaloop] Port %u already in use or bind failed.\n", static_cast<unsigned>(opts.port));
    return false;
  }
  g_own_port = opts.port;
  std::cout << "[Tessaloop] Native engine back end active on http://" << addr_text << std::endl;

  auto shared_routes = std::make_shared<const std::vector<CompiledRoute>>(std::move(routes));
  accept_loop(acceptor.native_handle(), std::move(shared_routes), opts.limits);
  return true;
}

}  // namespace http
