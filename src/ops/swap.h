// Pad and zone swaps as operations: the kit generator chooses the
// replacement, these write the kit again when the request names the kit and
// its folder (only the swapped pad's or zone's files anew) and say what the
// kit now holds.
#pragma once

#include <expected>

#include "kitgen/kit_editing.h"
#include "records/kit_replies.h"
#include "records/outcome.h"
#include "records/kit_requests.h"

namespace ops {

using SwapPadOutcome = std::expected<records::SwappedPad, records::SwapRefusal>;
using SwapZoneOutcome = std::expected<records::SwappedZone, records::SwapRefusal>;

// POST /api/swap-pad. The kit is written along services.layout.
SwapPadOutcome swap_pad(const kitgen::KitEditServices& services, records::SwapPadRequest req);

// POST /api/swap-quadrant, along `layout` (none: the exporter's defaults).
SwapZoneOutcome swap_zones(const db::LibraryDb& library, records::SwapQuadrantRequest req,
                           const records::PadTopographyPreset* layout = nullptr);

// The same two along the layout a kit written again plays: the one it was
// built with (kitgen::kit_layout_for), else `active`; without a kit to write
// the choice plays no part. What of the kit's own layout could not be found
// heads layout_not_held.
SwapPadOutcome swap_pad(const db::LibraryDb& library, kitgen::RecentSampleRing& recent, records::SwapPadRequest req,
                        const records::PadTopographyPreset& active);
SwapZoneOutcome swap_zones(const db::LibraryDb& library, records::SwapQuadrantRequest req,
                           const records::PadTopographyPreset& active);

}  // namespace ops
