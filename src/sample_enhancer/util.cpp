// Internal text helpers of the enhancer: UTF-8 checks for file names.
#include "sample_enhancer/internal.h"

namespace sample_enhancer::detail {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when malformed.
std::size_t utf8_seq_len_impl(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else
    return 0;
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_seq_len_impl(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_seq_len_impl(s, i);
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

}  // namespace sample_enhancer::detail

namespace sample_enhancer::detail {

std::string stem_or(const std::filesystem::path& p, std::string_view fallback) {
  std::string stem = p.stem().native();
  if (stem.empty() || !valid_utf8(stem)) return std::string(fallback);
  return stem;
}

std::filesystem::path beside(const std::filesystem::path& input, const std::string& name) {
  if (input.empty() || input == input.root_path()) return std::filesystem::path(".") / name;
  const std::filesystem::path folder = input.parent_path();
  if (folder.empty()) return std::filesystem::path(name);
  return folder / name;
}

}  // namespace sample_enhancer::detail

namespace sample_enhancer::detail {

std::size_t utf8_length(std::string_view s, std::size_t i) { return utf8_seq_len_impl(s, i); }

char32_t decode_utf8(std::string_view seq) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(seq[k])); };
  switch (seq.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default:
      return 0xFFFD;
  }
}

}  // namespace sample_enhancer::detail
