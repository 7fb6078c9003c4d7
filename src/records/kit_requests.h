// The kit requests: generation, agent curation, pad and zone swapping and kit
// re-export. Each carries the kit's sounds as SampleInfo lists; the kit
// generator takes them whole.
//
// Also here, because generation, curation and both swaps share them: the
// curation setting derived from a request's curation fields, and the index
// checks of the two swap routes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/decode.h"
#include "records/sample_info.h"

namespace records {

struct GenerateRequest {
  std::optional<std::vector<std::string>> folder_paths;
  std::string model_name;
  std::string base_url;
  std::optional<std::string> vibe;
  std::optional<std::string> kit_mode;
  std::optional<std::string> target_os;
  std::string output_dir;
  std::optional<bool> use_library;
  std::optional<bool> strict_mode;
  std::optional<std::string> kit_type;
  std::optional<std::vector<SampleInfo>> pre_scanned_samples;
  std::optional<std::string> pad_preset_id;
  std::optional<bool> include_melodic;
  std::optional<bool> include_loops;
  std::optional<std::string> curation_mode;
  std::optional<float> max_duration_sec;
  std::optional<bool> articulations_enabled;

  static const json::RecordDesc& schema();
};

struct CurateKitRequest {
  std::vector<SampleInfo> selected_samples;
  std::optional<std::vector<SampleInfo>> quadrant_samples;
  std::optional<std::vector<std::string>> folder_paths;
  std::optional<bool> use_library;
  std::optional<std::vector<SampleInfo>> pre_scanned_samples;
  std::optional<std::string> kit_name;
  std::optional<std::string> output_dir;
  std::optional<std::string> kit_mode;
  std::optional<std::string> target_os;
  std::optional<std::string> pad_preset_id;
  std::optional<std::string> curation_mode;
  std::optional<float> max_duration_sec;
  std::optional<bool> include_melodic;
  std::optional<bool> include_loops;
  std::optional<bool> articulations_enabled;

  static const json::RecordDesc& schema();
};

struct SwapPadRequest {
  std::vector<SampleInfo> current_samples;
  std::uint64_t pad_index = 0;
  std::optional<std::vector<std::string>> folder_paths;
  std::optional<bool> use_library;
  std::optional<std::vector<SampleInfo>> pre_scanned_samples;
  std::optional<std::string> kit_name;
  std::optional<std::string> output_dir;
  std::optional<std::string> kit_mode;
  std::optional<std::string> target_os;
  std::optional<std::vector<SampleInfo>> quadrant_samples;
  std::optional<bool> include_loops;
  std::optional<std::string> curation_mode;
  std::optional<float> max_duration_sec;
  std::optional<bool> articulations_enabled;

  static const json::RecordDesc& schema();
};

struct SwapQuadrantRequest {
  std::uint64_t pad_index = 0;
  std::uint64_t quadrant_index = 0;
  std::vector<SampleInfo> current_samples;
  std::vector<SampleInfo> quadrant_samples;
  std::optional<std::vector<std::string>> folder_paths;
  std::optional<bool> use_library;
  std::optional<std::vector<SampleInfo>> pre_scanned_samples;
  std::optional<std::string> kit_name;
  std::optional<std::string> output_dir;
  std::optional<std::string> target_os;
  std::optional<std::string> target_category;
  std::optional<std::string> target_role;
  // The kit's mode as the client holds it: any other than Kit::kFourZoneMode
  // is a kit of one sound a pad, whose zone list is its pads spread four
  // times; absent, the zones are the kit's own.
  std::optional<std::string> kit_mode;

  static const json::RecordDesc& schema();
};

struct SyncKitRequest {
  std::string kit_name;
  std::string output_dir;
  bool is_mpce = false;
  std::optional<std::string> target_os;
  std::vector<SampleInfo> selected_samples;
  std::optional<std::vector<SampleInfo>> quadrant_samples;

  static const json::RecordDesc& schema();
};

// ---------------------------------------------------------------------------
// Curation setting: a mode name, the longest sample duration the mode allows
// and whether longer samples are truncated on export.
struct CurationSettings {
  static constexpr std::string_view kShortOneShots = "short_one_shots";
  static constexpr std::string_view kExtendedSamples = "extended_samples";
  static constexpr std::string_view kLoopsAndTruncate = "loops_and_truncate";

  std::string mode{kShortOneShots};
  float max_duration_sec = 2.0f;
  bool truncate = true;

  // `curation_mode` is trimmed of Unicode white space and lower-cased, then
  // matched against the mode names and their synonyms; a blank or missing mode
  // means extended samples when `include_loops` is true, short one-shots
  // otherwise; an unknown text means short one-shots. A given duration is
  // clamped into the mode's range (2..30 s extended, 0.25..4 s otherwise).
  static CurationSettings from_request(const std::optional<std::string>& curation_mode,
                                       std::optional<float> max_duration_sec, std::optional<bool> include_loops);

  bool operator==(const CurationSettings&) const = default;
};

// ---------------------------------------------------------------------------
// Index checks of the swap routes, done before any other work.

inline constexpr std::string_view kInvalidPadIndex = "Invalid pad index";
inline constexpr std::string_view kInvalidQuadrantIndex = "Invalid quadrant index";

// The pad to replace, or nothing when `pad_index` addresses no entry of
// `current_samples` ("Invalid pad index").
std::optional<std::size_t> swap_pad_position(const SwapPadRequest& req);

// The position pad_index * 4 + quadrant_index in `quadrant_samples`, or nothing
// ("Invalid quadrant index") when it lies outside the list, when the quadrant
// index is above 3 (it would silently address a neighbouring pad's zone), or
// when the arithmetic would overflow.
std::optional<std::size_t> swap_quadrant_position(const SwapQuadrantRequest& req);

}  // namespace records
