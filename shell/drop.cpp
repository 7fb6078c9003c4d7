// Deciding which dropped files reach the page.
#include "shell/drop.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace shell {

namespace fs = std::filesystem;

// Only the last extension counts: "kick.txt.WAV" passes, "kick.wav.txt" does not.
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

// Appends to kept, so results from earlier drops stay in front. A root that cannot be opened adds
// nothing.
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
    // is_regular_file looks through links, so a link to an audio file passes while a broken one is
    // left out. The extension tested is that of the link's own name.
    if (fs::is_regular_file(it->path(), sec) && has_audio_drop_extension(it->path())) kept.push_back(it->path());
  }
}

}  // namespace

// A dropped link to a folder is walked, unlike links to folders met during the walk. Dropping a
// folder together with a file from it lists that file twice.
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

// Two files give a count and list such as 2 ["/a.wav", "/b.wav"]; none gives 0 [].
std::string drop_log_line(const std::vector<std::string>& kept) {
  std::string line = "[on_window_drag_drop] Native audio files dropped: " + std::to_string(kept.size()) + " [";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) line += ", ";
    line += '"';
    for (char c : kept[i]) {
      // Escaped so that a quote inside a path is not read as the end of its entry.
      if (c == '"' || c == '\\') line += '\\';
      line += c;
    }
    line += '"';
  }
  line += ']';
  return line;
}

}  // namespace shell
