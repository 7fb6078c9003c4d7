// The plain-text lists this module keeps beside a folder's files (the record
// of what the engine wrote, the sample tools' outputs): how a name is written
// on one line, and how a whole list replaces the earlier one. Internal to the
// module.
#pragma once

#include <string>
#include <string_view>

#include "ownership/ownership.h"

namespace ownership::detail {

// "%", line feed and carriage return as %25, %0A and %0D, and a tab as %09
// when `tab` (a list whose lines split at tabs).
std::string escape_name(std::string_view s, bool tab);

// The name written by escape_name, either way.
std::string unescape_name(std::string_view s);

// Writes `text` as the file `target` through a hidden sibling and a rename:
// a list cut short leaves the earlier one. The error names the file.
Status replace_list(const fs::path& target, const std::string& text);

}  // namespace ownership::detail
