// The engine's whole HTTP API: every method-and-path pair with its handler, in
// registration order.
#pragma once

#include "http/router.h"
#include "state/app_state.h"

namespace server {

void register_routes(http::Router<AppState>& router);

}  // namespace server
