#include "server/integrations_handlers.h"

#include "json/writer.h"
#include "native_midi/native_midi.h"

#include <memory>

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_agent_capabilities() { return http::not_implemented(); }
http::Response handle_agent_curate_kit(AppState, CurateKitRequest) { return http::not_implemented(); }
http::Response handle_vault_sync(AppState, VaultSyncRequest) { return http::not_implemented(); }
http::Response handle_vault_info() { return http::not_implemented(); }
http::Response handle_mcp(AppState, boost::json::value) { return http::not_implemented(); }

http::Response handle_midi_devices(AppState st) {
  json::Writer w(512);
  w.begin_object().member("status", "success").key("devices").begin_array();
  for (const auto& d : st.midi->list_devices()) w.raw(native_midi::device_json(d));
  w.end_array().member("active_filter", st.midi->selected_device()).end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_midi_select(AppState st, MidiSelectPayload req) {
  const std::string filter = req.device_id.value_or("all");
  const std::size_t count = st.midi->connect(filter);
  json::Writer w;
  w.begin_object()
      .member("status", "success")
      .member("connected_count", static_cast<std::uint64_t>(count))
      .member("active_filter", filter)
      .end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_midi_poll(AppState st, MidiPollQuery query) {
  json::Writer w(4096);
  w.begin_object().member("status", "success").key("events").begin_array();
  for (const auto& e : st.midi->events_since(query.since.value_or(0))) w.raw(native_midi::event_json(e));
  w.end_array().end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_midi_events(AppState st) {
  // The receiver lives as long as the stream: a client that leaves releases it.
  auto rx = std::make_shared<std::unique_ptr<native_midi::Receiver>>(st.midi->subscribe());
  return http::event_stream_reply(
      [rx](std::chrono::milliseconds wait) -> std::optional<std::string> {
        if (!*rx) return std::nullopt;
        auto item = (*rx)->recv(wait);
        if (!item) return std::nullopt;
        return item->json;
      },
      [rx] { rx->reset(); });
}

}  // namespace server
