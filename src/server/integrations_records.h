// Request records of the integration routes: MIDI input selection, the notes
// vault, and the agent's kit curation (shared with the kit generator).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/decode.h"
#include "records/kit_requests.h"

namespace server {

using records::CurateKitRequest;

struct MidiSelectPayload {
  std::optional<std::string> device_id;  // "all" without one
  static const json::RecordDesc& schema();
};

// A pad or zone of the open kit: the facts a kit sheet shows of its sound.
struct VaultPadPayload {
  std::string filepath;
  std::string filename;
  std::optional<std::string> category_heuristic;
  std::optional<std::string> note;
  std::optional<double> pitch_hz;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::int64_t> pad_index;       // its place in the list without one
  std::optional<std::int64_t> quadrant_index;  // 0 without one
  static const json::RecordDesc& schema();
};

// The kit the producer has open, as the kit view holds it: its sheet follows
// its pads as they are now, swaps included.
struct VaultKitPayload {
  std::string kit_name;
  std::optional<std::string> vibe;
  std::optional<std::int64_t> kit_id;  // the library's record of the kit, when it has one
  std::vector<VaultPadPayload> selected_samples;
  std::optional<std::vector<VaultPadPayload>> quadrant_samples;
  static const json::RecordDesc& schema();
};

struct VaultSyncRequest {
  std::optional<std::string> vault_path;  // the default vault folder without one
  std::optional<VaultKitPayload> kit;
  static const json::RecordDesc& schema();
};

}  // namespace server
