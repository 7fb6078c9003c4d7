// Route handlers of the pad-layout presets: listing, saving, deleting and
// choosing the active one.
// Each takes what the router fills for its route (state, then query or path
// parameter, then body) and answers one complete response.
#pragma once

#include "http/response.h"
#include "http/router.h"
#include "server/presets_records.h"
#include "state/app_state.h"

namespace server {

// GET /api/pad-presets
http::Response handle_list_pad_presets(AppState st);
// POST /api/pad-presets
http::Response handle_save_pad_preset(AppState st, PadTopographyPreset req);
// DELETE /api/pad-presets/:id
http::Response handle_delete_pad_preset(AppState st, http::PathParam id);
// GET /api/pad-presets/active
http::Response handle_get_active_pad_preset(AppState st);
// POST /api/pad-presets/active
http::Response handle_set_active_pad_preset(AppState st, SetActivePresetPayload req);

}  // namespace server
