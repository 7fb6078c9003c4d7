// Request records of the enhancer, waveform, loop and duplicate routes. The
// three processing requests that carry a parameter set are shared with the
// enhancer (records/enhancer_requests.h).
#pragma once

#include "json/decode.h"
#include "records/enhancer_requests.h"
#include "records/sample_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

using records::EnhancerBatchPayload;
using records::EnhancerProcessPayload;
using records::PolishKitRequest;
using records::SampleInfo;

struct EnhancerAnalyzePayload {
  std::string filepath;
  static const json::RecordDesc& schema();
};

struct EnhancerFormatNamePayload {
  std::string template_;  // key "template"
  std::string author;
  std::string kit;
  std::string instrument;
  std::string original_name;
  std::string vibe;
  std::uint64_t index = 0;
  static const json::RecordDesc& schema();
};

struct RoundRobinRequest {
  std::string filepath;
  std::optional<std::string> output_dir;
  static const json::RecordDesc& schema();
};

// The body of POST /api/audio/waveform-data, despite the name.
struct WaveformQuery {
  std::string filepath;
  std::optional<std::uint64_t> num_points;
  static const json::RecordDesc& schema();
};

struct LoopAnalyzeTransientsRequest {
  std::string loop_path;
  static const json::RecordDesc& schema();
};

struct LoopExtractTransientRequest {
  std::string loop_path;
  std::optional<std::string> transient_type;
  std::optional<std::uint64_t> slice_index;
  std::optional<std::string> target_key;
  std::optional<bool> auto_tune;
  std::optional<std::uint64_t> target_pad;
  std::optional<std::string> output_dir;
  static const json::RecordDesc& schema();
};

struct ScanKitDuplicatesRequest {
  std::vector<SampleInfo> samples;
  static const json::RecordDesc& schema();
};

struct TweakDuplicateRequest {
  std::string filepath;
  std::string tweak_vibe;
  std::optional<float> custom_semitones;
  std::optional<std::uint64_t> target_pad;
  std::optional<std::string> output_dir;
  static const json::RecordDesc& schema();
};

struct ResolveDuplicateRequest {
  std::string action;
  std::string original_path;
  std::string duplicate_path;
  std::optional<std::string> tweak_vibe;  // decoded; the handler does not use it
  std::optional<std::uint64_t> target_pad;
  static const json::RecordDesc& schema();
};

}  // namespace server
