// Reply records of duplicate detection: the groups of a search and the result
// of re-rendering a duplicate with a tweak vibe.
#pragma once

#include "records/encode.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct DuplicateSoundItem {
  std::optional<std::int64_t> id;  // never filled by the search: always null
  std::string filepath;
  std::string filename;
  std::string category;
  float duration = 0.0f;
  std::string note;
  std::optional<float> pitch_hz;
  float brightness = 0.0f;
  float peak_db = 0.0f;
  float rms_db = 0.0f;
  std::uint64_t file_size_bytes = 0;
  std::optional<std::uint64_t> pad_index;
  // A duplicate's own match with its group's original (its kind and score);
  // null on an original.
  std::optional<std::string> match_type;
  std::optional<float> similarity_score;

  boost::json::object serialize() const;
  bool operator==(const DuplicateSoundItem&) const = default;
};

struct DuplicateGroup {
  std::string group_id;
  std::string match_type;
  float similarity_score = 0.0f;
  DuplicateSoundItem original;
  std::vector<DuplicateSoundItem> duplicates;

  boost::json::object serialize() const;
  bool operator==(const DuplicateGroup&) const = default;
};

struct DuplicateScanReport {
  std::uint64_t total_scanned = 0;
  std::uint64_t duplicate_groups_count = 0;
  std::uint64_t total_duplicates_found = 0;
  std::vector<DuplicateGroup> groups;

  boost::json::object serialize() const;
  bool operator==(const DuplicateScanReport&) const = default;
};

struct TweakDuplicateResult {
  std::string status = "ok";
  std::string original_path;
  std::string output_path;
  std::string filename;
  std::string tweak_vibe;
  std::string applied_notes;
  float peak_db = 0.0f;
  float rms_db = 0.0f;
  std::string note;
  float pitch_hz = 0.0f;
  float duration_sec = 0.0f;
  std::optional<std::uint64_t> target_pad;

  boost::json::object serialize() const;
  bool operator==(const TweakDuplicateResult&) const = default;
};

struct TweakVibeInfo {
  std::string id;
  std::string name;
  std::string description;
  std::string badge;
  std::string icon;
  std::string color;

  boost::json::object serialize() const;
  bool operator==(const TweakVibeInfo&) const = default;
};

}  // namespace records
