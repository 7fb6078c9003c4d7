// Fixtures of the kit-editing tests: sample records built field by field, a
// library file in a temporary folder, real WAV files, and a small runner for
// Python checks of the archives.
#pragma once

#include <array>
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/library_db.h"
#include "records/sample_info.h"
#include "unit/audio/wav_fixture.h"

namespace edit_test {

namespace fs = std::filesystem;

struct S {
  records::SampleInfo s;
  S(std::string path, std::string category, float duration = 0.4f) {
    s.filepath = std::move(path);
    const auto slash = s.filepath.find_last_of('/');
    s.filename = slash == std::string::npos ? s.filepath : s.filepath.substr(slash + 1);
    s.category_heuristic = std::move(category);
    s.duration = duration;
    s.sample_rate = 44100;
    s.channels = 1;
    s.bit_depth = 16;
  }
  S& name(std::string n) {
    s.filename = std::move(n);
    return *this;
  }
  S& note(std::string n) {
    s.note = std::move(n);
    return *this;
  }
  S& hz(float h) {
    s.pitch_hz = h;
    return *this;
  }
  S& rating(int r) {
    s.rating = r;
    return *this;
  }
  S& type(std::string t) {
    s.sample_type = std::move(t);
    return *this;
  }
  operator records::SampleInfo() const { return s; }
};

// An empty library in a temporary folder.
struct Library {
  fixture::TempDir dir;
  db::LibraryDb db;
  Library() : db{dir.path / "sound_library.db"} { db::create_schema(db.path); }
};

// A short 16-bit mono tone at 44.1 kHz: a file the exporter copies as it is.
inline void write_tone(const fs::path& p, double hz = 220.0, std::size_t frames = 4410) {
  fixture::write_file(p, fixture::pcm_wav(fixture::sine(hz, 44100, frames), 1, 44100, 16));
}

// A JSON string's text (empty for anything else), to compare with std::string.
inline std::string str(const boost::json::value& v) { return v.is_string() ? std::string(v.get_string()) : ""; }

struct Run {
  int code = -1;
  std::string out;
};

// Runs a shell command line (arguments quoted by the caller) and collects its
// standard output.
inline Run run_shell(const std::string& line) {
  Run r;
  FILE* f = ::popen(line.c_str(), "r");
  if (f == nullptr) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(f);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The entry names of a zip archive as Python's zipfile reads them, one per
// line; a non-zero code when zipfile cannot open or test it.
inline Run zip_names(const fs::path& archive) {
  return run_shell("python3 -c " +
                   shell_quote("import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "bad = z.testzip()\n"
                               "assert bad is None, bad\n"
                               "sys.stdout.buffer.write(b''.join(n.encode() + b'\\n' for n in z.namelist()))\n") +
                   " " + shell_quote(archive.string()));
}

}  // namespace edit_test
