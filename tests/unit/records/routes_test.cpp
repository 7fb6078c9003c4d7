// The route table: all 97 method-and-path pairs in registration order, which
// of them read a body, and the refusal of a `{}` body naming the record's
// first required field, which comes before any handler runs.
#include "http/router.h"
#include "server/routes.h"
#include "state/app_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using http::Method;

struct Expected {
  Method method;
  // Compared with the path as registered, so a parameter stays a pattern, as in
  // `/api/pad-presets/:id`.
  std::string_view path;
  bool frame;             // the frame's own endpoints are not called here
  bool reads_body;        // a JSON record, the raw bytes or any JSON value
  // 501 is a marker within this table and is never compared with a response; the refusal test
  // skips the rows that carry it. Five of them do read a body, among them `/api/midi/select`, but
  // have no refusal of `{}` to check.
  unsigned status;        // refusal of a `{}` body with an empty query; 501: not refused
  std::string_view body;  // exact refusal text
};

// clang-format off
const Expected kTable[] = {
    {Method::Get, "/", true, false, 501, ""},
    {Method::Get, "/api/play", true, false, 501, ""},
    {Method::Post, "/api/models", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `base_url` at line 1 column 2"},
    {Method::Get, "/api/pick-folder", true, false, 501, ""},
    {Method::Get, "/api/pick-file", true, false, 501, ""},
    {Method::Get, "/api/pick-multiple-files", true, false, 501, ""},
    {Method::Post, "/api/scan", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `folder_path` at line 1 column 2"},
    {Method::Post, "/api/generate", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `model_name` at line 1 column 2"},
    {Method::Post, "/api/swap-pad", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `current_samples` at line 1 column 2"},
    {Method::Post, "/api/swap-quadrant", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `pad_index` at line 1 column 2"},
    {Method::Post, "/api/sync-kit", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `kit_name` at line 1 column 2"},
    {Method::Post, "/api/upload-to-mpc", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `kit_dir` at line 1 column 2"},
    {Method::Get, "/api/library/stats", false, false, 501, ""},
    {Method::Post, "/api/library/add-path", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `folder_path` at line 1 column 2"},
    {Method::Post, "/api/library/resume-scan", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `folder_path` at line 1 column 2"},
    {Method::Get, "/api/library/folder-details", false, false, 400, "Failed to deserialize query string: missing field `path`"},
    {Method::Post, "/api/library/clear-history", false, false, 501, ""},
    {Method::Post, "/api/library/wipe", false, false, 501, ""},
    {Method::Get, "/api/library/samples", false, false, 501, ""},
    {Method::Post, "/api/library/rate", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `filepath` at line 1 column 2"},
    {Method::Post, "/api/library/rate-kit-prompt", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `kit_id` at line 1 column 2"},
    {Method::Get, "/api/mpc-310/info", false, false, 501, ""},
    {Method::Get, "/api/mpc-310/audit-hardware", false, false, 501, ""},
    {Method::Post, "/api/mpc-310/prepare-usb", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `volume_path` at line 1 column 2"},
    {Method::Post, "/api/library/remove-path", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `path` at line 1 column 2"},
    {Method::Post, "/api/library/rescan", false, false, 501, ""},
    {Method::Post, "/api/library/recatalog", false, false, 501, ""},
    {Method::Get, "/api/library/recatalog-status", false, false, 501, ""},
    {Method::Post, "/api/library/recatalog-cancel", false, false, 501, ""},
    {Method::Post, "/api/analyze-detail", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `filepath` at line 1 column 2"},
    {Method::Get, "/api/download-kit", false, false, 501, ""},
    {Method::Get, "/api/default-output-dir", true, false, 501, ""},
    {Method::Post, "/api/builder/scan", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `source_path` at line 1 column 2"},
    {Method::Post, "/api/builder/start", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `source` at line 1 column 2"},
    {Method::Get, "/api/builder/status", false, false, 501, ""},
    {Method::Post, "/api/builder/cancel", false, false, 501, ""},
    {Method::Get, "/api/builder/themes", false, false, 501, ""},
    {Method::Get, "/api/builder/pack-types", false, false, 501, ""},
    {Method::Post, "/api/builder/reveal", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `target_path` at line 1 column 2"},
    {Method::Post, "/api/builder/apply-artwork", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `image_path` at line 1 column 2"},
    {Method::Post, "/api/builder/upload-artwork", false, true, 501, ""},
    {Method::Post, "/api/builder/generate-artwork", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `engine` at line 1 column 2"},
    {Method::Get, "/api/enhancer/vibes", false, false, 501, ""},
    {Method::Get, "/api/enhancer/preset", false, false, 501, ""},
    {Method::Post, "/api/enhancer/analyze", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `filepath` at line 1 column 2"},
    {Method::Post, "/api/enhancer/process", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `filepath` at line 1 column 2"},
    {Method::Post, "/api/enhancer/batch", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `filepaths` at line 1 column 2"},
    {Method::Post, "/api/enhancer/polish-kit", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `kit_dir` at line 1 column 2"},
    {Method::Post, "/api/enhancer/format-name", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `template` at line 1 column 2"},
    {Method::Post, "/api/enhancer/upload-sample", false, true, 501, ""},
    {Method::Post, "/api/handoff/send", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `source_suite` at line 1 column 2"},
    {Method::Get, "/api/handoff/pending", false, false, 501, ""},
    {Method::Get, "/api/handoff/all", false, false, 501, ""},
    {Method::Post, "/api/handoff/accept", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `id` at line 1 column 2"},
    {Method::Post, "/api/handoff/dismiss", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `id` at line 1 column 2"},
    {Method::Get, "/api/handoff/suites", false, false, 501, ""},
    {Method::Post, "/api/handoff/launch", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `suite_id` at line 1 column 2"},
    {Method::Post, "/api/handoff/send-to-mpc3", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `kit_path` at line 1 column 2"},
    {Method::Get, "/api/agent/capabilities", false, false, 501, ""},
    {Method::Post, "/api/agent/curate-kit", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `selected_samples` at line 1 column 2"},
    {Method::Get, "/api/studio-branding", true, false, 501, ""},
    {Method::Get, "/api/kit-formats", false, false, 501, ""},
    {Method::Post, "/api/kit-formats/export", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `format_id` at line 1 column 2"},
    {Method::Post, "/api/kit-formats/import", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `source_dir` at line 1 column 2"},
    {Method::Get, "/api/auto/genres", false, false, 501, ""},
    {Method::Post, "/api/auto/generate-kit", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `genre_id` at line 1 column 2"},
    {Method::Get, "/api/auto/image-models", false, false, 501, ""},
    {Method::Post, "/api/auto/generate-image", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `engine` at line 1 column 2"},
    {Method::Post, "/api/auto/apply-custom-image", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `image_path` at line 1 column 2"},
    {Method::Post, "/api/auto/export-to-mpc", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `kit_path` at line 1 column 2"},
    {Method::Post, "/api/audio/waveform-data", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `filepath` at line 1 column 2"},
    {Method::Post, "/api/auto/chop-loop", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `audio_path` at line 1 column 2"},
    {Method::Post, "/api/auto/export-keygroup", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `sample_path` at line 1 column 2"},
    {Method::Post, "/api/loop/analyze-transients", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `loop_path` at line 1 column 2"},
    {Method::Post, "/api/loop/extract-transient", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `loop_path` at line 1 column 2"},
    {Method::Get, "/api/duplicates/scan-library", false, false, 501, ""},
    {Method::Post, "/api/duplicates/scan-kit", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `samples` at line 1 column 2"},
    {Method::Get, "/api/duplicates/tweak-vibes", false, false, 501, ""},
    {Method::Post, "/api/duplicates/tweak-morph", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `filepath` at line 1 column 2"},
    {Method::Post, "/api/duplicates/resolve", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `action` at line 1 column 2"},
    {Method::Post, "/api/vault/sync", false, true, 501, ""},
    {Method::Get, "/api/vault/info", false, false, 501, ""},
    {Method::Post, "/api/mcp", false, true, 501, ""},
    {Method::Get, "/api/pad-presets", false, false, 501, ""},
    {Method::Post, "/api/pad-presets", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `id` at line 1 column 2"},
    {Method::Delete, "/api/pad-presets/:id", false, false, 501, ""},
    {Method::Get, "/api/pad-presets/active", false, false, 501, ""},
    {Method::Post, "/api/pad-presets/active", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `id` at line 1 column 2"},
    {Method::Get, "/api/midi/devices", false, false, 501, ""},
    {Method::Post, "/api/midi/select", false, true, 501, ""},
    {Method::Get, "/api/midi/poll", false, false, 501, ""},
    {Method::Get, "/api/midi/events", false, false, 501, ""},
    {Method::Get, "/api/mpc-310/detect-removable-drives", false, false, 501, ""},
    {Method::Post, "/api/mpc-310/sync-to-drive", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `kit_folder` at line 1 column 2"},
    {Method::Post, "/api/enhancer/generate-round-robin", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `filepath` at line 1 column 2"},
    {Method::Post, "/api/auto/batch-produce-pack", false, true, 422, "Failed to deserialize the JSON body into the target type: missing field `pack_name` at line 1 column 2"},
    {Method::Get, "/api/session/boot-id", true, false, 501, ""},
};
// clang-format on

class FakeRequest : public http::RequestContext {
 public:
  // An empty object is valid JSON without fields, so decoding gets past the syntax and stops at
  // the first required field.
  std::string body = "{}";
  // Empty, so the `path` parameter of `/api/library/folder-details` is missing and that route
  // answers 400.
  std::string query_text;
  // Needed to fulfil the interface. The one route in the table with a path parameter is a 501 row,
  // so the refusal test does not call it.
  std::string param = "user-preset-1";
  // Lets the test tell a refusal made before the body was read from one made after.
  int body_reads = 0;

  // The view points into this object, so it holds only while the request lives and `query_text` is
  // unchanged.
  std::string_view query() const override { return query_text; }
  // HTTP header names do not depend on case, so the name is lowered before the comparison:
  // `Content-Type` and `content-type` get the same answer. Declaring JSON keeps a handler that
  // checks the type from turning the body away before decoding it. Any other header is reported as
  // absent.
  std::optional<std::string_view> header(std::string_view name) const override {
    std::string lower(name);
    // The lambda takes `unsigned char` because `std::tolower` is undefined for most negative
    // values, which a plain `char` may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The view is of a string literal, so it outlives the local `lower`.
    if (lower == "content-type") return std::string_view("application/json");
    return std::nullopt;
  }
  const std::string& path_param() const override { return param; }
  // Gives back a copy and never the error side, so a refusal seen in the test does not come from a
  // failed read. Each call is counted, and a second one would get the same text again.
  std::expected<std::string, http::Response> read_body() override {
    ++body_reads;
    return body;
  }
};

// The routes shared by the tests below. The function-local static is filled by
// `server::register_routes` on the first call and kept for the rest of the run, so it does not
// matter which test runs first. The const reference keeps a test from adding routes that another
// would then see.
const http::Router<AppState>& router() {
  static const http::Router<AppState> r = [] {
    // Filled inside a lambda so that the static itself can be const.
    http::Router<AppState> x;
    server::register_routes(x);
    return x;
  }();
  return r;
}

// Walks the registered routes and `kTable` side by side. Position is part of the check: swapping
// two different registrations fails at both places, though the set of pairs is unchanged. A new
// route needs its row at the same index, and new totals here and in the path test if it brings a
// new path.
TEST(RouteTable, RegistersNinetySevenPairsInOrder) {
  const auto& routes = router().routes();
  // ASSERT ends the test here, since the loop indexes `kTable` with the positions of `routes` and
  // would read past its end if there were more routes than rows.
  ASSERT_EQ(routes.size(), std::size(kTable));
  // The literal total catches a route that was added to, or taken from, both the registration and
  // the table.
  ASSERT_EQ(routes.size(), 97u);
  std::map<Method, int> per_method;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    // Failures show the position counted from 1, so `/api/models` is reported as 3.
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(routes[i].path, kTable[i].path);
    EXPECT_EQ(routes[i].method, kTable[i].method);
    // The method does not settle this: `/api/library/wipe` is a POST that reads no body.
    EXPECT_EQ(routes[i].reads_body, kTable[i].reads_body);
    // Tallied from the registered routes, not from the table.
    ++per_method[routes[i].method];
  }
  // 60 + 36 + 1 = 97, the total asserted above. `operator[]` gives 0 for a method that never
  // occurred, so a lost DELETE shows up as 0 against 1.
  EXPECT_EQ(per_method[Method::Post], 60);
  EXPECT_EQ(per_method[Method::Get], 36);
  EXPECT_EQ(per_method[Method::Delete], 1);
}

// Groups the routes by path and looks at the methods under each one. Of 97 pairs, two paths occur
// twice, which leaves 95 distinct paths.
TEST(RouteTable, NinetyFivePathsTwoOfThemWithGetAndPost) {
  std::map<std::string, std::vector<Method>> by_path;
  // Methods are appended in registration order, and the comparison of the vectors below depends on
  // that.
  for (const auto& r : router().routes()) by_path[r.path].push_back(r.method);
  EXPECT_EQ(by_path.size(), 95u);
  for (const auto& [path, methods] : by_path) {
    SCOPED_TRACE(path);
    if (path == "/api/pad-presets" || path == "/api/pad-presets/active") {
      // GET must have been registered before POST; the reverse order would fail here.
      EXPECT_EQ(methods, (std::vector<Method>{Method::Get, Method::Post}));
    } else {
      // The same pair registered twice would give 2 here.
      EXPECT_EQ(methods.size(), 1u);
    }
  }
}

// Every route whose record has a required field refuses `{}` (and the one
// query record with a required field refuses an empty query string) before
// its handler runs; a refused query string leaves the body unread. Routes
// whose input decodes are not called here: their handlers do real work.
TEST(RouteTable, EmptyObjectBodiesAreRefusedBeforeTheHandler) {
  const auto& routes = router().routes();
  // Repeated from the first test because this one can run alone, or after that one has failed, and
  // the loop needs a row for each route.
  ASSERT_EQ(routes.size(), std::size(kTable));
  // Counts the routes really called. Without the check at the end, rows changed to 501 would drop
  // out and the test would still pass.
  int refused = 0;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const Expected& e = kTable[i];
    // Of the 97 rows 47 are skipped: the 8 frame rows, which also carry 501, and 39 others. A
    // route that accepts `{}` must be marked 501, or the call below would run its real work.
    if (e.frame || e.status == 501) continue;
    SCOPED_TRACE(std::string(e.path));
    // A new request for each route, so `body_reads` starts at 0.
    FakeRequest req;
    // The registered handler decodes the input first and returns the refusal itself, so a default
    // `AppState` will do: the code that would use it is not reached.
    http::Response res = routes[i].handler(req, AppState{});
    ++refused;
    EXPECT_EQ(res.status, e.status);
    // Matched exactly, so the name of the missing field counts: `/api/scan` must name
    // `folder_path`. Changing which required field a record reads first changes this text.
    EXPECT_EQ(res.body, e.body);
    // Refusals are plain text, even where the route takes JSON.
    EXPECT_EQ(res.content_type, "text/plain; charset=utf-8");
    // The 400 row is refused on its query string and must not have touched the body, hence 0. A
    // 422 comes after reading the body, and the 1 also rules out a second read.
    EXPECT_EQ(req.body_reads, e.status == 400 ? 0 : 1);
  }
  // 49 routes whose body record has a required field, and folder details.
  EXPECT_EQ(refused, 50);
}

}  // namespace
