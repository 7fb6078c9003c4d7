#include "server/kit_formats_handlers.h"

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_kit_formats_list() { return http::not_implemented(); }
http::Response handle_kit_formats_export(ExportRequest) { return http::not_implemented(); }
http::Response handle_kit_formats_import(ImportRequest) { return http::not_implemented(); }

}  // namespace server
