// The neighbouring modules' services as this module uses them: the MPC
// export's names, default root and drum-expansion writer, the category
// classifier.
#include "kit_formats/neighbours.h"

#include "mpc_exporter/mpc_exporter.h"
#include "sound_identity/sound_identity.h"

namespace kit_formats::neighbours {

namespace fs = std::filesystem;

std::string sanitize_kit_name(std::string_view name) { return mpc_exporter::sanitize_kit_name(name); }

std::string pad_sample_file_name(const fs::path& path, std::size_t index) {
  return mpc_exporter::pad_sample_file_name(path, index);
}

fs::path default_expansions_root() { return mpc_exporter::default_expansions_root(); }

// Only the folder path is taken from the writer's result. On failure its message is moved out
// unchanged and becomes this function's own error.
std::expected<fs::path, std::string> export_drum_kit(const std::string& kit_name,
                                                     const std::vector<records::SampleInfo>& pads,
                                                     const fs::path& output_dir) {
  // The version is fixed here, so callers cannot choose another one.
  auto r = mpc_exporter::export_drum_kit(kit_name, pads, output_dir.native(), false, "3.10");
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->kit_dir);
}

// Works in two steps from the texts alone: identify gets the name and folder, with null as its
// third argument, and stored_as turns its answer into the form whose category string is returned.
std::string classify_category(std::string_view name, std::string_view folder) {
  return sound_identity::stored_as(sound_identity::identify(name, folder, nullptr)).category;
}

}  // namespace kit_formats::neighbours
