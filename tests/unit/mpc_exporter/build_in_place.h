// The exporter's build as a client holding the kit uses it: the records it
// passed in are replaced by the records as written (cut copies, measured
// lengths), so a test can build again from what it holds.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "mpc_exporter/mpc_exporter.h"

namespace testsupport {

inline mpc_exporter::Result<mpc_exporter::ExportedKitPackage> build_in_place(
    std::string_view kit_name, std::vector<records::SampleInfo>& samples, std::string_view output_dir,
    bool is_64_zone, std::string_view target_os, std::optional<float> max_sample_sec, bool strict_trim,
    const records::PadTopographyPreset* layout = nullptr) {
  auto pkg = mpc_exporter::build_drum_expansion(samples, {.kit_name = kit_name,
                                                          .output_dir = output_dir,
                                                          .is_64_zone = is_64_zone,
                                                          .target_os = target_os,
                                                          .max_sample_sec = max_sample_sec,
                                                          .strict_trim = strict_trim,
                                                          .layout = layout});
  if (pkg) samples = pkg->samples;
  return pkg;
}

}  // namespace testsupport
