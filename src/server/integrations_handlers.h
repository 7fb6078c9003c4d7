// Route handlers of integrations: MIDI input, the notes vault, the agent
// endpoint and agent kit curation.
// Each takes what the router fills for its route (state, then query or path
// parameter, then body) and answers one complete response.
#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "http/response.h"
#include "http/router.h"
#include "server/integrations_records.h"
#include "server/query_records.h"
#include "state/app_state.h"

namespace server {

// GET /api/agent/capabilities
http::Response handle_agent_capabilities();
// POST /api/agent/curate-kit
http::Response handle_agent_curate_kit(AppState st, CurateKitRequest req);
// POST /api/vault/sync
http::Response handle_vault_sync(AppState st, VaultSyncRequest req);
// GET /api/vault/info
http::Response handle_vault_info(AppState st);
// The agent endpoint's answer to one JSON-RPC message: the reply's JSON text,
// marked when the message was not a valid request; none for a notification or
// a client's response.
struct McpReply {
  std::string text;
  bool invalid_request = false;
};
std::optional<McpReply> mcp_handler(const AppState& st, const boost::json::value& message);
// POST /api/mcp: one message or a batch
// The MCP-Protocol-Version header a client sends after initialize.
struct McpProtocolVersion {
  static constexpr std::string_view header_name = "MCP-Protocol-Version";
  std::optional<std::string> value;
};
http::Response handle_mcp(AppState st, McpProtocolVersion version, http::JsonText body);
// GET /api/midi/devices
http::Response handle_midi_devices(AppState st);
// POST /api/midi/select
http::Response handle_midi_select(AppState st, MidiSelectPayload req);
// GET /api/midi/poll
http::Response handle_midi_poll(AppState st, MidiPollQuery query);
// GET /api/midi/events
http::Response handle_midi_events(AppState st);

}  // namespace server
