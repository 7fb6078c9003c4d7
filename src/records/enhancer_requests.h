// The enhancer's processing requests, which carry an optional full parameter
// set and are handed whole to the enhancer: one file, a batch, a kit polish.
#pragma once

#include "json/decode.h"
#include "records/enhancer_params.h"
#include "records/sample_info.h"

#include <optional>
#include <string>
#include <vector>

namespace records {

struct EnhancerProcessPayload {
  std::string filepath;
  std::optional<std::string> output_path;
  std::optional<EnhancerParams> params;

  static const json::RecordDesc& schema();
};

struct EnhancerBatchPayload {
  std::vector<std::string> filepaths;
  std::string output_dir;
  std::optional<std::string> vibe;
  std::optional<EnhancerParams> params;
  std::optional<std::string> author;
  std::optional<std::string> kit_name;
  std::optional<std::string> naming_template;

  static const json::RecordDesc& schema();
};

struct PolishKitRequest {
  std::string kit_dir;
  std::optional<std::string> kit_name;
  std::optional<std::string> vibe;
  std::optional<bool> strict_mono_sub;
  std::vector<SampleInfo> samples;
  std::optional<std::vector<SampleInfo>> quadrant_samples;
  std::optional<EnhancerParams> params;
  std::optional<std::string> target_os;

  static const json::RecordDesc& schema();
};

}  // namespace records
