// Start-up of the desktop application and of the headless engine.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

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

// Where the API listens: 127.0.0.1:8001, unless TESSALOOP_ENGINE_ADDR (set and
// not empty) moves it so that an engine can run beside the producer's.
struct EngineAddress {
  std::string host = "127.0.0.1";  // as bound and as a URL names it: "127.0.0.1" or "[::1]"
  std::uint16_t port = 8001;
};

// A value of TESSALOOP_ENGINE_ADDR: exactly 127.0.0.1:PORT, localhost:PORT
// (served on 127.0.0.1) or [::1]:PORT, the port in decimal from 1 to 65535
// without sign, leading zero or white space. Anything else is refused with
// the text that says so, naming the value; the stdio runner reads the
// variable by the same rule and words its refusal alike.
std::expected<EngineAddress, std::string> parse_engine_address(std::string_view text);

// The address the environment gives, or why it cannot be used.
std::expected<EngineAddress, std::string> engine_address();

// The engine's address as a page reaches it ("http://127.0.0.1:8001" unless
// TESSALOOP_ENGINE_ADDR moved it): the window's page is pointed there.
std::string engine_base_url();

// Whether TESSALOOP_ENGINE_ADDR names an address the engine can use; when it
// does not, the reason is on standard error and the caller ends the start.
bool address_usable();

[[noreturn]] void wait_forever();

}  // namespace app
