#include "records/enhancer_route_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

namespace {

boost::json::object success_with(std::string_view key, boost::json::value v) {
  boost::json::object o = status_object("success");
  o.emplace(key, std::move(v));
  return o;
}

}  // namespace

boost::json::array VibeNames::serialize() const { return string_list(names); }

boost::json::object MetricsReply::serialize() const { return success_with("metrics", metrics.serialize()); }

boost::json::object ProcessedReply::serialize() const { return success_with("result", result.serialize()); }

boost::json::object FormattedNameReply::serialize() const {
  boost::json::object o;
  o.emplace("formatted_name", formatted_name);
  return o;
}

boost::json::object UploadedSampleReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("filepath", filepath);
  o.emplace("filename", filename);
  o.emplace("bytes_received", bytes_received);
  return o;
}

boost::json::object WaveformReply::serialize() const { return success_with("data", data.serialize()); }

}  // namespace records
