#include "records/handoff.h"

#include "records/encode.h"

namespace records {

const json::RecordDesc& HandoffItem::schema() {
  using H = HandoffItem;
  static const auto d =
      json::record<H>("HandoffItem", {
                                         json::required("filepath", &H::filepath),
                                         json::defaulted("filename", &H::filename, std::string()),
                                         json::optional("instrument", &H::instrument),
                                         json::optional("category", &H::category),
                                         json::optional("pad_index", &H::pad_index, {.int_word = "usize"}),
                                     });
  return d;
}

const json::RecordDesc& HandoffPayload::schema() {
  using H = HandoffPayload;
  static const auto d = json::record<H>(
      "HandoffPayload", {
                            json::defaulted("id", &H::id, std::string()),
                            json::defaulted("timestamp", &H::timestamp, 0),
                            json::required("source_suite", &H::source_suite),
                            json::required("target_suite", &H::target_suite),
                            json::defaulted("payload_type", &H::payload_type, std::string(kDefaultPayloadType)),
                            json::required("title", &H::title),
                            json::optional("author", &H::author),
                            json::optional("kit_name", &H::kit_name),
                            json::optional("vibe", &H::vibe),
                            json::defaulted("files", &H::files, std::vector<HandoffItem>()),
                            json::defaulted("status", &H::status, std::string(kDefaultStatus)),
                        });
  return d;
}

boost::json::object HandoffItem::serialize() const {
  boost::json::object o;
  o.reserve(5);
  o.emplace("filepath", filepath);
  o.emplace("filename", filename);
  o.emplace("instrument", opt_string(instrument));
  o.emplace("category", opt_string(category));
  o.emplace("pad_index", opt_int(pad_index));
  return o;
}

boost::json::object HandoffPayload::serialize() const {
  boost::json::object o;
  o.reserve(11);
  o.emplace("id", id);
  o.emplace("timestamp", timestamp);
  o.emplace("source_suite", source_suite);
  o.emplace("target_suite", target_suite);
  o.emplace("payload_type", payload_type);
  o.emplace("title", title);
  o.emplace("author", opt_string(author));
  o.emplace("kit_name", opt_string(kit_name));
  o.emplace("vibe", opt_string(vibe));
  o.emplace("files", serialize_list(files));
  o.emplace("status", status);
  return o;
}

boost::json::object SuiteInfo::serialize() const {
  boost::json::object o;
  o.reserve(7);
  o.emplace("id", id);
  o.emplace("name", name);
  o.emplace("description", description);
  o.emplace("is_available", is_available);
  o.emplace("is_running", is_running);
  o.emplace("port", opt_int(port));
  o.emplace("app_path", opt_string(app_path));
  return o;
}

}  // namespace records
