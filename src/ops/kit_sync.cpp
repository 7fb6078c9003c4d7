#include "ops/kit_sync.h"

#include "audio/audio_engine.h"
#include "kitgen/kit_editing.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/paths.h"
#include "records/kit_files.h"

namespace ops {

namespace {

using records::Kit;
using records::SampleInfo;

// The records as written: each takes the path of its copy (unchanged where no
// copy was made). A sound that already lay in the kit's sample folder may have
// been renamed by the rewrite or had its name taken by another pad, so a
// caller holding the old path would name a deleted or a different sound.
std::vector<SampleInfo> as_written(std::vector<SampleInfo> list, const std::vector<std::filesystem::path>& written) {
  for (std::size_t i = 0; i < list.size() && i < written.size(); ++i)
    if (!written[i].empty()) list[i].filepath = audio_engine::path_text(written[i]);
  return list;
}

}  // namespace

SyncOutcome sync_kit(const records::SyncKitRequest& req, const records::PadTopographyPreset* layout) {
  const std::string target_os = req.target_os.value_or("3.10");
  const bool four_zones = req.is_mpce || (req.quadrant_samples && !req.quadrant_samples->empty());
  Kit kit{.name = req.kit_name, .mode = four_zones ? std::string(Kit::kFourZoneMode) : std::string()};
  kit.pads = req.selected_samples;
  if (four_zones) kit.zones = kitgen::sync_zone_list(req.selected_samples, req.quadrant_samples);
  auto exported =
      mpc_exporter::export_drum_kit(req.kit_name, kit.exported(), req.output_dir, four_zones, target_os, layout);
  if (!exported) return std::unexpected(SyncRefusal{exported.error()});
  records::SyncedKit done;
  done.output_folder = audio_engine::path_text(exported->kit_dir);
  if (four_zones) {
    const auto sent_zones = std::move(kit.zones);
    kit.zones = as_written(sent_zones, exported->written);
    // A pad of a four-zone kit has no file of its own: it names its zone's copy.
    records::pads_follow_written_zones(kit, sent_zones);
  } else {
    kit.pads = as_written(std::move(kit.pads), exported->written);
  }
  done.kit = std::move(kit);
  done.layout_not_held = std::move(exported->layout_not_held);
  return done;
}

SyncOutcome sync_kit(const records::SyncKitRequest& req, const db::LibraryDb& library,
                     const records::PadTopographyPreset& active) {
  const kitgen::KitLayoutChoice choice = kitgen::kit_layout_for(library, req.output_dir, req.kit_name, active);
  auto done = sync_kit(req, choice.get());
  if (!done) return done;
  std::vector<std::string> notes = choice.not_held;
  // The folder the kit now has plays this layout from here on.
  const auto folder = platform::path_from_text(done->output_folder);
  if (const auto failed =
          folder ? kitgen::remember_kit_layout(library, *folder, choice.get()) : std::optional<std::string>{})
    notes.push_back(*failed);
  notes.insert(notes.end(), done->layout_not_held.begin(), done->layout_not_held.end());
  done->layout_not_held = std::move(notes);
  return done;
}

}  // namespace ops
