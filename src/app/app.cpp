// Start-up: the shared state in its fixed order, the back-end thread, then the
// window (or, without one, the back end alone).
#include "app/app.h"

#include "db/library_db.h"
#include "dialogs/dialogs.h"
#include "expansion_builder/builder_job.h"
#include "handoff/handoff_store.h"
#include "http/server.h"
#include "kitgen/recatalog.h"
#include "kitgen/recent_ring.h"
#include "native_midi/native_midi.h"
#include "net/http_client.h"
#include "pad_presets/pad_presets.h"
#include "platform/memory.h"
#include "server/routes.h"

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace app {

namespace {

// Where the API listens. Fixed at 127.0.0.1:8001; TESSALOOP_ENGINE_ADDR
// ("127.0.0.1:PORT") moves it so that test suites can run engines side by side.
http::ServeOptions serve_options() {
  http::ServeOptions o;
  if (const char* a = std::getenv("TESSALOOP_ENGINE_ADDR"); a && *a) {
    std::string s(a);
    auto colon = s.rfind(':');
    if (colon != std::string::npos) {
      const std::string host = s.substr(0, colon);
      const int port = std::atoi(s.c_str() + colon + 1);
      if ((host == "127.0.0.1" || host == "::1") && port > 0 && port < 65536) {
        o.address = host;
        o.port = static_cast<unsigned short>(port);
      }
    }
  }
  return o;
}

}  // namespace

std::string engine_base_url() {
  const http::ServeOptions o = serve_options();
  const bool v6 = o.address.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + o.address + "]" : o.address) + ":" + std::to_string(o.port);
}

void raise_open_file_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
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
  auto options = serve_options();
  options.limits = limits;
  auto routes = http::compile(router, state);
  // Every request counts as work, so that the allocator's free pages go back
  // once the engine has been quiet for a while.
  for (auto& route : routes) {
    route.handler = [inner = std::move(route.handler)](http::RequestContext& ctx) {
      platform::work_started();
      struct End {
        ~End() { platform::work_ended(); }
      } end;
      return inner(ctx);
    };
  }
  platform::start_idle_memory_return();
  http::serve(std::move(routes), options);
}

void prepare_process() {
  platform::bound_allocator_arenas();
  raise_open_file_limit();
}

int run_engine(const http::ConnectionLimits& limits) {
  prepare_process();
  AppState st = make_app_state();
  run_backend_thread(std::move(st), limits);
  return 1;  // only reached when the port could not be bound
}

}  // namespace app
