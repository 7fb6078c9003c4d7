// UTF-8 well-formedness, shared by the platform files (environment values and
// mount-table paths are bytes on Linux).
#pragma once

#include <string_view>

namespace platform::detail {

bool valid_utf8(std::string_view s);

}  // namespace platform::detail
