#include "server/kits_handlers.h"

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_models(AppState, ModelsRequest) { return http::not_implemented(); }
http::Response handle_generate(AppState, GenerateRequest) { return http::not_implemented(); }
http::Response handle_swap_pad(AppState, SwapPadRequest) { return http::not_implemented(); }
http::Response handle_swap_quadrant(AppState, SwapQuadrantRequest) { return http::not_implemented(); }
http::Response handle_sync_kit(SyncKitRequest) { return http::not_implemented(); }
http::Response handle_download_kit(DownloadKitQuery) { return http::not_implemented(); }

}  // namespace server
