// The replies of the engine's own routes: what the native pickers chose (or
// that the producer cancelled), the session's boot id and the default output
// folder with the system it runs on.
#pragma once

#include "records/sample_info.h"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <vector>

namespace records {

// {"status":"cancelled"} without a folder, else status and folder_path.
struct PickedFolderReply {
  std::optional<std::string> folder_path;

  boost::json::object serialize() const;
};

// {"status":"cancelled"} without a file, else status, file_path and, for a
// sound, its quick analysis.
struct PickedFileReply {
  std::optional<std::string> file_path;
  std::optional<SampleInfo> sample;  // key left out when absent

  boost::json::object serialize() const;
};

// The files chosen and their quick analyses; both lists empty when cancelled.
struct PickedFilesReply {
  bool cancelled = false;
  std::vector<std::string> file_paths;
  std::vector<SampleInfo> samples;

  boost::json::object serialize() const;
};

struct BootIdReply {
  std::string boot_id;

  boost::json::object serialize() const;  // status, boot_id
};

struct DefaultOutputDirReply {
  std::string path;
  std::string platform;  // "macos", "windows" or "linux"
  std::optional<std::string> home;  // null without a home folder

  boost::json::object serialize() const;
};

}  // namespace records
