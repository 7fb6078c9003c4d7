#include "records/drive_outcomes.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

boost::json::object UploadCheckReply::serialize() const {
  boost::json::object o = status_object("success", 2);
  o.emplace("message", message);
  return o;
}

boost::json::object PrepareUsbReply::serialize() const {
  boost::json::object o = status_object("success", 4);
  o.emplace("volume_path", volume_path);
  if (free_space_gb)
    o.emplace("free_space_gb", *free_space_gb);
  else
    o.emplace("free_space_gb", nullptr);
  o.emplace("next_steps", string_list(next_steps));
  return o;
}

boost::json::object DriveSyncReply::serialize() const {
  boost::json::object o = status_object("success", 6);
  o.emplace("synced_path", synced_path);
  o.emplace("drive_name", drive_name);
  o.emplace("subfolder", subfolder);
  o.emplace("message", message);
  if (!left_out.empty()) o.emplace("left_out", serialize_list(left_out));
  return o;
}

boost::json::object DesktopInstallReply::serialize() const {
  boost::json::object o = status_object("success", 5);
  o.emplace("message", message);
  o.emplace("destination", destination);
  o.emplace("opened", opened);
  if (!left_out.empty()) o.emplace("left_out", serialize_list(left_out));
  return o;
}

boost::json::object DownloadKitReply::serialize() const {
  boost::json::object o;
  if (error) {
    o.reserve(2);
    o.emplace("status", "error");
    o.emplace("message", *error);
    return o;
  }
  o.reserve(7);
  o.emplace("status", "success");
  o.emplace("kit_name", kit_name);
  o.emplace("downloads_dir", downloads_dir);
  o.emplace("kit_folder", kit_folder);
  o.emplace("zip_path", zip_path);
  o.emplace("message", message);
  if (!left_out.empty()) o.emplace("left_out", serialize_list(left_out));
  return o;
}

}  // namespace records
