#include "server/handoff_handlers.h"

#include "mpc_exporter/mpc_exporter.h"
#include "records/encode.h"

#include <boost/json/object.hpp>

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_upload_to_mpc(UploadRequest) { return http::not_implemented(); }
http::Response handle_mpc310_info() { return http::not_implemented(); }
http::Response handle_mpc310_audit_hardware() {
  return http::json_reply(mpc_exporter::audit_mpc_hardware().serialize());
}
http::Response handle_mpc310_prepare_usb(PrepareUsbRequest) { return http::not_implemented(); }
http::Response handle_handoff_send(AppState, HandoffPayload) { return http::not_implemented(); }
http::Response handle_handoff_pending(AppState, PendingHandoffQuery) { return http::not_implemented(); }
http::Response handle_handoff_all(AppState) { return http::not_implemented(); }
http::Response handle_handoff_accept(AppState, HandoffIdPayload) { return http::not_implemented(); }
http::Response handle_handoff_dismiss(AppState, HandoffIdPayload) { return http::not_implemented(); }
http::Response handle_handoff_suites(AppState) { return http::not_implemented(); }
http::Response handle_handoff_launch(AppState, HandoffLaunchPayload) { return http::not_implemented(); }
http::Response handle_handoff_send_to_mpc3(SendToMpc3Payload) { return http::not_implemented(); }
http::Response handle_mpc310_detect_drives() {
  boost::json::object o;
  o["status"] = "success";
  o["drives"] = records::serialize_list(mpc_exporter::list_removable_drives());
  return http::json_reply(o);
}
http::Response handle_mpc310_sync_to_drive(SyncToDriveRequest) { return http::not_implemented(); }

}  // namespace server
