// The replies of the library routes: statuses and refusals, the outcome of a
// scan, a rescan or a re-catalog, the library's figures with what each folder
// holds, a kit's stored stars and one sound's full measurement.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/library_replies.h"
#include "records/sample_info.h"
#include "records/status_replies.h"

namespace records {

// A folder added: the sounds found, the files gone through and those no
// reader decoded, named.
struct AddPathReply {
  std::string path;
  std::uint64_t files_found = 0;
  std::uint64_t total_files = 0;
  std::uint64_t checkpoint_index = 0;
  std::string message;
  std::vector<std::string> unreadable;

  boost::json::object serialize() const;  // "status":"ok" first
};

struct ResumeScanReply {
  std::string path;
  std::uint64_t newly_processed = 0;
  std::uint64_t checkpoint_index = 0;
  std::uint64_t total_files = 0;
  std::string scan_status;
  std::string message;
  std::vector<std::string> unreadable;

  boost::json::object serialize() const;  // "status":"ok" first
};

struct RescanReply {
  std::uint64_t total_found = 0;
  std::vector<std::string> unreadable;

  boost::json::object serialize() const;  // status, total_found, pruned (0), unreadable
};

struct RecatalogStartedReply {
  std::uint64_t queued = 0;

  boost::json::object serialize() const;  // "status":"started", queued, "by":"rule"
};

struct RecatalogStatusReply {
  bool running = false;
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  std::uint64_t reclassified = 0;
  bool cancelled = false;
  std::uint64_t unreadable_count = 0;
  std::vector<std::string> unreadable;
  std::optional<std::string> error;  // key left out when absent

  boost::json::object serialize() const;
};

struct KitRatingReply {
  std::int64_t kit_id = 0;
  std::int32_t rating = 0;

  boost::json::object serialize() const;  // "status":"success" first
};

struct AudioDetailReply {
  AudioDetail detail;

  boost::json::object serialize() const;  // "status":"ok" first
};

// The library's figures, each folder with the sounds it holds that can be
// played and the files in it no reader decoded, each recent kit with its
// stars when they could be read (0: not rated).
struct LibraryStatsReply {
  LibraryStats stats;
  std::vector<std::vector<std::string>> unreadable_by_folder;  // in scan_paths order
  std::optional<std::map<std::int64_t, std::int32_t>> kit_ratings;

  boost::json::object serialize() const;
};

// GET /api/library/folder-details: one page of a folder's sounds, in file-name
// order, with the folder's figures (null for a folder that was never
// scanned). Written straight as text: a page holds up to a thousand sounds.
struct FolderDetailsReply {
  std::string path;
  std::optional<ScanPathItem> folder_info;
  std::vector<SampleInfo> samples;

  std::string to_json_text() const;  // status, path, folder_info, sample_count, samples
};

}  // namespace records
