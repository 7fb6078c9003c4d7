// UTF-8 well-formedness and the one lossy conversion of bytes to text.
//
// File names, environment values, query strings and files read from disk are
// bytes; replies and stored records carry text. Every module checks and
// converts with these, so a name reads back the same whichever route shows it.
//
// Well-formed means as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF. The lossy rule, one replacement a byte: each byte at
// which no well-formed sequence starts becomes one U+FFFD and the reading goes
// on at the next byte; well-formed sequences are kept as they are. So "\xFF\xFE"
// becomes two U+FFFD, and a character cut short ("\xE2\x82") becomes one U+FFFD
// for each of its bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// What a lead byte begins: the length of its sequence (0 when it begins
// none) and the range its second byte must lie in (no overlong forms, no
// surrogates, nothing above U+10FFFF).
struct Utf8Lead {
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};

constexpr Utf8Lead utf8_lead(unsigned char c) {
  if (c < 0x80) return {1};
  if (c >= 0xC2 && c <= 0xDF) return {2};
  if (c >= 0xE0 && c <= 0xEF) return {3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
                                      static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
  if (c >= 0xF0 && c <= 0xF4) return {4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
                                      static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
  return {0};
}

// The length of the well-formed UTF-8 sequence that starts at s[i] (1 to 4),
// 0 when none starts there. `i` must be below s.size().
constexpr std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const Utf8Lead lead = utf8_lead(b(i));
  if (lead.length <= 1) return lead.length;
  if (i + lead.length > s.size()) return 0;
  if (b(i + 1) < lead.lo || b(i + 1) > lead.hi) return 0;
  for (std::size_t k = 2; k < lead.length; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return lead.length;
}

// The code point of one well-formed sequence (as utf8_sequence_length
// measured it); U+FFFD for anything else.
char32_t decode_utf8_sequence(std::string_view seq);

// Whether the bytes are well-formed UTF-8 (the empty text is).
bool valid_utf8(std::string_view s);

// The bytes by the lossy rule above; well-formed text comes back unchanged.
std::string lossy_utf8(std::string_view s);

// The bytes as the web's UTF-8 decoder reads a form's query string: one
// U+FFFD for each maximal prefix of a sequence that is cut short or broken
// ("\xE2\x82" gives one U+FFFD), as browsers decode what they sent. Only the
// query decoder reads this way; everything else takes the rule above.
std::string lossy_utf8_as_the_web_decodes(std::string_view s);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

}  // namespace text
