// Small services several areas share: the recursive folder copy and the clean-up
// of paths that users type, paste or drop.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kitgen {

// Copies the folder tree `from` into `to`: ownership::copy_folder (files of
// the same name replaced, nothing deleted, "._" names and links that leave the
// kit skipped, programs after their samples, a destination inside the source
// refused).
std::expected<void, std::string> copy_dir_all(const std::filesystem::path& from, const std::filesystem::path& to);

// Trims, removes surrounding quote pairs and stray quotes, a leading "file://",
// and turns "\ " into " ". Never fails; empty means no path was given.
std::string clean_path_input(std::string_view text);

}  // namespace kitgen
