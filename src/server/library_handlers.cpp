#include "server/library_handlers.h"

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_scan(AppState, ScanRequest) { return http::not_implemented(); }
http::Response handle_library_stats(AppState) { return http::not_implemented(); }
http::Response handle_library_add_path(AppState, ScanRequest) { return http::not_implemented(); }
http::Response handle_library_resume_scan(AppState, ResumeScanRequest) { return http::not_implemented(); }
http::Response handle_library_folder_details(AppState, FolderDetailsQuery) { return http::not_implemented(); }
http::Response handle_library_clear_history(AppState) { return http::not_implemented(); }
http::Response handle_library_wipe(AppState) { return http::not_implemented(); }
http::Response handle_library_samples(AppState) { return http::not_implemented(); }
http::Response handle_library_rate(AppState, RateRequest) { return http::not_implemented(); }
http::Response handle_library_rate_kit_prompt() { return http::not_implemented(); }
http::Response handle_library_remove_path(AppState, PathRequest) { return http::not_implemented(); }
http::Response handle_library_rescan(AppState) { return http::not_implemented(); }
http::Response handle_library_recatalog() { return http::not_implemented(); }
http::Response handle_library_recatalog_status() { return http::not_implemented(); }
http::Response handle_library_recatalog_cancel() { return http::not_implemented(); }
http::Response handle_analyze_detail(DetailScanRequest) { return http::not_implemented(); }

}  // namespace server
