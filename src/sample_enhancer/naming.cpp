// Output name templates: "{author}_{kit}_{instrument}_{n}" and friends expanded
// into a file stem, with the separators that empty values leave behind tidied.
#include <fmt/format.h>

#include <algorithm>

#include "sample_enhancer/sample_enhancer.h"

namespace sample_enhancer {
namespace {

// Every non-overlapping occurrence, left to right, in one pass.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = s.find(from, at);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(s.substr(at));
  return out;
}

bool unsafe_in_name(unsigned char c) { return c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F; }

// Values come from requests; a name that could climb out of (or address
// another drive from) its output folder is made harmless here once, for every
// caller.
std::string neutralise(std::string s) {
  for (char& c : s)
    if (unsafe_in_name(static_cast<unsigned char>(c))) c = '_';
  return s;
}

}  // namespace

std::string trim_name_separators(std::string_view s) {
  const auto sep = [](char c) { return c == ' ' || c == '-' || c == '_'; };
  std::size_t b = 0, e = s.size();
  while (b < e && sep(s[b])) ++b;
  while (e > b && sep(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string format_output_name(std::string_view tmpl, std::string_view author, std::string_view kit,
                               std::string_view instrument, std::string_view name, std::string_view vibe,
                               std::uint64_t index, std::uint64_t batch_size) {
  // Every number of one batch has the same width, so the names sort in batch
  // order: a batch of 150 counts 001 ... 150, never 99 before 100.
  int width = 2;
  for (std::uint64_t n = std::max(batch_size, index + 1); n >= 100; n /= 10) ++width;
  const std::string n = fmt::format("{:0{}}", index + 1, width);
  std::string s(tmpl);
  s = replace_all(s, "{author}", author);
  s = replace_all(s, "{kit}", kit);
  s = replace_all(s, "{instrument}", instrument);
  s = replace_all(s, "{n}", n);
  s = replace_all(s, "{name}", name);
  s = replace_all(s, "{vibe}", vibe);
  s = neutralise(std::move(s));
  s = replace_all(s, "__", "_");
  s = replace_all(s, "--", "-");
  s = trim_name_separators(s);
  if (s.empty()) return neutralise(std::string(instrument) + "_" + n);
  return s;
}

std::expected<std::string, std::string> check_file_name(std::string_view name) {
  std::string s = neutralise(std::string(name));
  if (s.empty() || s == "." || s == "..") return std::unexpected(fmt::format("Invalid output file name: \"{}\"", s));
  return s;
}

}  // namespace sample_enhancer
