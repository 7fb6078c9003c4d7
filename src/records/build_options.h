// BuildOptions: what the expansion builder's batch job is started with. The
// job takes the whole record; absent booleans are read by the job as
// overwrite = true, browser_naming = true, themed_naming = false.
#pragma once

#include "json/decode.h"

#include <optional>
#include <string>

namespace records {

struct BuildOptions {
  std::string source;
  std::string target;
  std::optional<std::string> manufacturer;
  std::optional<bool> overwrite;
  std::optional<bool> browser_naming;
  std::optional<bool> themed_naming;
  std::optional<std::string> theme;
  std::optional<bool> artwork_prompts;   // decoded and carried; nothing reads it
  std::optional<std::string> pack_type;  // decoded and carried; nothing reads it
  std::optional<std::string> custom_image_path;
  std::optional<std::string> artwork_choice;

  static const json::RecordDesc& schema();
};

}  // namespace records
