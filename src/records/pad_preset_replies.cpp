#include "records/pad_preset_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

boost::json::object PresetReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("preset", preset.serialize());
  return o;
}

boost::json::object PresetListReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("presets", serialize_list(presets));
  o.emplace("active_id", active.id);
  o.emplace("active_preset", active.serialize());
  return o;
}

boost::json::object DeletedPresetReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("deleted_id", deleted_id);
  return o;
}

}  // namespace records
