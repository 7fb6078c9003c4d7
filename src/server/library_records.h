// Request records of the library routes: scanning, resuming and removing
// library folders, the full analysis of one file, and rating a sound or a kit.
#pragma once

#include "json/decode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace server {

// POST /api/scan and /api/library/add-path. The UI sends the folder under
// `path` to one route and under `folder_path` to the other; both accept either.
struct ScanRequest {
  std::string folder_path;
  static const json::RecordDesc& schema();
};

struct ResumeScanRequest {
  std::string folder_path;
  std::optional<std::uint64_t> batch_size;  // the handler uses 50 without one
  static const json::RecordDesc& schema();
};

struct PathRequest {
  std::string path;
  static const json::RecordDesc& schema();
};

struct DetailScanRequest {
  std::string filepath;
  static const json::RecordDesc& schema();
};

struct RateRequest {
  std::string filepath;
  std::int32_t rating = 0;
  std::optional<std::string> vibe;  // stored as the empty text when not given
  static const json::RecordDesc& schema();
};

// POST /api/library/rate-kit-prompt: the stars (1-5) for how well a recorded
// kit matched what the producer asked for.
struct KitRatingRequest {
  std::int64_t kit_id = 0;
  std::int32_t rating = 0;
  static const json::RecordDesc& schema();
};

}  // namespace server
