#include "records/auto_route_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

boost::json::object AutoGenresReply::serialize() const {
  auto o = status_object("success");
  o.emplace("genres", serialize_list(genres));
  return o;
}

boost::json::object AutoKitReply::serialize() const {
  boost::json::object record = kit.serialize();
  if (program_files) record.emplace("program_files", string_list(*program_files));
  auto o = status_object("success");
  o.emplace("kit", std::move(record));
  if (layout_not_held) o.emplace("layout_not_held", string_list(*layout_not_held));
  if (!left_out.empty()) o.emplace("left_out", serialize_list(left_out));
  return o;
}

boost::json::object AutoImageEnginesReply::serialize() const {
  auto o = status_object("success");
  o.emplace("engines", engines.serialize());
  return o;
}

boost::json::object AutoImageReply::serialize() const {
  auto o = status_object("success");
  o.emplace("image_path", image_path);
  o.emplace("engine", engine);
  if (message) o.emplace("message", *message);
  return o;
}

boost::json::object StatusPathReply::serialize() const {
  auto o = status_object("success");
  o.emplace(key, path);
  return o;
}

boost::json::object AutoMpcExportReply::serialize() const {
  auto o = status_object("success");
  boost::json::object r = result.serialize();
  if (!left_out.empty()) r.emplace("left_out", serialize_list(left_out));
  o.emplace("result", std::move(r));
  return o;
}

boost::json::object ChopSlice::serialize() const {
  boost::json::object c = slice.serialize();
  c.emplace("category", category);
  return c;
}

boost::json::object AutoChopKitReply::serialize() const {
  auto o = status_object("success");
  o.emplace("kit_name", kit_name);
  o.emplace("vibe", vibe);
  o.emplace("output_dir", output_dir);
  o.emplace("xtd_path", xtd_path);
  o.emplace("artwork_path", artwork_path);
  o.emplace("chops", serialize_list(chops));
  o.emplace("program_files", string_list(program_files));
  return o;
}

boost::json::object FolderBeside::serialize() const { return {{"folder", folder}, {"reason", reason}}; }

boost::json::object AutoKeygroupReply::serialize() const {
  auto o = status_object("success");
  o.emplace("package_path", package_path);
  o.emplace("instrument_name", instrument_name);
  o.emplace("root_note", root_note);
  o.emplace("glide_sec", glide_sec);
  o.emplace("root_note_source", root_note_source);
  o.emplace("detected_note", opt_string(detected_note));
  o.emplace("detected_hz", detected_hz ? boost::json::value(*detected_hz) : boost::json::value(nullptr));
  o.emplace("message", message);
  o.emplace("went_beside", serialize_list(went_beside));
  o.emplace("program_files", string_list(program_files));
  return o;
}

boost::json::object AutoPackReply::serialize() const {
  auto o = status_object("success");
  o.emplace("pack_name", pack_name);
  o.emplace("pack_folder", pack_folder);
  o.emplace("kit_count", kits.size());
  o.emplace("kits", serialize_list(kits));
  o.emplace("artwork_path", artwork_path);
  o.emplace("artwork_note", artwork_note);
  if (!left_out.empty()) o.emplace("left_out", serialize_list(left_out));
  if (layout_not_held) o.emplace("layout_not_held", string_list(*layout_not_held));
  return o;
}

}  // namespace records
