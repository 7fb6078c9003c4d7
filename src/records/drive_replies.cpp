#include "records/drive_replies.h"

#include "records/reply_object.h"

namespace records {

boost::json::object VolumeAudit::serialize() const {
  boost::json::object o;
  o.reserve(8);
  o.emplace("name", name);
  o.emplace("path", path);
  o.emplace("is_mpc", is_mpc);
  o.emplace("format_ok", format_ok);
  o.emplace("fs_type", fs_type);
  o.emplace("free_space_gb", free_space_gb);
  o.emplace("has_img_firmware", has_img_firmware);
  o.emplace("firmware_files", string_list(firmware_files));
  return o;
}

boost::json::object HardwareAuditResult::serialize() const {
  boost::json::object o = status_object(status, 6);
  o.emplace("mpc_hardware_detected", string_list(mpc_hardware_detected));
  o.emplace("volumes_scanned", serialize_list(volumes_scanned));
  o.emplace("desktop_310_installed", desktop_310_installed);
  o.emplace("pairing_alert", opt_string(pairing_alert));
  o.emplace("emergency_recovery_shortcut", emergency_recovery_shortcut);
  return o;
}

boost::json::object RemovableDriveInfo::serialize() const {
  boost::json::object o;
  o.reserve(10);
  o.emplace("name", name);
  o.emplace("mount_path", mount_path);
  o.emplace("total_bytes", total_bytes);
  o.emplace("free_bytes", free_bytes);
  o.emplace("free_formatted", free_formatted);
  o.emplace("fs_type", fs_type);
  o.emplace("is_writable", is_writable);
  o.emplace("has_mpc_structure", has_mpc_structure);
  o.emplace("has_expansions_folder", has_expansions_folder);
  o.emplace("has_programs_folder", has_programs_folder);
  return o;
}

boost::json::object RemovableDrivesReply::serialize() const {
  boost::json::object o = status_object("success", 2);
  o.emplace("drives", serialize_list(drives));
  return o;
}

}  // namespace records
