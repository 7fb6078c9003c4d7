// Shared by the benchmarks that fill a large library: one made-up catalogue
// row per number, in 40 folders of 7 sub-folders, the categories and notes
// in turn, and the library filled with them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/library_db.h"
#include "records/sample_info.h"

namespace bench {

inline records::SampleInfo library_sound(std::size_t i) {
  static const char* cats[] = {"Kick", "Snare", "Hihat", "Bass", "Vocal", "Synth", "Loop", "Percussion"};
  static const char* notes[] = {"C", "C#1", "D", "A1", "F1", "G2", ""};
  records::SampleInfo s;
  s.folder_path = "/lib/Pack " + std::to_string(i % 40);
  s.filename = "Sound " + std::to_string(i) + ".wav";
  s.filepath = *s.folder_path + "/Sub " + std::to_string(i % 7) + "/" + s.filename;
  s.category_heuristic = cats[i % 8];
  s.duration = 0.25f;
  s.bpm = 120;
  s.note = notes[i % 7];
  s.pitch_hz = 55.0f;
  s.brightness = 450.0f;
  s.peak_db = -0.5f;
  s.rms_db = -12.0f;
  s.tags = std::vector<std::string>{"Key: C", "Role: Kick", "Envelope: Tight Hit", "44kHz/16-bit"};
  s.sample_type = "one_shot";
  return s;
}

// A library of `n` such sounds in batches of 5,000, and its 40 folders as
// scanned folders with their checkpoints.
inline void fill_library(const db::LibraryDb& lib, std::size_t n) {
  std::vector<records::SampleInfo> batch;
  for (std::size_t i = 0; i < n; ++i) {
    batch.push_back(library_sound(i));
    if (batch.size() == 5000 || i + 1 == n) {
      (void)db::upsert_sounds(lib, batch);
      batch.clear();
    }
  }
  for (int f = 0; f < 40; ++f)
    (void)db::upsert_scan_checkpoint(lib, "/lib/Pack " + std::to_string(f), 1250, 1250, "", "complete");
}

}  // namespace bench
