// Deciding which dropped files reach the page.
#include "shell/drop.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace shell {

namespace fs = std::filesystem;

bool has_audio_drop_extension(const fs::path& p) {
  const std::string name = p.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;  // ".wav" has no extension
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return false;  // none of our extensions has such a byte
    c = static_cast<char>(std::tolower(u));
  }
  return std::find(std::begin(kAudioDropExtensions), std::end(kAudioDropExtensions), ext) !=
         std::end(kAudioDropExtensions);
}

namespace {

void walk(const fs::path& root, std::vector<fs::path>& kept) {
  std::error_code ec;
  // Links to folders inside the tree are not entered (the default options).
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    std::error_code sec;
    if (fs::is_regular_file(it->path(), sec) && has_audio_drop_extension(it->path())) kept.push_back(it->path());
  }
}

}  // namespace

std::vector<fs::path> collect_dropped_audio(const std::vector<fs::path>& dropped) {
  std::vector<fs::path> kept;
  for (const auto& p : dropped) {
    std::error_code ec;
    const auto status = fs::status(p, ec);  // follows a link
    if (ec) continue;
    if (fs::is_directory(status)) {
      walk(p, kept);
    } else if (fs::is_regular_file(status) && has_audio_drop_extension(p)) {
      kept.push_back(p);
    }
  }
  return kept;
}

std::string path_text(const fs::path& p) {
  const std::string& raw = p.native();
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  auto bad = [&] {
    out += "\xEF\xBF\xBD";
    ++i;
  };
  while (i < raw.size()) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c < 0x80) {
      out += raw[i++];
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      bad();
      continue;
    }
    if (i + len > raw.size()) {
      bad();
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(raw[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      bad();
      continue;
    }
    out.append(raw, i, len);
    i += len;
  }
  return out;
}

std::string drop_log_line(const std::vector<std::string>& kept) {
  std::string line = "[on_window_drag_drop] Native audio files dropped: " + std::to_string(kept.size()) + " [";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) line += ", ";
    line += '"';
    for (char c : kept[i]) {
      if (c == '"' || c == '\\') line += '\\';
      line += c;
    }
    line += '"';
  }
  line += ']';
  return line;
}

}  // namespace shell
