#include "records/duplicate_replies.h"

#include "records/reply_object.h"

namespace records {

boost::json::object DuplicateSoundItem::serialize() const {
  boost::json::object o;
  o.reserve(14);
  o.emplace("id", opt_int(id));
  o.emplace("filepath", filepath);
  o.emplace("filename", filename);
  o.emplace("category", category);
  o.emplace("duration", json::f32(duration));
  o.emplace("note", note);
  o.emplace("pitch_hz", opt_f32(pitch_hz));
  o.emplace("brightness", json::f32(brightness));
  o.emplace("peak_db", json::f32(peak_db));
  o.emplace("rms_db", json::f32(rms_db));
  o.emplace("file_size_bytes", file_size_bytes);
  o.emplace("pad_index", opt_int(pad_index));
  o.emplace("match_type", opt_string(match_type));
  o.emplace("similarity_score", opt_f32(similarity_score));
  return o;
}

boost::json::object DuplicateGroup::serialize() const {
  boost::json::object o;
  o.reserve(5);
  o.emplace("group_id", group_id);
  o.emplace("match_type", match_type);
  o.emplace("similarity_score", json::f32(similarity_score));
  o.emplace("original", original.serialize());
  o.emplace("duplicates", serialize_list(duplicates));
  return o;
}

boost::json::object DuplicateScanReport::serialize() const {
  boost::json::object o;
  o.reserve(4);
  o.emplace("total_scanned", total_scanned);
  o.emplace("duplicate_groups_count", duplicate_groups_count);
  o.emplace("total_duplicates_found", total_duplicates_found);
  o.emplace("groups", serialize_list(groups));
  return o;
}

boost::json::object TweakDuplicateResult::serialize() const {
  boost::json::object o = status_object(status, 12);
  o.emplace("original_path", original_path);
  o.emplace("output_path", output_path);
  o.emplace("filename", filename);
  o.emplace("tweak_vibe", tweak_vibe);
  o.emplace("applied_notes", applied_notes);
  o.emplace("peak_db", json::f32(peak_db));
  o.emplace("rms_db", json::f32(rms_db));
  o.emplace("note", note);
  o.emplace("pitch_hz", json::f32(pitch_hz));
  o.emplace("duration_sec", json::f32(duration_sec));
  o.emplace("target_pad", opt_int(target_pad));
  return o;
}

boost::json::object TweakVibeInfo::serialize() const {
  boost::json::object o;
  o.reserve(6);
  o.emplace("id", id);
  o.emplace("name", name);
  o.emplace("description", description);
  o.emplace("badge", badge);
  o.emplace("icon", icon);
  o.emplace("color", color);
  return o;
}

}  // namespace records
