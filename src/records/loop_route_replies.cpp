#include "records/loop_route_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

boost::json::object TransientsReply::serialize() const {
  boost::json::object o = status_object("ok");
  o.emplace("loop_path", loop_path);
  o.emplace("transients", serialize_transients(transients));
  return o;
}

boost::json::object TweakVibesReply::serialize() const {
  boost::json::object o = status_object("ok");
  o.emplace("vibes", serialize_list(vibes));
  return o;
}

boost::json::object DuplicateSwapReply::serialize() const {
  boost::json::object o = status_object("ok");
  o.emplace("action", "swap");
  o.emplace("replacement", replacement.serialize());
  o.emplace("target_pad", opt_int(target_pad));
  return o;
}

boost::json::object DuplicateActionReply::serialize() const {
  boost::json::object o = status_object("ok");
  o.emplace("action", action);
  o.emplace("message", message);
  return o;
}

}  // namespace records
