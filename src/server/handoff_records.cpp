/*
 * Defines schema() for the request records by naming the fields that each one describes to the
 * JSON layer.
 */
#include "server/handoff_records.h"

#include "json/described.h"

namespace server {

RECORD_FIELDS(HandoffIdPayload, id)

RECORD_FIELDS(HandoffLaunchPayload, suite_id)

RECORD_FIELDS(SendToMpc3Payload, kit_path)

RECORD_FIELDS(UploadRequest, kit_dir, target_drive)

RECORD_FIELDS(PrepareUsbRequest, volume_path)

RECORD_FIELDS(SyncToDriveRequest, kit_folder, drive_mount, subfolder)

}  // namespace server
