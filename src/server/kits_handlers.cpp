#include "server/kits_handlers.h"

#include "kitgen/kit_editing.h"
#include "kitgen/kitgen.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ops/generate_kit.h"
#include "ops/kit_delivery.h"
#include "ops/kit_sync.h"
#include "ops/swap.h"
#include "pad_presets/pad_presets.h"
#include "platform/paths.h"
#include "records/status_replies.h"

namespace server {

namespace {

// Path texts of kit requests that name no file (platform::path_from_text). A
// folder to gather sounds from, or a sound offered as a candidate, that names
// none gives no sounds, as a missing one does; a kit to be written into a
// folder, or from sounds, that names none fails as its export would, before
// anything is written.

void keep_named_folders(std::optional<std::vector<std::string>>& folders) {
  if (folders) std::erase_if(*folders, [](const std::string& f) { return !platform::path_from_text(f); });
}

void keep_named_sounds(std::optional<std::vector<records::SampleInfo>>& sounds) {
  if (sounds)
    std::erase_if(*sounds, [](const records::SampleInfo& s) { return !platform::path_from_text(s.filepath); });
}

std::optional<std::error_code> unnamed_kit_path(std::string_view output_dir,
                                                std::initializer_list<const std::vector<records::SampleInfo>*> kits) {
  if (auto bad = platform::first_unnamed({output_dir})) return bad;
  for (const auto* kit : kits)
    if (kit)
      for (const auto& s : *kit)
        if (auto bad = platform::first_unnamed({s.filepath})) return bad;
  return std::nullopt;
}

http::Response export_failed(const std::error_code& why) {
  return http::json_reply(records::ErrorReply{"Failed to export kit: " + why.message()}.serialize());
}

}  // namespace

http::Response handle_models(AppState st, ModelsRequest req) {
  auto models = kitgen::list_models(*st.http_client, req.base_url);
  if (!models) return http::error_reply(models.error());
  return http::json_reply(records::NamesReply{"models", std::move(*models)}.serialize());
}

http::Response handle_generate(AppState st, GenerateRequest req) {
  keep_named_folders(req.folder_paths);
  keep_named_sounds(req.pre_scanned_samples);
  if (auto bad = unnamed_kit_path(req.output_dir, {})) return export_failed(*bad);
  const kitgen::KitServices services{*st.db, *st.http_client, *st.preset_store, *st.recent_samples};
  return http::json_reply(records::serialize(ops::generate_kit(services, std::move(req))));
}

http::Response handle_swap_pad(AppState st, SwapPadRequest req) {
  keep_named_folders(req.folder_paths);
  keep_named_sounds(req.pre_scanned_samples);
  // An invalid index is answered before anything else, by the swap itself.
  if (req.kit_name && req.output_dir && records::swap_pad_position(req))
    if (auto bad = unnamed_kit_path(*req.output_dir,
                                    {&req.current_samples, req.quadrant_samples ? &*req.quadrant_samples : nullptr}))
      return export_failed(*bad);
  // A kit written again plays the layout it was built with.
  return http::json_reply(records::serialize(
      ops::swap_pad(*st.db, *st.recent_samples, std::move(req), pad_presets::active_preset(*st.preset_store))));
}

http::Response handle_swap_quadrant(AppState st, SwapQuadrantRequest req) {
  keep_named_folders(req.folder_paths);
  keep_named_sounds(req.pre_scanned_samples);
  if (req.kit_name && req.output_dir && records::swap_quadrant_position(req))
    if (auto bad = unnamed_kit_path(*req.output_dir, {&req.quadrant_samples})) return export_failed(*bad);
  return http::json_reply(
      records::serialize(ops::swap_zones(*st.db, std::move(req), pad_presets::active_preset(*st.preset_store))));
}

http::Response handle_sync_kit(AppState st, SyncKitRequest req) {
  const auto* zones = req.quadrant_samples ? &*req.quadrant_samples : nullptr;
  if (auto bad = unnamed_kit_path(req.output_dir, {&req.selected_samples, zones}))
    return http::json_reply(ops::SyncRefusal{bad->message()}.serialize());
  // The kit plays the layout it was built with; the active one only when the
  // library kept none for it.
  return http::json_reply(records::serialize(ops::sync_kit(req, *st.db, pad_presets::active_preset(*st.preset_store))));
}

http::Response handle_download_kit(DownloadKitQuery query) {
  if (query.kit_dir && !platform::path_from_text(*query.kit_dir)) {
    return http::json_reply(records::StatusMessageReply{"error", "Kit directory not found: " + *query.kit_dir}.serialize(),
                            404);
  }
  const auto reply = ops::download_kit({query.kit_dir});
  return http::json_reply(reply.serialize(), reply.status);
}

}  // namespace server
