// The engine without a window: the same back end, for API tests, benchmarks and
// anyone who wants the API headless. The two portable-kit switches run the
// command line here as in the application; any other argument is refused, so
// that a mistyped switch never starts a server by surprise.
#include "app/app.h"
#include "cli/cli.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view first = argv[1];
    if (first == "--kit-format-export" || first == "--kit-format-import") return cli::run_command_line(first);
    std::fprintf(stderr,
                 "tessaloop-engine takes no argument but --kit-format-export or --kit-format-import (it was given "
                 "\"%.*s\"); without one it serves the API.\n",
                 static_cast<int>(first.size() > 200 ? 200 : first.size()), first.data());
    return 2;
  }
  return app::run_engine();
}
