// Kit sync: the kit as the user edited it by hand in the UI goes back to its
// folder. No sound is chosen here; zones the UI left without a file are filled
// from their pad so the exporter always receives the full 64-zone layout.
//
// The reply names the copy the kit now plays for every record sent. A sound
// that already lay in the kit's sample folder may have been renamed by the
// rewrite (the pad numbering is the exporter's) or had its name taken by
// another pad, so a caller holding the old path would name a deleted or a
// different sound.
#include "audio/audio_engine.h"
#include "kitgen/kit_editing.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/paths.h"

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

namespace {

// The records as written: each takes the path of its copy (unchanged where no
// copy was made).
std::vector<SampleInfo> as_written(std::vector<SampleInfo> list, const std::vector<std::filesystem::path>& written) {
  for (std::size_t i = 0; i < list.size() && i < written.size(); ++i)
    if (!written[i].empty()) list[i].filepath = audio_engine::path_text(written[i]);
  return list;
}

// A pad of a four-zone kit has no file of its own: it names the copy of the
// first of its zones that plays the pad's sound, else of its first zone.
std::vector<SampleInfo> pads_as_written(std::vector<SampleInfo> pads, const std::vector<SampleInfo>& sent_zones,
                                        const std::vector<SampleInfo>& zones) {
  for (std::size_t p = 0; p < pads.size() && p < 16; ++p) {
    std::size_t pick = p * 4;
    for (std::size_t q = 0; q < 4; ++q)
      if (sent_zones[p * 4 + q].filepath == pads[p].filepath) {
        pick = p * 4 + q;
        break;
      }
    if (!zones[pick].filepath.empty()) pads[p].filepath = zones[pick].filepath;
  }
  return pads;
}

}  // namespace

boost::json::object sync_kit_handler(const records::SyncKitRequest& req, const records::PadTopographyPreset* layout) {
  const std::string target_os = req.target_os.value_or("3.10");
  const bool four_zones = req.is_mpce || (req.quadrant_samples && !req.quadrant_samples->empty());
  const std::vector<SampleInfo> zones =
      four_zones ? sync_zone_list(req.selected_samples, req.quadrant_samples) : std::vector<SampleInfo>{};
  auto exported = mpc_exporter::export_drum_kit(req.kit_name, four_zones ? zones : req.selected_samples, req.output_dir,
                                                four_zones, target_os, layout);
  boost::json::object o;
  if (!exported) {
    o.emplace("status", "error");
    o.emplace("message", "Failed to sync kit: " + exported.error());
    return o;
  }
  o.emplace("status", "success");
  o.emplace("output_folder", audio_engine::path_text(exported->kit_dir));
  if (four_zones) {
    const auto written_zones = as_written(zones, exported->written);
    o.emplace("selected_samples",
              records::serialize_samples(pads_as_written(req.selected_samples, zones, written_zones)));
    o.emplace("quadrant_samples", records::serialize_samples(written_zones));
  } else {
    o.emplace("selected_samples", records::serialize_samples(as_written(req.selected_samples, exported->written)));
  }
  o.emplace("layout_not_held", mpc_exporter::not_held_json(exported->layout_not_held));
  return o;
}

boost::json::object sync_kit_handler(const records::SyncKitRequest& req, const db::LibraryDb& library,
                                     const records::PadTopographyPreset& active) {
  const KitLayoutChoice choice = kit_layout_for(library, req.output_dir, req.kit_name, active);
  boost::json::object o = sync_kit_handler(req, choice.get());
  if (o.at("status") != "success") return o;
  std::vector<std::string> notes = choice.not_held;
  // The folder the kit now has plays this layout from here on.
  const auto folder = platform::path_from_text(o.at("output_folder").as_string());
  if (const auto failed = folder ? remember_kit_layout(library, *folder, choice.get()) : std::optional<std::string>{})
    notes.push_back(*failed);
  boost::json::array all = mpc_exporter::not_held_json(notes);
  for (auto& v : o.at("layout_not_held").as_array()) all.push_back(std::move(v));
  o["layout_not_held"] = std::move(all);
  return o;
}

}  // namespace kitgen
