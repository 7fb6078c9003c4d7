// Requests a new producer makes by mistake, against the real engine: each is
// refused with a sentence in the route's own reply shape, or done as asked,
// and nothing on disk or in the library says otherwise.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/sound_magic.h"
#include "api/sound_records.h"
#include "api/tool_run.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::sql;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry below `root` whose name holds `part`, links not followed.
std::vector<fs::path> named_like(const fs::path& root, const std::string& part) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().find(part) != std::string::npos) out.push_back(it->path());
  return out;
}

class Refusals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = std::make_unique<api::Engine>();
    const fs::path r = engine->root();
    testsound::write_tone_wav(r / "Library" / "kick.wav", 0.2, 60.0);
    testsound::write_tone_wav(r / "Library" / "snare.wav", 0.2, 200.0);
    std::ofstream(r / "notes.txt") << "not a sound";
    ::mkfifo((r / "pipe.wav").c_str(), 0600);
    ::mkfifo((r / "pipe").c_str(), 0600);
    fs::create_symlink("/etc/passwd", r / "Kick passwd.wav");
    fs::create_symlink("/etc/passwd", r / "Cover passwd.png");
    // A folder of documents and a song: no kit, whatever its files are.
    std::ofstream((fs::create_directories(r / "Docs" / "docs"), r / "Docs" / "docs" / "readme.txt")) << "read me";
    testsound::write_tone_wav(r / "Docs" / "song.wav", 0.5, 440.0);
    const auto added = post("/api/library/add-path", {{"folder_path", (r / "Library").string()}});
    ASSERT_EQ(added.at("status"), "ok") << bj::serialize(added);
  }
  static void TearDownTestSuite() { engine.reset(); }

  static bj::object post(const std::string& route, const bj::object& body) {
    const auto r = engine->post_json(route, bj::serialize(body));
    EXPECT_EQ(r.status, 200) << route << ": " << r.body;
    const auto j = r.status == 200 ? r.json() : bj::value();
    return j.is_object() ? j.as_object() : bj::object{};
  }
  static fs::path db() { return engine->home() / ".local/share/mpc-pellucine/sound_library.db"; }
  static std::string kick() { return (engine->root() / "Library" / "kick.wav").string(); }
  static fs::path expansions() { return engine->home() / "Music" / "MPC Expansions"; }

  static inline std::unique_ptr<api::Engine> engine;
};

TEST_F(Refusals, OddRequestsAreRefusedInTheRoutesOwnShapeAndChangeNothing) {
  const std::string r = engine->root().string();
  const std::string not_a_kit = "Folder is not an MPC kit (no Expansion.xml, .xtd or .xpm).";
  struct Case {
    std::string route;
    bj::object body;
    std::string key, text;
  };
  const std::vector<Case> cases = {
      {"/api/handoff/send-to-mpc3", {{"kit_path", "/etc"}}, "message", not_a_kit},
      {"/api/handoff/send-to-mpc3", {{"kit_path", r + "/Docs"}}, "message", not_a_kit},
      {"/api/handoff/send-to-mpc3", {{"kit_path", r + "/Docs/song.wav"}}, "message", not_a_kit},
      {"/api/auto/export-to-mpc",
       {{"kit_path", "/etc"}, {"target_type", "custom"}, {"custom_dest", r + "/Installed"}},
       "message",
       not_a_kit},
      {"/api/library/rate",
       {{"filepath", kick()}, {"rating", 99}},
       "detail",
       "A rating is -1 (banished), 0 (none), 1 (liked) or 2 (favourite), not 99"},
      {"/api/library/rate",
       {{"filepath", kick()}, {"rating", -2}},
       "detail",
       "A rating is -1 (banished), 0 (none), 1 (liked) or 2 (favourite), not -2"},
      {"/api/library/rate",
       {{"filepath", r + "/notes.txt"}, {"rating", 1}},
       "detail",
       "This sound is not in the library, so its rating was not stored: " + r + "/notes.txt"},
      {"/api/scan", {{"folder_path", r + "/notes.txt"}}, "detail", "Not a folder or a sound file: " + r + "/notes.txt"},
      {"/api/scan", {{"folder_path", r + "/pipe.wav"}}, "detail", "Not a folder or a sound file: " + r + "/pipe.wav"},
      {"/api/library/add-path", {{"folder_path", r + "/pipe"}}, "detail", "Not a folder or a sound file: " + r + "/pipe"},
      {"/api/library/resume-scan",
       {{"folder_path", r + "/notes.txt"}},
       "detail",
       "Not a folder or a sound file: " + r + "/notes.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route + " " + bj::serialize(c.body));
    const auto j = post(c.route, c.body);
    EXPECT_EQ(j, (bj::object{{"status", "error"}, {c.key, c.text}}));
  }
  // Nothing was installed, rated or catalogued.
  EXPECT_FALSE(fs::exists(expansions() / "etc"));
  EXPECT_FALSE(fs::exists(expansions() / "Docs"));
  EXPECT_FALSE(fs::exists(expansions() / "song.wav"));
  EXPECT_FALSE(fs::exists(engine->root() / "Installed"));
  EXPECT_EQ(sql(db(), "SELECT rating FROM sounds WHERE filename = 'kick.wav'"), "0");
  EXPECT_EQ(sql(db(), "SELECT COUNT(*) FROM style_ratings"), "0");
  EXPECT_EQ(sql(db(), "SELECT COUNT(*) FROM sounds WHERE filepath NOT LIKE '%/Library/%'"), "0");
  EXPECT_EQ(sql(db(), "SELECT COUNT(*) FROM scan_paths WHERE path NOT LIKE '%/Library'"), "0");
}

TEST_F(Refusals, EveryRatingOfTheRangeIsStoredForALibrarySound) {
  const std::string snare = (engine->root() / "Library" / "snare.wav").string();
  for (int rating : {2, 1, -1, 0}) {
    SCOPED_TRACE(rating);
    EXPECT_EQ(post("/api/library/rate", {{"filepath", snare}, {"rating", rating}, {"vibe", "dusty"}}),
              (bj::object{{"status", "success"}}));
    EXPECT_EQ(sql(db(), "SELECT rating FROM sounds WHERE filename = 'snare.wav'"), std::to_string(rating));
  }
  EXPECT_EQ(sql(db(), "SELECT group_concat(rating) FROM style_ratings WHERE vibe = 'dusty'"), "2,1,-1,0");
  // A single sound file is a scan of its own, as the library lists it.
  EXPECT_EQ(post("/api/scan", {{"folder_path", snare}}).at("status"), "success");
}

// A link named like a sound or a picture that leads to a text file is no
// sound: the playback route refuses it as the scan does.
TEST_F(Refusals, PlayServesOnlyWhatOpensAsASoundOrAPicture) {
  const fs::path r = engine->root();
  for (const fs::path& p : {r / "Kick passwd.wav", r / "Cover passwd.png"}) {
    const auto play = engine->get("/api/play?filepath=" + api::url_encode(p.string()));
    EXPECT_EQ(play.status, 403) << p;
    EXPECT_EQ(play.body, "Only audio and image files can be played") << p;
  }
  const auto ok = engine->get("/api/play?filepath=" + api::url_encode(kick()));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, read(kick()));
}

// A folder given as the output takes the sound inside it, under the name the
// sound gets beside its source; nothing is written beside the folder.
TEST_F(Refusals, EnhancingIntoAnExistingFolderWritesTheSoundInsideIt) {
  const fs::path parent = engine->root() / "Enhanced";
  fs::create_directories(parent / "out");
  const auto j = post("/api/enhancer/process", {{"filepath", kick()}, {"output_path", (parent / "out").string()}});
  ASSERT_EQ(j.at("status"), "success") << bj::serialize(j);
  const fs::path written = parent / "out" / "kick_enhanced.wav";
  EXPECT_EQ(j.at("result").at("output_path"), bj::value(written.string()));
  EXPECT_EQ(testsound::magic_kind(written), "wav");
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(parent)) beside.insert(e.path().filename().string());
  EXPECT_EQ(beside, (std::set<std::string>{"out"}));
}

TEST_F(Refusals, AKitNameThatLeadsOutOfTheVaultBecomesAVisibleSheetInsideIt) {
  const fs::path vault = engine->root() / "Vault";
  fs::create_directories(vault);
  ASSERT_EQ(sql(db(), "INSERT INTO kit_history (kit_name, vibe) VALUES ('../../../escape', 'x'), ('..', 'y');"), "");
  const auto j = post("/api/vault/sync", {{"vault_path", vault.string()}});
  ASSERT_EQ(j.at("status"), "ok") << bj::serialize(j);
  std::set<std::string> sheets;
  for (const auto& e : fs::directory_iterator(vault / "Kits")) sheets.insert(e.path().filename().string());
  EXPECT_EQ(sheets, (std::set<std::string>{"___.._.._escape.md", "__.md"}));
  EXPECT_TRUE(named_like(engine->root(), "escape").size() == 1) << "only the sheet in the vault";
  EXPECT_NE(read(vault / "Kits" / "___.._.._escape.md").find("../../../escape"), std::string::npos);
}

// A folder that already holds a thousand folders of a kit's name takes the
// next generated kit all the same. A rule kit is named after what it holds,
// so the name is learnt from a first kit of the same sounds.
TEST_F(Refusals, AThousandKitsOfOneNameDoNotStopTheNext) {
  const fs::path out = engine->root() / "Kits";
  bj::array pool;
  int n = 0;
  for (const char* role : {"kick", "snare", "clap", "808_bass", "hihat_closed", "hihat_open", "crash_cymbal",
                           "shaker_perc", "conga_perc", "rim_perc", "vocal_chop", "synth_stab"})
    for (int i = 0; i < 4; ++i, ++n) {
      const fs::path s = engine->root() / "Pool" / (std::string(role) + "_" + std::to_string(i) + ".wav");
      testsound::write_tone_wav(s, 0.2 + 0.01 * (n % 7), 60.0 + 17 * n);
      pool.push_back(testsound::sample_record(s));
    }
  const auto generate = [&] {
    return post("/api/generate", {{"model_name", "none"},
                                  {"base_url", "http://127.0.0.1:9"},
                                  {"output_dir", out.string()},
                                  {"vibe", "Boom"},
                                  {"kit_mode", "standard"},
                                  {"pre_scanned_samples", pool}});
  };
  const auto first = generate();
  ASSERT_EQ(first.if_contains("status") ? first.at("status") : bj::value(), "complete") << bj::serialize(first);
  const std::string name = fs::path(std::string(first.at("output_dir").as_string())).filename().string();
  ASSERT_TRUE(name.starts_with("Boom")) << name;
  // The first kit's folder and the next 999 names are the producer's own.
  fs::remove_all(out / name);
  for (unsigned k = 1; k <= 1000; ++k) {
    const fs::path dir = out / (k == 1 ? name : name + " " + std::to_string(k));
    fs::create_directories(dir);
    std::ofstream(dir / "theirs.txt") << k;
  }
  const auto j = generate();
  ASSERT_EQ(j.if_contains("status") ? j.at("status") : bj::value(), "complete") << bj::serialize(j);
  const fs::path kit(std::string(j.at("output_dir").as_string()));
  EXPECT_EQ(kit.parent_path(), out);
  EXPECT_TRUE(kit.filename().string().starts_with(name + " 20")) << kit << " after " << name;
  EXPECT_TRUE(fs::exists(kit / "Expansion.xml"));
  EXPECT_EQ(read(out / (name + " 1000") / "theirs.txt"), "1000");
}

// A chop whose files the disk cannot take names the chop that failed, and no
// chop or kit is left to look like a result. The engine runs under a file
// size limit that a loop's slices outgrow, with the signal for it ignored, so
// each write past it fails as on a full disk.
TEST(RefusalsFullDisk, AChopThatCannotBeWrittenSaysWhichAndLeavesNothing) {
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = was;
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::unique_ptr<api::Engine> engine;
  try {
    engine = std::make_unique<api::Engine>();
  } catch (...) {
  }
  ::setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(engine);

  // Thirty seconds of stereo: any way it is cut, a slice is larger than the limit.
  const fs::path loop = engine->root() / "loop.wav";
  fixture::write_file(loop, fixture::pcm_wav(fixture::sine(110, 44100, 30 * 44100, 2), 2, 44100, 16));
  const fs::path out = engine->root() / "Chops";
  const auto r = engine->post_json(
      "/api/auto/chop-loop", bj::serialize(bj::object{{"audio_path", loop.string()}, {"output_dir", out.string()}}));
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json().as_object();
  EXPECT_EQ(j.at("status"), "error") << r.body;
  const std::string message(j.at("message").as_string());
  EXPECT_TRUE(message.starts_with("Chop ")) << message;
  EXPECT_NE(message.find("could not be written"), std::string::npos) << message;
  EXPECT_EQ(named_like(out, "Chop").size(), 0u);
  EXPECT_EQ(named_like(out, ".xtd").size(), 0u);
}

}  // namespace
