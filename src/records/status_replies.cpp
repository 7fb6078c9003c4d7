/*
 * Builds the shared replies as JSON objects, from key lists where the keys are fixed and by hand
 * where the key is itself data.
 */
#include "records/status_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

RECORD_KEYS(StatusReply, status)

RECORD_KEYS(StatusDetailReply, status, detail)

RECORD_KEYS(StatusMessageReply, status, message)

RECORD_KEYS(ErrorReply, error)

boost::json::object NamesReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace(key, string_list(names));
  return o;
}

}  // namespace records
