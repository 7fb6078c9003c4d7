/*
 * Lists, for each integration request record, the members its JSON schema covers; a member added
 * to a struct belongs here too.
 */
#include "server/integrations_records.h"

#include "json/described.h"

namespace server {

RECORD_FIELDS(MidiSelectPayload, device_id)

RECORD_FIELDS(VaultPadPayload, filepath, filename, category_heuristic, note, pitch_hz, tags, pad_index, quadrant_index)

RECORD_FIELDS(VaultKitPayload, kit_name, vibe, kit_id, selected_samples, quadrant_samples)

RECORD_FIELDS(VaultSyncRequest, vault_path, kit)

}  // namespace server
