// Kit sync as one operation: the kit as the producer edited it by hand goes
// back to its folder, along the layout it was built with. No sound is chosen;
// zones left without a file are filled from their pad, so a four-zone kit is
// always written whole.
#pragma once

#include <expected>
#include <string>

#include "records/kit_replies.h"
#include "records/outcome.h"
#include "records/kit_requests.h"
#include "records/pad_preset.h"

namespace db {
struct LibraryDb;
}

namespace ops {

using SyncRefusal = records::SyncRefusal;
using SyncOutcome = std::expected<records::SyncedKit, SyncRefusal>;

// Writes the kit along `layout` (none: the exporter's own notes and groups);
// four zones a pad when `is_mpce` or when zones are given.
SyncOutcome sync_kit(const records::SyncKitRequest& req, const records::PadTopographyPreset* layout = nullptr);
// The same along the kit's own layout (kitgen::kit_layout_for), whose notes
// head layout_not_held; the layout is kept again for the folder the kit now has.
SyncOutcome sync_kit(const records::SyncKitRequest& req, const db::LibraryDb& library,
                     const records::PadTopographyPreset& active);

}  // namespace ops
