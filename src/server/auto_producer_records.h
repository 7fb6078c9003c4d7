// Request records of the auto producer's routes. The kit and pack requests are
// shared with the producer (records/auto_requests.h).
#pragma once

#include "json/decode.h"
#include "records/auto_requests.h"
#include "records/crop_square.h"

#include <cstdint>
#include <optional>
#include <string>

namespace server {

using records::AutoGenerateKitPayload;
using records::BatchProducePackPayload;
using records::CropSquare;

struct AutoGenerateImagePayload {
  std::string engine;
  std::string prompt;
  std::optional<std::string> negative_prompt;
  std::optional<std::string> server_url;
  std::optional<std::string> model_name;
  std::string kit_dir;
  std::optional<std::string> genre_id;
  std::optional<std::string> kick_style_name;  // decoded; the handler does not read it
  std::optional<std::string> kit_name;
  static const json::RecordDesc& schema();
};

struct AutoApplyCustomImagePayload {
  std::string image_path;
  std::string kit_dir;
  std::optional<std::string> kit_name;  // decoded; the handler does not read it
  std::optional<CropSquare> crop;
  static const json::RecordDesc& schema();
};

struct AutoExportToMpcPayload {
  std::string kit_path;
  std::string target_type;
  std::optional<std::string> custom_dest;
  static const json::RecordDesc& schema();
};

struct AutoChopLoopPayload {
  std::string audio_path;
  std::optional<std::string> kit_name;
  std::optional<std::string> vibe;
  std::optional<std::string> output_dir;
  static const json::RecordDesc& schema();
};

struct AutoExportKeygroupPayload {
  std::string sample_path;
  std::optional<std::string> instrument_name;
  std::optional<std::uint8_t> root_note;
  std::optional<float> glide_ms;
  std::optional<std::string> output_dir;
  static const json::RecordDesc& schema();
};

}  // namespace server
