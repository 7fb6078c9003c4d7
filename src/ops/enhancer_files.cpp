/*
 * Path and thread rules shared by the enhancer's many-file work, with no state kept between calls.
 */
#include "ops/enhancer_files.h"

#include <algorithm>
#include <thread>

#include "platform/paths.h"
#include "text/utf8.h"

namespace ops::enhancer_files {

namespace fs = std::filesystem;

std::string stem_or(const fs::path& p, const char* fallback) {
  // "Kits/Snare/" has an empty filename, so the parent's name is taken and the stem is "Snare".
  const fs::path last = p.filename().empty() && p.has_parent_path() ? p.parent_path().filename() : p.filename();
  const std::string stem = last.stem().native();
  if (stem.empty() || last == "." || last == ".." || !text::valid_utf8(stem)) return fallback;
  return stem;
}

std::string file_key(const fs::path& p) { return platform::canonical_or_lexical(p).native(); }

// hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
// worker.
std::size_t worker_count() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

}  // namespace ops::enhancer_files
