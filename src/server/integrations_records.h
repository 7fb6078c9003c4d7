// Request records of the integration routes: MIDI input selection, the notes
// vault, and the agent's kit curation (shared with the kit generator).
#pragma once

#include "json/decode.h"
#include "records/kit_requests.h"

#include <optional>
#include <string>

namespace server {

using records::CurateKitRequest;

struct MidiSelectPayload {
  std::optional<std::string> device_id;  // "all" without one
  static const json::RecordDesc& schema();
};

struct VaultSyncRequest {
  std::optional<std::string> vault_path;  // the default vault folder without one
  static const json::RecordDesc& schema();
};

}  // namespace server
