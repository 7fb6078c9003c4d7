// The agent endpoint as raw JSON-RPC over HTTP: one table of bodies and the
// exact replies, then the two tools that do work, against a real library.
#include <gtest/gtest.h>

#include <fstream>

#include "api/harness.h"
#include "api/sound_records.h"
#include "api/tool_run.h"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;

const std::string kInitializeReply =
    R"("result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"mpc-pellucine","version":"3.10.0"}}})";
const std::string kToolsReply =
    R"("result":{"tools":[{"name":"mpc_list_library_sounds","description":"Query indexed sounds from MPC sound library","inputSchema":{"type":"object"}},{"name":"mpc_get_folder_checkpoints","description":"Get folder scan checkpoints and acoustic markers","inputSchema":{"type":"object"}},{"name":"mpc_generate_kit","description":"Generate an MPC kit with standardized drum topography","inputSchema":{"type":"object"}},{"name":"mpc_detect_duplicates","description":"Scan kit or library for duplicates and morph vibes","inputSchema":{"type":"object"}},{"name":"mpc_sync_obsidian_vault","description":"Synchronize kit sheets and sound ledger to Obsidian","inputSchema":{"type":"object"}}]}})";

std::string not_found(const std::string& id, const std::string& method) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32601,"message":"Method not found: )" + method +
         R"("}})";
}
std::string executed(const std::string& id, const std::string& text) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content":[{"type":"text","text":")" + text + R"("}]}})";
}

class McpApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine = new api::Engine(); }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  static api::Response call(const std::string& body) { return engine->post_json("/api/mcp", body); }
  static bj::object tool_text(const std::string& tool) {
    const auto r = call(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":")" + tool + R"("}})");
    EXPECT_EQ(r.status, 200);
    const auto reply = r.json();
    const auto& content = reply.at("result").at("content").as_array();
    EXPECT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0].at("type"), "text");
    return bj::parse(content[0].at("text").as_string()).as_object();
  }
  static api::Engine* engine;
};
api::Engine* McpApi::engine = nullptr;

TEST_F(McpApi, RawJsonRpcTable) {
  struct Case {
    const char* what;
    std::string body, reply;
  } cases[] = {
      {"the connection test", R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})",
       R"({"jsonrpc":"2.0","id":1,)" + kToolsReply},
      {"string id", R"({"jsonrpc":"2.0","id":"abc","method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       R"({"jsonrpc":"2.0","id":"abc",)" + kInitializeReply},
      {"object id, copied whole", R"({"id":{"b":[1,{"c":null}],"a":true},"method":"tools/list"})",
       R"({"jsonrpc":"2.0","id":{"b":[1,{"c":null}],"a":true},)" + kToolsReply},
      {"fractional id", R"({"id":1.5,"method":"initialize"})", R"({"jsonrpc":"2.0","id":1.5,)" + kInitializeReply},
      {"absent id", R"({"jsonrpc":"2.0","method":"initialize"})", R"({"jsonrpc":"2.0","id":null,)" + kInitializeReply},
      {"the initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       not_found("null", "notifications/initialized")},
      {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"tools/list"}])", not_found("null", "")},
      {"a bare string", R"("tools/list")", not_found("null", "")},
      {"wrong case", R"({"id":2,"method":"Tools/List"})", not_found("2", "Tools/List")},
      {"upper case", R"({"id":2,"method":"INITIALIZE"})", not_found("2", "INITIALIZE")},
      {"call, wrong case", R"({"id":2,"method":"tools/Call","params":{"name":"x"}})", not_found("2", "tools/Call")},
      {"method not a string", R"({"id":3,"method":5})", not_found("3", "")},
      {"ping", R"({"id":4,"method":"ping"})", not_found("4", "ping")},
      {"listed tool without work", R"({"id":5,"method":"tools/call","params":{"name":"mpc_generate_kit"}})",
       executed("5", "Executed mpc_generate_kit")},
      {"arguments as an array",
       R"({"id":5,"method":"tools/call","params":{"name":"mpc_detect_duplicates","arguments":[1,2]}})",
       executed("5", "Executed mpc_detect_duplicates")},
      {"arguments as a string",
       R"({"id":5,"method":"tools/call","params":{"name":"mpc_get_folder_checkpoints","arguments":"x"}})",
       executed("5", "Executed mpc_get_folder_checkpoints")},
      {"unknown tool", R"({"id":5,"method":"tools/call","params":{"name":"mpc_audit_hardware","arguments":{}}})",
       executed("5", "Executed mpc_audit_hardware")},
      {"no params", R"({"id":6,"method":"tools/call"})", executed("6", "Executed ")},
      {"params not an object", R"({"id":6,"method":"tools/call","params":["mpc_generate_kit"]})",
       executed("6", "Executed ")},
      {"name not a string", R"({"id":6,"method":"tools/call","params":{"name":7}})", executed("6", "Executed ")},
  };
  for (const auto& c : cases) {
    const auto r = call(c.body);
    EXPECT_EQ(r.status, 200) << c.what;
    EXPECT_EQ(r.header("content-type").value_or(""), "application/json") << c.what;
    EXPECT_EQ(r.body, c.reply) << c.what;
  }
}

TEST_F(McpApi, BodiesTheHttpLayerRefuses) {
  struct Case {
    std::string content_type, body;
    int status;
  } cases[] = {{"text/plain", R"({"id":1,"method":"tools/list"})", 415},
               {"", R"({"id":1,"method":"tools/list"})", 415},
               {"application/json", R"({"id":1,"method":)", 400},
               {"application/json", "", 400}};
  for (const auto& c : cases) {
    api::Request req{.method = "POST", .target = "/api/mcp", .headers = {}, .body = c.body};
    if (!c.content_type.empty()) req.headers = {{"Content-Type", c.content_type}};
    const auto r = engine->request(req);
    EXPECT_EQ(r.status, c.status) << c.content_type << " " << c.body;
    EXPECT_EQ(r.body.find("jsonrpc"), std::string::npos);
  }
}

TEST_F(McpApi, EmptyLibraryListsNothing) {
  const auto j = tool_text("mpc_list_library_sounds");
  EXPECT_EQ(bj::serialize(j), R"({"total":0,"samples":[]})");
}

TEST(McpApiTools, ListingAndLedgerOnARealLibrary) {
  api::Engine engine;
  fs::create_directories(engine.home() / "Documents" / "Obsidian Vault");
  const fs::path lib = engine.root() / "Samples";
  for (int i = 0; i < 4; ++i) testsound::write_tone_wav(lib / ("t\"" + std::to_string(i) + ".wav"), 0.2, 300 + 50 * i);
  auto r = engine.post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", lib.string()}}));
  ASSERT_EQ(r.status, 200) << r.body;
  r = engine.post_json("/api/library/rate",
                       bj::serialize(bj::object{{"filepath", (lib / "t\"1.wav").string()}, {"rating", 1}}));
  r = engine.post_json("/api/library/rate",
                       bj::serialize(bj::object{{"filepath", (lib / "t\"2.wav").string()}, {"rating", -1}}));

  r = engine.post_json(
      "/api/mcp", R"({"jsonrpc":"2.0","id":"l","method":"tools/call","params":{"name":"mpc_list_library_sounds"}})");
  const std::string text(r.json().at("result").at("content").at(0).at("text").as_string());
  const auto listing = bj::parse(text).as_object();
  // The same sounds, in the same form, as the library route lists them.
  const std::string library = engine.get("/api/library/samples").body;
  const std::string prefix = R"({"status":"success","samples":)";
  ASSERT_TRUE(library.starts_with(prefix)) << library;
  EXPECT_EQ(listing.at("total"), 3);
  EXPECT_EQ(listing.at("samples").as_array().size(), 3u);
  EXPECT_EQ(text, R"({"total":3,"samples":)" + library.substr(prefix.size()));

  r = engine.post_json("/api/mcp", R"({"id":2,"method":"tools/call","params":{"name":"mpc_sync_obsidian_vault"}})");
  const fs::path vault = engine.home() / "Documents" / "Obsidian Vault" / "Tessaloop";
  EXPECT_EQ(r.body, executed("2", "Synchronized sound memory to Obsidian vault at " + vault.string()));
  std::ifstream in(vault / "Voting_Preferences_Ledger.md");
  const std::string ledger((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(ledger.find("| **👍 Liked (+1)** | **t\"1.wav** |"), std::string::npos) << ledger;
  EXPECT_FALSE(fs::exists(vault / "Kits")) << "the tool writes the ledger only";

  // A vault folder that cannot be written is named in the text.
  fs::remove_all(vault);
  std::ofstream(vault) << "a file where the folder goes";
  r = engine.post_json("/api/mcp", R"({"id":3,"method":"tools/call","params":{"name":"mpc_sync_obsidian_vault"}})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json().at("result").at("content").at(0).at("text"),
            bj::value("Could not write the sound ledger to " + vault.string() + ": Not a directory"));
}

}  // namespace
