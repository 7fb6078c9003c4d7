// The engine as the API tests run it: native dialogs answer from the script file
// named by TESSALOOP_DIALOG_SCRIPT, so picker routes can be driven without a
// desktop; TESSALOOP_TEST_SIBLING_PORT moves the enhancer sibling's port off
// 8000, so hand-off tests can listen for it side by side.
#include "app/app.h"
#include "dialogs/dialogs.h"
#include "handoff/handoff_store.h"

#include <cstdlib>

int main() {
  if (const char* script = std::getenv("TESSALOOP_DIALOG_SCRIPT"); script && *script)
    dialogs::set_backend(dialogs::make_scripted_backend(script));
  if (const char* port = std::getenv("TESSALOOP_TEST_SIBLING_PORT"); port && *port) {
    const long p = std::strtol(port, nullptr, 10);
    if (p > 0 && p < 65536) handoff::set_sibling_port_for_tests(static_cast<std::uint16_t>(p));
  }
  return app::run_engine();
}
