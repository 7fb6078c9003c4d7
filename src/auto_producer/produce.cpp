// Kit production after the pad plan: history, zones, curation, polish into a
// private working folder, the expansion, the cover and the engine probe.
#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "artwork/artwork.h"
#include "audio/audio_engine.h"
#include "auto_producer/auto_producer.h"
#include "auto_producer/pad_doubts.h"
#include "kitgen/kitgen.h"
#include "kitgen/shared_services.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ownership/ownership.h"
#include "platform/parallel.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "sound_identity/certainty.h"
#include "sound_identity/sound_identity.h"

namespace auto_producer {

namespace {

using platform::path_text;

// The tuned keygroup's key of a bass or 808 pad, measured in the file the kit
// holds.
std::optional<std::string> measured_root(const SampleInfo& rec, const records::AutoSampleItem& item) {
  if (sound_identity::family_of(rec) != sound_identity::Family::Bass) return std::nullopt;
  const auto path = platform::path_from_text(item.filepath);
  if (!path) return std::nullopt;
  auto p = audio_engine::measure_pitch(*path);
  if (!p) return std::nullopt;
  return p->note;
}

}  // namespace

std::vector<std::string> repeated_zones(const std::vector<SampleInfo>& zones) {
  std::vector<std::string> out;
  for (std::size_t first = 0; first < zones.size(); first += 4) {
    const std::size_t end = std::min(first + 4, zones.size());
    for (std::size_t i = first; i < end; ++i) {
      bool earlier = false;
      std::size_t n = 0;
      for (std::size_t j = first; j < end; ++j) {
        if (zones[j].filepath != zones[i].filepath) continue;
        if (j < i) earlier = true;
        ++n;
      }
      if (n > 1 && !earlier)
        out.push_back(
            fmt::format("{} on {} zones of pad {}", zones[i].filename, n, zones[i].pad_index.value_or(0) + 1));
    }
  }
  return out;
}

std::vector<records::AutoSampleItem> polish_exports(std::vector<SampleInfo>& exports, std::string_view genre_id,
                                                    std::string_view kick_style_id, const std::optional<fs::path>& work,
                                                    bool polish, std::vector<std::string>* unpolished) {
  std::vector<EnhancerParams> params;
  params.reserve(exports.size());
  for (const SampleInfo& rec : exports)
    params.push_back(role_enhancer_params(genre_id, kick_style_id, sound_identity::family_of(rec)));
  std::vector<records::AutoSampleItem> items(exports.size());
  for (std::size_t i = 0; i < exports.size(); ++i) {
    items[i].instrument_category = exports[i].category_heuristic;
    items[i].dsp_notes = dsp_notes(params[i]);
  }

  if (polish && work) {
    // Why each record stayed unpolished; empty when it was polished.
    std::vector<std::string> failed(exports.size());
    // Each record is its own file: the records are polished in parallel, one
    // worker per core, and joined before anything reads them.
    platform::parallel_for(exports.size(), std::max(1u, std::thread::hardware_concurrency()), [&](std::size_t i) {
      try {
        SampleInfo& rec = exports[i];
        const auto source = platform::path_from_text(rec.filepath);
        if (!source || platform::file_kind(*source) != platform::FileKind::regular) {
          failed[i] = "file not found";
          return;
        }
        const std::string name = mpc_exporter::pad_sample_file_name(*source, i);
        const fs::path target = *work / name;
        if (auto done = enhance_sample_file(*source, target, params[i])) {
          rec.filepath = path_text(target);
          rec.filename = name;
        } else {
          failed[i] = done.error();
        }
      } catch (...) {
        failed[i] = "out of memory";
      }
    });
    for (std::size_t i = 0; i < exports.size(); ++i) {
      if (failed[i].empty()) continue;
      items[i].dsp_notes = "Unpolished: " + failed[i];
      if (unpolished)
        unpolished->push_back(fmt::format("Pad {}: '{}' kept unpolished: {}", exports[i].pad_index.value_or(i) + 1,
                                          exports[i].filename, failed[i]));
    }
  }

  for (std::size_t i = 0; i < exports.size(); ++i) {
    const SampleInfo& rec = exports[i];
    items[i].pad_index = rec.pad_index.value_or(0);
    items[i].quadrant_index = rec.quadrant_index;
    items[i].quadrant_code = rec.quadrant_code;
    items[i].name = rec.filename;
    items[i].filepath = rec.filepath;
  }
  return items;
}

namespace {

// The 64 zones of the kit's pads. A zone's sound is vetted as a pad's was
// (its file there, still a sound, as long as the library measured it): one
// that fails leaves the pool, is named with why, and the zones are laid
// again without it, so that a damaged sound in the library is left out of a
// 64-zone kit as it is out of a 16-pad one, not the build failed over it.
std::vector<SampleInfo> zone_layers(AssembledKit& kit) {
  std::unordered_map<std::string, bool> vetted;
  for (const SampleInfo& p : kit.pads) vetted.emplace(p.filepath, true);
  for (const PassedOver& p : kit.passed_over) vetted.emplace(p.filepath, false);
  for (;;) {
    std::vector<SampleInfo> zones = kitgen::build_quadrant_layers(kit.pads, kit.pool, nullptr);
    bool dropped = false;
    for (const SampleInfo& z : zones) {
      auto [it, fresh] = vetted.try_emplace(z.filepath, true);
      if (fresh)
        if (auto why = why_not_on_disk(z)) {
          it->second = false;
          kit.passed_over.push_back({z.filepath, std::move(*why)});
        }
      dropped = dropped || !it->second;
    }
    if (!dropped) return zones;
    // Each round takes at least one sound out of the pool, so this ends.
    const auto gone = std::erase_if(kit.pool, [&](const SampleInfo& s) {
      const auto it = vetted.find(s.filepath);
      return it != vetted.end() && !it->second;
    });
    if (gone == 0) return zones;
  }
}

}  // namespace

std::expected<std::string, std::string> custom_cover(const fs::path& picture) {
  if (platform::file_kind(picture) != platform::FileKind::regular)
    return std::unexpected(std::string("picture not found"));
  // A header may claim a picture far larger than the cover needs: its decoded
  // size is checked before a single pixel is read.
  if (const auto bytes = artwork::claimed_decode_bytes(picture); bytes && *bytes > kCoverDecodeBudget)
    return std::unexpected(fmt::format("picture would need {} MiB to decode, above the {} MiB allowed", *bytes >> 20,
                                       kCoverDecodeBudget >> 20));
  auto source = artwork::load_image_file(picture);
  if (!source) return std::unexpected(source.error());
  return artwork::encode_jpeg(artwork::crop_square_1000(*source, std::nullopt));
}

std::expected<void, std::string> write_custom_cover(const fs::path& picture, const fs::path& cover) {
  auto jpeg = custom_cover(picture);
  if (!jpeg) return std::unexpected(jpeg.error());
  return ownership::replace_file_with_bytes(cover, *jpeg);
}

std::vector<std::string> pad_doubts(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& pool,
                                    std::vector<std::string>& roles) {
  const auto& plan = pad_plan();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < pads.size() && i < plan.size(); ++i) {
    const sound_identity::Family want = plan[i].family;
    const sound_identity::RowIdentity held = sound_identity::row_identity(pads[i]);
    if (sound_identity::sure_for(want, held.probability, true)) continue;
    std::size_t sure = 0;
    std::vector<SampleInfo> unsure;
    for (const SampleInfo& s : pool) {
      const sound_identity::RowIdentity id = sound_identity::row_identity(s);
      if (sound_identity::sure_for(want, id.probability, false))
        ++sure;
      else if (id.family == want)
        unsure.push_back(s);
    }
    const std::string_view name = sound_identity::family_name(want);
    lines.push_back(sound_identity::pad_fault_line(
        i + 1, plan[i].role, pads[i], want, held,
        sure > 0 ? fmt::format("every sound sure to be a {} ({}) is on another pad", name, sure)
                 : sound_identity::unsure_reason(want, unsure, "library")));
    if (std::ranges::find(roles, plan[i].role) == roles.end()) roles.emplace_back(plan[i].role);
  }
  return lines;
}

std::expected<AutoProduceKitResult, std::string> produce_kit(const db::LibraryDb& db,
                                                             const records::AutoGenerateKitPayload& req,
                                                             const records::PadTopographyPreset* layout,
                                                             std::vector<std::string>* layout_not_held,
                                                             std::vector<PassedOver>* passed_over) {
  return produce_kit(db, req, layout, layout_not_held, passed_over, nullptr);
}

std::expected<AutoProduceKitResult, std::string> produce_kit(const db::LibraryDb& db,
                                                             const records::AutoGenerateKitPayload& req,
                                                             const records::PadTopographyPreset* layout,
                                                             std::vector<std::string>* layout_not_held,
                                                             std::vector<PassedOver>* passed_over,
                                                             std::vector<std::string>* warnings) {
  auto assembled = assemble_kit(db, req);
  if (!assembled) return std::unexpected(assembled.error());
  AssembledKit& kit = *assembled;
  const std::string kit_mode = req.kit_mode.value_or("standard");
  const bool zones64 = kit_mode == "mpce_64";

  std::vector<SampleInfo> zones;
  if (zones64) zones = zone_layers(kit);
  if (passed_over) *passed_over = kit.passed_over;
  records::CurationReport report = kitgen::curate_kit_before_export(kit.pads, zones, kit.pool, nullptr,
                                                                    kit.settings.mode, kit.settings.max_duration_sec);
  // The quick builder asks no model: its rules chose and repaired the pads.
  report.curated_by_agent = false;
  std::vector<SampleInfo> exports = zones64 && zones.size() >= 64 ? zones : kit.pads;

  // The sounds as curation settled them, before polish points the records at
  // their polished copies: the kit is recorded by them whether or not it
  // packages (a kit that fails to package still counts as used).
  std::vector<std::string> paths;
  paths.reserve(exports.size());
  for (const SampleInfo& s : exports) paths.push_back(s.filepath);

  // The polished files are copied into the kit; their working folder goes on
  // every way out, so that runs leave nothing behind in the temporary folder.
  auto work_folder = make_working_folder(req.genre_id);
  std::optional<fs::path> work;
  if (work_folder) work = work_folder->path();
  std::vector<std::string> unpolished;
  auto items =
      polish_exports(exports, req.genre_id, req.kick_style_id, work, req.polish_samples.value_or(true), &unpolished);
  for (std::string& line : unpolished) report.actions.push_back(std::move(line));

  const std::string root = req.output_dir ? *req.output_dir : path_text(mpc_exporter::default_expansions_root());
  // A new kit: it never lands on an earlier kit's folder, and takes the name
  // of the folder it gets.
  auto built = mpc_exporter::build_drum_expansion(exports, {.kit_name = kit.kit_name,
                                                            .output_dir = root,
                                                            .is_64_zone = zones64,
                                                            .max_sample_sec = kit.settings.max_duration_sec,
                                                            .strict_trim = kit.settings.truncate,
                                                            .layout = layout,
                                                            .new_kit = true});
  // Recorded under the name of the folder it got (its own, beside an earlier
  // kit of that name), so history and notes tell the two apart.
  (void)db::record_kit(db, built ? path_text(built->kit_dir.filename()) : kit.kit_name, kit.genre.name, paths);
  if (!built) return std::unexpected("Failed to build MPC kit package: " + built.error());
  exports = std::move(built->samples);
  if (layout_not_held) *layout_not_held = built->layout_not_held;
  if (built->trimmed_count > 0) {
    report.auto_truncated_count = built->trimmed_count;
    report.actions.push_back(fmt::format("Auto-truncated {} samples to <= {:.2f}s one-shots with cosine fade-out",
                                         built->trimmed_count, kit.settings.max_duration_sec));
  }
  // Each pad names the file the kit holds: the polished files' working folder
  // goes when the build is done.
  for (std::size_t i = 0; i < items.size() && i < exports.size(); ++i) {
    items[i].filepath =
        i < built->written.size() && !built->written[i].empty() ? path_text(built->written[i]) : exports[i].filepath;
    items[i].root_note = measured_root(exports[i], items[i]);
  }
  const fs::path kit_dir = built->kit_dir;
  kit.kit_name = path_text(kit_dir.filename());
  const fs::path artwork_path = mpc_exporter::expansion_artwork_path(kit_dir);

  const CoverOutcome cover =
      give_kit_cover(kit_dir, artwork_path, kit.kit_name, req.genre_id, req.custom_image_path, req.artwork_choice);

  AutoProduceKitResult r;
  r.local_engines = discover_image_engines();
  r.success = true;
  r.kit_name = kit.kit_name;
  r.genre_id = kit.genre.id;
  r.genre_name = kit.genre.name;
  r.kick_style_name = kit.kick_style.name;
  r.kit_mode = kit_mode;
  r.output_folder = path_text(kit_dir);
  r.xtd_path = path_text(kit_dir / (kit.kit_name + ".xtd"));
  // A 3.10 kit has no legacy program: the path is given only when one is there.
  if (const fs::path legacy = kit_dir / (kit.kit_name + ".xpm");
      platform::file_kind(legacy) == platform::FileKind::regular)
    r.xpm_path = path_text(legacy);
  r.artwork_path = cover.path ? path_text(*cover.path) : std::string();
  r.artwork_note = cover.note;
  r.samples = std::move(items);
  r.visual_prompt = kit.genre.visual_prompt;
  r.quality_report = audio_engine::kit_quality_report(kit.pads);
  r.quality_report->roles_without_candidates = kit.roles_without_candidates;
  // The pads the engine is not sure of, named as a generated kit names them.
  std::vector<std::string> doubts = pad_doubts(kit.pads, kit.pool, r.quality_report->roles_without_candidates);
  if (warnings) *warnings = std::move(doubts);
  if (zones64)
    for (std::string& line : repeated_zones(zones)) r.quality_report->repeated_sounds.push_back(std::move(line));
  r.quality_report->passes_strict_mode = audio_engine::strict_verdict(*r.quality_report);
  r.curation_report = std::move(report);
  return r;
}

}  // namespace auto_producer
