// Reply records of the library area: the library overview with its scan
// folders and recent kits, and the full analysis of one audio file.
#pragma once

#include "records/encode.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct RecentKitItem {
  std::int64_t id = 0;
  std::string kit_name;
  std::string vibe;
  std::string created_at;

  boost::json::object serialize() const;
  bool operator==(const RecentKitItem&) const = default;
};

struct ScanPathItem {
  std::string path;
  std::int64_t files_found = 0;
  std::string last_scanned_at;
  bool online = false;
  std::int64_t total_files = 0;
  std::int64_t checkpoint_index = 0;
  std::string checkpoint_last_file;
  std::string status;  // "in_progress" or "complete"
  UCountMap key_distribution;
  UCountMap category_counts;

  boost::json::object serialize() const;
  bool operator==(const ScanPathItem&) const = default;
};

struct LibraryStats {
  std::int64_t total_sounds = 0;
  CountMap categories;
  std::vector<ScanPathItem> scan_paths;
  std::int64_t kits_generated = 0;
  std::int64_t recently_used_count = 0;
  std::int64_t fresh_count = 0;
  std::int64_t offline_sound_count = 0;
  std::vector<std::string> offline_paths;
  std::vector<RecentKitItem> recent_kits;
  // Files in the catalogue that no reader decoded: listed nowhere as sounds
  // and counted in none of the counts above. Last, after the fields clients
  // already read.
  std::int64_t unreadable_count = 0;

  boost::json::object serialize() const;
  bool operator==(const LibraryStats&) const = default;
};

struct BandEnergy {
  std::string band;
  std::string range;
  float pct = 0.0f;

  boost::json::object serialize() const;
  bool operator==(const BandEnergy&) const = default;
};

struct AudioDetail {
  std::string filepath;
  std::string filename;
  std::uint64_t file_size_bytes = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;
  float duration = 0.0f;
  float analyzed_seconds = 0.0f;
  float peak_db = 0.0f;
  float rms_db = 0.0f;
  float crest_db = 0.0f;
  float attack_ms = 0.0f;
  float decay_ms = 0.0f;
  float punch = 0.0f;
  float brightness_hz = 0.0f;
  float rolloff_hz = 0.0f;
  float bandwidth_hz = 0.0f;
  float flatness = 0.0f;
  float zero_crossing_rate = 0.0f;
  std::vector<BandEnergy> band_energy;
  std::optional<float> pitch_hz;  // none: no clear pitch measured
  std::string note;
  std::uint32_t bpm = 0;
  std::optional<float> stereo_width;
  std::string category_heuristic;
  std::optional<std::string> perc_type;
  std::vector<float> waveform;

  boost::json::object serialize() const;
  bool operator==(const AudioDetail&) const = default;
};

}  // namespace records
