// The replies of the expansion builder's routes: the kits found in a source
// folder, the theme and pack-type lists, and a cover made, applied or dropped.
#pragma once

#include "records/builder_replies.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct BuilderScanReply {
  std::vector<KitSource> kits;
  std::optional<std::string> bundle_artwork;  // null when the folder holds no picture

  boost::json::object serialize() const;  // status, kits, total, bundle_artwork
};

// The themes, as a bare array.
struct ThemeList {
  std::vector<ThemeInfo> themes;

  boost::json::array serialize() const;
};

struct PackTypeInfo {
  std::string id;
  std::string label;
  std::vector<std::string> styles;

  boost::json::object serialize() const;
};

// The pack types, as a bare array.
struct PackTypeList {
  std::vector<PackTypeInfo> types;

  boost::json::array serialize() const;
};

// A cover cut to 1000×1000 from a picture the producer gave.
struct CoverPreviewReply {
  std::string artwork_path;
  std::optional<std::string> original_path;  // key left out when absent
  std::uint32_t original_width = 0;
  std::uint32_t original_height = 0;
  std::string message;

  boost::json::object serialize() const;
};

// A cover drawn or generated at 1000×1000.
struct GeneratedArtworkReply {
  std::string artwork_path;
  std::string engine;
  std::string message;

  boost::json::object serialize() const;
};

// No cover could be made; the view may offer the drawn one instead.
struct ArtworkFailedReply {
  std::string message;

  boost::json::object serialize() const;  // "status":"error", message, can_fallback_procedural
};

}  // namespace records
