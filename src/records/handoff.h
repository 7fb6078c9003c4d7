// Hand-off records: one offer of files from one suite to another, as the shared
// hand-off manifest stores it and as the hand-off endpoints take and answer it.
// Missing keys take the defaults below when read; every key is written, absent
// optional values as null.
#pragma once

#include "json/decode.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct HandoffItem {
  std::string filepath;
  std::string filename;  // empty: the store fills it from filepath
  std::optional<std::string> instrument;
  std::optional<std::string> category;
  std::optional<std::uint64_t> pad_index;

  static const json::RecordDesc& schema();
  boost::json::object serialize() const;
  bool operator==(const HandoffItem&) const = default;
};

struct HandoffPayload {
  std::string id;               // empty: the store assigns one
  std::uint64_t timestamp = 0;  // Unix seconds; 0: not set
  std::string source_suite;
  std::string target_suite;
  std::string payload_type = kDefaultPayloadType;
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> kit_name;
  std::optional<std::string> vibe;
  std::vector<HandoffItem> files;
  std::string status = kDefaultStatus;

  static constexpr const char* kDefaultPayloadType = "sample_batch";
  static constexpr const char* kDefaultStatus = "pending";

  static const json::RecordDesc& schema();
  boost::json::object serialize() const;
  bool operator==(const HandoffPayload&) const = default;
};

// One suite of the catalogue, as the suites route lists it.
struct SuiteInfo {
  std::string id;
  std::string name;
  std::string description;
  bool is_available = false;
  bool is_running = false;
  std::optional<std::uint16_t> port;
  std::optional<std::string> app_path;

  boost::json::object serialize() const;
};

}  // namespace records
