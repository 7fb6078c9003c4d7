// A moment a test program may stop the engine at: just before a finished
// file moves in under its name, the instant a save of someone else's under
// that name would be lost by a writer that chose its name earlier. Only the
// API tests' engine sets it; the product never does.
#pragma once

#include <filesystem>
#include <functional>

namespace ownership::detail {

// Called with the name a finished file is about to take, before each move.
void set_before_move_in(std::function<void(const std::filesystem::path& target)> hook);

}  // namespace ownership::detail
