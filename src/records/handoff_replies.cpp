/*
 * Writes the hand-off route replies as a success status followed by the payload; an unreadable
 * manifest is reported inside the pending reply, not as an error.
 */
#include "records/handoff_replies.h"

#include "records/encode.h"

namespace records {

RECORD_KEYS_AFTER_STATUS(SuitesReply, "success", suites)

RECORD_KEYS_AFTER_STATUS(SentHandoffReply, "success", handoff)

RECORD_KEYS_AFTER_STATUS(HandoffListReply, "success", handoffs)

RECORD_KEYS(UnreadableManifest, reason)

boost::json::object PendingHandoffsReply::serialize() const {
  boost::json::object o = status_object("success", 4);
  o.emplace("pending", serialize_list(pending));
  // Taken from the list, so offers in an unreadable manifest are not counted.
  o.emplace("count", pending.size());
  o.emplace("unreadable_manifest", opt_record(unreadable_manifest));
  return o;
}

RECORD_KEYS_AFTER_STATUS(AcceptedHandoffReply, "success", accepted, missing_files)

}  // namespace records
