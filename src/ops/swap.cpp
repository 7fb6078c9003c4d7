#include "ops/swap.h"

#include "audio/audio_engine.h"
#include "mpc_exporter/mpc_exporter.h"
#include "records/kit_files.h"

namespace ops {

namespace {

using records::Kit;

constexpr std::string_view kDefaultTargetOs = "3.10";

records::SwapRefusal export_failed(const std::string& why) {
  return records::SwapRefusal{.error = "Failed to export kit: " + why};
}

kitgen::KitLayoutChoice rewrite_layout(const db::LibraryDb& library, const std::optional<std::string>& output_dir,
                                       const std::optional<std::string>& kit_name,
                                       const records::PadTopographyPreset& active) {
  if (!output_dir || !kit_name) return {active, {}};
  return kitgen::kit_layout_for(library, *output_dir, *kit_name, active);
}

// A written kit's layout_not_held begins with what of the kit's own layout
// could not be found.
template <class Swapped>
std::expected<Swapped, records::SwapRefusal> with_layout_notes(std::expected<Swapped, records::SwapRefusal> outcome,
                                                               const std::vector<std::string>& notes) {
  if (outcome && outcome->layout_not_held && !notes.empty())
    outcome->layout_not_held->insert(outcome->layout_not_held->begin(), notes.begin(), notes.end());
  return outcome;
}

}  // namespace

SwapPadOutcome swap_pad(const kitgen::KitEditServices& svc, records::SwapPadRequest req) {
  auto swap = kitgen::choose_pad_swap(svc, req);
  if (!swap) return std::unexpected(std::move(swap.error()));
  records::SwappedPad out{.kit = std::move(swap->kit), .has_zones = swap->has_zones, .pad = swap->pad};
  Kit& kit = out.kit;
  const std::size_t p = swap->pad;
  if (req.kit_name && req.output_dir) {
    const bool four_zones = kit.four_zones();
    // Only the swapped pad (its four zones in a 64-zone kit) is written
    // again; the kit's other pad files are taken over as they are.
    std::vector<std::size_t> changed;
    if (four_zones)
      for (std::size_t q = 0; q < Kit::kZonesPerPad; ++q) changed.push_back(Kit::zone_index(p, q));
    else
      changed.push_back(p);
    const std::string target_os = req.target_os.value_or(std::string(kDefaultTargetOs));
    auto exported = mpc_exporter::rewrite_drum_pads(kit.exported(), changed,
                                                    {.kit_name = *req.kit_name,
                                                     .output_dir = *req.output_dir,
                                                     .is_64_zone = four_zones,
                                                     .target_os = target_os,
                                                     .max_sample_sec = swap->settings.max_duration_sec,
                                                     .strict_trim = swap->settings.truncate,
                                                     .layout = svc.layout});
    if (!exported) return std::unexpected(export_failed(exported.error()));
    // The kit holds the records as written: a shortened sound names its copy.
    const std::vector<records::SampleInfo> sent = kit.exported();
    kit.exported() = std::move(exported->samples);
    out.layout_not_held = std::move(exported->layout_not_held);
    // The exporter rewrote the zones it shortened and those that named files
    // of the kit's folder: each pad follows its zone (the swapped one its zone
    // 0, with its length). A pad beyond the sixteenth has no zone in a 64-zone
    // kit and keeps the record it was given.
    if (four_zones) {
      records::pads_follow_written_zones(kit, sent);
      if (p < Kit::kPads) {
        kit.pads[p].filepath = kit.zone(p, 0)->filepath;
        kit.pads[p].duration = kit.zone(p, 0)->duration;
      }
    }
  }
  out.quality = audio_engine::kit_quality_report(kit.pads);
  out.passed_over = std::move(swap->passed_over);
  return out;
}

SwapZoneOutcome swap_zones(const db::LibraryDb& library, records::SwapQuadrantRequest req,
                           const records::PadTopographyPreset* layout) {
  auto swap = kitgen::choose_zone_swap(library, req);
  if (!swap) return std::unexpected(std::move(swap.error()));
  records::SwappedZone out{.kit = std::move(swap->kit), .replacement = std::move(swap->replacement)};
  Kit& kit = out.kit;
  if (req.kit_name && req.output_dir) {
    const std::string target_os = req.target_os.value_or(std::string(kDefaultTargetOs));
    mpc_exporter::DrumExpansionOptions options{.kit_name = *req.kit_name,
                                               .output_dir = *req.output_dir,
                                               .is_64_zone = true,
                                               .target_os = target_os,
                                               .layout = layout};
    if (kit.mode != Kit::kFourZoneMode) {
      // A kit of one sound a pad stays one: only the swapped pad's file is
      // written again, and the program names each pad's sound once.
      const std::size_t changed[] = {Kit::pad_of(swap->zone)};
      options.is_64_zone = false;
      auto exported = mpc_exporter::rewrite_drum_pads(kit.pads, changed, options);
      if (!exported) return std::unexpected(export_failed(exported.error()));
      kit.pads = std::move(exported->samples);
      for (std::size_t i = 0; i < kit.zones.size(); ++i)
        if (Kit::pad_of(i) < kit.pads.size()) kit.zones[i].filepath = kit.pads[Kit::pad_of(i)].filepath;
      out.replacement.filepath = kit.zones[swap->zone].filepath;
      out.layout_not_held = std::move(exported->layout_not_held);
    } else if (kit.zones.size() >= Kit::kPads && kit.zones.size() < Kit::kZones) {
      // A shorter list is first spread over 64 zones, every pad file new.
      auto exported = mpc_exporter::export_drum_kit(*req.kit_name, kit.zones, *req.output_dir, true, target_os, layout);
      if (!exported) return std::unexpected(export_failed(exported.error()));
      out.layout_not_held = std::move(exported->layout_not_held);
    } else {
      // A whole kit of zones writes only the swapped zone's file again.
      const std::vector<records::SampleInfo> sent = kit.zones;
      const std::size_t changed[] = {swap->zone};
      auto exported = mpc_exporter::rewrite_drum_pads(sent, changed, options);
      if (!exported) return std::unexpected(export_failed(exported.error()));
      // The records name what is on disk: a zone that named a file of the
      // kit's folder (an earlier sync's copy, a 2.x kit's loose pad) now names
      // its copy; one from outside the kit keeps its path.
      kit.zones = std::move(exported->samples);
      records::pads_follow_written_zones(kit, sent);
      out.replacement.filepath = kit.zones[swap->zone].filepath;
      out.layout_not_held = std::move(exported->layout_not_held);
    }
  }
  out.passed_over = std::move(swap->passed_over);
  return out;
}

SwapPadOutcome swap_pad(const db::LibraryDb& library, kitgen::RecentSampleRing& recent, records::SwapPadRequest req,
                        const records::PadTopographyPreset& active) {
  const auto layout = rewrite_layout(library, req.output_dir, req.kit_name, active);
  return with_layout_notes(swap_pad({library, recent, layout.get()}, std::move(req)), layout.not_held);
}

SwapZoneOutcome swap_zones(const db::LibraryDb& library, records::SwapQuadrantRequest req,
                           const records::PadTopographyPreset& active) {
  const auto layout = rewrite_layout(library, req.output_dir, req.kit_name, active);
  return with_layout_notes(swap_zones(library, std::move(req), layout.get()), layout.not_held);
}

}  // namespace ops
