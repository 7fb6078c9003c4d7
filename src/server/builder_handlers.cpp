#include "server/builder_handlers.h"

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_builder_scan(BuilderScanRequest) { return http::not_implemented(); }
http::Response handle_builder_start(AppState, BuildOptions) { return http::not_implemented(); }
http::Response handle_builder_status(AppState) { return http::not_implemented(); }
http::Response handle_builder_cancel(AppState) { return http::not_implemented(); }
http::Response handle_builder_themes() { return http::not_implemented(); }
http::Response handle_builder_pack_types() { return http::not_implemented(); }
http::Response handle_builder_reveal(RevealRequest) { return http::not_implemented(); }
http::Response handle_builder_apply_artwork(BuilderApplyArtworkPayload) { return http::not_implemented(); }
http::Response handle_builder_upload_artwork(UploadArtworkQuery, http::RawBody) { return http::not_implemented(); }
http::Response handle_builder_generate_artwork(BuilderGenerateArtworkPayload) { return http::not_implemented(); }

}  // namespace server
