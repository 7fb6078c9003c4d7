// Small services several areas share: the recursive folder copy and the clean-up
// of paths that users type, paste or drop.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kitgen {

// Copies the folder tree `from` into `to` (created with its parents). Replaces
// files of the same name (written beside them and renamed over, so a read-only
// earlier copy is no obstacle), deletes nothing but the half-written files of
// an interrupted copy, skips names beginning with "._", never descends into
// links, and copies a link as the file it names only when that file lies
// inside `from`; other links (to folders, outside, nowhere) are skipped with a
// "[copy_dir_all]" line on standard error. A failure names the
// file that could not be read or written. Returns the first file-system error met. The same
// folder (also through a link) copies nothing and succeeds; a destination that
// lies inside the source (compared as canonical paths) is refused. Entries are
// joined by their native names, so names that are not valid UTF-8 keep their
// own bytes.
std::expected<void, std::string> copy_dir_all(const std::filesystem::path& from, const std::filesystem::path& to);

// Trims, removes surrounding quote pairs and stray quotes, a leading "file://",
// and turns "\ " into " ". Never fails; empty means no path was given.
std::string clean_path_input(std::string_view text);

}  // namespace kitgen
