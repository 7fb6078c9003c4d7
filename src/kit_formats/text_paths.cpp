/*
 * Cuts names out of path text without asking the file system. file_stem and extension both start
 * from file_name and so share its handling of trailing slashes and dots; the views returned point
 * into the caller's bytes, which must outlive them.
 */
#include "kit_formats/text_paths.h"

#include "kit_formats/kit_formats.h"

namespace kit_formats::util {

std::optional<std::string_view> file_name(std::string_view p) {
  while (true) {
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    // Only the dot is removed, so the next turn strips the slash before it: "a/b/." becomes
    // "a/b/", then "a/b".
    if (p.size() >= 2 && p.substr(p.size() - 2) == "/.") {
      p.remove_suffix(1);
      continue;
    }
    break;
  }
  if (p.empty()) return std::nullopt;
  const auto pos = p.rfind('/');
  const std::string_view last = pos == std::string_view::npos ? p : p.substr(pos + 1);
  if (last == "." || last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> file_stem(std::string_view p) {
  const auto name = file_name(p);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string_view> extension(std::string_view p) {
  const auto name = file_name(p);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  // "a.b.wav" gives "wav", while "kick." gives an empty extension rather than none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace kit_formats::util
