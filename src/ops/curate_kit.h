// The agent's curation of a kit it holds: a pool is gathered, the kit is
// repaired by the curation pass, written when the caller names the kit and
// its folder, and audited as it then stands. The agent route and any agent
// tool that curates run this one operation.
#pragma once

#include <expected>
#include <string>

#include "records/kit_replies.h"
#include "records/kit_requests.h"

namespace db {
struct LibraryDb;
}
namespace pad_presets {
struct PadPresetStore;
}

namespace ops {

struct CurateServices {
  const db::LibraryDb& library;
  const pad_presets::PadPresetStore& presets;
};

// The curated kit (with export_error set when it was asked to be written and
// was not), or, for a kit without one sound on disk, why nothing was read or
// written.
std::expected<records::CuratedKit, std::string> curate_kit(const CurateServices& services,
                                                           records::CurateKitRequest req);

}  // namespace ops
