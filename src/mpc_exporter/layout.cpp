// The producer's pad layout as a program plays it: each pad's MIDI note, its
// mute (choke) group and, in a 64-zone kit, how its four zones are triggered
// and at which velocities. What the program cannot hold is not dropped
// silently: each such part is named, with what the pad plays instead.
#include <fmt/format.h>

#include "mpc_exporter/internal.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/paths.h"

namespace mpc_exporter {

namespace {

// The programs know mute groups 1 to 32 (0 is none).
constexpr unsigned kMaxMuteGroup = 32;

std::optional<ZonePlay> parse_play_mode(const std::optional<std::string>& mode) {
  if (!mode || mode->empty() || *mode == "simultaneous") return ZonePlay::simultaneous;
  if (*mode == "velocity") return ZonePlay::velocity;
  if (*mode == "roundrobin") return ZonePlay::cycle;
  if (*mode == "random") return ZonePlay::random;
  return std::nullopt;
}

}  // namespace

ProgramLayout program_layout(const records::PadTopographyPreset& layout, bool is_64_zone) {
  ProgramLayout out;
  std::array<bool, 16> seen{};
  auto not_held = [&](std::string text) { out.not_held.push_back(std::move(text)); };
  for (const auto& slot : layout.slots) {
    if (slot.pad_index >= 16 || seen[slot.pad_index]) continue;
    seen[slot.pad_index] = true;
    const std::size_t n = slot.pad_index + 1;
    PadPlay& pad = out.pads[slot.pad_index];

    if (slot.gm_note <= 127)
      pad.note = slot.gm_note;
    else
      not_held(fmt::format("Pad {}: note {} is outside MIDI's 0-127; the pad plays note {}.", n, slot.gm_note,
                           (slot.pad_index + 36) % 128));

    if (slot.mute_group) {
      if (*slot.mute_group <= kMaxMuteGroup)
        pad.mute_group = *slot.mute_group;
      else
        not_held(fmt::format("Pad {}: mute group {} is beyond the program's {} groups; the pad's group comes from "
                             "its sound.",
                             n, *slot.mute_group, kMaxMuteGroup));
    }

    std::optional<ZonePlay> play = parse_play_mode(slot.play_mode);
    if (!play) {
      not_held(fmt::format("Pad {}: play mode \"{}\" is unknown; its layers sound together.", n, *slot.play_mode));
      play = ZonePlay::simultaneous;
    }
    const bool has_layers = slot.layers && !slot.layers->empty();
    if (!has_layers && !slot.play_mode) continue;  // the kit's own zone play

    if (!is_64_zone) {
      if (*play != ZonePlay::simultaneous)
        not_held(fmt::format("Pad {}: its layers need a 64-zone kit; the pad plays one sound at every velocity.", n));
      continue;
    }

    pad.play = *play;
    std::array<ZoneRange, 4> zones{};
    std::array<bool, 4> zone_seen{};
    bool extra = false;
    if (has_layers) {
      for (const auto& layer : *slot.layers) {
        if (layer.layer_index >= 4) {
          extra = true;
          continue;
        }
        if (zone_seen[layer.layer_index]) continue;
        zone_seen[layer.layer_index] = true;
        unsigned start = layer.vel_start, end = layer.vel_end;
        const std::size_t k = layer.layer_index + 1;
        if (start > 127 || end > 127) {
          not_held(fmt::format("Pad {} layer {}: velocities {}-{} go past 127; the layer stops at 127.", n, k, start,
                               end));
          start = std::min(start, 127u);
          end = std::min(end, 127u);
        }
        if (start > end) {
          not_held(fmt::format("Pad {} layer {}: velocities {}-{} run backwards; the layer plays {}-{}.", n, k, start,
                               end, end, start));
          std::swap(start, end);
        }
        zones[layer.layer_index] = {static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(end), layer.active};
      }
    }
    if (extra) not_held(fmt::format("Pad {}: a pad holds four zones; layers past the fourth are left out.", n));
    pad.zones = zones;
  }
  return out;
}

std::optional<fs::path> kit_folder_for(std::string_view output_dir, std::string_view kit_name) {
  if (detail::selects_default_root(output_dir)) return default_expansions_root() / sanitize_kit_name(kit_name);
  auto root = platform::path_from_text(output_dir);
  if (!root) return std::nullopt;
  return *root / sanitize_kit_name(kit_name);
}

namespace detail {

int zone_play_code(ZonePlay play, bool legacy) {
  // The two program generations number the cycle and random modes apart.
  switch (play) {
    case ZonePlay::simultaneous:
      return 0;
    case ZonePlay::velocity:
      return 1;
    case ZonePlay::cycle:
      return legacy ? 2 : 3;
    case ZonePlay::random:
      return legacy ? 3 : 2;
  }
  return 0;
}

std::array<std::uint8_t, 128> pad_notes(const ProgramLayout* layout) {
  std::array<std::uint8_t, 128> notes{};
  for (std::size_t i = 0; i < 128; ++i) notes[i] = static_cast<std::uint8_t>((i + 36) % 128);
  if (!layout) return notes;
  std::array<bool, 128> taken{};
  for (std::size_t i = 0; i < 16; ++i) {
    if (layout->pads[i].note) notes[i] = *layout->pads[i].note;
    taken[notes[i]] = true;
  }
  // The pads past the sixteenth keep their own notes where the layout left
  // them free, else the next free note, so that no note plays two pads.
  for (std::size_t i = 16; i < 128; ++i) {
    std::uint8_t note = notes[i];
    for (std::size_t step = 0; step < 128 && taken[note]; ++step) note = static_cast<std::uint8_t>((note + 1) % 128);
    notes[i] = note;
    taken[note] = true;
  }
  return notes;
}

}  // namespace detail

}  // namespace mpc_exporter
