// Kit: one drum kit as it travels from generation through curation and export
// to the vault: its name, its mode, its 16 pads and, in the 64-zone form, four
// zones for each pad, with the pad layout it plays.
//
// Where a pad's zones sit in the zone list, which pad a zone belongs to, what
// the exporter is handed and how the pads take their zones' files after an
// export are answered here, so that no route works them out again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/pad_preset.h"
#include "records/sample_info.h"

namespace records {

struct Kit {
  static constexpr std::size_t kPads = 16;
  static constexpr std::size_t kZonesPerPad = 4;
  static constexpr std::size_t kZones = kPads * kZonesPerPad;
  // The mode of a kit whose pads hold four zones each.
  static constexpr std::string_view kFourZoneMode = "mpce_64";

  std::string name;
  std::string mode;
  std::vector<SampleInfo> pads;
  // Zone z of pad p at zone_index(p, z); empty for a kit of one sound a pad.
  std::vector<SampleInfo> zones;
  // The pad layout the kit plays; none keeps the exporter's own notes and groups.
  std::optional<PadTopographyPreset> layout;

  static constexpr std::size_t zone_index(std::size_t pad, std::size_t zone) { return pad * kZonesPerPad + zone; }
  static constexpr std::size_t pad_of(std::size_t zone_index) { return zone_index / kZonesPerPad; }
  static constexpr std::size_t zone_of(std::size_t zone_index) { return zone_index % kZonesPerPad; }
  // How many pads a list of `zone_count` zones covers whole.
  static constexpr std::size_t pads_covered(std::size_t zone_count) { return zone_count / kZonesPerPad; }

  // Zone z of pad p, none where the list does not reach it.
  const SampleInfo* zone(std::size_t pad, std::size_t z) const {
    const std::size_t at = zone_index(pad, z);
    return z < kZonesPerPad && at < zones.size() ? &zones[at] : nullptr;
  }
  SampleInfo* zone(std::size_t pad, std::size_t z) {
    return const_cast<SampleInfo*>(static_cast<const Kit&>(*this).zone(pad, z));
  }

  // Whether the kit is written with four zones a pad: its mode asks for them
  // and every pad has its four.
  bool four_zones() const { return mode == kFourZoneMode && zones.size() >= kZones; }
  // The records the exporter writes: the zones of a four-zone kit, else the pads.
  const std::vector<SampleInfo>& exported() const { return four_zones() ? zones : pads; }
  std::vector<SampleInfo>& exported() { return four_zones() ? zones : pads; }

  // After a four-zone export a pad plays its first zone's copy: each of the
  // first 16 pads takes that zone's file and length. Nothing changes for a kit
  // of one sound a pad.
  void pads_take_zone_files() {
    if (!four_zones()) return;
    for (std::size_t p = 0; p < kPads && p < pads.size(); ++p) {
      pads[p].filepath = zones[zone_index(p, 0)].filepath;
      pads[p].duration = zones[zone_index(p, 0)].duration;
    }
  }

  // The file of the sound each pad plays, in pad order: a four-zone pad's
  // first zone, else the pad's own.
  std::vector<std::string> pad_sound_paths() const {
    std::vector<std::string> out;
    out.reserve(pads.size());
    for (std::size_t p = 0; p < pads.size(); ++p)
      out.push_back(four_zones() && p < kPads ? zones[zone_index(p, 0)].filepath : pads[p].filepath);
    return out;
  }

  const PadTopographyPreset* layout_ptr() const { return layout ? &*layout : nullptr; }
};

}  // namespace records
