/*
 * Encodes the preset replies; the list reply sends the active layout's id and its whole record
 * from one member, so the two cannot disagree.
 */
#include "records/pad_preset_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

RECORD_KEYS_AFTER_STATUS(PresetReply, "success", preset)

boost::json::object PresetListReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("presets", serialize_list(presets));
  o.emplace("active_id", active.id);
  o.emplace("active_preset", active.serialize());
  return o;
}

RECORD_KEYS_AFTER_STATUS(DeletedPresetReply, "success", deleted_id)

}  // namespace records
