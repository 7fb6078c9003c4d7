// Small name and folder helpers of the enhancer.
#include "sample_enhancer/internal.h"
#include "text/utf8.h"
#include "sample_enhancer/stem.h"

namespace sample_enhancer {

std::string stem_or(const std::filesystem::path& p, std::string_view fallback) {
  std::string stem = p.stem().native();
  // A path ending in a slash, such as "kits/", has an empty stem; the result is valid UTF-8 as
  // long as the fallback is.
  if (stem.empty() || !text::valid_utf8(stem)) return std::string(fallback);
  return stem;
}

}  // namespace sample_enhancer

namespace sample_enhancer::detail {

std::filesystem::path beside(const std::filesystem::path& input, const std::string& name) {
  // The parent of "/" is "/" itself, so without this case the name would land in the root folder.
  if (input.empty() || input == input.root_path()) return std::filesystem::path(".") / name;
  const std::filesystem::path folder = input.parent_path();
  if (folder.empty()) return std::filesystem::path(name);
  return folder / name;
}

}  // namespace sample_enhancer::detail
