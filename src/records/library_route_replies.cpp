#include "records/library_route_replies.h"

#include "records/encode.h"

namespace records {

boost::json::object AddPathReply::serialize() const {
  boost::json::object o;
  o["status"] = "ok";
  o["path"] = path;
  o["files_found"] = files_found;
  o["total_files"] = total_files;
  o["checkpoint_index"] = checkpoint_index;
  o["message"] = message;
  o["unreadable"] = string_list(unreadable);
  return o;
}

boost::json::object ResumeScanReply::serialize() const {
  boost::json::object o;
  o["status"] = "ok";
  o["path"] = path;
  o["newly_processed"] = newly_processed;
  o["checkpoint_index"] = checkpoint_index;
  o["total_files"] = total_files;
  o["scan_status"] = scan_status;
  o["message"] = message;
  o["unreadable"] = string_list(unreadable);
  return o;
}

boost::json::object RescanReply::serialize() const {
  boost::json::object o;
  o["status"] = "success";
  o["total_found"] = total_found;
  o["pruned"] = 0;
  o["unreadable"] = string_list(unreadable);
  return o;
}

boost::json::object RecatalogStartedReply::serialize() const {
  boost::json::object o;
  o["status"] = "started";
  o["queued"] = queued;
  o["by"] = "rule";
  return o;
}

boost::json::object RecatalogStatusReply::serialize() const {
  boost::json::object o;
  o["running"] = running;
  o["processed"] = processed;
  o["total"] = total;
  o["reclassified"] = reclassified;
  o["by"] = "rule";
  o["cancelled"] = cancelled;
  o["unreadable_count"] = unreadable_count;
  o["unreadable"] = string_list(unreadable);
  if (error) o["error"] = *error;
  return o;
}

boost::json::object KitRatingReply::serialize() const {
  boost::json::object o;
  o["status"] = "success";
  o["kit_id"] = kit_id;
  o["rating"] = rating;
  return o;
}

boost::json::object AudioDetailReply::serialize() const {
  boost::json::object o;
  o["status"] = "ok";
  o["detail"] = detail.serialize();
  return o;
}

boost::json::object LibraryStatsReply::serialize() const {
  auto o = stats.serialize();
  if (auto* folders = o.if_contains("scan_paths"); folders && folders->is_array()) {
    auto& list = folders->as_array();
    for (std::size_t i = 0; i < list.size() && i < stats.scan_paths.size(); ++i) {
      if (!list[i].is_object()) continue;
      std::int64_t sounds = 0;
      for (const auto& [category, n] : stats.scan_paths[i].category_counts) sounds += static_cast<std::int64_t>(n);
      list[i].as_object()["sound_count"] = sounds;
      list[i].as_object()["unreadable_files"] =
          i < unreadable_by_folder.size() ? string_list(unreadable_by_folder[i]) : boost::json::array();
    }
  }
  if (kit_ratings)
    if (auto* kits = o.if_contains("recent_kits"); kits && kits->is_array())
      for (auto& k : kits->as_array()) {
        if (!k.is_object()) continue;
        auto& kit = k.as_object();
        const auto* id = kit.if_contains("id");
        const auto it = id && id->is_int64() ? kit_ratings->find(id->as_int64()) : kit_ratings->end();
        kit["prompt_rating"] = it == kit_ratings->end() ? 0 : it->second;
      }
  return o;
}

}  // namespace records
