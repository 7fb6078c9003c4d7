#include "server/presets_handlers.h"

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_list_pad_presets(AppState) { return http::not_implemented(); }
http::Response handle_save_pad_preset(AppState, PadTopographyPreset) { return http::not_implemented(); }
http::Response handle_delete_pad_preset(AppState, http::PathParam) { return http::not_implemented(); }
http::Response handle_get_active_pad_preset(AppState) { return http::not_implemented(); }
http::Response handle_set_active_pad_preset(AppState, SetActivePresetPayload) { return http::not_implemented(); }

}  // namespace server
