#include "ops/swap.h"

#include "audio/audio_engine.h"
#include "mpc_exporter/mpc_exporter.h"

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
    kit.exported() = std::move(exported->samples);
    out.layout_not_held = std::move(exported->layout_not_held);
    // The exporter rewrote the zones it shortened; the pad follows its zone 0.
    // A pad beyond the sixteenth has no zone in a 64-zone kit and keeps the
    // record it was given.
    if (four_zones && p < Kit::kPads) {
      kit.pads[p].filepath = kit.zone(p, 0)->filepath;
      kit.pads[p].duration = kit.zone(p, 0)->duration;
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
  const std::vector<records::SampleInfo>& zones = out.kit.zones;
  if (req.kit_name && req.output_dir) {
    // The export works on its own copy: the reply keeps the records' paths.
    // A whole kit of zones writes only the swapped zone's file again (a
    // shorter list is first spread over 64 zones, every pad file new).
    const std::string target_os = req.target_os.value_or(std::string(kDefaultTargetOs));
    mpc_exporter::Result<mpc_exporter::ExportedKitPackage> exported;
    if (zones.size() >= Kit::kPads && zones.size() < Kit::kZones) {
      exported = mpc_exporter::export_drum_kit(*req.kit_name, zones, *req.output_dir, true, target_os, layout);
    } else {
      const std::size_t changed[] = {swap->zone};
      exported = mpc_exporter::rewrite_drum_pads(
          zones, changed,
          {.kit_name = *req.kit_name, .output_dir = *req.output_dir, .is_64_zone = true, .target_os = target_os,
           .layout = layout});
    }
    if (!exported) return std::unexpected(export_failed(exported.error()));
    out.layout_not_held = std::move(exported->layout_not_held);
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
