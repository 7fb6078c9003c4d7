// Which sound files a pad cannot hold at all. Such a file travels nowhere: a
// built expansion and a copy onto a drive leave it out and name it, rather
// than carry gigabytes that the MPC cannot load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mpc_exporter {

// The size from which no WAV or AIFF file can be addressed whole (their sizes
// are 32-bit), so no pad can load it.
inline constexpr std::uintmax_t kLargestPadFile = (std::uintmax_t{1} << 32) - 1;

// Why no pad can hold the file at `path` (links followed): a file of 4 GiB or
// more, or a sound too long to open whole; none when a pad can, and for a
// file that is not there (whoever copies it says why it failed). Only the
// file's size is read, and the header of a file larger than 256 MiB.
std::optional<std::string> no_pad_holds(const std::filesystem::path& path);

// Files a copy left out (each with why), as a message names them:
// "a.wav (why); b.wav (why)".
std::string named_left_out(const std::vector<std::pair<std::string, std::string>>& left_out);

}  // namespace mpc_exporter
