#include "ops/generate_kit.h"

#include <fmt/format.h>

#include <unordered_set>

#include "audio/audio_engine.h"
#include "db/library_db.h"
#include "kitgen/kit_editing.h"
#include "mpc_exporter/mpc_exporter.h"

namespace ops {

namespace {

records::GenerateRefusal refusal(std::string text, const kitgen::ChosenKit& chosen) {
  return {.error = std::move(text), .quality = chosen.quality, .curation = chosen.curation};
}

// The checks a chosen kit must pass before anything is written: sixteen
// different sounds, and the strict check when the request asks for it.
std::optional<records::GenerateRefusal> refused(const kitgen::ChosenKit& chosen, bool strict) {
  const auto& q = chosen.quality;
  if (chosen.kit.pads.size() != records::Kit::kPads || chosen.distinct_positions != records::Kit::kPads) {
    if (chosen.by_model) return refusal(std::string(kitgen::kNotSixteenError), chosen);
    std::unordered_set<std::string_view> placed;
    for (const auto& s : chosen.kit.pads) placed.insert(s.filepath);
    auto r = refusal(kitgen::too_few_sounds(placed.size(), chosen.pool_size, chosen.silent, chosen.too_long,
                                            q.roles_without_candidates),
                     chosen);
    r.chosen_by = "rule";
    return r;
  }
  if (!strict || q.passes_strict_mode) return std::nullopt;
  auto r = refusal(std::string(kitgen::kStrictError), chosen);
  std::vector<std::string> why = chosen.faults;
  for (const auto& c : q.missing_core_categories) why.push_back("No " + c + " sound in the kit");
  if (!q.kick_808_decoupled) why.push_back(q.collision_guard_notes);
  if (q.tonal_compatibility_ratio < 0.75f)
    for (const auto& c : q.tonal_clashes) why.push_back(c);
  r.strict_failures = std::move(why);
  r.chosen_by = chosen.by_model ? "model" : "rule";
  return r;
}

// The kit written as a new kit (never over an earlier kit's folder: rule kits
// of one direction may share a name), its history row and the recent ring; the
// kit is known by the folder it got from here on.
std::expected<records::GeneratedKit, std::string> write_kit(const kitgen::KitServices& svc, kitgen::ChosenKit chosen,
                                                            const kitgen::GenerateChoices& c,
                                                            std::string_view output_dir) {
  records::Kit& kit = chosen.kit;
  // The library path of each pad's sound, taken before the export can point a
  // pad at a shortened copy: history and the recent ring know the sound by it.
  const std::vector<std::string> sound_paths = kit.pad_sound_paths();
  const bool four_zones = kit.four_zones();
  auto exported = mpc_exporter::build_drum_expansion(kit.exported(), {.kit_name = kit.name,
                                                                      .output_dir = output_dir,
                                                                      .is_64_zone = four_zones,
                                                                      .target_os = c.target_os,
                                                                      .max_sample_sec = c.settings.max_duration_sec,
                                                                      .strict_trim = c.settings.truncate,
                                                                      .layout = kit.layout_ptr(),
                                                                      .new_kit = true});
  if (!exported) return std::unexpected("Failed to export kit: " + exported.error());
  kit.exported() = std::move(exported->samples);
  kit.pads_take_zone_files();
  const std::string folder_name = audio_engine::path_text(exported->kit_dir.filename());
  if (folder_name != mpc_exporter::sanitize_kit_name(kit.name)) kit.name = folder_name;

  // The shortening the exporter did.
  if (exported->trimmed_count > 0) {
    chosen.curation.auto_truncated_count = exported->trimmed_count;
    chosen.curation.actions.push_back(
        fmt::format("Auto-truncated {} samples to <= {:.2f}s one-shots with cosine fade-out", exported->trimmed_count,
                    c.settings.max_duration_sec));
  }

  records::GeneratedKit done;
  done.output_dir = audio_engine::path_text(exported->kit_dir);
  // History and the recent ring, by the sounds' own paths: a shortened copy
  // is the sound it was cut from, so it links to its library row and counts
  // as recently used. The kit is on disk, so the reply stays "complete"; but
  // a kit the library has no row for is missing from the history, the recent
  // kits and the vault, and the producer must hear that from the reply.
  if (auto id = db::record_kit(svc.library, kit.name, c.vibe, sound_paths))
    done.kit_id = *id;
  else
    done.warning = fmt::format(
        "The kit was written to {}, but it was not recorded in the library ({}): it is missing from the kit history, "
        "the recent kits and the vault.",
        done.output_dir, id.error().message);
  kitgen::remember_recent_sample_paths(svc.recent, sound_paths);
  // The kit's folder keeps the layout it plays, for every later rewrite.
  done.layout_not_held = std::move(exported->layout_not_held);
  if (auto failed = kitgen::remember_kit_layout(svc.library, exported->kit_dir, kit.layout_ptr()))
    done.layout_not_held.push_back(*failed);
  done.kit = std::move(kit);
  done.curation = std::move(chosen.curation);
  done.quality = std::move(chosen.quality);
  return done;
}

}  // namespace

GenerateOutcome generate_kit(const kitgen::KitServices& svc, records::GenerateRequest req) {
  const kitgen::GenerateChoices c = kitgen::GenerateChoices::of(req);
  auto chosen = kitgen::choose_kit(svc, req, c);
  if (!chosen) return records::GenerateRefusal{.error = std::move(chosen.error())};
  if (auto no = refused(*chosen, req.strict_mode.value_or(false))) return std::move(*no);

  const bool by_model = chosen->by_model;
  std::vector<std::string> warnings = std::move(chosen->faults);
  for (const auto& path : chosen->unplayable)
    warnings.push_back(fmt::format("Left out {}: the file cannot be read as a sound", path));
  for (auto& n : chosen->notes) warnings.push_back(std::move(n));

  auto done = write_kit(svc, std::move(*chosen), c, req.output_dir);
  if (!done) return records::GenerateRefusal{.error = std::move(done.error())};
  done->target_os = c.target_os;
  done->curation_mode = c.settings.mode;
  done->max_duration_sec = c.settings.max_duration_sec;
  done->articulations_enabled = req.articulations_enabled.value_or(true);
  done->chosen_by = by_model ? "model" : "rule";
  done->kit_warnings = std::move(warnings);
  return std::move(*done);
}

}  // namespace ops
