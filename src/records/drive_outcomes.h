// What the routes that carry a kit onto a drive, into the desktop software or
// into Downloads answer on success: the upload check, the USB preparation
// steps, the drive sync, the desktop install and the download. A refusal or
// failure of any of them is only its message ({"status":"error","message":…}).
#pragma once

#include <boost/json/object.hpp>

#include "records/file_reasons.h"
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace records {

struct UploadCheckReply {
  std::string message;

  boost::json::object serialize() const;
};

struct PrepareUsbReply {
  std::string volume_path;
  std::optional<double> free_space_gb;  // none: nothing there to measure
  std::vector<std::string> next_steps;

  boost::json::object serialize() const;
};

struct DriveSyncReply {
  std::string synced_path, drive_name, subfolder, message;
  std::vector<LeftOutFile> left_out;  // sent only when something stayed behind

  boost::json::object serialize() const;
};

struct DesktopInstallReply {
  std::string message, destination;
  bool opened = false;
  std::vector<LeftOutFile> left_out;  // sent only when something stayed behind

  boost::json::object serialize() const;
};

// GET /api/download-kit: the kit's copy in Downloads and its archive, or why
// there is none (the error alone, answered with `status`).
struct DownloadKitReply {
  unsigned status = 200;  // the HTTP status
  std::optional<std::string> error;
  std::string kit_name, downloads_dir, kit_folder, zip_path, message;
  std::vector<LeftOutFile> left_out;  // sent only when something stayed behind

  boost::json::object serialize() const;
};

}  // namespace records
