#include "records/handoff_replies.h"

#include "records/encode.h"

namespace records {

boost::json::object SuitesReply::serialize() const {
  boost::json::object o;
  o["status"] = "success";
  o["suites"] = serialize_list(suites);
  return o;
}

}  // namespace records
