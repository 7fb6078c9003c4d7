// Note names: notes written in file names, pitch detection on a block of
// samples, pitch classes, and the description lines stored as a sound's tags.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "audio/audio_engine.h"
#include "sound_identity/name_tokens.h"
#include "text/text.h"

namespace audio_engine {

namespace {

struct NoteEntry {
  const char* written;
  const char* produced;
  float hz;  // octave 1
};

// Sharps and their flat spellings first, so "c#" is not read as "c".
const std::array<NoteEntry, 17> kNoteTable = {{
    {"c#", "C#", 34.65f},
    {"db", "C#", 34.65f},
    {"d#", "D#", 38.89f},
    {"eb", "D#", 38.89f},
    {"f#", "F#", 46.25f},
    {"gb", "F#", 46.25f},
    {"g#", "G#", 51.91f},
    {"ab", "G#", 51.91f},
    {"a#", "A#", 58.27f},
    {"bb", "A#", 58.27f},
    {"c", "C", 32.7f},
    {"d", "D", 36.71f},
    {"e", "E", 41.2f},
    {"f", "F", 43.65f},
    {"g", "G", 49.0f},
    {"a", "A", 55.0f},
    {"b", "B", 61.74f},
}};

// Decodes one UTF-8 code point at s[i]; invalid bytes come back as themselves
// (never white space) with a length of 1.
char32_t next_cp(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n <= 1 || i + n > s.size()) {
    ++i;
    return n == 1 ? c : 0xFFFD;
  }
  char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += n;
  return cp;
}

}  // namespace

std::optional<Pitch> note_from_filename(std::string_view filename) {
  std::string s(filename);
  for (char& c : s)
    if (c == '_' || c == '-' || c == '.' || c == '(' || c == ')' || c == '[' || c == ']') c = ' ';
  std::vector<std::string_view> tokens;
  std::string_view sv(s);
  std::size_t start = std::string::npos;
  for (std::size_t i = 0; i < sv.size();) {
    std::size_t at = i;
    if (text::is_white_space(next_cp(sv, i))) {
      if (start != std::string::npos) tokens.push_back(sv.substr(start, at - start));
      start = std::string::npos;
    } else if (start == std::string::npos) {
      start = at;
    }
  }
  if (start != std::string::npos) tokens.push_back(sv.substr(start));
  for (std::string_view raw : tokens) {
    std::string tok = text::to_lower(raw);
    for (const auto& e : kNoteTable) {
      std::string_view w = e.written;
      // A lone letter is a word more often than a note ("groove_A", "Take B"):
      // only a letter with its accidental ("Db") or its octave ("A1") names one.
      if (tok == w && w.size() == 2) return Pitch{e.hz, e.produced};
      if (tok.size() == w.size() + 1 && tok.compare(0, w.size(), w) == 0 && tok.back() >= '0' && tok.back() <= '9') {
        int d = tok.back() - '0';
        return Pitch{e.hz * std::ldexp(1.0f, d - 1), std::string(e.produced) + tok.back()};
      }
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> tempo_from_filename(std::string_view filename) {
  // Tokens are runs of ASCII letters or of digits, so "83bpm" is "83" then
  // "bpm" and "Loop_92_BPM" is "loop", "92", "bpm".
  struct Token {
    std::string_view text;
    bool digits;
  };
  std::vector<Token> tokens;
  const std::string lower = text::to_lower(filename);
  const std::string_view s(lower);
  for (std::size_t i = 0; i < s.size();) {
    const auto kind = [](char c) { return c >= '0' && c <= '9' ? 1 : c >= 'a' && c <= 'z' ? 2 : 0; };
    const int k = kind(s[i]);
    if (k == 0) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < s.size() && kind(s[e]) == k) ++e;
    tokens.push_back({s.substr(i, e - i), k == 1});
    i = e;
  }
  const auto tempo = [](const Token& t) -> std::optional<std::uint32_t> {
    if (!t.digits || t.text.size() < 2 || t.text.size() > 3) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : t.text) v = v * 10 + static_cast<std::uint32_t>(c - '0');
    if (v < 40 || v > 300) return std::nullopt;
    return v;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].text != "bpm") continue;
    // The number before the word ("92 BPM", "92bpm") first, else the one after ("BPM 92").
    if (i > 0)
      if (auto v = tempo(tokens[i - 1])) return v;
    if (i + 1 < tokens.size())
      if (auto v = tempo(tokens[i + 1])) return v;
  }
  return std::nullopt;
}

std::optional<int> note_pitch_class(std::string_view note) {
  std::string_view t = text::trim(note);
  if (t.empty()) return std::nullopt;
  std::string u(t);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (u.size() >= 2) {
    std::string_view two(u.data(), 2);
    if (two == "C#" || two == "DB") return 1;
    if (two == "D#" || two == "EB") return 3;
    if (two == "F#" || two == "GB") return 6;
    if (two == "G#" || two == "AB") return 8;
    if (two == "A#" || two == "BB") return 10;
  }
  switch (u[0]) {
    case 'A':
      return 9;
    case 'B':
      return 11;
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    case 'G':
      return 7;
    default:
      return std::nullopt;
  }
}

std::vector<std::string> describe_sample(std::string_view filename, std::string_view category, std::string_view note,
                                         float pitch_hz, float duration, float brightness, std::uint32_t bpm,
                                         std::uint32_t sample_rate, std::uint16_t bit_depth) {
  std::vector<std::string> lines;
  lines.reserve(12);  // every line below at most: the list is not grown line by line
  if (!note.empty()) lines.push_back(fmt::format("Key: {}", note));
  if (pitch_hz > 20.0f) lines.push_back(fmt::format("Pitch: {:.1f}Hz", pitch_hz));
  lines.push_back(fmt::format("Role: {}", category));
  // A length or a brightness that was not measured (0) gets no line.
  if (!(duration > 0.0f))
    ;
  else if (duration < 0.12f)
    lines.emplace_back("Attack: Ultra-Fast Snap");
  else if (duration < 0.35f)
    lines.emplace_back("Envelope: Tight Hit");
  else if (duration < 0.85f)
    lines.emplace_back("Envelope: Standard One-Shot");
  else if (duration < 2.5f || !(category == "Loop" || bpm > 0 || sound_identity::name_states_loop(filename)))
    // A long crash, 808 or riser is a one-shot that rings on: length alone
    // makes no loop.
    lines.emplace_back("Envelope: Sustained Decay");
  else {
    lines.emplace_back("Type: Musical Loop");
    // 0 is a tempo nobody stated: no line rather than an invented figure.
    if (bpm > 0) lines.push_back(fmt::format("BPM: {}", bpm));
  }
  if (!(brightness > 0.0f))
    ;
  else if (brightness < 300.0f)
    lines.emplace_back("Sub: Deep Weight (<300Hz)");
  else if (brightness < 800.0f)
    lines.emplace_back("Body: Low-Mid Warmth");
  else if (brightness < 3200.0f)
    lines.emplace_back("Timbre: Punchy Mid-Range");
  else
    lines.emplace_back("Air: High Sizzle (>3.2kHz)");
  // A format that was not measured gets no line rather than "0kHz/0-bit".
  if (sample_rate > 0 && bit_depth > 0) lines.push_back(fmt::format("{}kHz/{}-bit", sample_rate / 1000, bit_depth));
  // Texture words of the name, read as whole words as sound_identity reads
  // role words ("Unclean" is not clean; "hard" and "soft" name velocity
  // layers, not transients). A tuned 808 is a bass that holds a note, not
  // every name that says 808 ("808 Kick", "808 Clap").
  const std::vector<std::string> words = sound_identity::name_tokens(filename);
  auto has = [&](std::string_view k) { return std::find(words.begin(), words.end(), k) != words.end(); };
  if (category == "Bass" && !note.empty() && (has("808") || has("808s"))) lines.emplace_back("Tuned 808");
  if (has("clean")) lines.emplace_back("Clean Headroom");
  if (has("gritty") || has("lofi") || (has("lo") && has("fi"))) lines.emplace_back("Lo-Fi Texture");
  if (has("punch") || has("punchy")) lines.emplace_back("Hard Transient");
  if (has("breakbeat") || has("breakbeats") || (has("break") || has("breaks"))) lines.emplace_back("Breakbeat Onset");
  return lines;
}

}  // namespace audio_engine
