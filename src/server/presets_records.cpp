/*
 * Ties the JSON field `id` to the request choosing the active layout.
 */
#include "server/presets_records.h"

#include "json/described.h"

namespace server {

RECORD_FIELDS(SetActivePresetPayload, id)

}  // namespace server
