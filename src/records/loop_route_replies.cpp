/*
 * Encodes the loop and duplicate replies, status first; the swap reply is built by hand because
 * its action is a fixed word and its target pad must show as null when absent.
 */
#include "records/loop_route_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

RECORD_KEYS_AFTER_STATUS(TransientsReply, "ok", loop_path, transients)

RECORD_KEYS_AFTER_STATUS(TweakVibesReply, "ok", vibes)

boost::json::object DuplicateSwapReply::serialize() const {
  boost::json::object o = status_object("ok");
  o.emplace("action", "swap");
  o.emplace("replacement", replacement.serialize());
  o.emplace("target_pad", opt_int(target_pad));
  return o;
}

RECORD_KEYS_AFTER_STATUS(DuplicateActionReply, "ok", action, message)

}  // namespace records
