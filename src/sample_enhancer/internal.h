// Internal helpers shared by the enhancer's source files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sample_enhancer::detail {

bool valid_utf8(std::string_view s);
// Length of the well-formed UTF-8 sequence at s[i], 0 when malformed.
std::size_t utf8_length(std::string_view s, std::size_t i);
// The code point of one well-formed sequence.
char32_t decode_utf8(std::string_view seq);
// Bytes that are not well-formed UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view s);

// The file stem as text, or `fallback` when there is none or it is not UTF-8.
std::string stem_or(const std::filesystem::path& p, std::string_view fallback);

// parent/name, where a path without a parent gives the bare name and one that
// cannot have a parent (empty, a root) gives ./name.
std::filesystem::path beside(const std::filesystem::path& input, const std::string& name);

}  // namespace sample_enhancer::detail
