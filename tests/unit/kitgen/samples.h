// Sample records for the kit generator's tests, built field by field.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/sample_info.h"

namespace kittest {

// Builder for a sample record: the constructor fills in the basics, and the setters return the
// same object so that they chain. Fields left unset keep the record's own defaults.
struct S {
  records::SampleInfo s;
  S(std::string path, std::string category, float duration = 0.4f) {
    s.filepath = std::move(path);
    const auto slash = s.filepath.find_last_of('/');
    // Reads s.filepath, since path has already been moved from. "/t/k.wav" gives "k.wav".
    s.filename = slash == std::string::npos ? s.filepath : s.filepath.substr(slash + 1);
    s.category_heuristic = std::move(category);
    s.duration = duration;
    s.sample_rate = 44100;
    s.channels = 1;
    s.bit_depth = 16;
  }
  // Changes the file name alone, so it may differ from the end of the path.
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
  S& bright(float b) {
    s.brightness = b;
    return *this;
  }
  S& peak(float p) {
    s.peak_db = p;
    return *this;
  }
  S& folder(std::string f) {
    s.folder_path = std::move(f);
    return *this;
  }
  S& type(std::string t) {
    s.sample_type = std::move(t);
    return *this;
  }
  S& dur(float d) {
    s.duration = d;
    return *this;
  }
  // Implicit on purpose of use: a chained temporary can go straight into a vector of records,
  // which gets its own copy.
  operator records::SampleInfo() const { return s; }
};

inline std::vector<std::string> paths_of(const std::vector<records::SampleInfo>& v) {
  std::vector<std::string> out;
  for (const auto& x : v) out.push_back(x.filepath);
  return out;
}

}  // namespace kittest
