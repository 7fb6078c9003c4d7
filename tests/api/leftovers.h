// The engine's hidden leftovers of unfinished writes and the places reserved
// for them, for tests that check a write cut short or raced leaves none
// behind once the next write has run.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testtool {

// Every leftover anywhere below `root`, by its path below it: stages, files
// being written (long and short forms), archives being written, kits moved
// aside or waiting to move in, and the markers of reserved folders and of
// reservations being made.
inline std::vector<std::string> leftovers(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.starts_with(".kit-stage-") || n.starts_with(".tess-") || n.ends_with(".tess-tmp") || n.ends_with(".part") ||
        n.ends_with(".kit-old") || n.ends_with(".kit-ready") || n.ends_with(".kit-reserve") ||
        n.ends_with(".kit-claim"))
      out.push_back(it->path().lexically_relative(root).string());
  }
  return out;
}

// Whether the engine's record in `folder` marks it as a place a writer has
// reserved and not filled (a writer under way, or one that was killed and
// whose reservation the next write of the parent folder sweeps).
inline bool reserved(const std::filesystem::path& folder) {
  std::ifstream in(folder / ".tessaloop-files", std::ios::binary);
  const std::string record{std::istreambuf_iterator<char>(in), {}};
  return record.find("\nr ") != std::string::npos || record.find("\nR ") != std::string::npos;
}

// A reserved place that holds nothing but the record of its reservation.
inline bool empty_reservation(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != ".tessaloop-files") return false;
  return !ec && reserved(folder);
}

}  // namespace testtool
