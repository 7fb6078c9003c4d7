/*
 * Builds the replies of kit generation, curation, sync and swaps by emplacing keys one at a time,
 * so the order of the calls is the order of the keys. Pads go out as selected_samples and zones as
 * quadrant_samples, straight from the Kit held in the record. An absent value is either left out
 * or written as null, and which of the two differs by key.
 */
#include "records/kit_replies.h"

#include <boost/json/array.hpp>

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

boost::json::object GenerateRefusal::serialize() const {
  boost::json::object o;
  o.emplace("error", error);
  if (quality) o.emplace("quality_report", quality->serialize());
  if (curation) o.emplace("curation_report", curation->serialize());
  if (strict_failures) o.emplace("strict_failures", string_list(*strict_failures));
  if (chosen_by) o.emplace("chosen_by", *chosen_by);
  return o;
}

boost::json::object GeneratedKit::serialize() const {
  boost::json::object o = status_object("complete");
  o.emplace("kit_name", kit.name);
  o.emplace("kit_id", encode_value(kit_id));
  o.emplace("output_dir", output_dir);
  o.emplace("selected_samples", serialize_samples(kit.pads));
  // Written even for a kit of one sound a pad, as an empty list; SyncedKit leaves the key out
  // instead.
  o.emplace("quadrant_samples", serialize_samples(kit.zones));
  o.emplace("kit_mode", kit.mode);
  o.emplace("target_os", target_os);
  o.emplace("curation_mode", curation_mode);
  o.emplace("max_duration_sec", json::f32(max_duration_sec));
  o.emplace("curation_report", curation.serialize());
  o.emplace("quality_report", quality.serialize());
  o.emplace("articulations_enabled", articulations_enabled);
  if (warning) o.emplace("warning", *warning);
  o.emplace("layout_not_held", string_list(layout_not_held));
  o.emplace("chosen_by", chosen_by);
  o.emplace("kit_warnings", string_list(kit_warnings));
  return o;
}

boost::json::object CuratedKit::serialize() const {
  boost::json::object o;
  // A kit asked to be written and not written is a failure, whatever the
  // curation did: an agent reading "success" would report a kit that is not there.
  o.emplace("status", export_error ? "error" : "success");
  // The reason goes out twice: here inside a sentence, and bare under export_error at the end.
  if (export_error) o.emplace("message", "The kit was curated but not exported: " + *export_error);
  o.emplace("selected_samples", serialize_samples(kit.pads));
  o.emplace("quadrant_samples", serialize_samples(kit.zones));
  o.emplace("output_dir", encode_value(output_dir));
  o.emplace("curation_report", curation.serialize());
  o.emplace("quality_report", quality.serialize());
  o.emplace("articulations_enabled", articulations_enabled);
  // Null says the kit was not written; an empty list says it was, with nothing of the layout to
  // report.
  o.emplace("layout_not_held", encode_value(layout_not_held));
  if (export_error) o.emplace("export_error", *export_error);
  return o;
}

boost::json::object SyncedKit::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("output_folder", output_folder);
  o.emplace("selected_samples", serialize_samples(kit.pads));
  // Needs both the mode and the zones: "mpce_64" with 63 zones leaves the key out, with 64 it is
  // written.
  if (kit.four_zones()) o.emplace("quadrant_samples", serialize_samples(kit.zones));
  o.emplace("layout_not_held", string_list(layout_not_held));
  return o;
}

boost::json::object SwapRefusal::serialize() const {
  boost::json::object o;
  // With `error` alone the reply has no status key; `message` is what brings one.
  if (message) {
    o.emplace("status", "error");
    o.emplace("message", *message);
  }
  if (error) o.emplace("error", *error);
  // Named only when the swap passed a sound over.
  emplace_unless_empty(o, "passed_over", passed_over);
  return o;
}

boost::json::object SwappedPad::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("selected_samples", serialize_samples(kit.pads));
  // An empty list still goes out as a list when the request carried zones. Both branches are made
  // json values because a conditional needs one common type.
  o.emplace("quadrant_samples",
            has_zones ? boost::json::value(serialize_samples(kit.zones)) : boost::json::value(nullptr));
  // `pad` indexes without a check, so it must be below kit.pads.size(): with 16 pads, 15 is the
  // last.
  o.emplace("replacement_sample", kit.pads[pad].serialize());
  o.emplace("quality_report", quality.serialize());
  o.emplace("layout_not_held", encode_value(layout_not_held));
  emplace_unless_empty(o, "passed_over", passed_over);
  return o;
}

boost::json::object SwappedZone::serialize() const {
  boost::json::object o = status_object("success");
  o.emplace("quadrant_samples", serialize_samples(kit.zones));
  o.emplace("selected_samples", serialize_samples(kit.pads));
  // SwappedZone holds no index, so the replacement is a record of its own, not looked up in the
  // kit as SwappedPad does.
  o.emplace("replacement_sample", replacement.serialize());
  // Whether the kit is still one sound a pad after the swap, or has zones of its own.
  o.emplace("kit_mode", kit.mode);
  o.emplace("layout_not_held", encode_value(layout_not_held));
  emplace_unless_empty(o, "passed_over", passed_over);
  return o;
}

boost::json::object SyncRefusal::serialize() const {
  boost::json::object o = status_object("error");
  o.emplace("message", "Failed to sync kit: " + why);
  return o;
}

}  // namespace records
