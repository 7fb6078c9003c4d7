#include "server/integrations_handlers.h"

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_agent_capabilities() { return http::not_implemented(); }
http::Response handle_agent_curate_kit(AppState, CurateKitRequest) { return http::not_implemented(); }
http::Response handle_vault_sync(AppState, VaultSyncRequest) { return http::not_implemented(); }
http::Response handle_vault_info() { return http::not_implemented(); }
http::Response handle_mcp(AppState, boost::json::value) { return http::not_implemented(); }
http::Response handle_midi_devices(AppState) { return http::not_implemented(); }
http::Response handle_midi_select(AppState, MidiSelectPayload) { return http::not_implemented(); }
http::Response handle_midi_poll(AppState, MidiPollQuery) { return http::not_implemented(); }
http::Response handle_midi_events(AppState) { return http::not_implemented(); }

}  // namespace server
