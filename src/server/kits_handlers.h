// Route handlers of kit generation and editing: model listing, generation, pad
// and zone swaps, re-export and kit download.
// Each takes what the router fills for its route (state, then query or path
// parameter, then body) and answers one complete response.
#pragma once

#include "http/response.h"
#include "server/kits_records.h"
#include "server/query_records.h"
#include "state/app_state.h"

namespace server {

// POST /api/models
http::Response handle_models(AppState st, ModelsRequest req);
// POST /api/generate
http::Response handle_generate(AppState st, GenerateRequest req);
// POST /api/swap-pad
http::Response handle_swap_pad(AppState st, SwapPadRequest req);
// POST /api/swap-quadrant
http::Response handle_swap_quadrant(AppState st, SwapQuadrantRequest req);
// POST /api/sync-kit
http::Response handle_sync_kit(AppState st, SyncKitRequest req);
// GET /api/download-kit
http::Response handle_download_kit(DownloadKitQuery query);

}  // namespace server
