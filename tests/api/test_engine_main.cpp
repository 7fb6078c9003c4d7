// The engine as the API tests run it: native dialogs answer from the script file
// named by TESSALOOP_DIALOG_SCRIPT, so picker routes can be driven without a
// desktop; TESSALOOP_TEST_SIBLING_PORT moves the enhancer sibling's port off
// 8000, so hand-off tests can listen for it side by side; with
// TESSALOOP_SPAWN_LOG set every program start is written to that file (one
// JSON array of the argument vector per line) instead of run.
#include "app/app.h"
#include "dialogs/dialogs.h"
#include "handoff/handoff_store.h"
#include "platform/launch.h"

#include <boost/json.hpp>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

int main() {
  if (const char* script = std::getenv("TESSALOOP_DIALOG_SCRIPT"); script && *script)
    dialogs::set_backend(dialogs::make_scripted_backend(script));
  if (const char* port = std::getenv("TESSALOOP_TEST_SIBLING_PORT"); port && *port) {
    const long p = std::strtol(port, nullptr, 10);
    if (p > 0 && p < 65536) handoff::set_sibling_port_for_tests(static_cast<std::uint16_t>(p));
  }
  if (const char* log = std::getenv("TESSALOOP_SPAWN_LOG"); log && *log) {
    platform::set_spawn_hook([file = std::string(log)](const std::string& program, const std::vector<std::string>& args) {
      static std::mutex mu;
      std::lock_guard lock(mu);
      boost::json::array argv{boost::json::string(program)};
      for (const auto& a : args) argv.emplace_back(a);
      std::ofstream(file, std::ios::app) << boost::json::serialize(argv) << "\n";
      return platform::LaunchStatus{};
    });
  }
  return app::run_engine();
}
