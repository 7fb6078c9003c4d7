// Kits onto drives and into the desktop software's folders, against the real
// engine: temporary folders stand in for mounted cards, the engine's HOME is a
// temporary folder, and every program start goes to a log instead of running.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/post_ok.h"
#include "api/sound_records.h"
#include "api/tool_run.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every entry below a folder (links not followed): type, and size and content
// hash of a file.
std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const auto st = it->symlink_status();
    std::string v = std::to_string(static_cast<int>(st.type()));
    if (fs::is_regular_file(st)) v += " " + std::to_string(std::hash<std::string>{}(read_bytes(it->path())));
    out[fs::relative(it->path(), root).string()] = v;
  }
  return out;
}

std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

std::string text(const bj::object& o, const char* key) {
  return o.if_contains(key) && o.at(key).is_string() ? std::string(o.at(key).as_string()) : std::string("<none>");
}

class KitsOnDrives : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device rd;
    root = new fs::path(fs::temp_directory_path() /
                        ("tess-api-sync-" + std::to_string(::getpid()) + "-" + std::to_string(rd())));
    fs::create_directories(*root / "drives" / "CARD");
    spawn_log = new fs::path(*root / "spawn.log");
    bundle = new fs::path(*root / "MPC 3.app");
    engine = new api::Engine({{"TESSALOOP_TEST_DRIVE_PARENTS", (*root / "drives").string()},
                              {"TESSALOOP_SPAWN_LOG", spawn_log->string()},
                              {"TESSALOOP_TEST_MPC_DESKTOP_APP", bundle->string()}});
    // A kit made by the engine itself, plus a legacy program and its preview
    // that every copy must tidy away while this folder keeps them.
    bj::array pre;
    int n = 0;
    for (const char* role : {"kick", "snare", "clap", "808_bass", "hihat_closed", "hihat_open", "crash_cymbal",
                             "shaker_perc", "conga_perc", "rim_perc", "vocal_chop", "synth_stab"})
      for (int i = 0; i < 4; ++i, ++n) {
        const fs::path s = *root / "Samples" / (std::string(role) + "_" + std::to_string(i) + ".wav");
        testsound::write_tone_wav(s, 0.2 + 0.01 * (n % 7), 60.0 + 17 * n);
        pre.push_back(testsound::sample_record(s));
      }
    const bj::object body{{"model_name", "none"},
                          {"base_url", "http://127.0.0.1:9"},
                          {"output_dir", (*root / "out").string()},
                          {"vibe", "Dust Road"},
                          {"use_library", false},
                          {"pre_scanned_samples", pre}};
    const auto r = engine->post_json("/api/generate", bj::serialize(body));
    ASSERT_EQ(r.status, 200) << r.body;
    kit = new fs::path(std::string(r.json().at("output_dir").as_string()));
    ASSERT_TRUE(fs::is_directory(*kit)) << r.body;
    std::ofstream(*kit / "legacy.xpm") << "<MPCVObject/>\n";
    testsound::write_tone_wav(*kit / "[Previews]" / "legacy.xpm.wav", 0.1, 330);
    kit_listing = new std::map<std::string, std::string>(listing(*kit));
  }
  static void TearDownTestSuite() {
    delete engine;
    std::error_code ec;
    fs::remove_all(*root, ec);
    delete root;
    delete kit;
    delete spawn_log;
    delete bundle;
    delete kit_listing;
  }
  void TearDown() override { EXPECT_EQ(listing(*kit), *kit_listing) << "the user's kit folder changed"; }

  static bj::object post(const std::string& target, const bj::object& body) {
    return api::post_ok(*engine, target, body);
  }
  static fs::path card() { return *root / "drives" / "CARD"; }
  static std::string name() { return kit->filename().string(); }

  // The checks an MPC's loader makes (the track data is a short header, then
  // JSON), by outside tools, and the samples byte
  // for byte.
  static void expect_mpc_copy(const fs::path& copy) {
    const fs::path xtd = copy / (name() + ".xtd");
    auto gz = testtool::run({"gzip", "-t", xtd.string()});
    EXPECT_EQ(gz.code, 0) << gz.out;
    auto py = testtool::run({"python3", "-c",
                             "import gzip, json, sys\n"
                             "def once(pairs):\n"
                             "    keys = [k for k, _ in pairs]\n"
                             "    assert len(keys) == len(set(keys)), keys\n"
                             "    return dict(pairs)\n"
                             "t = gzip.open(sys.argv[1]).read().decode()\n"
                             "json.loads(t[t.index('{'):], object_pairs_hook=once)\n",
                             xtd.string()});
    EXPECT_EQ(py.code, 0) << py.out;
    auto xml = testtool::run({"xmllint", "--noout", (copy / "Expansion.xml").string()});
    EXPECT_EQ(xml.code, 0) << xml.out;
    const fs::path samples = *kit / (name() + "_[TrackData]");
    int compared = 0;
    for (const auto& e : fs::directory_iterator(samples)) {
      if (e.path().extension() != ".wav") continue;
      auto c =
          testtool::run({"cmp", e.path().string(), (copy / (name() + "_[TrackData]") / e.path().filename()).string()});
      EXPECT_EQ(c.code, 0) << c.out;
      ++compared;
    }
    EXPECT_GT(compared, 0);
    EXPECT_FALSE(fs::exists(copy / "legacy.xpm"));
    EXPECT_FALSE(fs::exists(copy / "[Previews]"));
  }

  static api::Engine* engine;
  static fs::path *root, *kit, *spawn_log, *bundle;
  static std::map<std::string, std::string>* kit_listing;
};
api::Engine* KitsOnDrives::engine = nullptr;
fs::path* KitsOnDrives::root = nullptr;
fs::path* KitsOnDrives::kit = nullptr;
fs::path* KitsOnDrives::spawn_log = nullptr;
fs::path* KitsOnDrives::bundle = nullptr;
std::map<std::string, std::string>* KitsOnDrives::kit_listing = nullptr;

TEST_F(KitsOnDrives, SyncIntoExpansionsRootAndPrograms) {
  struct Case {
    std::optional<std::string> subfolder;
    fs::path where;
    std::string reply_subfolder;
  };
  const std::vector<Case> cases{{std::nullopt, card() / "Expansions", "Expansions"},
                                {"", card(), ""},
                                {"Programs", card() / "Programs", "Programs"},
                                {"Kits/Deep", card() / "Kits" / "Deep", "Kits/Deep"}};
  for (const auto& c : cases) {
    bj::object body{{"kit_folder", kit->string()}, {"drive_mount", card().string()}};
    if (c.subfolder) body["subfolder"] = *c.subfolder;
    const auto j = post("/api/mpc-310/sync-to-drive", body);
    const fs::path dest = c.where / name();
    EXPECT_EQ(keys(j), (std::vector<std::string>{"status", "synced_path", "drive_name", "subfolder", "message"}));
    EXPECT_EQ(text(j, "status"), "success") << bj::serialize(j);
    EXPECT_EQ(text(j, "synced_path"), dest.string());
    EXPECT_EQ(text(j, "drive_name"), "CARD");
    EXPECT_EQ(text(j, "subfolder"), c.reply_subfolder);
    EXPECT_EQ(text(j, "message"),
              "Successfully synced kit '" + name() + "' to " + dest.string() + " on Standalone SD/USB Card!");
    expect_mpc_copy(dest);
  }
}

TEST_F(KitsOnDrives, SyncAgainReplacesFilesAndKeepsTheDrivesOwn) {
  const fs::path dest = card() / "Expansions" / name();
  const bj::object body{{"kit_folder", kit->string()}, {"drive_mount", card().string()}};
  ASSERT_EQ(text(post("/api/mpc-310/sync-to-drive", body), "status"), "success");
  // A file of the drive's own beside the copy is carried along; the engine's
  // own files are written again in place.
  std::ofstream(dest / "drive_notes.txt") << "mine";
  const auto j = post("/api/mpc-310/sync-to-drive", body);
  ASSERT_EQ(text(j, "status"), "success");
  EXPECT_EQ(text(j, "synced_path"), dest.string());
  EXPECT_EQ(read_bytes(dest / "drive_notes.txt"), "mine");  // the sync does not prune
  expect_mpc_copy(dest);
  // A program re-saved on the drive since the engine wrote it is the
  // producer's: it stays byte for byte and the copy goes beside it.
  std::ofstream(dest / "Expansion.xml") << "re-saved";
  const auto beside = post("/api/mpc-310/sync-to-drive", body);
  ASSERT_EQ(text(beside, "status"), "success");
  const fs::path dest2 = card() / "Expansions" / (name() + " 2");
  EXPECT_EQ(text(beside, "synced_path"), dest2.string());
  EXPECT_EQ(read_bytes(dest / "Expansion.xml"), "re-saved");
  EXPECT_EQ(read_bytes(dest / "drive_notes.txt"), "mine");
  expect_mpc_copy(dest2);
}

// Bytes a folder's files really take on disk (a sparse file counts only
// what was written), and its largest file's length.
std::pair<std::uintmax_t, std::uintmax_t> taken_and_largest(const fs::path& root) {
  std::uintmax_t taken = 0, largest = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (!e.is_regular_file() || ::lstat(e.path().c_str(), &st) != 0) continue;
    taken += static_cast<std::uintmax_t>(st.st_blocks) * 512;
    largest = std::max<std::uintmax_t>(largest, st.st_size);
  }
  return {taken, largest};
}

// A kit holding a sound no pad can hold (a 4 GB WAV as `truncate` leaves
// it: a real header, then nothing written), through every route that copies
// a kit somewhere: the destination gets the kit without it, and the reply
// names it, with why, instead of a plain success.
TEST_F(KitsOnDrives, ASoundNoPadCanHoldStaysBehind) {
  const fs::path big_kit = *root / "big" / name();
  fs::create_directories(big_kit.parent_path());
  fs::copy(*kit, big_kit, fs::copy_options::recursive);
  const std::string huge = name() + "_[TrackData]/Huge.wav";
  testsound::write_tone_wav(big_kit / huge, 0.1, 220);
  fs::resize_file(big_kit / huge, std::uintmax_t{4} << 30);
  const fs::path downloads = engine->home() / "Downloads";

  struct Route {
    const char* what;
    std::function<bj::object()> call;
    fs::path dest;            // the copy the route writes
    const char* not_success;  // a word of the plain success message that must be gone
    const char* inner;        // the member of the reply that tells of the copy, none: the reply itself
  };
  const std::vector<Route> routes = {
      {"sync-to-drive",
       [&] {
         return post("/api/mpc-310/sync-to-drive",
                     {{"kit_folder", big_kit.string()}, {"drive_mount", card().string()}, {"subfolder", "Big"}});
       },
       card() / "Big" / name(), "Successfully", nullptr},
      {"send-to-mpc3", [&] { return post("/api/handoff/send-to-mpc3", {{"kit_path", big_kit.string()}}); },
       engine->home() / "Music" / "MPC Expansions" / name(), nullptr, nullptr},
      {"export-to-mpc",
       [&] {
         return post("/api/auto/export-to-mpc", {{"kit_path", big_kit.string()},
                                                 {"target_type", "custom"},
                                                 {"custom_dest", (*root / "exported").string()}});
       },
       *root / "exported" / name(), nullptr, "result"},
      {"download-kit",
       [&] {
         const auto r = engine->get("/api/download-kit?kit_dir=" + api::url_encode(big_kit.string()));
         EXPECT_EQ(r.status, 200) << r.body;
         return r.json().as_object();
       },
       downloads / name(), nullptr, nullptr},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.what);
    const auto reply = r.call();
    ASSERT_EQ(text(reply, "status"), "success") << bj::serialize(reply);
    const bj::object& j = r.inner ? reply.at(r.inner).as_object() : reply;
    ASSERT_TRUE(j.contains("left_out")) << bj::serialize(j);
    const auto& left = j.at("left_out").as_array();
    ASSERT_EQ(left.size(), 1u) << bj::serialize(j);
    EXPECT_EQ(text(left[0].as_object(), "file"), huge);
    EXPECT_NE(text(left[0].as_object(), "reason").find("no pad can hold it"), std::string::npos);
    const std::string message = text(j, "message");
    if (r.not_success) EXPECT_EQ(message.find(r.not_success), std::string::npos) << message;
    EXPECT_NE(message.find(huge), std::string::npos) << message;
    // Nothing of that size reached the destination, and the rest of the kit did.
    EXPECT_FALSE(fs::exists(r.dest / huge));
    const auto [taken, largest] = taken_and_largest(r.dest);
    EXPECT_LT(taken, std::uintmax_t{1} << 30);
    EXPECT_LT(largest, std::uintmax_t{1} << 30);
    expect_mpc_copy(r.dest);
  }
  // The archive beside the download holds the kit, not the huge sound.
  const fs::path zip = downloads / (name() + ".zip");
  EXPECT_LT(fs::file_size(zip), std::uintmax_t{1} << 30);
  auto listed = testtool::run({"python3", "-c",
                               "import sys, zipfile\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.file_size)\n",
                               zip.string()});
  ASSERT_EQ(listed.code, 0) << listed.out;
  EXPECT_EQ(listed.out.find("Huge.wav"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(name() + ".xtd"), std::string::npos) << listed.out;

  // The copy in Downloads downloaded again is packed where it is: a huge
  // sound put into it since is left out of its archive and named.
  testsound::write_tone_wav(downloads / name() / huge, 0.1, 220);
  fs::resize_file(downloads / name() / huge, std::uintmax_t{4} << 30);
  const auto again = engine->get("/api/download-kit?kit_dir=" + api::url_encode((downloads / name()).string()));
  ASSERT_EQ(again.status, 200) << again.body;
  const auto reply = again.json();
  const auto& j = reply.as_object();
  ASSERT_TRUE(j.contains("left_out")) << again.body;
  EXPECT_EQ(text(j.at("left_out").as_array().at(0).as_object(), "file"), huge);
  EXPECT_LT(fs::file_size(fs::path(text(j, "zip_path"))), std::uintmax_t{1} << 30);
}

TEST_F(KitsOnDrives, SyncRefusals) {
  const fs::path other = *root / "elsewhere";
  fs::create_directories(other);
  fs::create_directory_symlink(other, card() / "away");
  fs::create_directories(*root / "plain");
  std::ofstream(*root / "plain" / "file.bin") << "x";
  struct Case {
    const char* what;
    bj::object body;
    std::string message;  // the start of it
  };
  const std::string k = kit->string(), d = card().string();
  const std::vector<Case> cases{
      {"missing kit", {{"kit_folder", k + "-gone"}, {"drive_mount", d}}, "Kit folder does not exist: " + k + "-gone"},
      {"missing drive",
       {{"kit_folder", k}, {"drive_mount", d + "-gone"}},
       "Drive mount does not exist: " + d + "-gone"},
      {"absolute sub-folder",
       {{"kit_folder", k}, {"drive_mount", d}, {"subfolder", "/tmp"}},
       "Cannot write to target drive: "},
      {"parent step",
       {{"kit_folder", k}, {"drive_mount", d}, {"subfolder", "Expansions/../.."}},
       "Cannot write to target drive: "},
      {"link off the drive",
       {{"kit_folder", k}, {"drive_mount", d}, {"subfolder", "away"}},
       "Cannot write to target drive: "},
      {"drive is a file",
       {{"kit_folder", k}, {"drive_mount", (*root / "plain" / "file.bin").string()}},
       "Cannot write to target drive: "},
      {"into the kit itself", {{"kit_folder", k}, {"drive_mount", k}}, "Failed to copy kit files to drive: "},
  };
  for (const auto& c : cases) {
    const auto j = post("/api/mpc-310/sync-to-drive", c.body);
    EXPECT_EQ(keys(j), (std::vector<std::string>{"status", "message"})) << c.what;
    EXPECT_EQ(text(j, "status"), "error") << c.what;
    EXPECT_EQ(text(j, "message").substr(0, c.message.size()), c.message) << c.what << ": " << text(j, "message");
  }
  EXPECT_TRUE(fs::is_empty(other));
  EXPECT_FALSE(fs::exists(*kit / "Expansions"));

  // A file as the kit: reading the source fails, and the failed copy leaves
  // nothing of itself on the drive.
  const auto j =
      post("/api/mpc-310/sync-to-drive",
           {{"kit_folder", (*root / "plain" / "file.bin").string()}, {"drive_mount", d}, {"subfolder", "Files"}});
  EXPECT_EQ(text(j, "message").substr(0, 35), "Failed to copy kit files to drive: ");
  EXPECT_TRUE(fs::is_empty(card() / "Files"));
}

TEST_F(KitsOnDrives, UploadCheckAndPreparation) {
  const std::string k = kit->string();
  auto upload = [&](bj::object body) { return post("/api/upload-to-mpc", body); };
  EXPECT_EQ(upload({{"kit_dir", k + "-gone"}}),
            (bj::object{{"status", "error"}, {"message", "Kit directory not found."}}));
  fs::remove_all(card() / "Expansions");
  EXPECT_EQ(
      upload({{"kit_dir", k}}),
      (bj::object{{"status", "error"},
                  {"message", "No MPC hardware or SD card detected. Please connect your MPC in USB Storage mode."}}));
  const bj::object ready{{"status", "success"}, {"message", "Ready to upload to detected MPC drive."}};
  EXPECT_EQ(upload({{"kit_dir", k}, {"target_drive", ""}}), ready);
  fs::create_directories(card() / "Expansions");
  EXPECT_EQ(upload({{"kit_dir", k}}), ready);
  // Only a folder with a program is a kit: a file of the kit, or a folder of
  // sounds without a program, is refused even with a drive chosen.
  const std::string file = (*kit / "Expansion.xml").string();
  EXPECT_EQ(upload({{"kit_dir", file}, {"target_drive", "/media/card"}}),
            (bj::object{{"status", "error"}, {"message", "Not a kit folder: " + file + " is a file, not a folder."}}));
  const std::string sounds = (*root / "Samples").string();
  EXPECT_EQ(upload({{"kit_dir", sounds}, {"target_drive", "/media/card"}}),
            (bj::object{{"status", "error"},
                        {"message", "Not a kit folder: " + sounds + " holds no Expansion.xml, .xtd or .xpm."}}));

  const auto r = engine->post_json("/api/mpc-310/prepare-usb", R"({"volume_path":""})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(
      r.body,
      R"({"status":"success","volume_path":"","free_space_gb":null,"next_steps":["1. Copy your firmware .img file to the root of this USB drive.","2. Connect directly to your MPC (mains power required).","3. On MPC navigate to: Menu > Preferences > Info > UPDATE > USB Drive Update."]})");
  // A real volume: its free space as the file system reports it, not a figure.
  const std::string vol = root->string();
  const auto u = engine->post_json("/api/mpc-310/prepare-usb", "{\"volume_path\":" + bj::serialize(bj::value(vol)) + "}");
  ASSERT_EQ(u.status, 200);
  struct statvfs sv {};
  ASSERT_EQ(::statvfs(root->c_str(), &sv), 0);
  EXPECT_NEAR(u.json().at("free_space_gb").as_double(),
              static_cast<double>(sv.f_bavail) * static_cast<double>(sv.f_frsize) / (1u << 30), 0.05);
}

TEST_F(KitsOnDrives, InfoIsFixed) {
  const auto a = engine->get("/api/mpc-310/info");
  const auto b = engine->get("/api/mpc-310/info");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.header("content-type").value_or(""), "application/json");
  const auto j = a.json().as_object();
  EXPECT_EQ(keys(j), (std::vector<std::string>{"version", "format_specification", "headline_features",
                                               "emergency_recovery", "follow_actions"}));
  EXPECT_EQ(keys(j.at("emergency_recovery").as_object()), (std::vector<std::string>{"models", "key_combo"}));
  EXPECT_EQ(j.at("version"), bj::value("3.10"));
  EXPECT_EQ(j.at("headline_features").as_array().size(), 5u);
  EXPECT_EQ(j.at("follow_actions").as_array().size(), 11u);
  EXPECT_EQ(j.at("follow_actions").as_array()[7], bj::value("To Random (Include This)"));
}

TEST_F(KitsOnDrives, DesktopInstall) {
  const fs::path home = engine->home();
  const fs::path dest = home / "Music" / "MPC Expansions" / name();
  const fs::path older = home / "Library" / "Application Support" / "Akai" / "MPC 3" / "Expansions";
  std::error_code ec;
  fs::remove(*spawn_log, ec);

  // The home folder as the kit: its own Music folder lies inside it, so the
  // install is refused before any folder is made.
  auto into_kit = post("/api/handoff/send-to-mpc3", {{"kit_path", home.string()}});
  EXPECT_EQ(text(into_kit, "message").substr(0, 33), "Failed to copy to MPC Expansions:");
  EXPECT_FALSE(fs::exists(home / "Music"));

  // No older folder, no bundle: installed, nothing started.
  auto j = post("/api/handoff/send-to-mpc3", {{"kit_path", kit->string()}});
  EXPECT_EQ(keys(j), (std::vector<std::string>{"status", "message", "destination", "opened"}));
  EXPECT_EQ(text(j, "destination"), dest.string());
  EXPECT_EQ(text(j, "message"), "Installed '" + name() + "' to " + dest.string() +
                                    ". Nothing was opened: MPC 3 is not installed on this computer.");
  EXPECT_EQ(j.at("opened"), false);
  expect_mpc_copy(dest);
  EXPECT_FALSE(fs::exists(*spawn_log));
  EXPECT_FALSE(fs::exists(older));

  // Again, with the older folder and a bundle: the copy repeats there, a file
  // someone else put into the engine's copy stays, and the launcher opens the
  // bundle.
  fs::create_directories(older);
  std::ofstream(dest / "stray.txt") << "left by someone";
  std::ofstream(*bundle) << "bundle";
  j = post("/api/handoff/send-to-mpc3", {{"kit_path", kit->string()}});
  EXPECT_EQ(text(j, "status"), "success");
  EXPECT_EQ(read_bytes(dest / "stray.txt"), "left by someone");
  expect_mpc_copy(dest);
  expect_mpc_copy(older / name());
  EXPECT_EQ(read_bytes(*spawn_log), "[\"xdg-open\",\"" + bundle->string() + "\"]\n");
  EXPECT_EQ(text(j, "message"), "Installed '" + name() + "' to " + dest.string() + " and to " +
                                    (older / name()).string() + " and opened MPC 3.");
  EXPECT_EQ(j.at("opened"), true);
  fs::remove(*bundle);

  // The installed copy as the kit: tidied, not pruned, still success.
  std::ofstream(dest / "keep.txt") << "mine";
  j = post("/api/handoff/send-to-mpc3", {{"kit_path", dest.string()}});
  EXPECT_EQ(text(j, "status"), "success");
  EXPECT_TRUE(fs::exists(dest / "keep.txt"));

  EXPECT_EQ(post("/api/handoff/send-to-mpc3", {{"kit_path", kit->string() + "-gone"}}),
            (bj::object{{"status", "error"}, {"message", "Source kit directory not found"}}));
  // A path that ends in a parent step names no kit.
  j = post("/api/handoff/send-to-mpc3", {{"kit_path", (*kit / (name() + "_[TrackData]") / "..").string()}});
  EXPECT_EQ(text(j, "destination"), (home / "Music" / "MPC Expansions" / "Installed_Kit").string());
  expect_mpc_copy(home / "Music" / "MPC Expansions" / "Installed_Kit");
}

}  // namespace
