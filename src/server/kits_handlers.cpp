#include "server/kits_handlers.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "kitgen/kit_editing.h"
#include "kitgen/kitgen.h"

namespace server {

http::Response handle_models(AppState st, ModelsRequest req) {
  auto models = kitgen::list_models(*st.http_client, req.base_url);
  if (!models) return http::error_reply(models.error());
  boost::json::object o;
  o.emplace("status", "success");
  boost::json::array names;
  for (auto& m : *models) names.emplace_back(m);
  o.emplace("models", std::move(names));
  return http::json_reply(o);
}

http::Response handle_generate(AppState st, GenerateRequest req) {
  const kitgen::KitServices services{*st.db, *st.http_client, *st.preset_store, *st.recent_samples};
  return http::json_reply(kitgen::generate_kit_handler(services, std::move(req)));
}

http::Response handle_swap_pad(AppState st, SwapPadRequest req) {
  const kitgen::KitEditServices services{*st.db, *st.recent_samples};
  return http::json_reply(kitgen::swap_pad_handler(services, std::move(req)));
}

http::Response handle_swap_quadrant(AppState st, SwapQuadrantRequest req) {
  return http::json_reply(kitgen::swap_quadrant_handler(*st.db, std::move(req)));
}

http::Response handle_sync_kit(SyncKitRequest req) { return http::json_reply(kitgen::sync_kit_handler(req)); }

http::Response handle_download_kit(DownloadKitQuery query) {
  auto reply = kitgen::download_kit_handler(query.kit_dir);
  return http::json_reply(reply.body, reply.status);
}

}  // namespace server
