// The engine as the API tests run it: native dialogs answer from the script file
// named by TESSALOOP_DIALOG_SCRIPT, so picker routes can be driven without a
// desktop.
#include "app/app.h"
#include "dialogs/dialogs.h"

#include <cstdlib>

int main() {
  if (const char* script = std::getenv("TESSALOOP_DIALOG_SCRIPT"); script && *script)
    dialogs::set_backend(dialogs::make_scripted_backend(script));
  return app::run_engine();
}
