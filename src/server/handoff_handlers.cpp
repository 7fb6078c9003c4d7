/*
 * Turns suite hand-off, MPC upload and drive requests into calls on the hand-off store, the
 * delivery operations and the exporter, and wraps what comes back as one JSON response. The
 * handlers keep no state of their own: those that work on hand-offs share the store reached
 * through AppState, so an item sent by one request can be listed, accepted or dismissed by a later
 * one. Calls that can fail return a value or an error, and the error is tested before the value is
 * read.
 */
#include "server/handoff_handlers.h"

#include <expected>
#include <string>

#include "drives/drives.h"
#include "handoff/handoff_store.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ops/kit_delivery.h"
#include "records/drive_replies.h"
#include "records/handoff_replies.h"
#include "records/status_replies.h"

namespace server {

namespace {

// The reply of a kit-delivery operation: its record, or its error alone.
template <class Reply>
http::Response delivery_reply(const std::expected<Reply, std::string>& done) {
  // The test must come first: error() may be read only when no record is held, and the record only
  // when one is.
  return done ? http::json_reply(done->serialize()) : http::error_reply(done.error());
}

}  // namespace

http::Response handle_handoff_send(AppState st, HandoffPayload req) {
  // The payload is moved into the store, so req must not be read after this line.
  auto stored = st.handoff_store->send(std::move(req));
  if (!stored) return http::error_reply(stored.error());
  return http::json_reply(records::SentHandoffReply{std::move(*stored)}.serialize());
}

http::Response handle_handoff_pending(AppState st, PendingHandoffQuery query) {
  using handoff::kEarlierOwnSuiteName;
  using handoff::kOwnSuiteName;
  const std::string suite = query.target_suite ? *query.target_suite : std::string(kOwnSuiteName);
  records::PendingHandoffsReply reply{st.handoff_store->pending_for(suite), std::nullopt};
  // The two own names stand in for each other, in either direction. Without target_suite the first
  // lookup uses kOwnSuiteName, and an empty list leads to a second under kEarlierOwnSuiteName. The
  // lists are never merged, and another suite's empty list stays empty.
  if (reply.pending.empty() && (suite == kOwnSuiteName || suite == kEarlierOwnSuiteName))
    reply.pending = st.handoff_store->pending_for(suite == kOwnSuiteName ? kEarlierOwnSuiteName : kOwnSuiteName);
  // Sent beside the list rather than as an error, so whatever pending items were found still reach
  // the caller.
  if (auto bad = st.handoff_store->unreadable()) reply.unreadable_manifest = records::UnreadableManifest{bad->reason};
  return http::json_reply(reply.serialize());
}

http::Response handle_handoff_all(AppState st) {
  return http::json_reply(records::HandoffListReply{st.handoff_store->all()}.serialize());
}

http::Response handle_handoff_accept(AppState st, HandoffIdPayload req) {
  auto done = st.handoff_store->update(req.id);
  if (!done) return http::error_reply(done.error());
  records::AcceptedHandoffReply reply{std::move(done->accepted), {}};
  // Missing files do not fail the accept: their paths are listed next to the accepted item. Moving
  // done->accepted above leaves done->missing intact.
  for (const auto& f : done->missing) reply.missing_files.push_back(f.filepath);
  return http::json_reply(reply.serialize());
}

http::Response handle_handoff_dismiss(AppState st, HandoffIdPayload req) {
  if (auto done = st.handoff_store->dismiss(req.id); !done) return http::error_reply(done.error());
  return http::json_reply(records::StatusReply{"success"}.serialize());
}

http::Response handle_handoff_suites(AppState) {
  return http::json_reply(records::SuitesReply{handoff::list_suites()}.serialize());
}

http::Response handle_handoff_launch(AppState, HandoffLaunchPayload req) {
  auto launched = handoff::launch_suite(req.suite_id);
  if (!launched) return http::error_reply(launched.error());
  return http::json_reply(records::StatusMessageReply{"success", *launched}.serialize());
}

http::Response handle_upload_to_mpc(UploadRequest req) {
  // Only whether a drive was named is passed on, not its text.
  return delivery_reply(ops::upload_check({req.kit_dir, req.target_drive.has_value()}));
}
http::Response handle_mpc310_info() { return http::json_text_reply(drives::mpc310_info_text()); }
http::Response handle_mpc310_audit_hardware() {
  return http::json_reply(mpc_exporter::audit_mpc_hardware().serialize());
}
http::Response handle_mpc310_prepare_usb(PrepareUsbRequest req) {
  // There is no error branch here, so any failure the operation reports has to be inside its
  // record.
  return http::json_reply(ops::prepare_usb({req.volume_path}).serialize());
}
http::Response handle_handoff_send_to_mpc3(SendToMpc3Payload req) {
  return delivery_reply(ops::send_to_mpc3({req.kit_path}));
}
http::Response handle_mpc310_detect_drives() {
  return http::json_reply(records::RemovableDrivesReply{mpc_exporter::list_removable_drives()}.serialize());
}
http::Response handle_mpc310_sync_to_drive(SyncToDriveRequest req) {
  return delivery_reply(ops::sync_to_drive({req.kit_folder, req.drive_mount, req.subfolder}));
}

}  // namespace server
