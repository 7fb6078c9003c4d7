/*
 * Describes the pad layout records once, so that the same field lists serve both decoding a saved
 * preset and encoding a reply. Presets hold slots and slots may hold layers, so a change to a
 * layer's fields shows in every preset that carries layers.
 */
#include "records/pad_preset.h"

#include "json/described.h"
#include "records/encode.h"

namespace records {

namespace {
const json::FieldOpts kUsize{.int_word = "usize"};
}

// Fields given a default may be missing from a request: a layer sent without vel_start, vel_end
// and active answers to velocities 0 to 127 and is active.
RECORD_FIELDS_WITH(PadLayerDefinition, (layer_index, role, category, keyword_hint, vel_start, vel_end, active),
                   json::required("layer_index", &PadLayerDefinition::layer_index, kUsize),
                   json::defaulted("vel_start", &PadLayerDefinition::vel_start, 0),
                   json::defaulted("vel_end", &PadLayerDefinition::vel_end, 127),
                   json::defaulted("active", &PadLayerDefinition::active, true))

RECORD_FIELDS_WITH(PadSlotDefinition,
                   (pad_index, pad_name, role, category, keyword_hint, gm_note, play_mode, layers, mute_group),
                   json::required("pad_index", &PadSlotDefinition::pad_index, kUsize),
                   json::defaulted("play_mode", &PadSlotDefinition::play_mode, std::nullopt),
                   json::defaulted("layers", &PadSlotDefinition::layers, std::nullopt),
                   json::defaulted("mute_group", &PadSlotDefinition::mute_group, std::nullopt))

RECORD_FIELDS(PadTopographyPreset, id, name, platform, description, is_builtin, slots)

boost::json::object PadLayerDefinition::serialize() const { return encode_fields(*this); }

boost::json::object PadSlotDefinition::serialize() const { return encode_fields(*this); }

boost::json::object PadTopographyPreset::serialize() const { return encode_fields(*this); }

}  // namespace records
