#include "records/frame_replies.h"

#include "records/encode.h"

namespace records {

boost::json::object PickedFolderReply::serialize() const {
  boost::json::object o;
  if (!folder_path) {
    o["status"] = "cancelled";
    return o;
  }
  o["status"] = "success";
  o["folder_path"] = *folder_path;
  return o;
}

boost::json::object PickedFileReply::serialize() const {
  boost::json::object o;
  if (!file_path) {
    o["status"] = "cancelled";
    return o;
  }
  o["status"] = "success";
  o["file_path"] = *file_path;
  if (sample) o["sample"] = sample->serialize();
  return o;
}

boost::json::object PickedFilesReply::serialize() const {
  boost::json::object o;
  o["status"] = cancelled ? "cancelled" : "success";
  o["file_paths"] = string_list(file_paths);
  o["samples"] = serialize_list(samples);
  return o;
}

RECORD_KEYS_AFTER_STATUS(BootIdReply, "success", boot_id)

RECORD_KEYS(DefaultOutputDirReply, path, platform, home)

}  // namespace records
