// Start-up: the shared state in its fixed order, the back-end thread, then the
// window (or, without one, the back end alone).
#include "app/app.h"

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "db/library_db.h"
#include "dialogs/dialogs.h"
#include "expansion_builder/builder_job.h"
#include "handoff/handoff_store.h"
#include "http/server.h"
#include "json/writer.h"
#include "kitgen/recatalog.h"
#include "kitgen/recent_ring.h"
#include "native_midi/native_midi.h"
#include "net/http_client.h"
#include "pad_presets/pad_presets.h"
#include "platform/memory.h"
#include "server/routes.h"

namespace app {

namespace {

http::ServeOptions serve_options(const EngineAddress& at) {
  http::ServeOptions o;
  o.address = at.host == "[::1]" ? "::1" : at.host;
  o.port = at.port;
  return o;
}

// A start that cannot use its address says why and serves nothing: an engine
// meant to run beside the producer's must never take the producer's port.
bool refuse_address(const std::string& why) {
  std::fprintf(stderr, "[Tessaloop] %s; the engine serves nothing.\n", why.c_str());
  return false;
}

}  // namespace

std::expected<EngineAddress, std::string> parse_engine_address(std::string_view text) {
  // Shared by every failed check below. The text comes from the environment and may hold arbitrary
  // bytes, so it is made valid UTF-8 before it goes into the message.
  auto refusal = [&] {
    std::string quoted;
    json::append_string(quoted, json::to_valid_utf8(text));
    return std::unexpected(
        "TESSALOOP_ENGINE_ADDR must be host:port with the host 127.0.0.1, localhost or [::1] and a port from 1 to "
        "65535, such as 127.0.0.1:8001 (it is " +
        quoted + ")");
  };
  EngineAddress at;
  std::string_view port;
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (text.size() > host.size() && text.starts_with(host) && text[host.size()] == ':') {
      at.host = host == "localhost" ? "127.0.0.1" : std::string(host);
      port = text.substr(host.size() + 1);
      break;
    }
  }
  // An empty port means that no host matched or that nothing follows the colon. Five digits at
  // most keep value at or below 99999, so the sum cannot overflow; refusing a first '0' rules out
  // port 0 too.
  if (port.empty() || port.size() > 5 || port.front() == '0') return refusal();
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return refusal();
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Five digits can still exceed a port's range, and the cast below would wrap silently: 70000
  // would become 4464.
  if (value > 65535) return refusal();
  at.port = static_cast<std::uint16_t>(value);
  return at;
}

std::expected<EngineAddress, std::string> engine_address() {
  const char* a = std::getenv("TESSALOOP_ENGINE_ADDR");
  if (a == nullptr || *a == '\0') return EngineAddress{};
  return parse_engine_address(a);
}

std::string engine_base_url() {
  // An unusable value falls back to the default address without a word; address_usable is what
  // reports it.
  const EngineAddress at = engine_address().value_or(EngineAddress{});
  return "http://" + at.host + ":" + std::to_string(at.port);
}

void raise_open_file_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
  // Kept for the message, since rl.rlim_cur is overwritten before setrlimit can fail.
  const rlim_t was = rl.rlim_cur;
  rl.rlim_cur = rl.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &rl) != 0)
    std::fprintf(stderr, "[Tessaloop] Cannot raise the open-file limit above %llu: %s\n",
                 static_cast<unsigned long long>(was), std::strerror(errno));
}

[[noreturn]] void wait_forever() {
  while (true) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace app

AppState make_app_state() {
  AppState st;
  // Creating or migrating the database comes first, so if it throws, none of the other parts has
  // been built.
  st.db = std::make_shared<const db::LibraryDb>(db::init_database());
  st.http_client = std::make_shared<net::HttpClient>(std::chrono::seconds(300));
  st.builder_job = std::make_shared<expansion_builder::BuilderJob>();
  st.handoff_store = handoff::HandoffStore::create();
  st.preset_store = std::make_shared<pad_presets::PadPresetStore>();
  st.midi = native_midi::NativeMidi::create();
  st.recent_samples = std::make_shared<kitgen::RecentSampleRing>();
  st.recatalog_job = std::make_shared<kitgen::RecatalogJob>();
  return st;
}

namespace app {

void run_backend_thread(AppState state, http::ConnectionLimits limits) {
  http::Router<AppState> router;
  server::register_routes(router);
  // Read again here because this body can be started without run_engine's check; a bad address
  // ends it before anything is served.
  const auto at = engine_address();
  if (!at) {
    refuse_address(at.error());
    return;
  }
  auto options = serve_options(*at);
  options.limits = limits;
  auto routes = http::compile(router, state);
  // Every request counts as work, so that the allocator's free pages go back
  // once the engine has been quiet for a while.
  for (auto& route : routes) {
    // The original handler is moved into the wrapper before the wrapper replaces it, so the route
    // keeps its behaviour.
    route.handler = [inner = std::move(route.handler)](http::RequestContext& ctx) {
      platform::work_started();
      // The destructor runs after inner has produced its result, and also when inner throws, so
      // each work_started gets its work_ended.
      struct End {
        ~End() { platform::work_ended(); }
      } end;
      return inner(ctx);
    };
  }
  // Must precede serve, which holds this thread for as long as the API runs.
  platform::start_idle_memory_return();
  http::serve(std::move(routes), options);
}

void prepare_process() {
  platform::bound_allocator_arenas();
  raise_open_file_limit();
}

bool address_usable() {
  const auto at = engine_address();
  return at ? true : refuse_address(at.error());
}

int run_engine(const http::ConnectionLimits& limits) {
  // Checked before the state is built, so a bad address leaves the database untouched. Status 2
  // tells this apart from a failed bind, which gives 1.
  if (!address_usable()) return 2;
  prepare_process();
  AppState st = make_app_state();
  run_backend_thread(std::move(st), limits);
  return 1;  // only reached when the port could not be bound
}

}  // namespace app
