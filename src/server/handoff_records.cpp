#include "server/handoff_records.h"

namespace server {

const json::RecordDesc& HandoffIdPayload::schema() {
  static const auto d =
      json::record<HandoffIdPayload>("HandoffIdPayload", {json::required("id", &HandoffIdPayload::id)});
  return d;
}

const json::RecordDesc& HandoffLaunchPayload::schema() {
  static const auto d = json::record<HandoffLaunchPayload>(
      "HandoffLaunchPayload", {json::required("suite_id", &HandoffLaunchPayload::suite_id)});
  return d;
}

const json::RecordDesc& SendToMpc3Payload::schema() {
  static const auto d =
      json::record<SendToMpc3Payload>("SendToMpc3Payload", {json::required("kit_path", &SendToMpc3Payload::kit_path)});
  return d;
}

const json::RecordDesc& UploadRequest::schema() {
  static const auto d =
      json::record<UploadRequest>("UploadRequest", {
                                                       json::required("kit_dir", &UploadRequest::kit_dir),
                                                       json::optional("target_drive", &UploadRequest::target_drive),
                                                   });
  return d;
}

const json::RecordDesc& PrepareUsbRequest::schema() {
  static const auto d = json::record<PrepareUsbRequest>(
      "PrepareUsbRequest", {json::required("volume_path", &PrepareUsbRequest::volume_path)});
  return d;
}

const json::RecordDesc& SyncToDriveRequest::schema() {
  using S = SyncToDriveRequest;
  static const auto d = json::record<S>("SyncToDriveRequest", {
                                                                  json::required("kit_folder", &S::kit_folder),
                                                                  json::required("drive_mount", &S::drive_mount),
                                                                  json::optional("subfolder", &S::subfolder),
                                                              });
  return d;
}

}  // namespace server
