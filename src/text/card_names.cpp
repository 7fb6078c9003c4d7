// The card-name rule; see card_names.h for why each step is there.
#include "text/card_names.h"

#include <array>

#include "text/text.h"

namespace text {

namespace {

bool forbidden(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// Windows' device names, which no file may be called whatever its
// extension.
bool device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  std::string lower;
  for (char c : stem) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  for (auto d : kPlain)
    if (lower == d) return true;
  if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' && lower[3] <= '9')
    return true;
  // COM¹, LPT² ...: the superscript digits count as well.
  if (lower.size() == 5 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
      (lower.substr(3) == "\xC2\xB9" || lower.substr(3) == "\xC2\xB2" || lower.substr(3) == "\xC2\xB3"))
    return true;
  return false;
}

}  // namespace

std::string card_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  for (const char c : name) out.push_back(forbidden(static_cast<unsigned char>(c)) ? '_' : c);

  // White space first, then trailing dots and white space again, until
  // neither is left ("Kick . " -> "Kick").
  std::string_view kept = trim(out);
  for (;;) {
    const std::size_t before = kept.size();
    while (!kept.empty() && kept.back() == '.') kept.remove_suffix(1);
    kept = trim(kept);
    if (kept.size() == before) break;
  }
  out = std::string(kept);

  const std::size_t dot = out.find('.');
  if (device_name(std::string_view(out).substr(0, dot))) out.insert(dot == std::string::npos ? out.size() : dot, "_");
  if (out.empty()) out = "_";
  return out;
}

std::string card_key(std::string_view name) { return to_lower(name); }

}  // namespace text
