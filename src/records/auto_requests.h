// The auto producer's kit and pack requests, handed whole to the producer (a
// pack is produced as a series of kit requests built from the pack request).
#pragma once

#include "json/decode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace records {

struct AutoGenerateKitPayload {
  std::string genre_id;
  std::string kick_style_id;
  std::optional<std::string> kit_name;
  std::optional<std::string> kit_mode;
  std::optional<bool> polish_samples;
  std::optional<std::string> output_dir;
  std::optional<std::string> pad_preset_id;  // the layout the program plays; the pad plan stays the producer's
  std::optional<std::string> curation_mode;
  std::optional<float> max_duration_sec;
  std::optional<std::string> artwork_choice;
  std::optional<std::string> custom_image_path;

  static const json::RecordDesc& schema();
};

struct BatchProducePackPayload {
  std::string pack_name;
  std::string genre_id;
  std::string kick_style_id;
  std::uint64_t kit_count = 0;
  std::optional<std::string> pad_preset_id;  // the layout every kit's program plays, as for one kit
  std::optional<std::string> output_dir;
  std::optional<bool> strict_mono_sub;  // decoded; the producer does not read it
  std::optional<std::string> custom_image_path;
  std::optional<std::string> artwork_choice;

  static const json::RecordDesc& schema();
};

}  // namespace records
