// The application's entry point: the command-line mode for the two portable-kit
// switches, the desktop application for anything else.
#include "app/app.h"
#include "cli/cli.h"

#include <string_view>

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view first = argv[1];
    if (first == "--kit-format-export" || first == "--kit-format-import") return cli::run_command_line(first);
  }
  return app::run_app(argc, argv);
}
