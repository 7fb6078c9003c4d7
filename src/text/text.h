// Unicode text helpers shared by the modules that compare names and words.
//
// Keyword tests on file names, categories and roles are substring tests on
// lower-cased text, and style words are cut out of free text; both must treat
// accented and non-Latin letters like ASCII ones. These helpers do exactly that
// through ICU and nothing more, so every module folds and splits text the same
// way.
//
// All functions take and return UTF-8. Bytes that are not well-formed UTF-8 are
// never dropped or replaced: lower-casing copies them unchanged, trimming stops
// at them and splitting treats them as separators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Full Unicode lower-casing (the default, language-independent mapping with its
// multi-character results and the final-sigma rule): "ÄBC" -> "äbc",
// "ΟΔΟΣ" -> "οδος" with a final "ς", "İ" -> "i̇". ASCII-only input takes a fast
// path that gives the same result.
std::string to_lower(std::string_view s);

// The text without the characters of the Unicode White_Space property at both
// ends (spaces, tabs, line breaks, no-break and ideographic spaces...). The
// result views the argument.
std::string_view trim(std::string_view s);

// The pieces of `s` between characters that are not alphanumeric, in order,
// repeats kept, empty pieces left out. A character is alphanumeric when it has
// the Alphabetic property or is a number (general category Nd, Nl or No), so
// spaces, hyphens, underscores, punctuation and symbols separate:
// "boom-bap_90s" -> {"boom", "bap", "90s"}. The pieces view the argument.
std::vector<std::string_view> split_alphanumeric(std::string_view s);

// The ASCII letters a through z that a text holds, one bit each. A word occurs
// in a text only when the text holds every letter of it, which rules most
// words out before any search.
constexpr std::uint32_t letters_of(std::string_view s) {
  std::uint32_t m = 0;
  for (const char c : s)
    if (c >= 'a' && c <= 'z') m |= 1u << (c - 'a');
  return m;
}

// Whether two texts are equal when ASCII letters are compared without their
// case; every other byte must match exactly ("Expansion.XML" equals
// "expansion.xml", "É" does not equal "é"). For names and words whose rule is
// ASCII-only.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The character classes used above, for one code point.
bool is_white_space(char32_t c);
bool is_alphanumeric(char32_t c);

}  // namespace text
