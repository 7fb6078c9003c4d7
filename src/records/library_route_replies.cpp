/*
 * Turns the outcomes of the library routes into replies that open with a status. Most are built
 * directly from their members. The library figures instead start from the object LibraryStats
 * encodes and are then amended in place, folder by folder and kit by kit. The folder page skips
 * the object tree and is streamed as text.
 */
#include "records/library_route_replies.h"

#include "records/encode.h"

namespace records {

RECORD_KEYS_AFTER_STATUS(AddPathReply, "ok", path, files_found, total_files, checkpoint_index, message, unreadable)

RECORD_KEYS_AFTER_STATUS(ResumeScanReply, "ok", path, newly_processed, checkpoint_index, total_files, scan_status,
                         message, unreadable)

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

RECORD_KEYS_AFTER_STATUS(KitRatingReply, "success", kit_id, rating)

RECORD_KEYS_AFTER_STATUS(AudioDetailReply, "ok", detail)

boost::json::object LibraryStatsReply::serialize() const {
  auto o = stats.serialize();
  if (auto* folders = o.if_contains("scan_paths"); folders && folders->is_array()) {
    auto& list = folders->as_array();
    // Entry i of the encoded list is paired with entry i of stats.scan_paths, so both must keep
    // the same order. Category counts of 3 and 2 give a sound_count of 5; a folder without an
    // unreadable list still gets the key, as an empty array.
    for (std::size_t i = 0; i < list.size() && i < stats.scan_paths.size(); ++i) {
      if (!list[i].is_object()) continue;
      std::int64_t sounds = 0;
      for (const auto& [category, n] : stats.scan_paths[i].category_counts) sounds += static_cast<std::int64_t>(n);
      list[i].as_object()["sound_count"] = sounds;
      list[i].as_object()["unreadable_files"] =
          i < unreadable_by_folder.size() ? string_list(unreadable_by_folder[i]) : boost::json::array();
    }
  }
  // Without ratings no kit gets a prompt_rating key, which keeps "could not be read" apart from
  // "not rated". With ratings {7: 4}, kit 7 gets 4 and kit 8 gets 0.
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

std::string FolderDetailsReply::to_json_text() const {
  // The size passed grows with the page: 3 sounds give 512 + 3 * 512 = 2048.
  json::Writer w(512 + samples.size() * 512);
  w.begin_object();
  w.member("status", "ok");
  w.member("path", path);
  w.key("folder_info").value(opt_record(folder_info));
  w.member("sample_count", static_cast<std::uint64_t>(samples.size()));
  w.key("samples");
  write_samples(w, samples);
  w.end_object();
  return w.take();
}

}  // namespace records
