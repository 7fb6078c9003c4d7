// A chopped loop as a kit: the sixteen slices moved into the kit's sample
// folder, then the track data, Expansion.xml and the placeholder cover.
#include <fmt/format.h>

#include <system_error>

#include "audio/audio_engine.h"
#include "auto_producer/auto_producer.h"
#include "json/writer.h"
#include "mpc_exporter/mpc_exporter.h"

namespace auto_producer {

std::string_view chop_category(std::size_t position) {
  switch (position) {
    case 0:
      return "Kick";
    case 2:
    case 6:
      return "Hihat";
    case 4:
    case 12:
      return "Snare";
    default:
      return "Percussion";
  }
}

std::expected<ChopKit, std::string> package_chop_kit(std::string_view kit_name, const fs::path& kit_dir,
                                                     std::vector<sample_enhancer::ProcessedSampleResult>& slices) {
  std::error_code ec;
  const fs::path samples = kit_dir / fmt::format("{}_[TrackData]", kit_name);
  fs::create_directories(samples, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<mpc_exporter::TrackDataPad> pads;
  pads.reserve(slices.size());
  for (std::size_t i = 0; i < slices.size(); ++i) {
    auto& slice = slices[i];
    const fs::path source(slice.output_path);
    const fs::path dest = samples / slice.new_filename;
    if (source.lexically_normal() != dest.lexically_normal()) {
      if (fs::symlink_status(dest, ec).type() != fs::file_type::not_found) {
        fs::remove_all(dest, ec);
        if (ec) return std::unexpected(ec.message());
      }
      fs::rename(source, dest, ec);
      if (ec) return std::unexpected(ec.message());
    }
    slice.output_path = audio_engine::path_text(dest);
    const fs::path file(slice.new_filename);
    std::string stem = file.stem().string();
    if (stem.empty() || !json::is_valid_utf8(stem)) stem = "chop";
    pads.push_back({stem, slice.new_filename, std::string(chop_category(i))});
  }
  ChopKit kit;
  kit.xtd_path = kit_dir / fmt::format("{}.xtd", kit_name);
  if (auto w = mpc_exporter::write_track_data(kit_name, pads, kit.xtd_path, false); !w)
    return std::unexpected(w.error());
  if (auto w = mpc_exporter::write_expansion_xml(kit_name, kit_name, kit_dir / "Expansion.xml", "drum"); !w)
    return std::unexpected(w.error());
  kit.artwork_path = mpc_exporter::expansion_artwork_path(kit_dir);
  if (auto w = mpc_exporter::write_placeholder_artwork(kit.artwork_path); !w) return std::unexpected(w.error());
  mpc_exporter::remove_stale_artwork(kit_dir, kit.artwork_path);
  return kit;
}

}  // namespace auto_producer
