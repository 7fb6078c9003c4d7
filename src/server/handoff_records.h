// Request records of the hand-off, MPC upload and drive routes.
#pragma once

#include "json/decode.h"
#include "records/handoff.h"

#include <optional>
#include <string>

namespace server {

using records::HandoffItem;
using records::HandoffPayload;

// Accept and dismiss both take this record, so a changed field affects both routes.
struct HandoffIdPayload {
  std::string id;
  // Defined through the RECORD_FIELDS list in handoff_records.cpp; a field added here must be
  // named there too.
  static const json::RecordDesc& schema();
};

struct HandoffLaunchPayload {
  std::string suite_id;
  static const json::RecordDesc& schema();
};

struct SendToMpc3Payload {
  std::string kit_path;
  static const json::RecordDesc& schema();
};

struct UploadRequest {
  std::string kit_dir;
  // The upload handler looks only at whether this is present, so an empty text still counts as a
  // drive.
  std::optional<std::string> target_drive;
  static const json::RecordDesc& schema();
};

struct PrepareUsbRequest {
  std::string volume_path;
  static const json::RecordDesc& schema();
};

struct SyncToDriveRequest {
  std::string kit_folder;
  std::string drive_mount;
  std::optional<std::string> subfolder;  // "Expansions" without one
  static const json::RecordDesc& schema();
};

}  // namespace server
