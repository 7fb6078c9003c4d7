#include "server/auto_producer_handlers.h"

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_auto_genres() { return http::not_implemented(); }
http::Response handle_auto_generate_kit(AppState, AutoGenerateKitPayload) { return http::not_implemented(); }
http::Response handle_auto_image_models() { return http::not_implemented(); }
http::Response handle_auto_generate_image(AutoGenerateImagePayload) { return http::not_implemented(); }
http::Response handle_auto_apply_custom_image(AutoApplyCustomImagePayload) { return http::not_implemented(); }
http::Response handle_auto_export_to_mpc(AutoExportToMpcPayload) { return http::not_implemented(); }
http::Response handle_auto_chop_loop(AutoChopLoopPayload) { return http::not_implemented(); }
http::Response handle_auto_export_keygroup(AutoExportKeygroupPayload) { return http::not_implemented(); }
http::Response handle_auto_batch_produce_pack(AppState, BatchProducePackPayload) { return http::not_implemented(); }

}  // namespace server
