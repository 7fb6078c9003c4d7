// The agent endpoint as raw JSON-RPC over HTTP: tables of bodies and their
// exact replies (single messages, batches, bodies that are not JSON), then
// the two tools that do work, against a real library and one that fails.
#include <gtest/gtest.h>

#include <fstream>

#include "api/harness.h"
#include "api/sound_records.h"
#include "api/tool_run.h"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;

// Both reply constants begin at "result" and end with the brace that closes the whole message, so
// a case puts the opening brace, "jsonrpc" and its own id in front. The protocol version is fixed:
// the table's client asks for 2099-01-01 and still gets this one.
const std::string kInitializeReply =
    R"("result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"mpc-pellucine","version":"3.10.0"}}})";
const std::string kToolsReply =
    R"("result":{"tools":[{"name":"mpc_list_library_sounds","description":"Query indexed sounds from MPC sound library","inputSchema":{"type":"object"}},{"name":"mpc_get_folder_checkpoints","description":"Get folder scan checkpoints and acoustic markers","inputSchema":{"type":"object"}},{"name":"mpc_generate_kit","description":"Generate an MPC kit with standardized drum topography","inputSchema":{"type":"object"}},{"name":"mpc_detect_duplicates","description":"Scan kit or library for duplicates and morph vibes","inputSchema":{"type":"object"}},{"name":"mpc_sync_obsidian_vault","description":"Synchronize kit sheets and sound ledger to Obsidian","inputSchema":{"type":"object"}}]}})";

// The id is JSON text, not a plain value: "2" gives the number 2, while R"("b")" gives a string
// with its quotes. The method name goes in without escaping, so it must hold no quote or
// backslash.
std::string not_found(const std::string& id, const std::string& method) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32601,"message":"Method not found: )" + method +
         R"("}})";
}
// The message is inserted as it stands, so a caller that wants quotes in it writes them already
// escaped, as the "jsonrpc" cases do with \".
std::string rpc_error(const std::string& id, int code, const std::string& message) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) + R"(,"message":")" +
         message + R"("}})";
}
// Code -32600 is JSON-RPC's Invalid Request. In the tables below such a reply comes with HTTP 400
// when it answers a single message or a whole batch, but inside a batch it is one entry of a 200
// reply.
std::string invalid(const std::string& id, const std::string& why) {
  return rpc_error(id, -32600, "Invalid Request: " + why);
}
// The expected form of a tool call that worked: one text item and no "isError" member. The text is
// not escaped here.
std::string executed(const std::string& id, const std::string& text) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content":[{"type":"text","text":")" + text + R"("}]}})";
}
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
const std::string kNeedsName = "Invalid params: tools/call needs the tool's name";

// One row of a table. The reply is the exact body expected, and it is empty for the rows with
// status 202; the label names the row when it fails.
struct RpcCase {
  const char* what;
  std::string body;
  int status;
  std::string reply;
};

// The tests on this fixture never add a sound to the shared engine, and EmptyLibraryListsNothing
// relies on that. The test that fills a library starts an engine of its own.
class McpApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine = new api::Engine(); }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  static api::Response call(const std::string& body) { return engine->post_json("/api/mcp", body); }
  // The tool's answer is JSON carried as a string inside the JSON reply, so it is parsed twice:
  // first the envelope, then the text. The checks are EXPECT and not ASSERT because ASSERT returns
  // without a value and does not compile in a function that returns one.
  static bj::object tool_text(const std::string& tool) {
    const auto r = call(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":")" + tool + R"("}})");
    EXPECT_EQ(r.status, 200);
    // The parsed reply is kept in a variable because content below is a reference into it.
    const auto reply = r.json();
    const auto& content = reply.at("result").at("content").as_array();
    EXPECT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0].at("type"), "text");
    return bj::parse(content[0].at("text").as_string()).as_object();
  }
  // The exact reply: its status and body; status 202 comes with no body and no type.
  static void expect_reply(const RpcCase& c) {
    const auto r = call(c.body);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.reply) << c.what;
    EXPECT_EQ(r.header("content-type"), c.status == 202 ? std::nullopt : std::optional<std::string>("application/json"))
        << c.what;
  }
  static api::Engine* engine;
};
api::Engine* McpApi::engine = nullptr;

TEST_F(McpApi, RawJsonRpcTable) {
  // HTTP 400 is for messages that are not valid requests; an unknown method, an unknown tool or
  // bad call parameters are answered with 200 and an error object. A usable id comes back in the
  // error, and an id of the wrong type is replaced by null. With a null id, a message with "error"
  // is taken as a client's answer and gets 202, while one with "result" gets 400.
  const RpcCase cases[] = {
      {"the connection test", R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})", 200,
       R"({"jsonrpc":"2.0","id":1,)" + kToolsReply},
      {"string id", R"({"jsonrpc":"2.0","id":"abc","method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       200, R"({"jsonrpc":"2.0","id":"abc",)" + kInitializeReply},
      {"ping", R"({"jsonrpc":"2.0","id":4,"method":"ping"})", 200, R"({"jsonrpc":"2.0","id":4,"result":{}})"},
      {"ping, negative id", R"({"jsonrpc":"2.0","id":-4,"method":"ping","params":{}})", 200,
       R"({"jsonrpc":"2.0","id":-4,"result":{}})"},
      // Notifications and a client's responses are never answered.
      {"the initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
      {"a cancel notification", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})", 202,
       ""},
      {"a method without id is a notification", R"({"jsonrpc":"2.0","method":"initialize"})", 202, ""},
      {"an unknown notification", R"({"jsonrpc":"2.0","method":"no/such"})", 202, ""},
      {"a client's response", R"({"jsonrpc":"2.0","id":7,"result":{}})", 202, ""},
      {"a client's error answer", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"x"}})", 202, ""},
      {"a result without an id", R"({"jsonrpc":"2.0","id":null,"result":{}})", 400,
       invalid("null", "a message needs a method")},
      // Methods outside the protocol's set, and names in another letter case.
      {"wrong case", R"({"jsonrpc":"2.0","id":2,"method":"Tools/List"})", 200, not_found("2", "Tools/List")},
      {"upper case", R"({"jsonrpc":"2.0","id":2,"method":"INITIALIZE"})", 200, not_found("2", "INITIALIZE")},
      {"call, wrong case", R"({"jsonrpc":"2.0","id":2,"method":"tools/Call","params":{"name":"x"}})", 200,
       not_found("2", "tools/Call")},
      {"empty method", R"({"jsonrpc":"2.0","id":2,"method":""})", 200, not_found("2", "")},
      // Messages that are not requests; a usable id is kept.
      {"no jsonrpc member", R"({"id":2,"method":"tools/list"})", 400, invalid("2", R"(\"jsonrpc\" must be \"2.0\")")},
      {"another version", R"({"jsonrpc":"1.0","id":"v","method":"ping"})", 400,
       invalid(R"("v")", R"(\"jsonrpc\" must be \"2.0\")")},
      {"a bare string", R"("tools/list")", 400, invalid("null", "a message is an object")},
      {"method not a string", R"({"jsonrpc":"2.0","id":3,"method":5})", 400, invalid("3", "the method must be a text")},
      {"neither method nor result", R"({"jsonrpc":"2.0","id":3})", 400, invalid("3", "a message needs a method")},
      {"params a text", R"({"jsonrpc":"2.0","id":3,"method":"ping","params":"x"})", 400,
       invalid("3", "params must be an object or an array")},
      {"object id", R"({"jsonrpc":"2.0","id":{"a":1},"method":"tools/list"})", 400,
       invalid("null", "the id must be a text or an integer")},
      {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"initialize"})", 400,
       invalid("null", "the id must be a text or an integer")},
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 400,
       invalid("null", "the id must be a text or an integer")},
      // Tool calls: the listed tools without work keep their text; a name
      // outside the list, or none, is an error of the request.
      {"listed tool without work",
       R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"mpc_generate_kit"}})", 200,
       executed("5", "Executed mpc_generate_kit")},
      {"arguments as an array",
       R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"mpc_detect_duplicates","arguments":[1,2]}})",
       200, executed("5", "Executed mpc_detect_duplicates")},
      {"arguments as a string",
       R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"mpc_get_folder_checkpoints","arguments":"x"}})",
       200, executed("5", "Executed mpc_get_folder_checkpoints")},
      {"unknown tool",
       R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"mpc_audit_hardware","arguments":{}}})", 200,
       rpc_error("5", -32602, "Unknown tool: mpc_audit_hardware")},
      {"empty tool name", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":""}})", 200,
       rpc_error("5", -32602, "Unknown tool: ")},
      {"no params", R"({"jsonrpc":"2.0","id":6,"method":"tools/call"})", 200, rpc_error("6", -32602, kNeedsName)},
      {"params an array", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":["mpc_generate_kit"]})", 200,
       rpc_error("6", -32602, kNeedsName)},
      {"name not a string", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":7}})", 200,
       rpc_error("6", -32602, kNeedsName)},
  };
  for (const auto& c : cases) expect_reply(c);
}

TEST_F(McpApi, BatchesAnswerTheirRequestsInOrder) {
  const std::string ping = R"({"jsonrpc":"2.0","id":"p","method":"ping"})";
  // Both texts are left without their closing bracket, so the same 100 messages can be closed as
  // the largest batch or extended by one more ping to make 101.
  std::string hundred = "[", hundred_replies = "[";
  for (int i = 0; i < 100; ++i) {
    hundred += (i ? "," : "") + ping;
    // The separator is made a std::string first because two character pointers cannot be added.
    // The line above has no such need, as ping is already a string.
    hundred_replies += std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":"p","result":{}})";
  }
  // In the first case five messages give four replies: the notification has none, and the stray 5
  // gets an error with a null id in its own place. The batch is still answered with 200. An empty
  // or oversized batch is refused as a whole, with one error object instead of an array.
  const RpcCase cases[] = {
      {"requests, a notification, a stray and an unknown method",
       R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},)"
       R"(5,{"jsonrpc":"2.0","id":"b","method":"tools/call","params":{"name":"mpc_generate_kit"}},)"
       R"({"jsonrpc":"2.0","id":3,"method":"resources/list"}])",
       200,
       R"([{"jsonrpc":"2.0","id":1,"result":{}},)" + invalid("null", "a message is an object") + "," +
           executed(R"("b")", "Executed mpc_generate_kit") + "," + not_found("3", "resources/list") + "]"},
      {"only notifications",
       R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","method":"x"}])", 202, ""},
      {"an empty batch", "[]", 400, invalid("null", "an empty batch")},
      {"the largest batch", hundred + "]", 200, hundred_replies + "]"},
      {"one message too many", hundred + "," + ping + "]", 400, invalid("null", "a batch holds at most 100 messages")},
  };
  for (const auto& c : cases) expect_reply(c);
}

TEST_F(McpApi, MalformedJsonIsAParseErrorAndOtherTypesAreRefused) {
  // An empty content type stands for a request sent without the header, which is refused with 415
  // like a wrong one. The other rows have the right type, so they reach the parser: cut short,
  // empty, and a whole message followed by more text.
  struct Case {
    std::string content_type, body;
    int status;
    bool parse_error;
  } cases[] = {{"text/plain", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", 415, false},
               {"", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", 415, false},
               {"application/json", R"({"id":1,"method":)", 400, true},
               {"application/json", "", 400, true},
               {"application/json", R"({"jsonrpc":"2.0","id":1,"method":"ping"} trailing)", 400, true}};
  for (const auto& c : cases) {
    api::Request req{.method = "POST", .target = "/api/mcp", .headers = {}, .body = c.body};
    if (!c.content_type.empty()) req.headers = {{"Content-Type", c.content_type}};
    const auto r = engine->request(req);
    EXPECT_EQ(r.status, c.status) << c.content_type << " " << c.body;
    // A request refused for its type gets no JSON-RPC reply at all, so the checks on the error
    // object do not apply to it.
    if (!c.parse_error) {
      EXPECT_EQ(r.body.find("jsonrpc"), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.header("content-type").value_or(""), "application/json") << c.body;
    const auto j = r.json();
    EXPECT_EQ(bj::serialize(j.at("id")), "null") << c.body;
    EXPECT_EQ(j.at("error").at("code"), -32700) << c.body;
    // Code -32700 is JSON-RPC's parse error. The words after the prefix are left open, so the test
    // does not hang on the parser's wording.
    EXPECT_TRUE(j.at("error").at("message").as_string().starts_with("Parse error: ")) << r.body;
  }
  // No stream is offered: agents fall back to plain replies.
  EXPECT_EQ(engine->get("/api/mcp").status, 405);
}

TEST_F(McpApi, EmptyLibraryListsNothing) {
  const auto j = tool_text("mpc_list_library_sounds");
  // The text is compared after serializing, which checks the order of the members as well as their
  // values.
  EXPECT_EQ(bj::serialize(j), R"({"total":0,"samples":[]})");
}

TEST(McpApiTools, ListingAndLedgerOnARealLibrary) {
  api::Engine engine;
  fs::create_directories(engine.home() / "Documents" / "Obsidian Vault");
  const fs::path lib = engine.root() / "Samples";
  // The file names hold a double quote, as in t"1.wav. It has to survive two layers of JSON in the
  // listing, and it appears unescaped in the Markdown ledger.
  for (int i = 0; i < 4; ++i) testsound::write_tone_wav(lib / ("t\"" + std::to_string(i) + ".wav"), 0.2, 300 + 50 * i);
  auto r = engine.post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", lib.string()}}));
  ASSERT_EQ(r.status, 200) << r.body;
  r = engine.post_json("/api/library/rate",
                       bj::serialize(bj::object{{"filepath", (lib / "t\"1.wav").string()}, {"rating", 1}}));
  // The rating of -1 takes this sound out of the listing, which is why four files give a total of
  // 3 further down.
  r = engine.post_json("/api/library/rate",
                       bj::serialize(bj::object{{"filepath", (lib / "t\"2.wav").string()}, {"rating", -1}}));

  r = engine.post_json(
      "/api/mcp", R"({"jsonrpc":"2.0","id":"l","method":"tools/call","params":{"name":"mpc_list_library_sounds"}})");
  // The text is kept as received beside its parsed form: the counts are read from the parsed one,
  // and the byte comparison below needs the raw one.
  const std::string text(r.json().at("result").at("content").at(0).at("text").as_string());
  const auto listing = bj::parse(text).as_object();
  // The same sounds, in the same form, as the library route lists them.
  const std::string library = engine.get("/api/library/samples").body;
  const std::string prefix = R"({"status":"success","samples":)";
  ASSERT_TRUE(library.starts_with(prefix)) << library;
  EXPECT_EQ(listing.at("total"), 3);
  EXPECT_EQ(listing.at("samples").as_array().size(), 3u);
  // The library route answers {"status":"success","samples":[...]}. Cutting off the prefix leaves
  // the array and the closing brace, and that brace also closes the tool's object, so nothing has
  // to be added at the end.
  EXPECT_EQ(text, R"({"total":3,"samples":)" + library.substr(prefix.size()));

  r = engine.post_json("/api/mcp",
                       R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"mpc_sync_obsidian_vault"}})");
  const fs::path vault = engine.home() / "Documents" / "Obsidian Vault" / "Tessaloop";
  // The call passes no arguments, so the tool writes to the default folder below the home folder
  // and gives its full path in the text.
  EXPECT_EQ(r.body, executed("2", "Synchronized sound memory to Obsidian vault at " + vault.string()));
  const std::string ledger = read_text(vault / "Voting_Preferences_Ledger.md");
  EXPECT_NE(ledger.find("| **👍 Liked (+1)** | **t\"1.wav** |"), std::string::npos) << ledger;
  EXPECT_FALSE(fs::exists(vault / "Kits")) << "the tool writes the ledger only";

  // A vault folder that cannot be written is named in the text.
  fs::remove_all(vault);
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // call. A plain file where a folder is needed makes the system report "Not a directory", the
  // reason expected in the text.
  std::ofstream(vault) << "a file where the folder goes";
  r = engine.post_json("/api/mcp",
                       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"mpc_sync_obsidian_vault"}})");
  // A tool that fails is still an answered request: the status is 200, there is a "result" and no
  // JSON-RPC error, and "isError" marks the failure.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json().at("result").at("content").at(0).at("text"),
            bj::value("Could not write the sound ledger to " + vault.string() + ": Not a directory"));
  EXPECT_EQ(r.json().at("result").at("isError"), true);

  // A library that cannot be read fails both tools, and the ledger is left as it was.
  fs::remove(vault);
  // The folder is put back so that the vault can be written again. If the ledger then stays as it
  // was, the unreadable library is the reason and not the folder.
  fs::create_directories(vault);
  std::ofstream(vault / "Voting_Preferences_Ledger.md") << "kept";
  const fs::path library_file = engine.home() / ".local" / "share" / "mpc-pellucine" / "sound_library.db";
  ASSERT_TRUE(fs::is_regular_file(library_file));
  // Truncating keeps the same file, so an engine that still has it open sees the new bytes too.
  // The path is still a regular file, but 4096 times the letter x cannot be read as a database.
  std::ofstream(library_file, std::ios::trunc) << std::string(4096, 'x');
  for (const char* tool : {"mpc_list_library_sounds", "mpc_sync_obsidian_vault"}) {
    r = engine.post_json("/api/mcp", R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":")" +
                                         std::string(tool) + R"("}})");
    EXPECT_EQ(r.status, 200) << tool;
    // The auto copies the member out of the temporary that json() returns, so result can be used
    // on the following lines.
    const auto result = r.json().at("result");
    EXPECT_EQ(result.at("isError"), true) << tool << " " << r.body;
    EXPECT_TRUE(result.at("content").at(0).at("text").as_string().starts_with("Could not read the sound library: "))
        << r.body;
  }
  EXPECT_EQ(read_text(vault / "Voting_Preferences_Ledger.md"), "kept");
}

}  // namespace
