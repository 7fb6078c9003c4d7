#include "kit_formats/text_paths.h"

#include "kit_formats/kit_formats.h"

namespace kit_formats::util {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes
// there do not start one (overlong forms, surrogates and values above U+10FFFF
// are invalid). `consumed` is set to the length of the maximal invalid prefix.
std::size_t valid_sequence(std::string_view s, std::size_t i, char32_t& cp, std::size_t& consumed) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  consumed = 1;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char t = b(i + k);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return 0;
    cp = (cp << 6) | (t & 0x3F);
    consumed = k + 1;
  }
  return n;
}

}  // namespace

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    std::size_t consumed = 0;
    const std::size_t n = valid_sequence(s, i, cp, consumed);
    if (n) {
      out.push_back(cp);
      i += n;
    } else {
      out.push_back(0xFFFD);
      i += consumed;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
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

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t consumed = 0;
    const std::size_t n = valid_sequence(s, i, cp, consumed);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string lossy(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (const char32_t c : decode_utf8(s)) append_utf8(out, c);
  return out;
}

std::optional<std::string_view> file_name(std::string_view p) {
  while (true) {
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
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

namespace kit_formats {

std::string lossy_utf8(std::string_view bytes) { return util::lossy(bytes); }
bool valid_utf8(std::string_view bytes) { return util::is_valid_utf8(bytes); }

}  // namespace kit_formats
