#include "server/handoff_handlers.h"

#include <expected>
#include <string>

#include "drives/drives.h"
#include "handoff/handoff_store.h"
#include "json/writer.h"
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
  return done ? http::json_reply(done->serialize()) : http::error_reply(done.error());
}

// {"status":"success","<key>":<hand-off or list>} with the hand-offs written by
// the manifest's own encoder, so replies and file agree key for key.
http::Response success_with(std::string_view key, const std::string& encoded) {
  json::Writer w(encoded.size() + 48);
  w.begin_object().member("status", "success").key(key).raw(encoded).end_object();
  return http::json_text_reply(w.take());
}

}  // namespace

http::Response handle_handoff_send(AppState st, HandoffPayload req) {
  auto stored = st.handoff_store->send(std::move(req));
  if (!stored) return http::error_reply(stored.error());
  std::string encoded;
  handoff::append_handoff_json(encoded, *stored);
  return success_with("handoff", encoded);
}

http::Response handle_handoff_pending(AppState st, PendingHandoffQuery query) {
  using handoff::kEarlierOwnSuiteName;
  using handoff::kOwnSuiteName;
  const std::string suite = query.target_suite ? *query.target_suite : std::string(kOwnSuiteName);
  auto pending = st.handoff_store->pending_for(suite);
  if (pending.empty() && (suite == kOwnSuiteName || suite == kEarlierOwnSuiteName))
    pending = st.handoff_store->pending_for(suite == kOwnSuiteName ? kEarlierOwnSuiteName : kOwnSuiteName);
  std::string encoded;
  handoff::append_handoffs_json(encoded, pending);
  json::Writer w(encoded.size() + 64);
  w.begin_object()
      .member("status", "success")
      .key("pending")
      .raw(encoded)
      .member("count", static_cast<std::uint64_t>(pending.size()))
      .key("unreadable_manifest");
  // Offers in a manifest this version cannot read are not in the list: the
  // inbox says so rather than look empty.
  if (auto bad = st.handoff_store->unreadable()) {
    w.begin_object().member("reason", bad->reason).end_object();
  } else {
    w.null();
  }
  w.end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_handoff_all(AppState st) {
  std::string encoded;
  handoff::append_handoffs_json(encoded, st.handoff_store->all());
  return success_with("handoffs", encoded);
}

http::Response handle_handoff_accept(AppState st, HandoffIdPayload req) {
  auto done = st.handoff_store->update(req.id);
  if (!done) return http::error_reply(done.error());
  // `accepted` holds the offered files that exist; `missing_files` names the
  // ones that were left out because they are gone.
  std::string encoded;
  handoff::append_handoff_json(encoded, done->accepted);
  json::Writer w(encoded.size() + 96);
  w.begin_object().member("status", "success").key("accepted").raw(encoded).key("missing_files").begin_array();
  for (const auto& f : done->missing) w.string(f.filepath);
  w.end_array().end_object();
  return http::json_text_reply(w.take());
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
  return delivery_reply(ops::upload_check({req.kit_dir, req.target_drive.has_value()}));
}
http::Response handle_mpc310_info() { return http::json_text_reply(drives::mpc310_info_text()); }
http::Response handle_mpc310_audit_hardware() {
  return http::json_reply(mpc_exporter::audit_mpc_hardware().serialize());
}
http::Response handle_mpc310_prepare_usb(PrepareUsbRequest req) {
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
