// Kit names, pad file names, identifiers and the default export root.
#include <fmt/format.h>

#include "mpc_exporter/internal.h"
#include "platform/home.h"
#include "text/text.h"

namespace mpc_exporter {

using detail::next_code_point;

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `kept` ends in a note letter that begins a word ("F" of "Long F"),
// so that a "#" after it makes a sharp.
bool ends_in_note_letter(std::string_view kept) {
  if (kept.empty()) return false;
  const char c = kept.back();
  if (!((c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g'))) return false;
  return kept.size() == 1 ||
         !(ascii_letter(kept[kept.size() - 2]) || static_cast<unsigned char>(kept[kept.size() - 2]) >= 0x80);
}

}  // namespace

std::string sanitize_kit_name(std::string_view name) {
  // Keep letters and digits of any script, space, "-" and "_"; collapse runs
  // of spaces while copying. A sharp keeps its note: "#" after a note letter
  // is written "s" ("F#1" -> "Fs1"), so the name on the instrument still says
  // which note it plays; every other "#" goes with the other punctuation.
  std::string kept;
  kept.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    const std::size_t start = i;
    const std::int32_t cp = next_code_point(name, i);
    if (cp < 0) continue;
    if (cp == '#') {
      if (ends_in_note_letter(kept)) kept.push_back('s');
    } else if (cp == ' ') {
      if (!kept.empty() && kept.back() == ' ') continue;
      kept.push_back(' ');
    } else if (cp == '-' || cp == '_' ||
               (cp >= 0x80 ? text::is_alphanumeric(static_cast<char32_t>(cp))
                           : ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')))) {
      kept.append(name.substr(start, i - start));
    }
  }
  auto trim_spaces = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  std::string_view t = trim_spaces(kept);
  // Whole characters only, at most 80 bytes.
  std::size_t cut = 0;
  std::size_t j = 0;
  while (j < t.size()) {
    std::size_t k = j;
    next_code_point(t, k);
    if (k > 80) break;
    cut = k;
    j = k;
  }
  std::string out(trim_spaces(t.substr(0, cut)));
  if (out.empty()) return "Untitled Kit";
  return out;
}

std::string pad_sample_file_name(const fs::path& source, std::size_t position) {
  const std::string src = source.string();
  const auto name = detail::final_component(src);
  const bool usable = name && detail::valid_utf8(*name);

  std::string_view stem = "Sample";
  std::optional<std::string_view> ext;
  if (usable) {
    const auto se = detail::split_stem_ext(*name);
    stem = se.stem;
    ext = se.ext;
  }
  // Strip the "NNN_" numbering this function writes, as many as there are. Its
  // numbers never reach 100 (16 pads of 4 zones), so they start with "0"; a
  // name that starts with other digits ("808_A1_long", "909_Kick") says what the
  // sound is and keeps them.
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (stem.size() > 3 && stem[0] == '0' && is_digit(stem[1]) && is_digit(stem[2]) && stem[3] == '_')
    stem.remove_prefix(4);
  const std::string clean_stem = sanitize_kit_name(stem);

  std::string extension;
  if (ext) {
    for (char c : *ext) {
      if (extension.size() == 10) break;
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        extension.push_back(c);
      else if (c >= 'A' && c <= 'Z')
        extension.push_back(static_cast<char>(c - 'A' + 'a'));
    }
  }
  if (extension.empty()) extension = "wav";
  return fmt::format("{:03}_{}.{}", position + 1, clean_stem, extension);
}

fs::path default_expansions_root() {
  if (auto profile = platform::home_dir()) {
    const fs::path music = *profile / "Music" / "MPC" / "Expansions";
    std::error_code ec;
    fs::create_directories(music, ec);
    if (!ec && fs::is_directory(music, ec)) return music;
    const fs::path desktop = *profile / "Desktop";
    if (fs::exists(desktop, ec)) return desktop;
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // Without a readable working folder the name stays relative; the caller's
  // write then reports the real problem.
  fs::path root = ec ? fs::path("MPC_Expansions") : cwd / "MPC_Expansions";
  fs::create_directories(root, ec);
  return root;
}

std::string identifier_word(std::string_view kit_name) {
  std::string lower = text::to_lower(kit_name);
  std::string out;
  out.reserve(lower.size());
  for (char c : lower)
    if (c != ' ' && c != '-' && c != '_') out.push_back(c);
  return out;
}

std::string expansion_identifier(std::string_view kit_name) { return "com.tessaloop.ai." + identifier_word(kit_name); }

std::string cover_file_name(std::string_view kit_name) { return expansion_identifier(kit_name) + ".jpg"; }

}  // namespace mpc_exporter
