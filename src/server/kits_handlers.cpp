#include "server/kits_handlers.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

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

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_swap_pad(AppState, SwapPadRequest) { return http::not_implemented(); }
http::Response handle_swap_quadrant(AppState, SwapQuadrantRequest) { return http::not_implemented(); }
http::Response handle_sync_kit(SyncKitRequest) { return http::not_implemented(); }
http::Response handle_download_kit(DownloadKitQuery) { return http::not_implemented(); }

}  // namespace server
