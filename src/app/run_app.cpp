// Desktop mode: the shared state and the back-end thread first, then the window
// on the main thread. Compiled into the application only, so the headless engine
// never links the window.
#include "app/app.h"

#include "dialogs/dialogs.h"

#ifdef TESS_HAVE_SHELL
#include "shell/shell.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace app {

int run_app(int argc, char** argv) {
  if (!address_usable()) return 2;
  prepare_process();
  AppState st = make_app_state();
  try {
    std::thread(run_backend_thread, std::move(st), http::ConnectionLimits{}).detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Tessaloop] fatal: failed to spawn the back-end thread: %s\n", e.what());
    std::exit(101);
  }
#ifdef TESS_HAVE_SHELL
  dialogs::use_external_gtk_loop();
  const int status = shell::run_shell(argc, argv, engine_base_url());
  if (status != 2) return status;
  // No display: the back end keeps serving on its own.
  std::fprintf(stderr, "[Tessaloop] no window; the engine keeps running\n");
#else
  (void)argc;
  (void)argv;
#endif
  wait_forever();
}

}  // namespace app
