// Request records of the expansion builder and artwork routes.
#pragma once

#include "json/decode.h"
#include "records/build_options.h"
#include "records/crop_square.h"

#include <optional>
#include <string>

namespace server {

using records::BuildOptions;
using records::CropSquare;

// handle_builder_scan answers with an error unless source_path resolves to an existing folder.
struct BuilderScanRequest {
  std::string source_path;
  static const json::RecordDesc& schema();
};

struct RevealRequest {
  std::string target_path;
  static const json::RecordDesc& schema();
};

struct BuilderGenerateArtworkPayload {
  // "sd_webui" and "local_api" pick an image server; other values draw locally.
  std::string engine;
  // Blank after trimming, it is replaced by package_name, or by a fixed title without one.
  std::string prompt;
  std::optional<std::string> negative_prompt;
  std::optional<std::string> server_url;
  std::optional<std::string> model_name;
  std::optional<std::string> package_name;
  std::optional<std::string> genre_id;
  static const json::RecordDesc& schema();
};

struct BuilderApplyArtworkPayload {
  std::string image_path;
  std::optional<std::string> package_name;  // decoded; the handler does not use it
  // When absent, the picture is center-cropped.
  std::optional<CropSquare> crop;
  static const json::RecordDesc& schema();
};

}  // namespace server
