/*
 * Answers the preset routes by calling pad_presets on the one store the app state points to. Calls
 * that change something return a value or an error, and the error is sent before the value is
 * touched. Saving and activating answer with the preset the call returned, not with the request.
 */
#include "server/presets_handlers.h"

#include "pad_presets/pad_presets.h"
#include "records/pad_preset_replies.h"

namespace server {

namespace {

http::Response preset_reply(const PadTopographyPreset& preset) {
  return http::json_reply(records::PresetReply{preset}.serialize());
}

}  // namespace

// The list and the active layout are two reads, not one snapshot; a change
// between them shows for that one reply only.
http::Response handle_list_pad_presets(AppState st) {
  const auto presets = pad_presets::list_presets(*st.preset_store);
  const auto active = pad_presets::active_preset(*st.preset_store);
  return http::json_reply(records::PresetListReply{presets, active}.serialize());
}

http::Response handle_save_pad_preset(AppState st, PadTopographyPreset req) {
  // req is moved from here, so the reply has to be built from the returned preset.
  auto stored = pad_presets::save_user_preset(*st.preset_store, std::move(req));
  if (!stored) return http::error_reply(stored.error());
  return preset_reply(*stored);
}

http::Response handle_delete_pad_preset(AppState st, http::PathParam id) {
  auto deleted = pad_presets::delete_user_preset(*st.preset_store, id.value);
  if (!deleted) return http::error_reply(deleted.error());
  // The result of the delete is checked only for failure; the id in the reply is the one from the
  // path.
  return http::json_reply(records::DeletedPresetReply{id.value}.serialize());
}

http::Response handle_get_active_pad_preset(AppState st) {
  return preset_reply(pad_presets::active_preset(*st.preset_store));
}

http::Response handle_set_active_pad_preset(AppState st, SetActivePresetPayload req) {
  auto active = pad_presets::set_active_preset(*st.preset_store, req.id);
  if (!active) return http::error_reply(active.error());
  return preset_reply(*active);
}

}  // namespace server
