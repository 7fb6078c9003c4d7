// Route handlers of the auto producer: genres, kit and pack production, cover
// images, MPC install, loop chops, keygroups.
// Each takes what the router fills for its route (state, then query or path
// parameter, then body) and answers one complete response.
#pragma once

#include "http/response.h"
#include "server/auto_producer_records.h"
#include "state/app_state.h"

namespace server {

// GET /api/auto/genres
http::Response handle_auto_genres();
// POST /api/auto/generate-kit
http::Response handle_auto_generate_kit(AppState st, AutoGenerateKitPayload req);
// GET /api/auto/image-models
http::Response handle_auto_image_models();
// POST /api/auto/generate-image
http::Response handle_auto_generate_image(AutoGenerateImagePayload req);
// POST /api/auto/apply-custom-image
http::Response handle_auto_apply_custom_image(AutoApplyCustomImagePayload req);
// POST /api/auto/export-to-mpc
http::Response handle_auto_export_to_mpc(AutoExportToMpcPayload req);
// POST /api/auto/chop-loop
http::Response handle_auto_chop_loop(AutoChopLoopPayload req);
// POST /api/auto/export-keygroup
http::Response handle_auto_export_keygroup(AutoExportKeygroupPayload req);
// POST /api/auto/batch-produce-pack
http::Response handle_auto_batch_produce_pack(AppState st, BatchProducePackPayload req);

}  // namespace server
