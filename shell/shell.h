// The desktop shell: one window with an embedded web view that shows the web
// UI compiled into the program, delivers dropped files to the page and
// answers the page's few shell commands (updates, restart, events). All
// application work goes from the page to the engine over HTTP; the shell
// holds no handle to the engine.
#pragma once

#include <string>

namespace shell {

// Builds the shell and runs its event loop on the calling (main) thread until
// the window closes; returns the shell's exit status. Without a display
// (neither DISPLAY nor WAYLAND_DISPLAY) or when the window system cannot be
// opened it prints why and returns 2 at once, so the caller may go on
// without a window. Returns 101 when the shell cannot be built or run.
// engine_url is where the application's engine answers ("http://HOST:PORT");
// the page is pointed there and its policy allows it.
int run_shell(int argc, char** argv, const std::string& engine_url);

}  // namespace shell
