// Route handlers of suite hand-off, the MPC upload and the MPC drive routes.
// Each takes what the router fills for its route (state, then query or path
// parameter, then body) and answers one complete response.
#pragma once

#include "http/response.h"
#include "server/handoff_records.h"
#include "server/query_records.h"
#include "state/app_state.h"

namespace server {

// POST /api/upload-to-mpc
http::Response handle_upload_to_mpc(UploadRequest req);
// GET /api/mpc-310/info
http::Response handle_mpc310_info();
// GET /api/mpc-310/audit-hardware
http::Response handle_mpc310_audit_hardware();
// POST /api/mpc-310/prepare-usb
http::Response handle_mpc310_prepare_usb(PrepareUsbRequest req);
// POST /api/handoff/send
http::Response handle_handoff_send(AppState st, HandoffPayload req);
// GET /api/handoff/pending
http::Response handle_handoff_pending(AppState st, PendingHandoffQuery query);
// GET /api/handoff/all
http::Response handle_handoff_all(AppState st);
// POST /api/handoff/accept
http::Response handle_handoff_accept(AppState st, HandoffIdPayload req);
// POST /api/handoff/dismiss
http::Response handle_handoff_dismiss(AppState st, HandoffIdPayload req);
// GET /api/handoff/suites
http::Response handle_handoff_suites(AppState st);
// POST /api/handoff/launch
http::Response handle_handoff_launch(AppState st, HandoffLaunchPayload req);
// POST /api/handoff/send-to-mpc3
http::Response handle_handoff_send_to_mpc3(SendToMpc3Payload req);
// GET /api/mpc-310/detect-removable-drives
http::Response handle_mpc310_detect_drives();
// POST /api/mpc-310/sync-to-drive
http::Response handle_mpc310_sync_to_drive(SyncToDriveRequest req);

}  // namespace server
