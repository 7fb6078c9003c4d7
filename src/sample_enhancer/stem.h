// The file stem a written sound's name starts from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sample_enhancer {

// The file stem as text, or `fallback` when there is none or it is not UTF-8.
std::string stem_or(const std::filesystem::path& p, std::string_view fallback);

}  // namespace sample_enhancer
