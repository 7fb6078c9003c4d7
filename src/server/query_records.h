// The query-string records. What a handler takes when a field is absent is
// the handler's business; here a field is just given or not.
#pragma once

#include "http/query.h"

#include <cstdint>
#include <optional>
#include <string>

namespace server {

struct PlayQuery {
  std::optional<std::string> filepath;
  static const http::QueryDesc& query_schema();
};

struct PickFileQuery {
  std::optional<std::string> kind;
  static const http::QueryDesc& query_schema();
};

struct MidiPollQuery {
  std::optional<std::uint64_t> since;
  std::optional<std::uint64_t> cursor;  // the `cursor` of the previous reply
  static const http::QueryDesc& query_schema();
};

struct FolderDetailsQuery {
  std::string path;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;  // the first row of the page, 0 without one
  static const http::QueryDesc& query_schema();
};

struct DownloadKitQuery {
  std::optional<std::string> kit_dir;
  static const http::QueryDesc& query_schema();
};

struct EnhancerPresetQuery {
  std::optional<std::string> vibe;
  static const http::QueryDesc& query_schema();
};

// An enhancer render for listening only (preview=1), so that the record of
// the render itself keeps its three fields.
struct EnhancerProcessQuery {
  std::optional<std::uint32_t> preview;
  static const http::QueryDesc& query_schema();
};

struct UploadSampleQuery {
  std::optional<std::string> filename;
  static const http::QueryDesc& query_schema();
};

struct PendingHandoffQuery {
  std::optional<std::string> target_suite;
  static const http::QueryDesc& query_schema();
};

struct UploadArtworkQuery {
  std::optional<std::uint32_t> x;
  std::optional<std::uint32_t> y;
  std::optional<std::uint32_t> size;
  static const http::QueryDesc& query_schema();
};

}  // namespace server
