// Which file each pad of a four-zone kit names once the exporter has written
// its zones, so that every route answers pads that name files on disk.
#pragma once

#include <vector>

#include "records/kit.h"

namespace records {

// After a four-zone export of `sent` (the zones as handed to the exporter,
// kit.zones now the records as written): each pad names the copy of its
// first zone that was sent with the pad's own file, else of its first zone,
// so no pad keeps naming a file the rewrite moved or removed. A zone not
// written leaves its pad as it was.
inline void pads_follow_written_zones(Kit& kit, const std::vector<SampleInfo>& sent) {
  for (std::size_t p = 0; p < Kit::kPads && p < kit.pads.size(); ++p) {
    std::size_t pick = Kit::zone_index(p, 0);
    for (std::size_t q = 0; q < Kit::kZonesPerPad; ++q)
      if (Kit::zone_index(p, q) < sent.size() && sent[Kit::zone_index(p, q)].filepath == kit.pads[p].filepath) {
        pick = Kit::zone_index(p, q);
        break;
      }
    if (pick < kit.zones.size() && !kit.zones[pick].filepath.empty()) kit.pads[p].filepath = kit.zones[pick].filepath;
  }
}

}  // namespace records
