// Reply records of the MPC drive routes: the hardware audit and the removable
// drives a kit can be synced to.
#pragma once

#include "records/encode.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct VolumeAudit {
  std::string name;
  std::string path;
  bool is_mpc = false;
  bool format_ok = true;
  std::string fs_type;
  double free_space_gb = 0.0;
  bool has_img_firmware = false;
  std::vector<std::string> firmware_files;

  boost::json::object serialize() const;
  bool operator==(const VolumeAudit&) const = default;
};

struct HardwareAuditResult {
  std::string status = "success";
  std::vector<std::string> mpc_hardware_detected;
  std::vector<VolumeAudit> volumes_scanned;
  bool desktop_310_installed = true;
  std::optional<std::string> pairing_alert;
  std::string emergency_recovery_shortcut;

  boost::json::object serialize() const;
  bool operator==(const HardwareAuditResult&) const = default;
};

struct RemovableDriveInfo {
  std::string name;
  std::string mount_path;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
  std::string free_formatted;
  std::string fs_type;
  bool is_writable = false;
  bool has_mpc_structure = false;
  bool has_expansions_folder = false;
  bool has_programs_folder = false;

  boost::json::object serialize() const;
  bool operator==(const RemovableDriveInfo&) const = default;
};

// The removable drives a kit can be synced to.
struct RemovableDrivesReply {
  std::vector<RemovableDriveInfo> drives;

  boost::json::object serialize() const;  // "status":"success" first
};

}  // namespace records
