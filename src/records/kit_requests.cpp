#include "records/kit_requests.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "json/described.h"

namespace records {

namespace {
const json::FieldOpts kUsize{.int_word = "usize"};
}

RECORD_FIELDS(GenerateRequest, folder_paths, model_name, base_url, vibe, kit_mode, target_os, output_dir, use_library,
              strict_mode, kit_type, pre_scanned_samples, pad_preset_id, include_melodic, include_loops, curation_mode,
              max_duration_sec, articulations_enabled)

RECORD_FIELDS(CurateKitRequest, selected_samples, quadrant_samples, folder_paths, use_library, pre_scanned_samples,
              kit_name, output_dir, kit_mode, target_os, pad_preset_id, curation_mode, max_duration_sec,
              include_melodic, include_loops, articulations_enabled)

RECORD_FIELDS_WITH(SwapPadRequest,
                   (current_samples, pad_index, folder_paths, use_library, pre_scanned_samples, kit_name, output_dir,
                    kit_mode, target_os, quadrant_samples, include_loops, curation_mode, max_duration_sec,
                    articulations_enabled),
                   json::required("pad_index", &SwapPadRequest::pad_index, kUsize))

RECORD_FIELDS_WITH(SwapQuadrantRequest,
                   (pad_index, quadrant_index, current_samples, quadrant_samples, folder_paths, use_library,
                    pre_scanned_samples, kit_name, output_dir, target_os, target_category, target_role, kit_mode),
                   json::required("pad_index", &SwapQuadrantRequest::pad_index, kUsize),
                   json::required("quadrant_index", &SwapQuadrantRequest::quadrant_index, kUsize))

RECORD_FIELDS(SyncKitRequest, kit_name, output_dir, is_mpce, target_os, selected_samples, quadrant_samples)

// ---------------------------------------------------------------------------

namespace {

// Length in bytes of a Unicode White_Space character at the start (or, with
// from_end, at the end) of s; 0 when there is none. The set is fixed and
// small, so it is spelled out rather than asked of a Unicode library.
std::size_t white_space_at(std::string_view s, bool from_end) {
  static constexpr std::string_view kMultiByte[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
  };
  if (s.empty()) return 0;
  const unsigned char edge = static_cast<unsigned char>(from_end ? s.back() : s.front());
  if (edge == ' ' || (edge >= 0x09 && edge <= 0x0D)) return 1;
  for (std::string_view w : kMultiByte) {
    if (from_end ? s.ends_with(w) : s.starts_with(w)) return w.size();
  }
  return 0;
}

std::string normalise_mode(std::string_view s) {
  while (std::size_t n = white_space_at(s, false)) s.remove_prefix(n);
  while (std::size_t n = white_space_at(s, true)) s.remove_suffix(n);
  // Only ASCII letters can turn the text into one of the (ASCII) mode names:
  // no other character lower-cases to the letters they use, so ASCII
  // lower-casing decides the match exactly as full lower-casing would.
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

CurationSettings CurationSettings::from_request(const std::optional<std::string>& curation_mode,
                                                std::optional<float> max_duration_sec,
                                                std::optional<bool> include_loops) {
  const std::string mode = curation_mode ? normalise_mode(*curation_mode) : std::string();
  // No JSON number decodes to NaN; a caller's NaN counts as no value rather
  // than passing through the clamp unchanged.
  if (max_duration_sec && std::isnan(*max_duration_sec)) max_duration_sec.reset();
  bool extended = false;
  bool loops = false;
  if (mode == "extended_samples" || mode == "extended" || mode == "long") {
    extended = true;
  } else if (mode == "loops_and_truncate" || mode == "loops_truncate" || mode == "truncate_loops") {
    loops = true;
  } else if (mode.empty()) {
    extended = include_loops.value_or(false);
  }

  CurationSettings s;
  if (extended) {
    s.mode = kExtendedSamples;
    s.truncate = false;
    s.max_duration_sec = max_duration_sec ? std::clamp(*max_duration_sec, 2.0f, 30.0f) : 8.0f;
  } else {
    s.mode = loops ? kLoopsAndTruncate : kShortOneShots;
    s.truncate = true;
    s.max_duration_sec = max_duration_sec ? std::clamp(*max_duration_sec, 0.25f, 4.0f) : 2.0f;
  }
  return s;
}

std::optional<std::size_t> swap_pad_position(const SwapPadRequest& req) {
  if (req.pad_index >= req.current_samples.size()) return std::nullopt;
  return static_cast<std::size_t>(req.pad_index);
}

std::optional<std::size_t> swap_quadrant_position(const SwapQuadrantRequest& req) {
  if (req.quadrant_index > 3) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (req.pad_index > (kMax - req.quadrant_index) / 4) return std::nullopt;
  const std::uint64_t pos = req.pad_index * 4 + req.quadrant_index;
  if (pos >= req.quadrant_samples.size()) return std::nullopt;
  return static_cast<std::size_t>(pos);
}

}  // namespace records
