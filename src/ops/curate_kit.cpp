#include "ops/curate_kit.h"

#include <fmt/format.h>

#include <algorithm>

#include "audio/audio_engine.h"
#include "db/library_db.h"
#include "kitgen/kit_editing.h"
#include "kitgen/kitgen.h"
#include "mpc_exporter/mpc_exporter.h"
#include "pad_presets/pad_presets.h"
#include "platform/paths.h"

namespace ops {

namespace {

using records::SampleInfo;

// Whether a sample record names a sound file that is there.
bool names_existing_file(const SampleInfo& s) {
  auto p = platform::path_from_text(s.filepath);
  return p && platform::file_kind(*p) == platform::FileKind::regular;
}

// A text of a kit to be written that names no file: the export fails on it.
bool unnamed_sample_path(std::string_view output_dir, const std::vector<SampleInfo>& samples) {
  if (platform::first_unnamed({output_dir})) return true;
  for (const auto& s : samples)
    if (platform::first_unnamed({s.filepath})) return true;
  return false;
}

// The pool, from the first source that yields one: the library (unless the
// request turns it off), the sent sounds, the analysed folders. Texts that
// name no file give no sounds, as missing ones would.
std::vector<SampleInfo> curation_pool(const CurateServices& svc, records::CurateKitRequest& req) {
  std::vector<SampleInfo> pool;
  if (req.use_library.value_or(true))
    if (auto sounds = db::load_library_sounds(svc.library)) pool = std::move(*sounds);
  if (!pool.empty()) return pool;
  if (req.pre_scanned_samples) {
    pool = std::move(*req.pre_scanned_samples);
    std::erase_if(pool, [](const SampleInfo& s) { return !platform::path_from_text(s.filepath); });
  } else if (req.folder_paths) {
    for (const auto& folder : *req.folder_paths) {
      if (!platform::path_from_text(folder)) continue;
      auto found = audio_engine::analyze_folder(folder);
      pool.insert(pool.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  return pool;
}

// The kit written into the caller's folder (over its own earlier folder: the
// agent names the kit it is working on). A failed export leaves the records
// as they were; either way a four-zone pad then names its first zone's file.
void export_curated(records::CuratedKit& out, const records::CurateKitRequest& req,
                    const records::CurationSettings& settings, const CurateServices& svc) {
  records::Kit& kit = out.kit;
  std::expected<mpc_exporter::ExportedKitPackage, std::string> exported =
      std::unexpected(std::string("No such file or directory"));
  if (!unnamed_sample_path(*req.output_dir, kit.exported()))
    exported = mpc_exporter::build_drum_expansion(kit.exported(), {.kit_name = *req.kit_name,
                                                                   .output_dir = *req.output_dir,
                                                                   .is_64_zone = kit.four_zones(),
                                                                   .target_os = req.target_os.value_or("3.10"),
                                                                   .max_sample_sec = settings.max_duration_sec,
                                                                   .strict_trim = settings.truncate,
                                                                   .layout = kit.layout_ptr()});
  if (exported) kit.exported() = std::move(exported->samples);
  kit.pads_take_zone_files();
  if (!exported) {
    out.export_error = exported.error();
    return;
  }
  out.output_dir = audio_engine::path_text(exported->kit_dir);
  if (auto failed = kitgen::remember_kit_layout(svc.library, exported->kit_dir, kit.layout_ptr()))
    exported->layout_not_held.push_back(*failed);
  out.layout_not_held = std::move(exported->layout_not_held);
  out.curation.auto_truncated_count = exported->trimmed_count;
  if (exported->trimmed_count > 0)
    out.curation.actions.push_back(fmt::format("Auto-truncated {} samples to <= {:.2f}s with smooth cosine fade-out",
                                               exported->trimmed_count, settings.max_duration_sec));
}

}  // namespace

std::expected<records::CuratedKit, std::string> curate_kit(const CurateServices& svc, records::CurateKitRequest req) {
  // A kit without one sound on disk has nothing to curate, and its export
  // would be an empty expansion that looks made: refused before anything is
  // read or written.
  const bool any_sound = std::ranges::any_of(req.selected_samples, names_existing_file) ||
                         (req.quadrant_samples && std::ranges::any_of(*req.quadrant_samples, names_existing_file));
  if (!any_sound)
    return std::unexpected(
        req.selected_samples.empty()
            ? "No sounds to curate: the kit has no pads; nothing was written"
            : "No sounds to curate: none of the kit's pads names a sound file that exists; nothing was written");

  std::vector<SampleInfo> pool = curation_pool(svc, req);
  const auto settings =
      records::CurationSettings::from_request(req.curation_mode, req.max_duration_sec, req.include_loops);
  records::CuratedKit out;
  records::Kit& kit = out.kit;
  kit.name = req.kit_name.value_or("");
  kit.mode = req.kit_mode.value_or("");
  kit.pads = std::move(req.selected_samples);
  if (req.quadrant_samples) kit.zones = std::move(*req.quadrant_samples);
  kit.layout = req.pad_preset_id ? pad_presets::find_preset(svc.presets, *req.pad_preset_id)
                                 : std::optional(pad_presets::active_preset(svc.presets));
  out.curation = kitgen::curate_kit_before_export(kit.pads, kit.zones, pool, kit.layout_ptr(), settings.mode,
                                                  settings.max_duration_sec);
  pool.clear();

  if (req.kit_name && req.output_dir) export_curated(out, req, settings, svc);

  // The audit of the pads as they now stand.
  out.quality = audio_engine::kit_quality_report(kit.pads);
  out.articulations_enabled = req.articulations_enabled.value_or(true);
  return out;
}

}  // namespace ops
