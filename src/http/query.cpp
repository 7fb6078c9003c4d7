// Query strings the way browsers encode forms.
#include "http/query.h"
#include "text/utf8.h"

#include <algorithm>

namespace http {

namespace {

// Returns -1 for a character that is no hex digit, which percent_decode uses to leave a bad escape
// as it stands.
int hexv(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Collects raw bytes first and repairs UTF-8 once at the end, because one character may span
// several escapes: %C3%A9 is a single letter, but neither byte is valid alone.
std::string percent_decode(std::string_view s, bool plus_as_space) {
  std::string raw;
  raw.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+' && plus_as_space) {
      raw += ' ';
    } else if (c == '%' && i + 2 < s.size() && hexv(s[i + 1]) >= 0 && hexv(s[i + 2]) >= 0) {
      // For %2B this is 2 * 16 + 11 = 43, a plus sign. It goes straight to the output, so it is
      // not turned into a space.
      raw += static_cast<char>(hexv(s[i + 1]) * 16 + hexv(s[i + 2]));
      i += 2;
    } else {
      raw += c;
    }
  }
  return text::lossy_utf8_as_the_web_decodes(raw);
}

namespace {

// One name and value of a query, decoded. A "+" is a space in a number too:
// a sign has to be written %2B.
struct FormPair {
  std::string name, value;
};

// Splits before decoding, so an escaped %26 or %3D stays inside its name or value. Empty pieces
// are dropped, and a piece without "=" gets an empty value.
std::vector<FormPair> form_pairs(std::string_view q) {
  std::vector<FormPair> out;
  std::size_t start = 0;
  while (start <= q.size()) {
    std::size_t amp = q.find('&', start);
    std::string_view piece = q.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      out.push_back({percent_decode(name, true), percent_decode(value, true)});
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view q) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& p : form_pairs(q)) out.emplace_back(std::move(p.name), std::move(p.value));
  return out;
}

// `max` must be at least 9, or `max - d` below could wrap around.
std::expected<std::uint64_t, std::string> parse_query_uint(std::string_view s, std::uint64_t max) {
  if (s.empty()) return std::unexpected("cannot parse integer from empty string");
  std::string_view digits = s;
  if (digits[0] == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("invalid digit found in string");
  }
  // Digit by digit, like the standard integer parsers: an overflow is reported as
  // soon as it happens, an invalid digit when it is reached.
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so `v` itself never overflows. With max 4294967295 and v
    // 429496729, digit 5 gives a bound of 429496729 and passes; digit 6 gives 429496728 and is
    // refused.
    if (v > (max - d) / 10) return std::unexpected("number too large to fit in target type");
    v = v * 10 + d;
  }
  return v;
}

// `rec` must point to the record type the setters in `desc` were built for. Names not in `desc`
// are ignored. On an error the record may already be partly filled; decode_query then discards it.
std::optional<std::string> decode_query_into(const QueryDesc& desc, std::string_view query, void* rec) {
  std::vector<bool> seen(desc.fields.size(), false);
  for (auto& [name, value] : form_pairs(query)) {
    for (std::size_t k = 0; k < desc.fields.size(); ++k) {
      const auto& f = desc.fields[k];
      if (f.name != name) continue;
      // Checked before the setter runs, so a repeated field is refused whatever its second value
      // holds.
      if (seen[k]) return "duplicate field `" + std::string(f.name) + "`";
      seen[k] = true;
      if (auto err = f.set(rec, value)) return err;
      break;
    }
  }
  // Runs after all pairs, so a bad or duplicate value is reported ahead of a missing field.
  for (std::size_t k = 0; k < desc.fields.size(); ++k)
    if (desc.fields[k].required && !seen[k]) return "missing field `" + std::string(desc.fields[k].name) + "`";
  return std::nullopt;
}

}  // namespace http
