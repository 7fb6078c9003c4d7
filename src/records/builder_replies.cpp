#include "records/builder_replies.h"

namespace records {

boost::json::object ThemeInfo::serialize() const {
  boost::json::object o;
  o.reserve(4);
  o.emplace("id", id);
  o.emplace("label", label);
  o.emplace("keywords", string_list(keywords));
  o.emplace("names", string_list(names));
  return o;
}

boost::json::object KitSource::serialize() const {
  boost::json::object o;
  o.reserve(5);
  o.emplace("name", name);
  o.emplace("path", path);
  o.emplace("sample_count", sample_count);
  o.emplace("patch_count", patch_count);
  o.emplace("midi_count", midi_count);
  return o;
}

boost::json::object UnresolvedReference::serialize() const {
  boost::json::object o;
  o.reserve(2);
  o.emplace("program", program);
  o.emplace("reference", reference);
  return o;
}

boost::json::object RelinkedReference::serialize() const {
  boost::json::object o;
  o.reserve(4);
  o.emplace("program", program);
  o.emplace("reference", reference);
  o.emplace("sample", sample);
  o.emplace("reason", reason);
  return o;
}

boost::json::object KitFailure::serialize() const {
  boost::json::object o;
  o.reserve(2);
  o.emplace("name", name);
  o.emplace("reason", reason);
  return o;
}

boost::json::object KitBuildSummary::serialize() const {
  boost::json::object o;
  o.reserve(13);
  o.emplace("name", name);
  o.emplace("display_name", opt_string(display_name));
  o.emplace("programs", programs);
  o.emplace("samples", samples);
  o.emplace("midi", midi);
  o.emplace("renamed", renamed);
  o.emplace("artwork_status", artwork_status);
  o.emplace("unresolved_references", serialize_list(unresolved_references));
  o.emplace("missing_samples", serialize_list(missing_samples));
  o.emplace("relinked_references", serialize_list(relinked_references));
  o.emplace("left_out", serialize_list(left_out));
  o.emplace("artwork_note", opt_string(artwork_note));
  if (artwork_size)
    o.emplace("artwork_size", *artwork_size);
  else
    o.emplace("artwork_size", nullptr);
  return o;
}

boost::json::object BuildProgress::serialize() const {
  boost::json::object o;
  o.reserve(16);
  o.emplace("is_running", is_running);
  o.emplace("cancel_requested", cancel_requested);
  o.emplace("current_kit", current_kit);
  o.emplace("current_index", current_index);
  o.emplace("total_kits", total_kits);
  o.emplace("built_count", built_count);
  o.emplace("skipped_count", skipped_count);
  o.emplace("renamed_count", renamed_count);
  o.emplace("logs", string_list(logs));
  o.emplace("kit_summaries", serialize_list(kit_summaries));
  o.emplace("error", opt_string(error));
  o.emplace("message", opt_string(message));
  o.emplace("target_folder", opt_string(target_folder));
  o.emplace("failed_count", failed_count);
  o.emplace("failed_kits", serialize_list(failed_kits));
  o.emplace("skipped_kits", serialize_list(skipped_kits));
  return o;
}

}  // namespace records
