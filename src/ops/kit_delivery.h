// Carrying a finished kit to where it is played: an MPC's card or drive, the
// desktop software's expansion folders, the user's Downloads folder; and the
// two checks that go with a card (is the kit ready to go, how to prepare a
// USB drive for a firmware update). Each is one operation a producer starts;
// the routes only decode, call one of these and encode the outcome.
//
// Every copy is the engine's own fresh copy, tidied before it moves in (the
// kit given is only read), and leaves out a file no pad can hold
// (mpc_exporter/pad_room.h): the outcome names each such file.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "kitgen/kit_editing.h"
#include "records/auto_route_replies.h"
#include "records/drive_outcomes.h"

namespace ops {

struct UploadCheckRequest {
  std::string kit_dir;
  bool target_drive_given = false;  // the producer named the drive to upload to
};

// Whether a kit can go to an MPC drive now; copies nothing.
std::expected<records::UploadCheckReply, std::string> upload_check(const UploadCheckRequest& req);

struct PrepareUsbRequest {
  std::string volume_path;
};

// The firmware-update steps for a USB drive and the drive's free space.
records::PrepareUsbReply prepare_usb(const PrepareUsbRequest& req);

struct DriveSyncRequest {
  std::string kit_folder, drive_mount;
  std::optional<std::string> subfolder;  // "Expansions" without one
};

// Copies the kit onto the drive below the sub-folder, its programs normalised.
std::expected<records::DriveSyncReply, std::string> sync_to_drive(const DriveSyncRequest& req);

struct DesktopInstallRequest {
  std::string kit_path;
};

// Installs the kit into the desktop software's expansion folders, tidied as
// an installed expansion, and opens the software where it is installed.
std::expected<records::DesktopInstallReply, std::string> send_to_mpc3(const DesktopInstallRequest& req);

struct DownloadKitRequest {
  std::optional<std::string> kit_dir;
};

// Copies the kit into the user's Downloads folder, tidied as an installed
// expansion, with a zip archive of it beside it.
kitgen::DownloadKitReply download_kit(const DownloadKitRequest& req);

struct ExportToTargetRequest {
  std::string kit_path, target_type;  // target "custom", "hardware" or "mpc3_desktop"
  std::optional<std::string> custom_dest;
};

// Installs the kit to an export target (mpc_exporter/target_install.h),
// tidied as an installed expansion.
std::expected<records::AutoMpcExportReply, std::string> export_to_target(const ExportToTargetRequest& req);

}  // namespace ops
