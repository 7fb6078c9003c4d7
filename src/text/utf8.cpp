/*
 * Checks, decodes, repairs and encodes UTF-8, with utf8_sequence_length from the header as the one
 * judge of what is well formed. The loops step a byte index forward by the length it returns, and
 * the two lossy converters differ in how far they step when it returns 0. No state is kept between
 * calls.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace text {

char32_t decode_utf8_sequence(std::string_view seq) {
  // The sequence must fill seq exactly: "ab" measures 1 against a size of 2 and gives U+FFFD. Past
  // this line the size is 1 to 4, so the default case below means 4.
  if (seq.empty() || utf8_sequence_length(seq, 0) != seq.size()) return 0xFFFD;
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(seq[k])); };
  switch (seq.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Names and programs are nearly all ASCII: eight bytes at a time.
    for (std::uint64_t w = 0; i + 8 <= s.size(); i += 8) {
      std::memcpy(&w, s.data() + i, 8);
      // A set top bit marks a non-ASCII byte, whatever the machine's byte order. i stays at the
      // start of the block, so the code below takes one sequence and the outer loop then tries
      // eight bytes again.
      if (w & 0x8080808080808080ull) break;
    }
    // The fast loop may have consumed the whole text, and utf8_sequence_length needs i below the
    // size.
    if (i >= s.size()) break;
    const std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string lossy_utf8_as_the_web_decodes(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    if (const std::size_t len = utf8_sequence_length(in, i); len > 0) {
      out.append(in.substr(i, len));
      i += len;
      continue;
    }
    // The longest prefix that could still have begun a sequence is one
    // replacement; a byte that begins none is one on its own.
    const Utf8Lead lead = utf8_lead(s[i]);
    // k counts the bytes one U+FFFD stands for. It starts at 1 so that i advances even when
    // lead.length is 0.
    std::size_t k = 1;
    for (; k < lead.length && i + k < n; ++k) {
      const unsigned char b = s[i + k];
      // Only the second byte has the lead's narrower range: ED A0 stops at k = 1, so A0 gets a
      // replacement of its own.
      if (b < (k == 1 ? lead.lo : 0x80) || b > (k == 1 ? lead.hi : 0xBF)) break;
    }
    out += "\xEF\xBF\xBD";
    i += k;
  }
  return out;
}

}  // namespace text
