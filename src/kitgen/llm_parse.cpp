// Reading one JSON value out of a chat reply. Local models wrap their answer
// in reasoning blocks, code fences and prose and often cut it short or leave
// trailing commas; a few fixed clean-up steps and three parse attempts recover
// what can be recovered, without guessing beyond them.
#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

#include "kitgen/kitgen.h"
#include "text/text.h"

namespace kitgen {

namespace {

std::optional<boost::json::value> parse_strict(std::string_view s) {
  boost::json::parse_options opt;
  opt.max_depth = 128;
  boost::system::error_code ec;
  auto v = boost::json::parse(s, ec, {}, opt);
  if (ec) return std::nullopt;
  return v;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

// The first `n` bytes, shortened so that no UTF-8 sequence is cut.
std::string_view utf8_prefix(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  std::size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

}  // namespace

std::expected<boost::json::value, std::string> extract_json(std::string_view reply) {
  std::string work(reply);

  // The first reasoning block. A closing tag that comes before the first
  // opening tag belongs to no block; the block ends at the first closing tag
  // after the opening one, so no text is ever repeated.
  if (const auto open = work.find("<think>"); open != std::string::npos) {
    const auto close = work.find("</think>", open + 7);
    if (close != std::string::npos) work = work.substr(0, open) + work.substr(close + 8);
  }

  // The first code fence: the fence line (with its language tag) and the
  // closing fence go, and so does everything before the opening fence.
  if (const auto fence = work.find("```"); fence != std::string::npos) {
    std::string rest = work.substr(fence + 3);
    if (const auto lf = rest.find('\n'); lf != std::string::npos) rest = rest.substr(lf + 1);
    if (const auto end = rest.find("```"); end != std::string::npos) rest.resize(end);
    work = std::move(rest);
  }

  const auto brace = work.find('{');
  const auto bracket = work.find('[');
  const auto start = std::min(brace, bracket);
  if (start == std::string::npos) return std::unexpected("No JSON object or array found in output");

  std::string candidate(text::trim(std::string_view(work).substr(start)));
  if (auto v = parse_strict(candidate)) return std::move(*v);

  replace_all(candidate, ",\n}", "\n}");
  replace_all(candidate, ",\n]", "\n]");
  if (auto v = parse_strict(candidate)) return std::move(*v);

  const auto opens = std::count(candidate.begin(), candidate.end(), '{');
  const auto closes = std::count(candidate.begin(), candidate.end(), '}');
  if (closes < opens) candidate.append(static_cast<std::size_t>(opens - closes), '}');
  if (auto v = parse_strict(candidate)) return std::move(*v);

  return std::unexpected("Failed to parse JSON from LLM: " + std::string(utf8_prefix(work, 120)));
}

}  // namespace kitgen
