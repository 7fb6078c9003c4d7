// Route handlers of the portable kit formats: catalogue, export and import.
// Each takes what the router fills for its route (state, then query or path
// parameter, then body) and answers one complete response.
#pragma once

#include "http/response.h"
#include "server/kit_formats_records.h"
#include "state/app_state.h"

namespace server {

// GET /api/kit-formats
http::Response handle_kit_formats_list();
// POST /api/kit-formats/export
http::Response handle_kit_formats_export(ExportRequest req);
// POST /api/kit-formats/import
http::Response handle_kit_formats_import(ImportRequest req);

}  // namespace server
