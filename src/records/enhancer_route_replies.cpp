/*
 * Shapes the enhancer routes' answers, mostly by wrapping one already encoded record under a
 * single key after "status".
 */
#include "records/enhancer_route_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

namespace {

// "status" goes in first because the object keeps insertion order; the value is taken by value and
// moved, so a large waveform is not copied again.
boost::json::object success_with(std::string_view key, boost::json::value v) {
  boost::json::object o = status_object("success");
  o.emplace(key, std::move(v));
  return o;
}

}  // namespace

boost::json::array VibeNames::serialize() const { return string_list(names); }

boost::json::object MetricsReply::serialize() const { return success_with("metrics", metrics.serialize()); }

boost::json::object ProcessedReply::serialize() const { return success_with("result", result.serialize()); }

// This reply carries no "status", only the formatted_name key.
RECORD_KEYS(FormattedNameReply, formatted_name)

RECORD_KEYS_AFTER_STATUS(UploadedSampleReply, "success", filepath, filename, bytes_received)

boost::json::object WaveformReply::serialize() const { return success_with("data", data.serialize()); }

}  // namespace records
