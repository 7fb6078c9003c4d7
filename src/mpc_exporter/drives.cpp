// The drive probes: the hardware audit and the drive-sync candidates, over
// the platform's removable volumes, with measured sizes and file systems.
#include "platform/drives.h"

#include <fmt/format.h>

#include "mpc_exporter/internal.h"

namespace mpc_exporter {

namespace {

// Binary gigabytes, though the texts say GB: 64,000,000,000 bytes count as 59.6.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// The error_code overload doesn't throw, so a drive that fails while it is probed simply reads as
// absent.
bool exists_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}
bool folder_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

// Volumes keep the order of the platform's roots, and install_kit_to_target stops at the first one
// that qualifies, so this order decides which drive receives a kit.
records::HardwareAuditResult audit_mpc_hardware() {
  records::HardwareAuditResult r;
  r.status = "success";
  for (const auto& root : platform::removable_drive_roots()) {
    if (!exists_at(root)) continue;
    const std::string text = root.string();
    records::VolumeAudit v;
    v.name = text;
    v.path = text;
    v.is_mpc = exists_at(root / "Expansions");
    v.format_ok = true;
    v.fs_type = platform::file_system_type(root);
    if (v.fs_type.empty()) v.fs_type = "unknown";
    const auto space = platform::volume_space(root);
    // An unmeasured volume reports 0.0, the same figure as a full one.
    v.free_space_gb = space ? static_cast<double>(space->free_bytes) / kGiB : 0.0;
    v.has_img_firmware = false;
    if (v.is_mpc) r.mpc_hardware_detected.push_back(text);
    // v is given away here, so is_mpc has to be read before this line.
    r.volumes_scanned.push_back(std::move(v));
  }
  r.desktop_310_installed = true;
  r.pairing_alert =
      "Pre-3.10 hardware firmware is invisible to MPC 3.10 "
      "Desktop. Always update hardware and Desktop together.";
  r.emergency_recovery_shortcut = "BANK C + FULL LEVEL + ERASE while powering on (MPC Live III / XL)";
  return r;
}

std::vector<records::RemovableDriveInfo> list_removable_drives() {
  std::vector<records::RemovableDriveInfo> out;
  for (const auto& root : platform::removable_drive_roots()) {
    if (!exists_at(root)) continue;
    records::RemovableDriveInfo d;
    const std::string label = root.filename().string();
    // A root of /media/STICK shows as "Drive (STICK)"; one ending in a separator has an empty
    // filename and shows its whole path instead.
    d.name = fmt::format("Drive ({})", label.empty() ? root.string() : label);
    d.mount_path = root.string();
    if (const auto space = platform::volume_space(root)) {
      d.total_bytes = space->total_bytes;
      d.free_bytes = space->free_bytes;
      // One decimal: 1,610,612,736 bytes give "1.5 GB free".
      d.free_formatted = fmt::format("{:.1f} GB free", static_cast<double>(space->free_bytes) / kGiB);
    } else {
      // Without a measurement the byte counts keep their defaults, and this text stands in for a
      // figure.
      d.free_formatted = "Available";
    }
    d.fs_type = platform::file_system_type(root);
    if (d.fs_type.empty()) d.fs_type = "Removable";
    d.is_writable = platform::folder_writable(root);
    d.has_expansions_folder = folder_at(root / "Expansions");
    d.has_programs_folder = folder_at(root / "Programs");
    // Either folder alone is enough.
    d.has_mpc_structure = d.has_expansions_folder || d.has_programs_folder;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace mpc_exporter
