// Reply records of the auto producer: the genre catalogue with its kick
// styles, the local image engines found, an installed kit, and a produced kit
// with its sounds. AutoProduceKitResult leaves its two report keys out when
// the report is absent (every other absent value here is written as null).
#pragma once

#include "records/encode.h"
#include "records/kit_reports.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace records {

struct KickStyleInfo {
  std::string id;
  std::string name;
  std::string description;
  float sub_freq_hz = 0.0f;
  float attack_boost_db = 0.0f;
  float mud_cut_hz = 0.0f;
  float mud_cut_db = 0.0f;
  std::string saturation_mode;

  boost::json::object serialize() const;
  bool operator==(const KickStyleInfo&) const = default;
};

struct GenreInfo {
  std::string id;
  std::string name;
  std::string badge;
  std::string description;
  std::pair<std::uint32_t, std::uint32_t> bpm_range{0, 0};  // written [low, high]
  std::uint32_t default_bpm = 0;
  std::vector<KickStyleInfo> kick_styles;
  std::string visual_prompt;
  std::vector<std::string> color_theme;

  boost::json::object serialize() const;
  bool operator==(const GenreInfo&) const = default;
};

struct LocalImageEngines {
  bool sd_webui_available = false;
  std::string sd_webui_url;
  std::vector<std::string> sd_models;
  std::optional<std::string> current_sd_model;
  bool comfyui_available = false;
  std::string comfyui_url;
  std::vector<std::string> comfyui_models;
  bool local_api_available = false;
  std::string local_api_url;
  std::vector<std::string> disk_checkpoints;
  std::string recommended_engine;

  boost::json::object serialize() const;
  bool operator==(const LocalImageEngines&) const = default;
};

struct MpcExportResult {
  bool success = true;
  std::string target_type;
  std::string destination_path;
  std::string kit_name;
  std::string message;

  boost::json::object serialize() const;
  bool operator==(const MpcExportResult&) const = default;
};

struct AutoSampleItem {
  std::uint64_t pad_index = 0;
  std::optional<std::uint64_t> quadrant_index;
  std::optional<std::string> quadrant_code;
  std::string name;
  std::string instrument_category;
  std::string filepath;
  std::string dsp_notes;
  // The note measured in the written sound of a bass or 808 pad ("A1"), the
  // key its tuned keygroup is rooted on; none elsewhere or without a clear pitch.
  std::optional<std::string> root_note;

  boost::json::object serialize() const;
  bool operator==(const AutoSampleItem&) const = default;
};

struct AutoProduceKitResult {
  bool success = true;
  std::string kit_name;
  std::string genre_id;
  std::string genre_name;
  std::string kick_style_name;
  std::string kit_mode;
  std::string output_folder;
  std::string xtd_path;
  std::string xpm_path;
  std::string artwork_path;
  std::vector<AutoSampleItem> samples;
  LocalImageEngines local_engines;
  std::string visual_prompt;
  std::optional<KitQualityReport> quality_report;  // key left out when absent
  std::optional<CurationReport> curation_report;   // key left out when absent
  // Why the kit's cover is not the one asked for (the picture refused, none
  // chosen, none made), or empty when it is; `artwork_path` is empty when the
  // kit has no cover at all.
  std::string artwork_note;

  boost::json::object serialize() const;
  bool operator==(const AutoProduceKitResult&) const = default;
};

}  // namespace records
