// Text and path helpers of the kit-format code: UTF-8 checks and file name / stem / extension taken from the bytes of a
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

// Code points of the bytes; each invalid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view bytes);
std::string lossy(std::string_view bytes);

std::optional<std::string_view> file_name(std::string_view path);
std::optional<std::string_view> file_stem(std::string_view path);
std::optional<std::string_view> extension(std::string_view path);

// ASCII lower case of the bytes.
std::string ascii_lower(std::string_view s);

// The operating system's description of an error.
inline std::string os_text(const std::error_code& ec) { return ec.message(); }
inline std::string os_text(int err) { return std::error_code(err, std::system_category()).message(); }

}  // namespace kit_formats::util
