// The generation road: one request in, one kit folder, one history row and one
// reply out. Lasting state (the folder, the history, the recent ring) changes
// only after every check has passed and the export has succeeded.
#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <unordered_set>
#include <utility>

#include "audio/audio_engine.h"
#include "db/library_db.h"
#include "kitgen/internal.h"
#include "mpc_exporter/mpc_exporter.h"
#include "pad_presets/pad_presets.h"

namespace kitgen {

namespace {

boost::json::object error_only(std::string text) {
  boost::json::object o;
  o.emplace("error", std::move(text));
  return o;
}

boost::json::object refusal(std::string_view text, const records::KitQualityReport& quality,
                            const CurationReport& curation) {
  boost::json::object o;
  o.emplace("error", text);
  o.emplace("quality_report", quality.serialize());
  o.emplace("curation_report", curation.serialize());
  return o;
}

// The candidates, or why the library could not be read (never an empty pool
// in its place: "no samples" would send the producer to scan again).
std::expected<std::vector<SampleInfo>, std::string> build_pool(const KitServices& svc,
                                                                records::GenerateRequest& req) {
  if (req.use_library.value_or(false)) {
    auto lib = db::load_library_sounds(svc.library);
    if (!lib) return std::unexpected("cannot read the library: " + lib.error().message);
    return std::move(*lib);
  }
  if (req.pre_scanned_samples) return std::move(*req.pre_scanned_samples);
  std::vector<SampleInfo> pool;
  if (req.folder_paths)
    for (const auto& folder : *req.folder_paths) {
      auto found = audio_engine::analyze_folder(folder);
      pool.insert(pool.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  return pool;
}

}  // namespace

boost::json::object generate_kit_handler(const KitServices& svc, records::GenerateRequest req) {
  // 1-2. The pool, from exactly one source.
  auto built = build_pool(svc, req);
  if (!built) return error_only(std::move(built.error()));
  std::vector<SampleInfo> pool = std::move(*built);
  drop_missing_files(pool);
  if (pool.empty()) return error_only(std::string(kEmptyPoolError));

  // 3. Defaults, taken as sent otherwise (no trimming, no case folding).
  const std::string vibe = req.vibe.value_or("Modern Boom Bap");
  const std::string kit_mode = req.kit_mode.value_or("mpce_64");
  const std::string target_os = req.target_os.value_or("3.10");
  const std::string kit_type = req.kit_type.value_or("standard");
  const bool zones64 = kit_mode == "mpce_64";
  const bool include_melodic = req.include_melodic.value_or(false);
  const bool include_loops = req.include_loops.value_or(false);

  // 4-5. Curation settings and the filtered pool. Texts are lower-cased once
  // here and follow the kept records.
  const CurationSettings settings =
      CurationSettings::from_request(req.curation_mode, req.max_duration_sec, include_loops);
  const float max_duration = settings.max_duration_sec;
  detail::PoolText text = detail::PoolText::of(pool);
  const auto keep = detail::curation_keep_positions(pool, text, settings.mode, max_duration, include_melodic,
                                                    include_loops, kit_type);
  std::vector<SampleInfo> filtered;
  if (keep.size() == pool.size()) {
    filtered = std::move(pool);
  } else {
    filtered.reserve(keep.size());
    for (auto i : keep) filtered.push_back(std::move(pool[i]));
    text = text.take(keep);
  }
  pool.clear();

  // 6-7. What was used lately rates down in both selections.
  UsageCounts usage;
  if (auto u = db::sound_usage_counts(svc.library)) usage = std::move(*u);
  PathSet recent;
  if (auto r = db::recent_kit_sound_paths(svc.library, 5)) recent = std::move(*r);
  for (auto& p : recent_sample_paths_snapshot(svc.recent)) recent.insert(p);

  // 8-9. The model's choice, else (silently) the rule-based one.
  const LlmClient client{svc.http, req.base_url, req.model_name};
  KitSelection selection;
  if (auto llm = detail::llm_generate_kit(client, filtered, text, vibe, kit_type, zones64, recent)) {
    selection = std::move(*llm);
    selection.kit_name = fit_kit_name(selection.kit_name);  // a model may echo the whole direction
  } else {
    selection = detail::select_kit_without_llm(filtered, text, vibe, kit_type, usage, recent);
  }

  // 10-13. Sounds on pads, then zones.
  std::vector<SampleInfo> selected;
  selected.reserve(selection.positions.size());
  for (auto pos : selection.positions)
    if (pos < filtered.size()) selected.push_back(filtered[pos]);

  std::optional<PadTopographyPreset> preset;
  if (req.pad_preset_id) preset = pad_presets::find_preset(svc.presets, *req.pad_preset_id);
  if (!preset) preset = pad_presets::active_preset(svc.presets);

  std::vector<SampleInfo> pads = pad_presets::assign_samples_to_slots(std::move(selected), filtered, *preset);
  const CategoryIndex index = zones64 ? CategoryIndex::of(filtered) : CategoryIndex{};
  std::vector<SampleInfo> zones;
  if (zones64) zones = detail::build_quadrant_layers(pads, filtered, text, index, &*preset);

  // 14-16. Curation, audit, the percussion kit's own strictness.
  CurationReport curation =
      detail::curate_kit_before_export(pads, zones, filtered, text, index, &*preset, settings.mode, max_duration);
  records::KitQualityReport quality = audio_engine::kit_quality_report(pads);
  if (kit_type == "percussion") {
    quality.missing_core_categories.clear();
    quality.passes_strict_mode = quality.tonal_compatibility_ratio >= 0.75f && quality.kick_808_decoupled;
  }

  // 17. Checks.
  const std::unordered_set<std::size_t> distinct(selection.positions.begin(), selection.positions.end());
  if (pads.size() != 16 || distinct.size() != 16) return refusal(kNotSixteenError, quality, curation);
  if (req.strict_mode.value_or(false) && !quality.passes_strict_mode) return refusal(kStrictError, quality, curation);

  // 18. Export; the exporter rewrites the records it shortened.
  const bool export_zones = zones64 && zones.size() == 64;
  // The library path of each pad's sound, taken before the export can point a
  // pad at a shortened copy: history and the recent ring know the sound by it.
  std::vector<std::string> sound_paths;
  sound_paths.reserve(pads.size());
  for (std::size_t i = 0; i < pads.size(); ++i)
    sound_paths.push_back(export_zones && i < 16 ? zones[i * 4].filepath : pads[i].filepath);
  auto exported =
      mpc_exporter::build_drum_expansion(selection.kit_name, export_zones ? zones : pads, req.output_dir, export_zones,
                                         target_os, settings.max_duration_sec, settings.truncate);
  if (!exported) return error_only("Failed to export kit: " + exported.error());
  if (export_zones)
    for (std::size_t i = 0; i < 16 && i < pads.size(); ++i) {
      pads[i].filepath = zones[i * 4].filepath;
      pads[i].duration = zones[i * 4].duration;
    }

  // 19. The shortening the exporter did.
  if (exported->trimmed_count > 0) {
    curation.auto_truncated_count = exported->trimmed_count;
    curation.actions.push_back(fmt::format("Auto-truncated {} samples to <= {:.2f}s one-shots with cosine fade-out",
                                           exported->trimmed_count, max_duration));
  }

  // 21-22. History and the recent ring, by the sounds' own paths: a shortened
  // copy is the sound it was cut from, so it links to its library row and
  // counts as recently used.
  boost::json::value kit_id = nullptr;
  if (auto id = db::record_kit(svc.library, selection.kit_name, vibe, sound_paths)) kit_id = *id;
  remember_recent_sample_paths(svc.recent, sound_paths);

  // 23. The reply.
  boost::json::object o;
  o.emplace("status", "complete");
  o.emplace("kit_name", selection.kit_name);
  o.emplace("kit_id", kit_id);
  o.emplace("output_dir", audio_engine::path_text(exported->kit_dir));
  o.emplace("selected_samples", records::serialize_samples(pads));
  o.emplace("quadrant_samples", records::serialize_samples(zones));
  o.emplace("kit_mode", kit_mode);
  o.emplace("target_os", target_os);
  o.emplace("curation_mode", settings.mode);
  o.emplace("max_duration_sec", json::f32(max_duration));
  o.emplace("curation_report", curation.serialize());
  o.emplace("quality_report", quality.serialize());
  o.emplace("articulations_enabled", req.articulations_enabled.value_or(true));
  return o;
}

}  // namespace kitgen
