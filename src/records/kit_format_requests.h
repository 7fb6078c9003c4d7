// The portable kit package requests: export a list of sounds for one kit
// destination, or read a package folder back as a kit. The HTTP routes and the
// command-line switches decode the same records.
#pragma once

#include "json/decode.h"

#include <string>
#include <vector>

namespace records {

struct ExportRequest {
  std::string format_id;
  std::string kit_name;
  // Defaulted, not optional: absent gives the empty text (the default export
  // root), null is refused.
  std::string output_dir;
  std::vector<std::string> sample_paths;

  static const json::RecordDesc& schema();
};

struct ImportRequest {
  std::string source_dir;

  static const json::RecordDesc& schema();
};

}  // namespace records
