/*
 * Builds the expansion builder's route replies. Scan and cover replies start from a status object
 * and add their keys in order, while the theme and pack-type lists are returned as arrays with no
 * status around them.
 */
#include "records/builder_route_replies.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

boost::json::object BuilderScanReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("kits", serialize_list(kits));
  o.emplace("total", kits.size());
  // The key is present even without a picture, unlike original_path in the cover preview, which is
  // dropped when absent.
  o.emplace("bundle_artwork", opt_string(bundle_artwork));
  return o;
}

boost::json::array ThemeList::serialize() const { return serialize_list(themes); }

RECORD_KEYS(PackTypeInfo, id, label, styles)

boost::json::array PackTypeList::serialize() const { return serialize_list(types); }

namespace {

// Every cover written is a square of this side (artwork's crop_square_1000).
constexpr int kCoverSide = 1000;

// Shared by both cover replies. The size comes from the constant, not from the written file, so
// kCoverSide has to change together with the crop.
void emplace_cover_size(boost::json::object& o) {
  o.emplace("width", kCoverSide);
  o.emplace("height", kCoverSide);
}

}  // namespace

boost::json::object CoverPreviewReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("artwork_path", artwork_path);
  if (original_path) o.emplace("original_path", *original_path);
  emplace_cover_size(o);
  // The source picture's own size, beside the fixed size of the cover.
  o.emplace("original_width", original_width);
  o.emplace("original_height", original_height);
  o.emplace("message", message);
  return o;
}

boost::json::object GeneratedArtworkReply::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("artwork_path", artwork_path);
  o.emplace("engine", engine);
  emplace_cover_size(o);
  o.emplace("message", message);
  return o;
}

boost::json::object ArtworkFailedReply::serialize() const {
  boost::json::object o = status_object("error");
  o.emplace("message", message);
  // A constant of this reply, not a member, so every failure offers the fallback.
  o.emplace("can_fallback_procedural", true);
  return o;
}

}  // namespace records
