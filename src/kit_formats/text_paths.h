// Path helpers of the kit-format code: file name / stem / extension taken from the bytes of a
// path the way the messages and the package names need them (a name whose only full stop is its first character has no
// extension; "x/.." has no file name).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kit_formats::util {

std::optional<std::string_view> file_name(std::string_view path);
std::optional<std::string_view> file_stem(std::string_view path);
std::optional<std::string_view> extension(std::string_view path);

// ASCII lower case of the bytes.
std::string ascii_lower(std::string_view s);

// The operating system's description of an error.
inline std::string os_text(const std::error_code& ec) { return ec.message(); }
inline std::string os_text(int err) { return std::error_code(err, std::system_category()).message(); }

}  // namespace kit_formats::util
