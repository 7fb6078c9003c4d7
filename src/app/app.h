// Start-up of the desktop application and of the headless engine.
#pragma once

#include <string>

#include "http/limits.h"
#include "state/app_state.h"

// Builds the eight parts of the shared state in their fixed order (the
// database is created or migrated on the way).
AppState make_app_state();

namespace app {

// Desktop mode: shared state, back-end thread, then the shell's event loop on the
// main thread. Returns the process exit status.
int run_app(int argc, char** argv);

// Back end only: shared state and the HTTP API on this thread; never returns
// unless the port cannot be bound. The limits are the product's own; only the
// test engine passes shorter ones.
int run_engine(const http::ConnectionLimits& limits = {});

// The back-end thread's body: serves the API until the process ends.
void run_backend_thread(AppState state, http::ConnectionLimits limits = {});

// What every start does first, before any thread is made: the allocator's
// arenas bounded (platform/memory.h) and the open-file limit raised.
void prepare_process();

// Raises the soft limit of open files to the hard limit, so that many sounds,
// connections and library handles can be open at once. Called by
// prepare_process; a failure leaves the limit as it was.
void raise_open_file_limit();

// The engine's address as a page reaches it ("http://127.0.0.1:8001" unless
// TESSALOOP_ENGINE_ADDR moved it): the window's page is pointed there.
std::string engine_base_url();

[[noreturn]] void wait_forever();

}  // namespace app
