#include "records/kit_format_replies.h"

#include "records/encode.h"

namespace records {

boost::json::object KitFormat::serialize() const {
  boost::json::object o;
  o.reserve(8);
  o["id"] = id;
  o["name"] = name;
  o["group"] = group;
  o["kind"] = kind;
  o["delivery"] = delivery;
  o["instructions"] = instructions;
  o["reference"] = reference;
  o["max_sample_seconds"] = max_sample_seconds;
  return o;
}

boost::json::object KitFormatCatalog::serialize() const {
  boost::json::object o;
  o["status"] = "success";
  o["formats"] = serialize_list(formats);
  return o;
}

boost::json::object KitExport::serialize() const {
  boost::json::object o;
  o["status"] = "success";
  o["output_folder"] = output_folder;
  o["format_id"] = format_id;
  o["delivery"] = delivery;
  o["native_preset"] = native_preset;
  o["sample_count"] = sample_count;
  o["instructions"] = instructions;
  o["files"] = string_list(files);
  return o;
}

boost::json::object KitImport::serialize() const {
  boost::json::object o;
  o["status"] = "success";
  o["kit_name"] = kit_name;
  o["format_id"] = format_id;
  o["sample_paths"] = string_list(sample_paths);
  return o;
}

}  // namespace records
