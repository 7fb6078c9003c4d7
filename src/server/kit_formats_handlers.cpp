// Kit-format routes. The server gives every connection its own thread, so the
// exporter and importer run as plain blocking calls here: a long export holds
// only its own connection, and other requests (another import included) are
// answered meanwhile. A fault that escapes the operation is answered as a
// failed task instead of taking the connection down.
#include "server/kit_formats_handlers.h"

#include <exception>
#include <expected>
#include <string>

#include "kit_formats/kit_formats.h"
#include "platform/paths.h"

namespace server {

namespace {

template <class Op>
http::Response run_task(Op&& op) {
  decltype(op()) result;
  try {
    result = op();
  } catch (const std::exception& e) {
    return http::error_reply(std::string("task failed: ") + e.what());
  } catch (...) {
    return http::error_reply("task failed");
  }
  if (!result) return http::error_reply(result.error());
  return http::json_reply(result->serialize());
}

}  // namespace

http::Response handle_kit_formats_list() { return http::json_reply(kit_formats::catalog_reply().serialize()); }

// A path text that names no file is answered as a missing one, in the system's
// words, before the exporter creates anything.
http::Response handle_kit_formats_export(ExportRequest req) {
  if (auto bad = platform::first_unnamed(req.sample_paths)) return http::error_reply(bad->message());
  if (auto bad = platform::first_unnamed({req.output_dir})) return http::error_reply(bad->message());
  return run_task([&] { return kit_formats::export_kit(std::move(req)); });
}

http::Response handle_kit_formats_import(ImportRequest req) {
  if (auto bad = platform::first_unnamed({req.source_dir})) return http::error_reply(bad->message());
  return run_task([&] { return kit_formats::import_folder(req.source_dir); });
}

}  // namespace server
