/*
 * Builds the JSON object of each auto producer route on top of a status object. Plain replies only
 * list their keys; the others write serialize() by hand, because they nest a record, add keys to
 * it or leave some out. Keys are added in the order they are to appear.
 */
#include "records/auto_route_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

RECORD_KEYS_AFTER_STATUS(AutoGenresReply, "success", genres)

boost::json::object AutoKitReply::serialize() const {
  // program_files belongs inside the kit object, so it is added to this local copy before the copy
  // is moved into the reply.
  boost::json::object record = kit.serialize();
  if (program_files) record.emplace("program_files", string_list(*program_files));
  auto o = status_object("success");
  o.emplace("kit", std::move(record));
  // Tests presence, not content: a layout that was named and fully held still writes an empty
  // list.
  if (layout_not_held) o.emplace("layout_not_held", string_list(*layout_not_held));
  emplace_unless_empty(o, "left_out", left_out);
  o.emplace("kit_warnings", string_list(kit_warnings));
  return o;
}

RECORD_KEYS_AFTER_STATUS(AutoImageEnginesReply, "success", engines)

BOOST_DESCRIBE_STRUCT(AutoImageReply, (), (image_path, engine))

boost::json::object AutoImageReply::serialize() const {
  auto o = encode_fields(*this, status_object("success"));
  if (message) o.emplace("message", *message);
  return o;
}

// The caller picks the key. It must not be "status", since emplace keeps an existing value and the
// path would be lost.
boost::json::object StatusPathReply::serialize() const {
  auto o = status_object("success");
  o.emplace(key, path);
  return o;
}

boost::json::object AutoMpcExportReply::serialize() const {
  auto o = status_object("success");
  // left_out goes into the nested result, not beside it, so it has to be added before the move.
  boost::json::object r = result.serialize();
  emplace_unless_empty(r, "left_out", left_out);
  o.emplace("result", std::move(r));
  return o;
}

boost::json::object ChopSlice::serialize() const {
  // The slice's keys stay at the top level, with category appended to them.
  boost::json::object c = slice.serialize();
  c.emplace("category", category);
  return c;
}

RECORD_KEYS_AFTER_STATUS(AutoChopKitReply, "success", kit_name, vibe, output_dir, xtd_path, artwork_path, chops,
                         program_files)

RECORD_KEYS(FolderBeside, folder, reason)

RECORD_KEYS_AFTER_STATUS(AutoKeygroupReply, "success", package_path, instrument_name, root_note, glide_sec,
                         root_note_source, detected_note, detected_hz, message, went_beside, program_files)

boost::json::object AutoPackReply::serialize() const {
  auto o = status_object("success");
  o.emplace("pack_name", pack_name);
  o.emplace("pack_folder", pack_folder);
  // Taken from the list itself, so the number cannot disagree with the kits written next.
  o.emplace("kit_count", kits.size());
  o.emplace("kits", serialize_list(kits));
  o.emplace("artwork_path", artwork_path);
  o.emplace("artwork_note", artwork_note);
  emplace_unless_empty(o, "left_out", left_out);
  if (layout_not_held) o.emplace("layout_not_held", string_list(*layout_not_held));
  return o;
}

}  // namespace records
