// Starting programs: revealing a folder, launching a sibling application or the
// MPC desktop software; and whether a process still runs.
//
// Programs are started with an argument vector, never through a shell, so no
// text from a request can change what runs. They are detached: the caller does
// not wait for them and no zombie is left behind. A failure to start (program
// not found, not executable) is reported; what the program does later is not.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using LaunchStatus = std::expected<void, std::string>;

// Starts `program` (a path, or a name looked up in PATH) with `args` and does
// not wait for it.
LaunchStatus spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Opens the folder in the desktop's file manager with xdg-open. Given a file,
// or a folder whose name has an extension (Kit.Vol), opens the folder that
// holds it (never the item itself).
LaunchStatus reveal_folder(const std::filesystem::path& path);

// Counterpart of launching an application bundle: an executable regular file
// is started directly; anything else is refused.
LaunchStatus open_application(const std::filesystem::path& app);

// Opens an application bundle (a sibling suite, the MPC desktop software, an
// editor) for the launch target `target`, a short id such as "mpc3". The
// program is the one configured for the target, else xdg-open; either is given
// the bundle path as its one argument. A target is configured by the variable
// TESSALOOP_LAUNCHER_<TARGET> (the id in capitals, other characters as "_",
// TESSALOOP_LAUNCHER_EXTERNAL_EDITOR), which must hold an absolute program path:
// it is run as it is, never through a shell and never looked up in PATH.
LaunchStatus open_bundle(std::string_view target, const std::filesystem::path& bundle);

// What a program printed when it was run to its end.
struct CapturedRun {
  std::string out;       // standard output
  std::string err;       // standard error
  bool finished = true;  // false: it ran past the time-out and was killed
};

// Runs `program` (looked up in PATH) with `args`, standard input empty, and
// waits at most `timeout` for it; beyond, its process group is killed. The
// child is always reaped. Fails only when the program cannot be started.
std::expected<CapturedRun, std::string> run_captured(const std::string& program, const std::vector<std::string>& args,
                                                     std::chrono::milliseconds timeout);

// Where the MPC desktop software is looked for: "/Applications/MPC 3.app"
// unless a test set another place.
std::filesystem::path mpc_desktop_application();
void set_mpc_desktop_application_for_tests(std::filesystem::path app);  // empty path restores the default

// Whether the process `pid` has ended: the system knows no process of that id.
// This process, a process of another user and an id that names no single
// process (0 or below, or beyond the system's range) never count as ended, so
// a writer that sweeps what ended processes left never takes a live one's.
bool process_ended(long long pid);

// Test seam: when set, spawn_detached calls this instead of starting anything.
using SpawnHook = std::function<LaunchStatus(const std::string& program, const std::vector<std::string>& args)>;
void set_spawn_hook(SpawnHook hook);  // an empty hook restores real spawning

}  // namespace platform
