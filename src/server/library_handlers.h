// Route handlers of the sample library: scanning, statistics, listing, rating,
// maintenance and the full analysis of one file.
// Each takes what the router fills for its route (state, then query or path
// parameter, then body) and answers one complete response.
#pragma once

#include "http/response.h"
#include "server/library_records.h"
#include "server/query_records.h"
#include "state/app_state.h"

namespace server {

// POST /api/scan
http::Response handle_scan(AppState st, ScanRequest req);
// GET /api/library/stats
http::Response handle_library_stats(AppState st);
// POST /api/library/add-path
http::Response handle_library_add_path(AppState st, ScanRequest req);
// POST /api/library/resume-scan
http::Response handle_library_resume_scan(AppState st, ResumeScanRequest req);
// GET /api/library/folder-details
http::Response handle_library_folder_details(AppState st, FolderDetailsQuery query);
// POST /api/library/clear-history
http::Response handle_library_clear_history(AppState st);
// POST /api/library/wipe
http::Response handle_library_wipe(AppState st);
// GET /api/library/samples
http::Response handle_library_samples(AppState st);
// POST /api/library/rate
http::Response handle_library_rate(AppState st, RateRequest req);
// POST /api/library/rate-kit-prompt
http::Response handle_library_rate_kit_prompt(AppState st, KitRatingRequest req);
// POST /api/library/remove-path
http::Response handle_library_remove_path(AppState st, PathRequest req);
// POST /api/library/rescan
http::Response handle_library_rescan(AppState st);
// POST /api/library/recatalog
http::Response handle_library_recatalog(AppState st);
// GET /api/library/recatalog-status
http::Response handle_library_recatalog_status(AppState st);
// POST /api/library/recatalog-cancel
http::Response handle_library_recatalog_cancel(AppState st);
// POST /api/analyze-detail
http::Response handle_analyze_detail(DetailScanRequest req);

}  // namespace server
