// Pad layouts ("pad topographies"): what kind of sound belongs on each of the
// 16 pads, under which name and MIDI note, how a pad's velocity layers are
// triggered and which choke group it joins. Decoded from the preset studio's
// save request and encoded into every preset reply; fields that hold nothing
// are written as null, never left out.
#pragma once

#include "json/decode.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct PadLayerDefinition {
  std::uint64_t layer_index = 0;
  std::string role;
  std::string category;
  std::optional<std::string> keyword_hint;
  std::uint8_t vel_start = 0;
  std::uint8_t vel_end = 127;
  bool active = true;

  static const json::RecordDesc& schema();
  boost::json::object serialize() const;
  bool operator==(const PadLayerDefinition&) const = default;
};

struct PadSlotDefinition {
  std::uint64_t pad_index = 0;
  std::string pad_name;
  std::string role;
  std::string category;
  std::optional<std::string> keyword_hint;
  std::uint8_t gm_note = 0;
  std::optional<std::string> play_mode;
  std::optional<std::vector<PadLayerDefinition>> layers;
  std::optional<std::uint8_t> mute_group;

  static const json::RecordDesc& schema();
  boost::json::object serialize() const;
  bool operator==(const PadSlotDefinition&) const = default;
};

struct PadTopographyPreset {
  std::string id;
  std::string name;
  std::string platform;
  std::string description;
  bool is_builtin = false;
  std::vector<PadSlotDefinition> slots;

  static const json::RecordDesc& schema();
  boost::json::object serialize() const;
  bool operator==(const PadTopographyPreset&) const = default;
};

}  // namespace records
