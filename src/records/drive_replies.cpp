/*
 * Writes the hardware audit and the removable drive list as JSON. The audit's "status" comes from
 * its own member, while the drive list gets a fixed "success"; an absent pairing_alert is written
 * as null.
 */
#include "records/drive_replies.h"

#include "records/reply_object.h"

namespace records {

RECORD_KEYS(VolumeAudit, name, path, is_mpc, format_ok, fs_type, free_space_gb, has_img_firmware, firmware_files)

RECORD_KEYS(HardwareAuditResult, status, mpc_hardware_detected, volumes_scanned, desktop_310_installed, pairing_alert,
            emergency_recovery_shortcut)

RECORD_KEYS(RemovableDriveInfo, name, mount_path, total_bytes, free_bytes, free_formatted, fs_type, is_writable,
            has_mpc_structure, has_expansions_folder, has_programs_folder)

RECORD_KEYS_AFTER_STATUS(RemovableDrivesReply, "success", drives)

}  // namespace records
