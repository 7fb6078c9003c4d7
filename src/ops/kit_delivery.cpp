/*
 * Unpacks each delivery request into a call to the drive, kit or export code and passes the reply
 * back, choosing which tidying that code is given for the copy. It keeps no state of its own.
 */
#include "ops/kit_delivery.h"

#include "drives/drives.h"
#include "mpc_exporter/target_install.h"
#include "ops/kit_copy_tidy.h"

namespace ops {

std::expected<records::UploadCheckReply, std::string> upload_check(const UploadCheckRequest& req) {
  // Only whether a drive was named is passed on, not which one.
  return drives::upload_check(req.kit_dir, req.target_drive_given);
}

records::PrepareUsbReply prepare_usb(const PrepareUsbRequest& req) { return drives::prepare_usb(req.volume_path); }

std::expected<records::DriveSyncReply, std::string> sync_to_drive(const DriveSyncRequest& req) {
  // A card's copy has its programs normalised; nothing else of it is pruned.
  return drives::sync_to_drive(req.kit_folder, req.drive_mount, req.subfolder, normalize_copy);
}

std::expected<records::DesktopInstallReply, std::string> send_to_mpc3(const DesktopInstallRequest& req) {
  return drives::send_to_mpc3(req.kit_path, tidy_installed_copy);
}

kitgen::DownloadKitReply download_kit(const DownloadKitRequest& req) {
  // An absent kit_dir is passed on as it is, so the handler decides what that means.
  return kitgen::download_kit_handler(req.kit_dir, tidy_installed_copy);
}

std::expected<records::AutoMpcExportReply, std::string> export_to_target(const ExportToTargetRequest& req) {
  auto done = mpc_exporter::install_kit_to_target(req.kit_path, req.target_type, req.custom_dest, tidy_installed_copy);
  // A failed install returns its error text unchanged; only a success has left-out files to
  // report.
  if (!done) return std::unexpected(std::move(done.error()));
  return records::AutoMpcExportReply{std::move(done->result), records::left_out_files(done->left_out)};
}

}  // namespace ops
