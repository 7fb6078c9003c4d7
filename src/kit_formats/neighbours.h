// The few services of other modules that the exporter relies on, behind one
// seam: the kit-name sanitiser, the pad copy naming, the default export root
// and the drum-expansion writer of the MPC export, and the category
// classifier of the sound identity. (Sound files are read and written through the audio
// module's source and sink, audio/source.h and audio/sink.h.) Keeping them here
// means the rest of this module never spells out another module's interface.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/sample_info.h"

namespace kit_formats::neighbours {

std::string sanitize_kit_name(std::string_view name);
std::string pad_sample_file_name(const std::filesystem::path& path, std::size_t index);
std::filesystem::path default_expansions_root();

// Sixteen-pad drum expansion for MPC software 3.10, written inside `output_dir`;
// returns the expansion folder.
std::expected<std::filesystem::path, std::string> export_drum_kit(const std::string& kit_name,
                                                                  const std::vector<records::SampleInfo>& pads,
                                                                  const std::filesystem::path& output_dir);

std::string classify_category(std::string_view name, std::string_view folder);

}  // namespace kit_formats::neighbours
