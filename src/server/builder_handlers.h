// Route handlers of the expansion builder and its artwork: kit discovery, the
// build job, themes, covers.
// Each takes what the router fills for its route (state, then query or path
// parameter, then body) and answers one complete response.
#pragma once

#include "http/response.h"
#include "http/router.h"
#include "server/builder_records.h"
#include "server/query_records.h"
#include "state/app_state.h"

namespace server {

// POST /api/builder/scan
http::Response handle_builder_scan(BuilderScanRequest req);
// POST /api/builder/start
http::Response handle_builder_start(AppState st, BuildOptions req);
// GET /api/builder/status
http::Response handle_builder_status(AppState st);
// POST /api/builder/cancel
http::Response handle_builder_cancel(AppState st);
// GET /api/builder/themes
http::Response handle_builder_themes();
// GET /api/builder/pack-types
http::Response handle_builder_pack_types();
// POST /api/builder/reveal
http::Response handle_builder_reveal(RevealRequest req);
// POST /api/builder/apply-artwork
http::Response handle_builder_apply_artwork(BuilderApplyArtworkPayload req);
// POST /api/builder/upload-artwork
http::Response handle_builder_upload_artwork(UploadArtworkQuery query, http::RawBody body);
// POST /api/builder/generate-artwork
http::Response handle_builder_generate_artwork(BuilderGenerateArtworkPayload req);

}  // namespace server
