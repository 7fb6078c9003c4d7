/*
 * Turns picker outcomes and session facts into JSON. Single picks share a helper that tells
 * cancelled from success by whether a path is present; the multiple pick carries a flag instead.
 */
#include "records/frame_replies.h"

#include "records/encode.h"

namespace records {

namespace {

// {"status":"cancelled"} when the dialog picked nothing, else "success" and
// the path under `key`.
boost::json::object picked(std::string_view key, const std::optional<std::string>& path) {
  if (!path) return status_object("cancelled");
  boost::json::object o = status_object("success");
  o.emplace(key, *path);
  return o;
}

}  // namespace

boost::json::object PickedFolderReply::serialize() const { return picked("folder_path", folder_path); }

boost::json::object PickedFileReply::serialize() const {
  boost::json::object o = picked("file_path", file_path);
  // Without a path the reply stays status alone, even if `sample` is set.
  if (file_path && sample) o.emplace("sample", sample->serialize());
  return o;
}

boost::json::object PickedFilesReply::serialize() const {
  boost::json::object o;
  // The flag alone decides: an empty list without it still reads "success".
  o["status"] = cancelled ? "cancelled" : "success";
  o["file_paths"] = string_list(file_paths);
  o["samples"] = serialize_list(samples);
  return o;
}

RECORD_KEYS_AFTER_STATUS(BootIdReply, "success", boot_id)

RECORD_KEYS(DefaultOutputDirReply, path, platform, home)

}  // namespace records
