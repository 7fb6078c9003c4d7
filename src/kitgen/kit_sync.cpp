// Kit sync: the kit as the user edited it by hand in the UI goes back to its
// folder. No sound is chosen here; zones the UI left without a file are filled
// from their pad so the exporter always receives the full 64-zone layout.
#include "audio/audio_engine.h"
#include "kitgen/kit_editing.h"
#include "mpc_exporter/mpc_exporter.h"

namespace kitgen {

std::vector<SampleInfo> sync_zone_list(const std::vector<SampleInfo>& pads,
                                       const std::optional<std::vector<SampleInfo>>& zones) {
  std::vector<SampleInfo> out;
  out.reserve(64);
  for (std::size_t p = 0; p < 16; ++p) {
    const SampleInfo base = p < pads.size() ? pads[p] : SampleInfo{};
    for (std::size_t q = 0; q < 4; ++q) {
      const std::size_t at = p * 4 + q;
      if (zones && at < zones->size() && !(*zones)[at].filepath.empty()) {
        out.push_back((*zones)[at]);
        continue;
      }
      SampleInfo zone = base;
      zone.pad_index = p;
      zone.quadrant_index = q;
      out.push_back(std::move(zone));
    }
  }
  return out;
}

boost::json::object sync_kit_handler(const records::SyncKitRequest& req) {
  const std::string target_os = req.target_os.value_or("3.10");
  const bool four_zones = req.is_mpce || (req.quadrant_samples && !req.quadrant_samples->empty());
  auto exported =
      four_zones
          ? mpc_exporter::export_drum_kit(req.kit_name, sync_zone_list(req.selected_samples, req.quadrant_samples),
                                          req.output_dir, true, target_os)
          : mpc_exporter::export_drum_kit(req.kit_name, req.selected_samples, req.output_dir, false, target_os);
  boost::json::object o;
  if (!exported) {
    o.emplace("status", "error");
    o.emplace("message", "Failed to sync kit: " + exported.error());
    return o;
  }
  o.emplace("status", "success");
  o.emplace("output_folder", audio_engine::path_text(exported->kit_dir));
  return o;
}

}  // namespace kitgen
