// The engine's HTTP server: loopback only, one thread per connection.
//
// Every handler in this engine does blocking work (file I/O, analysis, dialogs,
// event streams), so each connection gets its own thread: a long scan, an open
// dialog or an event stream never holds up a status poll on another connection.
//
// Layers, outermost first: CORS (answers preflights itself), the origin guard,
// the body limit (enforced when a handler reads the body), then the route.
//
// Connections are bounded (http/limits.h): idle, head, body and write waits end,
// their number is capped, and a refusal that needs no body is answered at once,
// the connection closing instead of reading a body that remains.
#pragma once

#include "http/limits.h"
#include "http/response.h"
#include "http/router.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct CompiledRoute {
  std::string path;
  Method method;
  std::function<Response(RequestContext&)> handler;
};

template <class State>
std::vector<CompiledRoute> compile(const Router<State>& router, const State& state) {
  std::vector<CompiledRoute> out;
  for (const auto& r : router.routes()) {
    auto h = r.handler;
    out.push_back(CompiledRoute{r.path, r.method, [h, state](RequestContext& ctx) { return h(ctx, state); }});
  }
  return out;
}

// The origin guard's decision for a request's first Host and Origin headers and
// its Sec-Fetch-Site header (absent when the client sends no fetch metadata).
bool origin_allowed(std::optional<std::string_view> host, std::optional<std::string_view> origin,
                    std::optional<std::string_view> sec_fetch_site);

struct ServeOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8001;
  int attempts = 5;
  std::chrono::milliseconds retry_wait{300};
  ConnectionLimits limits;
};

// Serves one connected socket on the calling thread, as each connection's thread
// does, until the connection ends; closes `fd`. The request reader's fuzz target
// drives it over a socket pair.
void serve_socket(int fd, const std::vector<CompiledRoute>& routes, const ConnectionLimits& limits);

// Binds (with retries) and serves until the process ends. Returns false when no
// bind attempt succeeded (after writing the failure line), true if serving ended.
bool serve(std::vector<CompiledRoute> routes, const ServeOptions& opts);

}  // namespace http
