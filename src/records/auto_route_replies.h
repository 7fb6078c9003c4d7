// The replies of the auto producer's routes: the catalogue, a produced kit,
// pack or chop kit, a keygroup, a cover and an install, each with the
// "status":"success" they all begin with. Keys that a reply carries only
// sometimes are optionals here, left out when empty.
#pragma once

#include "records/auto_replies.h"
#include "records/drive_outcomes.h"
#include "records/enhancer_replies.h"
#include "records/file_reasons.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

// A library sound a kit did not take, and why.
using PassedOverSound = FileReason;

struct AutoGenresReply {
  std::vector<GenreInfo> genres;

  boost::json::object serialize() const;
};

struct AutoKitReply {
  AutoProduceKitResult kit;
  // Written inside the kit, last, when its folder is a path.
  std::optional<std::vector<std::string>> program_files;
  // Present when the request named a layout.
  std::optional<std::vector<std::string>> layout_not_held;
  std::vector<PassedOverSound> left_out;  // key left out when empty
  // What the kit must not hide, one line each (a pad whose sound the engine
  // is not sure of), as a generated kit's kit_warnings.
  std::vector<std::string> kit_warnings;

  boost::json::object serialize() const;
};

struct AutoImageEnginesReply {
  LocalImageEngines engines;

  boost::json::object serialize() const;
};

struct AutoImageReply {
  std::string image_path;
  std::string engine;
  std::optional<std::string> message;  // key left out when absent

  boost::json::object serialize() const;
};

// {"status":"success", <key>: <path>}.
struct StatusPathReply {
  std::string key;
  std::string path;

  boost::json::object serialize() const;
};

// A kit installed to an export target; the result names the files the copy
// left out only when something stayed behind.
struct AutoMpcExportReply {
  MpcExportResult result;
  std::vector<LeftOutFile> left_out;

  boost::json::object serialize() const;
};

// One chop: the slice's record with the kind of hit it begins with last.
struct ChopSlice {
  ProcessedSampleResult slice;
  std::string category;

  boost::json::object serialize() const;
};

struct AutoChopKitReply {
  std::string kit_name;
  std::string vibe;
  std::string output_dir;
  std::string xtd_path;
  std::string artwork_path;
  std::vector<ChopSlice> chops;
  std::vector<std::string> program_files;

  boost::json::object serialize() const;
};

// A folder a keygroup export went beside, and why it was left alone.
struct FolderBeside {
  std::string folder;
  std::string reason;

  boost::json::object serialize() const;
};

struct AutoKeygroupReply {
  std::string package_path;
  std::string instrument_name;
  std::uint8_t root_note = 0;
  double glide_sec = 0;
  std::string root_note_source;
  std::optional<std::string> detected_note;  // null when no note was found
  std::optional<double> detected_hz;
  std::string message;
  std::vector<FolderBeside> went_beside;
  std::vector<std::string> program_files;

  boost::json::object serialize() const;
};

struct AutoPackReply {
  std::string pack_name;
  std::string pack_folder;
  std::vector<AutoProduceKitResult> kits;  // kit_count is their number
  std::string artwork_path;
  std::string artwork_note;
  std::vector<PassedOverSound> left_out;                    // key left out when empty
  std::optional<std::vector<std::string>> layout_not_held;  // present when a layout was named

  boost::json::object serialize() const;
};

}  // namespace records
