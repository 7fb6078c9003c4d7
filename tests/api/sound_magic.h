// What a sound file's bytes are, for API tests that check every file an
// export wrote carries the extension of what it holds.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsound {

namespace fs = std::filesystem;

inline std::string first_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string b(12, '\0');
  in.read(b.data(), 12);
  b.resize(static_cast<std::size_t>(in.gcount()));
  return b;
}

// What a sound file's first bytes say it is: "wav", "aif", "flac", or "".
inline std::string magic_kind(const fs::path& p) {
  const std::string b = first_bytes(p);
  if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WAVE") == 0) return "wav";
  if (b.size() >= 12 && b.compare(0, 4, "FORM") == 0 && (b.compare(8, 4, "AIFF") == 0 || b.compare(8, 4, "AIFC") == 0))
    return "aif";
  if (b.compare(0, 4, "fLaC") == 0) return "flac";
  return "";
}

// Every sound file under `dir` carries the extension its bytes are.
inline void expect_extensions_match_bytes(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".wav") EXPECT_EQ(magic_kind(e.path()), "wav") << e.path();
    if (ext == ".aif" || ext == ".aiff") EXPECT_EQ(magic_kind(e.path()), "aif") << e.path();
    if (ext == ".flac") EXPECT_EQ(magic_kind(e.path()), "flac") << e.path();
  }
}

}  // namespace testsound
