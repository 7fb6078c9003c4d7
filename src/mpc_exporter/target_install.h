// Installing a finished kit to an export target (a folder, an MPC drive, the
// desktop software's expansions) with what of it stayed behind: a file no pad
// can hold (pad_room.h) is not copied, and the install names it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mpc_exporter/mpc_exporter.h"

namespace mpc_exporter {

struct TargetInstall {
  records::MpcExportResult result;
  // The files of the kit left out of the copy (relative to the kit), each with why.
  std::vector<std::pair<std::string, std::string>> left_out;
};

// export_kit_to_target, telling what was left out; the result's message
// names each file left out.
Result<TargetInstall> install_kit_to_target(std::string_view kit_dir, std::string_view target_type,
                                            const std::optional<std::string>& custom_dest,
                                            const std::function<void(const fs::path&)>& tidy = {});

}  // namespace mpc_exporter
