#include "server/integrations_records.h"

namespace server {

const json::RecordDesc& MidiSelectPayload::schema() {
  static const auto d = json::record<MidiSelectPayload>("MidiSelectPayload",
                                                        {json::optional("device_id", &MidiSelectPayload::device_id)});
  return d;
}

const json::RecordDesc& VaultSyncRequest::schema() {
  static const auto d =
      json::record<VaultSyncRequest>("VaultSyncRequest", {json::optional("vault_path", &VaultSyncRequest::vault_path)});
  return d;
}

}  // namespace server
