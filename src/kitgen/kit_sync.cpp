// The zone list a kit sync writes (ops::sync_kit): zones the UI left without
// a file are filled from their pad so the exporter always receives the full
// 64-zone layout.
#include "kitgen/kit_editing.h"

namespace kitgen {

std::vector<SampleInfo> sync_zone_list(const std::vector<SampleInfo>& pads,
                                       const std::optional<std::vector<SampleInfo>>& zones) {
  std::vector<SampleInfo> out;
  out.reserve(records::Kit::kZones);
  for (std::size_t p = 0; p < records::Kit::kPads; ++p) {
    const SampleInfo base = p < pads.size() ? pads[p] : SampleInfo{};
    for (std::size_t q = 0; q < records::Kit::kZonesPerPad; ++q) {
      const std::size_t at = records::Kit::zone_index(p, q);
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

}  // namespace kitgen
