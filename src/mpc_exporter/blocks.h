// Text renderers of the track-data blocks. The public *_json builders parse
// what these write, so the JSON objects and the file can never disagree.
#pragma once

#include <cstdint>
#include <string_view>

#include "mpc_exporter/json_text.h"

namespace mpc_exporter::detail {

// 0.047244 as a single-precision value, widened: the decay of the short
// envelopes. A double literal 0.047244 would print differently.
inline constexpr double kShortDecay = static_cast<double>(0.047244f);
// 0.707946 the same way: the mixer strips' volume.
inline constexpr double kStripVolume = static_cast<double>(0.707946f);

void render_envelope(JsonText& w, double decay, bool decay_from_end);
void render_filter(JsonText& w, std::uint32_t filter_type, std::uint32_t version);
void render_lfo(JsonText& w, std::uint32_t version, bool reset);
void render_mod_link(JsonText& w, std::uint32_t source, std::uint32_t target);
void render_empty_mod_link(JsonText& w);
void render_mixable(JsonText& w, std::uint32_t destination);
void render_macro_scene(JsonText& w);
void render_synth_section(JsonText& w, std::uint32_t version, bool is_64_zone);
void render_pad_effects(JsonText& w);
void render_articulation(JsonText& w);
void render_chop_properties(JsonText& w);
void render_free_running_lfo(JsonText& w);
void render_midi_events_filter(JsonText& w);
// Whether a layer sounds and at which velocities (a pad layout's layer).
struct LayerRange {
  std::uint8_t vel_start = 0;
  std::uint8_t vel_end = 127;
  bool active = true;
};
void render_layer(JsonText& w, std::string_view sample_name, std::string_view sample_file, std::uint64_t frame_count,
                  double pan, std::int32_t fine_tune, double level, std::uint64_t seed, bool has_sample,
                  bool is_64_zone, LayerRange range = {}, std::uint8_t root_note = 0);

}  // namespace mpc_exporter::detail
