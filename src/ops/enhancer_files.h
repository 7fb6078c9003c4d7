// Small file rules that the enhancer's many-file operations (the kit polish
// and the batch) share: how a source is named, when two paths are one file,
// and how many workers render at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace ops::enhancer_files {

// The file stem of a path's last component (a trailing separator ignored), or
// `fallback` when there is none or it is not text.
std::string stem_or(const std::filesystem::path& p, const char* fallback);

// A path compared as the file it names: links and "." / ".." resolved as far
// as the path exists.
std::string file_key(const std::filesystem::path& p);

// Renders run side by side on at most this many threads.
std::size_t worker_count();

}  // namespace ops::enhancer_files
