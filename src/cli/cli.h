// Command-line mode: one portable-kit export or import request on standard input,
// one JSON line on standard output, no window.
#pragma once

#include <string_view>

namespace cli {

// switch_name is "--kit-format-export" or "--kit-format-import". Returns the
// process exit status (0 or 1).
int run_command_line(std::string_view switch_name);

}  // namespace cli
