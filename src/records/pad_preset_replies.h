// The replies of the pad layout routes: one layout, the list with the active
// one, and the id of a layout deleted.
#pragma once

#include "records/pad_preset.h"

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace records {

struct PresetReply {
  PadTopographyPreset preset;

  boost::json::object serialize() const;  // status, preset
};

struct PresetListReply {
  std::vector<PadTopographyPreset> presets;
  PadTopographyPreset active;

  boost::json::object serialize() const;  // status, presets, active_id, active_preset
};

struct DeletedPresetReply {
  std::string deleted_id;

  boost::json::object serialize() const;  // status, deleted_id
};

}  // namespace records
