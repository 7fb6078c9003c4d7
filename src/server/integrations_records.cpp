#include "server/integrations_records.h"

namespace server {

const json::RecordDesc& MidiSelectPayload::schema() {
  static const auto d = json::record<MidiSelectPayload>("MidiSelectPayload",
                                                        {json::optional("device_id", &MidiSelectPayload::device_id)});
  return d;
}

const json::RecordDesc& VaultPadPayload::schema() {
  using P = VaultPadPayload;
  static const auto d =
      json::record<P>("VaultPadPayload", {
                                             json::required("filepath", &P::filepath),
                                             json::required("filename", &P::filename),
                                             json::optional("category_heuristic", &P::category_heuristic),
                                             json::optional("note", &P::note),
                                             json::optional("pitch_hz", &P::pitch_hz),
                                             json::optional("tags", &P::tags),
                                             json::optional("pad_index", &P::pad_index),
                                             json::optional("quadrant_index", &P::quadrant_index),
                                         });
  return d;
}

const json::RecordDesc& VaultKitPayload::schema() {
  using K = VaultKitPayload;
  static const auto d = json::record<K>("VaultKitPayload", {
                                                               json::required("kit_name", &K::kit_name),
                                                               json::optional("vibe", &K::vibe),
                                                               json::optional("kit_id", &K::kit_id),
                                                               json::required("selected_samples", &K::selected_samples),
                                                               json::optional("quadrant_samples", &K::quadrant_samples),
                                                           });
  return d;
}

const json::RecordDesc& VaultSyncRequest::schema() {
  static const auto d = json::record<VaultSyncRequest>(
      "VaultSyncRequest",
      {json::optional("vault_path", &VaultSyncRequest::vault_path), json::optional("kit", &VaultSyncRequest::kit)});
  return d;
}

}  // namespace server
