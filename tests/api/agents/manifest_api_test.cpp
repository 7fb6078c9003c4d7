// The agent manifest as the engine serves it: the same bytes every time, the
// counts an outside JSON reader sees, the en dashes as UTF-8, both
// "before_selection" hooks, adapter sources that are real project files, and
// every file it names present in an install.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "api/harness.h"
#include "api/tool_run.h"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;

// One engine serves the whole suite. The tests send it nothing but GET requests, so none of them
// depends on what another one left behind.
class ManifestApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine = new api::Engine(); }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  static api::Engine* engine;
};
api::Engine* ManifestApi::engine = nullptr;

TEST_F(ManifestApi, TwoRequestsAnswerTheSameCompactDocument) {
  const auto a = engine->get("/api/agent/capabilities");
  const auto b = engine->get("/api/agent/capabilities");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.header("content-type").value_or(""), "application/json");
  // The raw bodies are compared, not the parsed values: two Boost.JSON objects are equal whatever
  // the order of their members, so a parsed comparison would miss a reordered document.
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.body.find('\n'), std::string::npos);
  EXPECT_TRUE(a.body.starts_with(R"({"version":2,"name":"Tessaloop drum direction and kit destinations","skills":[)"));
  // The bytes E2 80 93 are the en dash in UTF-8. The literal is split after \x93 because a hex
  // escape takes in every hex digit that follows, so the 15 written straight after it would become
  // part of the escape.
  EXPECT_NE(a.body.find("\"integer 0\xE2\x80\x93"
                        "15\""),
            std::string::npos);
  EXPECT_NE(a.body.find("(1\xE2\x80\x93"
                        "128; MPC up to 16)"),
            std::string::npos);
  // This looks for the six characters of the JSON escape, a backslash and u2013. A parser would
  // accept that form as the same dash, so only a look at the raw text can tell them apart.
  EXPECT_EQ(a.body.find("\\u2013"), std::string::npos);
}

TEST_F(ManifestApi, AnOutsideReaderCountsTheSectionsInOrder) {
  const auto r = engine->get("/api/agent/capabilities");
  // Python dictionaries keep the order of the document, so list(d) shows the member order. The
  // second line counts just the members that are lists: it begins with 6 skills, 16 tools and 17
  // hooks and ends with 2 resources and 9 adapter sources. Hook actions are cut to 20 characters,
  // so later wording can change without breaking the test.
  const auto py = testtool::run({"python3", "-c",
                                 "import json,sys\n"
                                 "d=json.loads(sys.stdin.read())\n"
                                 "print(list(d))\n"
                                 "print('/'.join(str(len(v)) for v in d.values() if isinstance(v,list)))\n"
                                 "print([h['action'][:20] for h in d['hooks'] if h['event']=='before_selection'])\n"},
                                {.input = r.body});
  ASSERT_EQ(py.code, 0) << py.out;
  EXPECT_EQ(py.out,
            "['version', 'name', 'skills', 'tools', 'hooks', 'host_only_references', 'discovery', 'resources', "
            "'adapter_sources', 'stdio_runner']\n6/16/17/3/2/9\n['Inject drum-directio', 'Inject kit-format ca']\n");
}

TEST_F(ManifestApi, SchemasAreResourcesAndAdapterSourcesAreProjectFiles) {
  // The plain auto makes j an object of its own. A reference here would point into the temporary
  // response, which is gone at the end of the statement.
  const auto j = engine->get("/api/agent/capabilities").json().as_object();
  std::set<std::string> resources;
  for (const auto& r : j.at("resources").as_array()) resources.insert(std::string(r.as_string()));
  for (const auto& t : j.at("tools").as_array())
    for (const char* key : {"input_schema", "result_schema"}) {
      // A tool may lack either schema key, and if_contains then returns null and the key is passed
      // over. A schema that is named must be in the resources list.
      if (const auto* s = t.as_object().if_contains(key)) {
        EXPECT_TRUE(resources.count(std::string(s->as_string()))) << *s;
      }
    }
  for (const auto& a : j.at("adapter_sources").as_array()) {
    const std::string source(a.at("source").as_string()), resource(a.at("resource").as_string());
    EXPECT_TRUE(fs::is_regular_file(fs::path(TESS_SOURCE_DIR) / source)) << source;
    EXPECT_TRUE(resource.starts_with("adapters/")) << resource;
    EXPECT_EQ(fs::path(resource).extension(), fs::path(source).extension()) << resource;
  }
  // The position counts: a tool added to the manifest after download_kit fails this test.
  const auto& download = j.at("tools").as_array().back().as_object();
  EXPECT_EQ(download.at("name"), "download_kit");
  EXPECT_TRUE(download.at("result").as_object().contains("downloads_dir"));
  EXPECT_TRUE(download.at("result").as_object().contains("kit_folder"));
}

// Binary mode keeps carriage returns, which a later check looks for. A file that cannot be opened
// gives an empty string, not an error, so callers test for emptiness or for an expected opening.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(ManifestApi, EveryFileItNamesIsInTheInstall) {
  const fs::path prefix = engine->root() / "install";
  // Installing the one component keeps other parts of the project out of the prefix, and the
  // prefix lies below the engine's root, away from any real install.
  const auto installed =
      testtool::run({TESS_CMAKE, "--install", TESS_BINARY_DIR, "--prefix", prefix.string(), "--component", "agents"});
  ASSERT_EQ(installed.code, 0) << installed.out;
  const fs::path agent = prefix / "share" / "tessaloop" / "agent";

  const auto j = engine->get("/api/agent/capabilities").json().as_object();
  // A set, because a file named by two sections must count once, and because it is compared as a
  // whole with the files found on disk.
  std::set<std::string> named;
  for (const auto& s : j.at("skills").as_array()) named.insert(std::string(s.at("resource").as_string()));
  for (const auto& r : j.at("resources").as_array()) named.insert(std::string(r.as_string()));
  for (const auto& a : j.at("adapter_sources").as_array()) {
    const std::string resource(a.at("resource").as_string());
    named.insert(resource);
    // Two unreadable files would compare equal here as empty strings. The loop over the names
    // below catches that, since it wants the installed file present and not empty.
    EXPECT_EQ(read_file(agent / resource),
              read_file(fs::path(TESS_SOURCE_DIR) / std::string(a.at("source").as_string())))
        << resource << " is a copy of its source";
  }
  for (const auto& name : named) {
    const fs::path file = agent / name;
    ASSERT_TRUE(fs::is_regular_file(file)) << name;
    const std::string text = read_file(file);
    EXPECT_FALSE(text.empty()) << name;
    if (file.extension() == ".md") EXPECT_TRUE(text.starts_with("# ")) << name;
    if (file.extension() == ".json") EXPECT_NO_THROW(bj::parse(text)) << name;
  }
  // Nothing else is installed under the manifest's folder.
  std::set<std::string> present;
  // The paths are cut to the part below the agent folder, such as "skills/drum-direction.md",
  // which is the form the manifest uses for its names.
  for (const auto& e : fs::recursive_directory_iterator(agent))
    if (e.is_regular_file()) present.insert(e.path().lexically_relative(agent).string());
  EXPECT_EQ(present, named);

  // The resources the engine holds are what its routes serve, and the skills
  // of the guidance are the sections every kit prompt carries.
  EXPECT_EQ(bj::parse(read_file(agent / "branding.json")), engine->get("/api/studio-branding").json());
  // Just the "formats" member is compared, so the file and the route may differ in what they carry
  // around it.
  EXPECT_EQ(bj::parse(read_file(agent / "formats.json")).at("formats"),
            engine->get("/api/kit-formats").json().at("formats"));
  EXPECT_EQ(bj::parse(read_file(agent / "formats.json")).at("formats").as_array().size(), 16u);
  const std::pair<const char*, const char*> sections[] = {
      {"skills/drum-direction.md", "# Drum direction\n\n"},
      {"skills/sample-curation.md", "# Sample Curation & Pre-Pad Anti-Clash Guard Skill\n\n"},
      {"skills/kit-formats.md", "# Kit destinations and portable drum kits\n\n"},
      {"skills/live-groove.md", "# Continuous kit audition and matching pad replacement\n\n"},
  };
  for (const auto& [file, opening] : sections) {
    const std::string text = read_file(agent / file);
    EXPECT_TRUE(text.starts_with(opening)) << file;
    EXPECT_EQ(text.find('\r'), std::string::npos) << file;
  }
}

TEST_F(ManifestApi, TheBuildTreeHoldsEverySkillTheManifestNames) {
  const fs::path agent = fs::path(TESS_BINARY_DIR) / "agent";
  const auto j = engine->get("/api/agent/capabilities").json().as_object();
  std::size_t skills = 0;
  for (const auto& s : j.at("skills").as_array()) {
    const std::string resource(s.at("resource").as_string());
    // A missing file reads as an empty string and fails this check, so no separate test for its
    // presence is needed.
    EXPECT_TRUE(read_file(agent / resource).starts_with("# ")) << resource;
    ++skills;
  }
  // The count keeps the loop honest: with an empty skills array it would check nothing and still
  // pass.
  EXPECT_EQ(skills, 6u);
  // The runner an engine of the build tree names is the checkout's, by its
  // absolute path: a host starts it from a working folder of its own.
  EXPECT_EQ(j.at("stdio_runner"),
            bj::value((fs::path(TESS_SOURCE_DIR) / "scripts/mpc_mcp_server.mjs").lexically_normal().string()));
}

}  // namespace
