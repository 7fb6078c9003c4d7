// ICU does the case mapping and the character classes; this file only adds the
// ASCII fast path (file names and categories are nearly always ASCII, and slot
// matching lower-cases them by the tens of thousands) and the UTF-8 walking.
#include "text/text.h"

#include "text/excerpt.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace text {
namespace {

bool all_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The code point starting at byte i, or a negative value for an ill-formed
// sequence; i moves past what was read either way.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  auto k = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(p, k, n, c);
  i = static_cast<std::size_t>(k);
  return c;
}

UChar32 previous_code_point(std::string_view s, std::size_t& end) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  auto k = static_cast<std::int32_t>(end);
  UChar32 c = 0;
  U8_PREV(p, 0, k, c);
  end = static_cast<std::size_t>(k);
  return c;
}

}  // namespace

std::string to_lower(std::string_view s) {
  if (all_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale gives the language-independent mapping. ICU copies
  // ill-formed sequences through unchanged.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return std::string(s);  // only on allocation failure
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string excerpt(std::string_view s, std::size_t most) {
  if (s.size() <= most) return std::string(s);
  std::size_t cut = most;
  // Back off continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut)) + "\u2026 (" + std::to_string(s.size()) + " bytes in all)";
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    const UChar32 c = next_code_point(s, next);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t prev = end;
    const UChar32 c = previous_code_point(s, prev);
    if (c < 0 || prev < begin || !is_white_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_alphanumeric(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    bool word_char = false;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      const char c = s[i++];
      word_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    } else {
      const UChar32 c = next_code_point(s, i);
      word_char = c >= 0 && is_alphanumeric(static_cast<char32_t>(c));
    }
    if (!word_char) {
      if (at > start) pieces.push_back(s.substr(start, at - start));
      start = i;
    }
  }
  if (s.size() > start) pieces.push_back(s.substr(start));
  return pieces;
}

}  // namespace text
