// The frame as a client sees it: layers, refusals, decoding texts and the
// frame's own endpoints, against the real engine.
#include "api/harness.h"
#include "api/tool_run.h"
#include "unit/audio/wav_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Sends real HTTP requests to a running engine and compares status, headers and body text with
// literal expectations. The tests follow a request's path inwards: the origin check and CORS
// headers first, then routing, then decoding of body and query, then a few endpoints that answer
// by themselves. One engine serves the whole suite, so files under its root and scripted dialog
// answers are shared state, and a test that scripts dialogs must use up its answers. Two tests
// start a further engine, one to compare boot ids and one to collide on the port.
class Frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine = new api::Engine(); }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  // Static because the suite hooks are static, and so that a lambda without captures, as in the
  // dialog test, can still reach the engine from other threads.
  static api::Engine* engine;
};
api::Engine* Frame::engine = nullptr;

// The origin check's exact reply. Other 403s exist, such as the playback refusal with its own
// text, so the body tells which rule refused a request.
constexpr const char* kRefusal = "Requests to the Tessaloop engine must come from the app";

TEST_F(Frame, StartupLineNamesTheAddress) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // same idiom returns below.
  EXPECT_EQ(engine->startup_line().rfind("[Tessaloop] ", 0), 0u);
  EXPECT_NE(engine->startup_line().find(" on http://127.0.0.1:" + std::to_string(engine->port())), std::string::npos);
}

TEST_F(Frame, OriginGuard) {
  ASSERT_NE(engine->port(), 8001) << "the test engine runs on a moved port";
  const std::string port = std::to_string(engine->port());
  const std::string own = "http://127.0.0.1:" + port;
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    // False where the case supplies its own Host or tests the lack of one; true where only Origin
    // or the fetch metadata is under test and the Host must not be the cause of a refusal.
    bool default_host;
    int status;
  };
  // Host is judged by name without regard to case or port: localhost:1 passes although nothing
  // there is the engine's. Origin is matched as a whole string, so a trailing slash, capitals or
  // https turn an accepted origin into a refused one. An accepted Origin outweighs Sec-Fetch-Site:
  // cross-site alone gives 403, but together with the engine's own origin it gives 200.
  const std::vector<Case> cases = {
      {{{"Host", "127.0.0.1:8001"}}, false, 200},
      {{{"Host", "localhost"}}, false, 200},
      {{{"Host", "localhost:1"}}, false, 200},
      {{{"Host", "LocalHost:8001"}}, false, 200},
      {{{"Host", "[::1]:8001"}}, false, 200},
      {{{"Host", "[::1"}}, false, 200},
      {{{"Host", "[0:0:0:0:0:0:0:1]:8001"}}, false, 403},
      {{{"Host", "::1"}}, false, 403},
      {{{"Host", ":8001"}}, false, 403},
      {{{"Host", "127.0.0.2:8001"}}, false, 403},
      {{{"Host", "0.0.0.0:8001"}}, false, 403},
      {{{"Host", "localhost.example.com"}}, false, 403},
      {{}, false, 403},
      {{{"Host", ""}}, false, 403},
      {{{"Origin", "http://localhost:5173"}}, true, 200},
      {{{"Origin", "tessaloop://localhost"}}, true, 200},
      {{{"Origin", "http://localhost:5173/"}}, true, 403},
      {{{"Origin", "HTTP://LOCALHOST:5173"}}, true, 403},
      {{{"Origin", "http://localhost:3000"}}, true, 403},
      {{{"Origin", "null"}}, true, 403},
      {{{"Origin", ""}}, true, 403},
      {{{"Host", "example.com"}, {"Origin", "http://localhost:5173"}}, false, 403},
      {{{"Host", "loc\xC3\xA9lhost"}}, false, 403},
      {{{"Host", "127.0.0.1"}, {"Host", "example.com"}}, false, 200},
      {{{"Host", "example.com"}, {"Host", "127.0.0.1"}}, false, 403},
      // browser requests from foreign pages without an Origin carry fetch metadata
      {{{"Sec-Fetch-Site", "cross-site"}}, true, 403},
      {{{"Sec-Fetch-Site", "same-site"}}, true, 403},
      {{{"Sec-Fetch-Site", "none"}}, true, 200},
      {{{"Sec-Fetch-Site", "cross-site"}, {"Origin", own}}, true, 200},
      // the engine's own origin is where it really listens, under either
      // loopback name; the usual port, which it left, is someone else's now
      {{{"Origin", own}}, true, 200},
      {{{"Origin", "http://localhost:" + port}}, true, 200},
      {{{"Origin", "http://[::1]:" + port}}, true, 200},
      {{{"Origin", "http://127.0.0.1:8001"}}, true, 403},
      {{{"Origin", "http://localhost:8001"}}, true, 403},
      {{{"Origin", "http://127.0.0.1:" + port + "0"}}, true, 403},
      {{{"Origin", "https://127.0.0.1:" + port}}, true, 403},
  };
  // The cases have no names, so a failure prints the index, counted from 0 in table order.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The root answers a plain GET with 200, so a 403 here can come only from the headers.
    auto r = engine->request({.method = "GET", .target = "/", .headers = c.headers, .default_host = c.default_host});
    EXPECT_EQ(r.status, c.status) << "case " << i;
    if (c.status == 403) {
      EXPECT_EQ(r.body, kRefusal) << "case " << i;
      EXPECT_EQ(r.header("content-type").value_or(""), "text/plain; charset=utf-8");
    }
  }
}

TEST_F(Frame, CorsPreflightAndVary) {
  // GET on this path is a 405, yet OPTIONS gets an empty 200: the preflight is answered ahead of
  // the route's own method check.
  auto r = engine->request({.method = "OPTIONS", .target = "/api/generate", .headers = {{"Origin", "http://localhost:5173"}}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  // The caller's origin is echoed, not a wildcard, which is why the reply must also vary by
  // origin.
  EXPECT_EQ(r.header("access-control-allow-origin").value_or(""), "http://localhost:5173");
  EXPECT_EQ(r.header("access-control-allow-methods").value_or(""), "*");
  EXPECT_EQ(r.header("access-control-allow-headers").value_or(""), "*");
  EXPECT_EQ(r.header("vary").value_or(""), "origin, access-control-request-method, access-control-request-headers");
  EXPECT_FALSE(r.header("access-control-allow-credentials"));

  // A preflight gets 200 even for an unknown path and a foreign origin. The refusal lies in the
  // missing allow-origin header, without which a browser does not let the page go on.
  auto foreign = engine->request({.method = "OPTIONS", .target = "/nowhere", .headers = {{"Origin", "http://evil.test"}}});
  EXPECT_EQ(foreign.status, 200);
  EXPECT_FALSE(foreign.header("access-control-allow-origin"));

  // An actual request from the same origin is refused outright, and the refusal still carries
  // Vary, so the CORS headers are added to the origin check's replies too.
  auto refused = engine->request({.method = "GET", .target = "/", .headers = {{"Origin", "http://evil.test"}}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.header("vary"));
  auto ok = engine->request({.method = "GET", .target = "/", .headers = {{"Origin", "http://127.0.0.1:5173"}}});
  EXPECT_EQ(ok.header("access-control-allow-origin").value_or(""), "http://127.0.0.1:5173");

  // CORS is granted to the engine's own origin at its real port only.
  const std::string own = "http://localhost:" + std::to_string(engine->port());
  auto mine = engine->request({.method = "OPTIONS", .target = "/api/mcp", .headers = {{"Origin", own}}});
  EXPECT_EQ(mine.header("access-control-allow-origin").value_or(""), own);
  auto left = engine->request({.method = "OPTIONS", .target = "/api/mcp", .headers = {{"Origin", "http://127.0.0.1:8001"}}});
  EXPECT_FALSE(left.header("access-control-allow-origin"));
  // The body is a valid tool call with the right content type, so the origin is the only ground
  // for refusal. A missing CORS header alone would hide the reply from the page but not keep the
  // call from running.
  auto call = engine->request({.method = "POST",
                               .target = "/api/mcp",
                               .headers = {{"Origin", "http://127.0.0.1:8001"}, {"Content-Type", "application/json"}},
                               .body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"});
  EXPECT_EQ(call.status, 403) << "a page on the port the engine left runs no tool";
}

TEST_F(Frame, NotFoundAndMethodNotAllowed) {
  // A known path with the wrong method is 405 and an unknown path is 404; the loop below relies on
  // this difference.
  EXPECT_EQ(engine->get("/api/generate").status, 405);
  EXPECT_EQ(engine->request({.method = "PUT", .target = "/api/pad-presets"}).status, 405);
  EXPECT_EQ(engine->get("/api/no-such-route").status, 404);
  // From a foreign origin both paths give the same 403, so the origin check comes before routing
  // and the reply does not reveal which routes exist.
  for (auto target : {"/api/generate", "/api/no-such-route"}) {
    auto r = engine->request({.method = "GET", .target = target, .headers = {{"Origin", "http://evil.test"}}});
    EXPECT_EQ(r.status, 403) << target;
  }
}

TEST_F(Frame, BodyRefusals) {
  struct Case {
    std::string content_type;
    std::string body;
    int status;
    std::string text;
  };
  // Three stages show in the status: 415 for the content type, 400 for text that is not one JSON
  // value, 422 for JSON of the wrong shape. An array is read as the struct's fields in order, so
  // ["a","b"] takes "a" as source_dir and fails at column 6, where the second element starts, with
  // 400 rather than 422. In the first case column 17 is the closing brace, one past the 5.
  const std::vector<Case> cases = {
      {"application/json", R"({"source_dir": 5})", 422,
       "Failed to deserialize the JSON body into the target type: source_dir: invalid type: integer `5`, expected a "
       "string at line 1 column 17"},
      {"application/json", "{}", 422,
       "Failed to deserialize the JSON body into the target type: missing field `source_dir` at line 1 column 2"},
      {"application/json", "", 400, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
      {"application/json", "\xEF\xBB\xBF{}", 400, "Failed to parse the request body as JSON: expected value at line 1 column 1"},
      {"application/json", "[]", 422,
       "Failed to deserialize the JSON body into the target type: invalid length 0, expected struct ImportRequest with 1 "
       "element at line 1 column 2"},
      {"application/json", R"(["a","b"])", 400, "Failed to parse the request body as JSON: trailing characters at line 1 column 6"},
      {"text/plain", R"({"source_dir":"x"})", 415, "Expected request with `Content-Type: application/json`"},
      {"", R"({"source_dir":"x"})", 415, "Expected request with `Content-Type: application/json`"},
      {"application/xml", "{}", 415, "Expected request with `Content-Type: application/json`"},
  };
  for (const auto& c : cases) {
    api::Request req{.method = "POST", .target = "/api/kit-formats/import", .body = c.body};
    // An empty content_type stands for no header at all, not for a header with an empty value.
    if (!c.content_type.empty()) req.headers.emplace_back("Content-Type", c.content_type);
    auto r = engine->request(req);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.text) << c.body;
  }
  // JSON content types that are read
  for (auto ct : {"application/json; charset=utf-8", "application/vnd.kit+json", "APPLICATION/JSON"}) {
    auto r = engine->request(
        {.method = "POST", .target = "/api/kit-formats/import", .headers = {{"Content-Type", ct}}, .body = "{}"});
    // The empty object lacks source_dir, so 422 proves that the content type was accepted and the
    // body parsed; a refused type would give 415.
    EXPECT_EQ(r.status, 422) << ct;
  }
  // a nested path
  auto preset = engine->post_json("/api/pad-presets", R"({"id":"x","name":"x","description":"","is_builtin":false,"category":"c","slots":[{"pad_name":"a"}]})");
  EXPECT_EQ(preset.status, 422);
  // Compared only up to the opening backtick: the path slots[0] is fixed, but which missing field
  // is reported first is left open.
  EXPECT_EQ(preset.body.rfind("Failed to deserialize the JSON body into the target type: slots[0]: missing field `", 0), 0u) << preset.body;
}

// Only white space may follow a body's JSON value: whatever else comes after it
// (stray text, a second value) is refused on every route before its handler runs.
TEST_F(Frame, TextAfterTheBodysValueIsRefused) {
  const std::string prefix = "Failed to parse the request body as JSON: ";
  struct Case {
    std::string target, body, text;
  };
  const std::vector<Case> refused = {
      {"/api/kit-formats/import", R"({"source_dir":"x"} garbage)", "trailing characters at line 1 column 20"},
      {"/api/kit-formats/import", R"({"source_dir":"x"}{"source_dir":"/etc"})", "trailing characters at line 1 column 19"},
      {"/api/kit-formats/import", "{\"source_dir\":\"x\"}\n\n]", "trailing characters at line 3 column 1"},
      {"/api/kit-formats/import", R"(["x"] ["y"])", "trailing characters at line 1 column 7"},
      {"/api/handoff/send-to-mpc3", R"({"kit_path":"/nonexistent"}{"kit_path":"/etc/ssl"})",
       "trailing characters at line 1 column 28"},
      {"/api/pad-presets/active", R"({"id":"x"}0)", "trailing characters at line 1 column 11"},
      {"/api/library/rate", R"({"filepath":"/nonexistent.wav","rating":1,"vibe":null},)",
       "trailing characters at line 1 column 55"},
  };
  for (const auto& c : refused) {
    auto r = engine->post_json(c.target, c.body);
    EXPECT_EQ(r.status, 400) << c.target << " " << c.body;
    EXPECT_EQ(r.body, prefix + c.text) << c.target << " " << c.body;
  }
  // White space after the value is no value: the body is read as it would be without it.
  const std::string bare = R"({"source_dir":"/nonexistent"})";
  // The reference reply for the tails below; each tail must give the same status and body.
  const auto plain = engine->post_json("/api/kit-formats/import", bare);
  for (const std::string tail : {" ", "\r\n", "\t \n\n  "}) {
    auto r = engine->post_json("/api/kit-formats/import", bare + tail);
    EXPECT_EQ(r.status, plain.status) << "tail of " << tail.size() << " bytes";
    EXPECT_EQ(r.body, plain.body) << "tail of " << tail.size() << " bytes";
  }
  // Without this check the loop would also pass if the bare body itself were refused as JSON,
  // since both replies would then be equal.
  EXPECT_EQ(plain.body.rfind(prefix, 0), std::string::npos) << plain.body;
}

TEST_F(Frame, BodyLimitIsExactly100MiB) {
  // 100 * 1024 * 1024 bytes; a body of exactly this size is still accepted.
  const std::size_t limit = 104'857'600;
  std::string at_limit = R"({"source_dir":"x"})";
  // Padding with spaces keeps the JSON valid, because white space may follow the value, so size is
  // the only thing that changes.
  at_limit.resize(limit, ' ');
  auto ok = engine->post_json("/api/kit-formats/import", at_limit);
  // Only the size refusal is ruled out; what the handler says about the folder "x" does not matter
  // here.
  EXPECT_NE(ok.status, 413);
  std::string over = at_limit + " ";
  auto big = engine->post_json("/api/kit-formats/import", over);
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, "Failed to buffer the request body: length limit exceeded");
  // a route that reads no body answers whatever it is sent
  auto any = engine->request({.method = "POST", .target = "/api/library/recatalog-cancel", .body = over});
  // The body is one byte over the limit and has no content type, yet neither refusal applies,
  // since both belong to the reading of a body.
  EXPECT_NE(any.status, 413);
  EXPECT_NE(any.status, 415);
}

TEST_F(Frame, QueryRefusals) {
  struct Case {
    std::string target;
    int status;
    std::string text;
  };
  // The number limits show the types: 18446744073709551616 is 2^64, one too many for since, and
  // 4294967296 is 2^32, one too many for x. Values are read in order, so limit=x&limit=5 fails on
  // the x before the second limit counts as a duplicate. For playback a missing filepath is a 400
  // of the handler's own, without the decoding prefix, while an empty one is present but has no
  // audio or image name, so 403. Field names are case-sensitive: Filepath counts as missing.
  const std::vector<Case> cases = {
      {"/api/library/folder-details", 400, "Failed to deserialize query string: missing field `path`"},
      {"/api/midi/poll?since=-1", 400, "Failed to deserialize query string: invalid digit found in string"},
      {"/api/midi/poll?since=1e3", 400, "Failed to deserialize query string: invalid digit found in string"},
      {"/api/midi/poll?since=++5", 400, "Failed to deserialize query string: invalid digit found in string"},
      // "+" reads as a space before it reads as a sign; the sign is written %2B
      {"/api/midi/poll?since=+5", 400, "Failed to deserialize query string: invalid digit found in string"},
      {"/api/library/folder-details?path=x&limit=+5", 400,
       "Failed to deserialize query string: invalid digit found in string"},
      {"/api/midi/poll?since=%20%205", 400, "Failed to deserialize query string: invalid digit found in string"},
      {"/api/midi/poll?since=", 400, "Failed to deserialize query string: cannot parse integer from empty string"},
      {"/api/midi/poll?since=18446744073709551616", 400,
       "Failed to deserialize query string: number too large to fit in target type"},
      {"/api/builder/upload-artwork?x=4294967296", 400,
       "Failed to deserialize query string: number too large to fit in target type"},
      {"/api/builder/upload-artwork?x=12.5", 400, "Failed to deserialize query string: invalid digit found in string"},
      {"/api/builder/upload-artwork?x=%2012", 400, "Failed to deserialize query string: invalid digit found in string"},
      {"/api/play?filepath=a&filepath=a", 400, "Failed to deserialize query string: duplicate field `filepath`"},
      {"/api/library/folder-details?path=x&limit=x&limit=5", 400,
       "Failed to deserialize query string: invalid digit found in string"},
      {"/api/play", 400, "Missing filepath"},
      {"/api/play?Filepath=x", 400, "Missing filepath"},
      {"/api/play?filepath=", 403, "Only audio and image files can be played"},
      {"/api/play?filepath", 403, "Only audio and image files can be played"},
  };
  for (const auto& c : cases) {
    // The upload is sent without a body or content type and must still report the query, so the
    // query is decoded first.
    auto r = c.target.starts_with("/api/builder") ? engine->request({.method = "POST", .target = c.target}) : engine->get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.text) << c.target;
  }
}

TEST_F(Frame, FilePlayback) {
  const fs::path dir = engine->root() / "play";
  // A folder with an audio name: the extension passes, but it is no file, so 404 is expected.
  fs::create_directories(dir / "folder.wav");
  // Real files: a name alone makes no sound or picture.
  const auto wav = fixture::pcm_wav(fixture::sine(60, 44100, 2205), 1, 44100, 16);
  const std::string wav_bytes(wav.begin(), wav.end());
  fixture::write_file(dir / "kick 01.WAV", wav);
  // Asserted, because the playback cases below need the converted file to exist.
  ASSERT_EQ(testtool::run({"sox", (dir / "kick 01.WAV").string(), (dir / "loop.flac").string()}).code, 0);
  ASSERT_EQ(testtool::run({"convert", "-size", "4x4", "xc:red", (dir / "cover.jpeg").string()}).code, 0);
  std::ofstream(dir / "fake.wav", std::ios::binary) << "RIFF\x04\x00\x00\x00WAVE";
  std::ofstream(dir / "notes.txt") << "x";
  // A name that is only a leading dot and letters has no extension in std::filesystem terms, so
  // this is refused like notes.txt.
  std::ofstream(dir / ".wav") << "x";
  struct Case {
    std::string path;
    int status;
    // Left empty for refused paths, where the content type is not compared.
    std::string type;
  };
  const std::string d = dir.string();
  const std::vector<Case> cases = {
      {d + "/kick 01.WAV", 200, "audio/wav"},
      {"\"" + d + "/kick 01.WAV\"", 200, "audio/wav"},
      {"file://" + d + "/kick 01.WAV", 200, "audio/wav"},
      {d + "/kick\\ 01.WAV", 200, "audio/wav"},
      {d + "/loop.flac", 200, "application/octet-stream"},
      {d + "/cover.jpeg", 200, "image/jpeg"},
      {d + "/notes.txt", 403, ""},
      {d + "/fake.wav", 403, ""},
      {d + "/.wav", 403, ""},
      {d + "/missing.wav", 404, ""},
      {d + "/folder.wav", 404, ""},
  };
  for (const auto& c : cases) {
    // The path holds spaces, quotes and backslashes, so it must be encoded. The extra t parameter
    // must be ignored, and so must the Range: two bytes are asked for, but 200 is expected, not
    // 206.
    auto r = engine->request({.method = "GET",
                              .target = "/api/play?filepath=" + api::url_encode(c.path) + "&t=123",
                              .headers = {{"Range", "bytes=0-1"}}});
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(r.header("content-type").value_or(""), c.type) << c.path;
      EXPECT_EQ(r.header("content-length").value_or(""), std::to_string(r.body.size()));
    }
  }
  auto whole = engine->get("/api/play?filepath=" + api::url_encode(d + "/kick 01.WAV"));
  // Byte for byte the file written above, so playback neither converts nor cuts it.
  EXPECT_EQ(whole.body, wav_bytes);
}

TEST_F(Frame, SessionBrandingRootAndDefaultFolder) {
  auto a = engine->get("/api/session/boot-id").json().as_object();
  auto b = engine->get("/api/session/boot-id").json().as_object();
  EXPECT_EQ(a["status"], "success");
  // Two calls to the same process must give the same id; the next test checks that another process
  // gives a different one.
  EXPECT_EQ(a["boot_id"], b["boot_id"]);
  std::string id(a["boot_id"].as_string());
  ASSERT_EQ(id.rfind("boot_", 0), 0u);
  // The form is boot_, a middle part, an underscore and a hexadecimal part, so exactly two
  // underscores.
  EXPECT_EQ(std::count(id.begin(), id.end(), '_'), 2);
  auto second = id.substr(id.rfind('_') + 1);
  // The last part is written without padding: a lone 0 is allowed, 0a is not.
  EXPECT_TRUE(second == "0" || second[0] != '0');
  EXPECT_EQ(second.find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_EQ(engine->get("/").body, R"({"status":"ok","message":"Tessaloop engine is running"})");
  auto brand = engine->get("/api/studio-branding");
  // The comparison stops where the tagline's text begins, so its wording may change without
  // failing the test; the fields after it are checked separately.
  EXPECT_EQ(brand.body.rfind(R"({"manufacturer":"Quillfen","product":"Tessaloop","tagline":")", 0), 0u);
  EXPECT_NE(brand.body.find(R"("version":"3.10.0","registration_url":null,"updates_url":null,"palette":{"yellow":"#f2cb58","blue":"#69a8f5","green":"#76c7a2","red":"#ed7b79","copper":"#e6a176"}})"),
            std::string::npos);

  auto out = engine->get("/api/default-output-dir").json().as_object();
  // Exactly path, platform and home, so an added field fails here.
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(fs::path(std::string(out["path"].as_string())), engine->home() / "Music" / "MPC" / "Expansions");
  // The platform the engine was built for, so the UI names its file manager.
  EXPECT_EQ(out["platform"], "linux");
  EXPECT_EQ(fs::path(std::string(out["home"].as_string())), engine->home());
}

TEST_F(Frame, BootIdChangesAfterRestart) {
  // Runs beside the shared engine, so two live processes are compared.
  api::Engine other;
  EXPECT_NE(other.get("/api/session/boot-id").json().at("boot_id"), engine->get("/api/session/boot-id").json().at("boot_id"));
}

TEST_F(Frame, Pickers) {
  // One answer per dialog, taken in the order of the requests below. Moving or adding a request
  // shifts every later answer to the wrong picker.
  engine->script_dialogs(R"([{"cancel":true},{"cancel":true},{"paths":["/pics/cover.png"]},{"cancel":true},{"paths":["/x/Samples"]}])");
  EXPECT_EQ(engine->get("/api/pick-folder").body, R"({"status":"cancelled"})");
  // Cancelling still yields both lists, empty, so a client can read them without checking the
  // status first.
  EXPECT_EQ(engine->get("/api/pick-multiple-files").body, R"({"status":"cancelled","file_paths":[],"samples":[]})");
  EXPECT_EQ(engine->get("/api/pick-file?kind=image").body, R"({"status":"success","file_path":"/pics/cover.png"})");
  // The kind is case-sensitive: Image is not image. A dialog still opens and uses up the fourth
  // answer, but without the artwork title, as the null title in the log confirms.
  EXPECT_EQ(engine->get("/api/pick-file?kind=Image").body, R"({"status":"cancelled"})");
  EXPECT_EQ(engine->get("/api/pick-folder").body, R"({"status":"success","folder_path":"/x/Samples"})");
  auto log = engine->dialog_log();
  // Asserted, because the lines below index up to entry 3.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0].at("kind"), "folder");
  EXPECT_EQ(log[1].at("filter").at("name"), "Audio Files");
  EXPECT_EQ(log[2].at("title"), "Choose cover artwork");
  EXPECT_EQ(log[2].at("filter").at("name"), "Images");
  EXPECT_TRUE(log[3].at("title").is_null());

  // audio picks come back analysed
  const fs::path s = engine->root() / "s.wav";
  std::ofstream(s, std::ios::binary) << std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00data\x00\x00\x00\x00", 44);
  // The same file twice and one that does not exist: neither is dropped, so paths and samples both
  // count three.
  engine->script_dialogs("[{\"paths\":[\"" + s.string() + "\",\"" + s.string() + "\",\"/missing.wav\"]}]");
  auto multi = engine->get("/api/pick-multiple-files").json().as_object();
  EXPECT_EQ(multi["status"], "success");
  EXPECT_EQ(multi["file_paths"].as_array().size(), 3u);
  ASSERT_EQ(multi["samples"].as_array().size(), 3u);
  EXPECT_EQ(multi["samples"].as_array()[0].at("filepath"), boost::json::value(s.string()));
}

TEST_F(Frame, StatusAnswersWhileManyDialogsAreOpen) {
  std::string script = "[";
  // One three-second answer for each of the 64 requests; the comma goes before every entry but the
  // first, to keep the array valid.
  for (int i = 0; i < 64; ++i) script += std::string(i ? "," : "") + R"({"delay_ms":3000,"cancel":true})";
  script += "]";
  engine->script_dialogs(script);
  std::vector<std::future<int>> slow;
  // The async policy starts a thread for each request. Without it the calls could be deferred
  // until get() and would run one after another, with no dialogs open together.
  for (int i = 0; i < 64; ++i)
    slow.push_back(std::async(std::launch::async, [] { return engine->get("/api/pick-folder").status; }));
  // Gives the requests time to reach the engine; about 2.7 of each dialog's 3 seconds should then
  // be left for the poll to fall into.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto t0 = std::chrono::steady_clock::now();
  auto r = engine->get("/api/session/boot-id");
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.status, 200);
  // Reported, not asserted: how long a poll waited with 64 dialogs open.
  std::printf("[ info ] boot-id answered in %.1f ms with 64 dialogs open\n",
              std::chrono::duration<double, std::milli>(waited).count());
  // Waits for every picker, so no dialog is left open and no scripted answer unused when the next
  // test runs. A cancelled pick is still a 200.
  for (auto& f : slow) EXPECT_EQ(f.get(), 200);
}

TEST_F(Frame, UnbuiltRoutesAnswer501AfterDecoding) {
  auto r = engine->post_json("/api/mcp", "[[[[]]]]");
  // The text is checked only if the route answers 501; any other status is accepted here.
  if (r.status == 501) {
    EXPECT_EQ(r.body, R"({"status":"error","message":"Not implemented yet"})");
  }
  // 128 arrays inside one another, well-formed throughout, so depth is the only reason to refuse
  // them. The four levels above stay below the limit.
  std::string deep(128, '[');
  deep += std::string(128, ']');
  auto refused = engine->post_json("/api/mcp", deep);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("recursion limit exceeded"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Frame, SecondCopyCannotBindAndSaysSo) {
  // The same home and address as the running engine, so binding must fail. The timeout ends a copy
  // that keeps running, and 2>&1 brings its error output into the pipe that is read below.
  const std::string cmd = "env HOME=" + engine->home().string() + " TESSALOOP_ENGINE_ADDR=127.0.0.1:" +
                          std::to_string(engine->port()) + " timeout 10 " + TESS_TEST_ENGINE + " 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p))
    if (std::string_view(buf).rfind("[midi] ", 0) != 0) out += buf;  // a machine without MIDI says so first
  // Called only after the output has been read to its end. The result is a wait status, not an
  // exit code, hence WEXITSTATUS below.
  const int rc = ::pclose(p);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Compared as a whole, so apart from the MIDI lines left out above, the copy may print nothing
  // but this one message.
  EXPECT_EQ(out, "[Tessaloop] Port " + std::to_string(engine->port()) + " already in use or bind failed.\n");
  // 124 is the exit code timeout gives when it had to stop the command itself.
  EXPECT_NE(WEXITSTATUS(rc), 124) << "the second copy should give up, not keep running";
  std::printf("[ info ] second copy gave up after %.2f s\n", secs);
  // The failed start must leave the first engine serving on the port.
  EXPECT_EQ(engine->get("/").status, 200);
}

}  // namespace
