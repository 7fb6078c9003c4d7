#include "records/status_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

boost::json::object StatusReply::serialize() const {
  boost::json::object o;
  o["status"] = status;
  return o;
}

boost::json::object StatusDetailReply::serialize() const {
  boost::json::object o;
  o["status"] = status;
  o["detail"] = detail;
  return o;
}

boost::json::object StatusMessageReply::serialize() const {
  boost::json::object o = status_object(status);
  o.emplace("message", message);
  return o;
}

boost::json::object ErrorReply::serialize() const {
  boost::json::object o;
  o["error"] = error;
  return o;
}

boost::json::object NamesReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace(key, string_list(names));
  return o;
}

}  // namespace records
