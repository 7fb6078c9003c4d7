#include "records/kit_requests.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace records {

namespace {
const json::FieldOpts kUsize{.int_word = "usize"};
}

const json::RecordDesc& GenerateRequest::schema() {
  using G = GenerateRequest;
  static const auto d =
      json::record<G>("GenerateRequest", {
                                             json::optional("folder_paths", &G::folder_paths),
                                             json::required("model_name", &G::model_name),
                                             json::required("base_url", &G::base_url),
                                             json::optional("vibe", &G::vibe),
                                             json::optional("kit_mode", &G::kit_mode),
                                             json::optional("target_os", &G::target_os),
                                             json::required("output_dir", &G::output_dir),
                                             json::optional("use_library", &G::use_library),
                                             json::optional("strict_mode", &G::strict_mode),
                                             json::optional("kit_type", &G::kit_type),
                                             json::optional("pre_scanned_samples", &G::pre_scanned_samples),
                                             json::optional("pad_preset_id", &G::pad_preset_id),
                                             json::optional("include_melodic", &G::include_melodic),
                                             json::optional("include_loops", &G::include_loops),
                                             json::optional("curation_mode", &G::curation_mode),
                                             json::optional("max_duration_sec", &G::max_duration_sec),
                                             json::optional("articulations_enabled", &G::articulations_enabled),
                                         });
  return d;
}

const json::RecordDesc& CurateKitRequest::schema() {
  using C = CurateKitRequest;
  static const auto d =
      json::record<C>("CurateKitRequest", {
                                              json::required("selected_samples", &C::selected_samples),
                                              json::optional("quadrant_samples", &C::quadrant_samples),
                                              json::optional("folder_paths", &C::folder_paths),
                                              json::optional("use_library", &C::use_library),
                                              json::optional("pre_scanned_samples", &C::pre_scanned_samples),
                                              json::optional("kit_name", &C::kit_name),
                                              json::optional("output_dir", &C::output_dir),
                                              json::optional("kit_mode", &C::kit_mode),
                                              json::optional("target_os", &C::target_os),
                                              json::optional("pad_preset_id", &C::pad_preset_id),
                                              json::optional("curation_mode", &C::curation_mode),
                                              json::optional("max_duration_sec", &C::max_duration_sec),
                                              json::optional("include_melodic", &C::include_melodic),
                                              json::optional("include_loops", &C::include_loops),
                                              json::optional("articulations_enabled", &C::articulations_enabled),
                                          });
  return d;
}

const json::RecordDesc& SwapPadRequest::schema() {
  using S = SwapPadRequest;
  static const auto d =
      json::record<S>("SwapPadRequest", {
                                            json::required("current_samples", &S::current_samples),
                                            json::required("pad_index", &S::pad_index, kUsize),
                                            json::optional("folder_paths", &S::folder_paths),
                                            json::optional("use_library", &S::use_library),
                                            json::optional("pre_scanned_samples", &S::pre_scanned_samples),
                                            json::optional("kit_name", &S::kit_name),
                                            json::optional("output_dir", &S::output_dir),
                                            json::optional("kit_mode", &S::kit_mode),
                                            json::optional("target_os", &S::target_os),
                                            json::optional("quadrant_samples", &S::quadrant_samples),
                                            json::optional("include_loops", &S::include_loops),
                                            json::optional("curation_mode", &S::curation_mode),
                                            json::optional("max_duration_sec", &S::max_duration_sec),
                                            json::optional("articulations_enabled", &S::articulations_enabled),
                                        });
  return d;
}

const json::RecordDesc& SwapQuadrantRequest::schema() {
  using S = SwapQuadrantRequest;
  static const auto d =
      json::record<S>("SwapQuadrantRequest", {
                                                 json::required("pad_index", &S::pad_index, kUsize),
                                                 json::required("quadrant_index", &S::quadrant_index, kUsize),
                                                 json::required("current_samples", &S::current_samples),
                                                 json::required("quadrant_samples", &S::quadrant_samples),
                                                 json::optional("folder_paths", &S::folder_paths),
                                                 json::optional("use_library", &S::use_library),
                                                 json::optional("pre_scanned_samples", &S::pre_scanned_samples),
                                                 json::optional("kit_name", &S::kit_name),
                                                 json::optional("output_dir", &S::output_dir),
                                                 json::optional("target_os", &S::target_os),
                                                 json::optional("target_category", &S::target_category),
                                                 json::optional("target_role", &S::target_role),
                                             });
  return d;
}

const json::RecordDesc& SyncKitRequest::schema() {
  using S = SyncKitRequest;
  static const auto d = json::record<S>("SyncKitRequest", {
                                                              json::required("kit_name", &S::kit_name),
                                                              json::required("output_dir", &S::output_dir),
                                                              json::required("is_mpce", &S::is_mpce),
                                                              json::optional("target_os", &S::target_os),
                                                              json::required("selected_samples", &S::selected_samples),
                                                              json::optional("quadrant_samples", &S::quadrant_samples),
                                                          });
  return d;
}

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
