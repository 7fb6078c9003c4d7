// The library routes against the real engine: a generated sample tree is
// indexed over HTTP and the library file is inspected with SQLite directly.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using namespace fixture;

// The parsed object keeps the order in which the reply lists its fields, so comparing this list
// with an expected one checks the order of the keys as well as their presence.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// Serializing adds the quotation marks and escapes what JSON needs escaped, so a path can be
// pasted into a raw-string body as it is. A newline in the path becomes the two characters
// backslash and n, which the engine's parser turns back into a newline.
std::string quoted(const std::string& s) { return bj::serialize(bj::value(s)); }

// One engine and one sample tree serve the whole suite, while the library is wiped before each
// test. A test may therefore fill the library as it likes but must leave the files alone: the
// counts expected below (ten audio names in the tree, four of them under Drums) depend on every
// file staying as it was written.
class LibraryApi : public testing::Test {
 protected:
  static inline std::unique_ptr<api::Engine> engine;
  static inline fs::path tree, outside;

  static void SetUpTestSuite() {
    engine = std::make_unique<api::Engine>();
    tree = engine->root() / "Samples";
    outside = engine->root() / "Elsewhere";
    // Each tone lasts a quarter of a second whatever its rate, as the frame count is rate / 4:
    // 11025 frames at 44100 Hz, 12000 at 48000 Hz.
    auto tone = [](double hz, std::uint16_t ch, std::uint32_t rate, std::uint16_t bits, bool f = false) {
      return pcm_wav(sine(hz, rate, rate / 4, ch), ch, rate, bits, f);
    };
    write_file(tree / "Drums/Kick 8bit.wav", tone(60, 1, 22050, 8));
    write_file(tree / "Drums/Snare 16.wav", tone(200, 2, 44100, 16));
    write_file(tree / "Drums/Hat 24.wav", tone(300, 2, 48000, 24));
    write_file(tree / "Drums/Deep/Clap 32.wav", tone(400, 1, 44100, 32));
    write_file(tree / "Synths/Lead float A3.wav", tone(220, 2, 44100, 32, true));
    write_file(tree / "Synths/Pad ext.wav",
               riff({{"fmt ", ext_fmt_chunk(1, 2, 44100, 16)}, {"data", encode(sine(110, 44100, 8820, 2), 16)}}));
    // The value 0xFFFFFFF0 is what breaks this header. The sound behind it is 4410 frames at 44100
    // Hz, which gives the 0.1 s that the add-path test expects once the file has been read.
    write_file(tree / "Bass/808 broken.wav",
               riff({{"fmt ", fmt_chunk(1, 1, 44100, 16)}, {"data", encode(sine(55, 44100, 4410), 16)}}, 0xFFFFFFF0u));
    write_text(tree / "Bass/fake.wav", "not audio");
    write_text(tree / "Bass/readme.txt", "notes");
    write_file(tree / "Loops/Break.mp3", Bytes(176400, 0xFF));
    write_file(tree / "Drums2/Kick other.wav", tone(60, 1, 44100, 16));
    // This folder lies beside the tree and is reached from it only through the link made next. A
    // scan that followed the link would find eleven audio names instead of ten.
    write_file(outside / "Linked Kick.wav", tone(60, 1, 44100, 16));
    fs::create_directory_symlink(outside, tree / "Linked");
  }
  // The engine is destroyed here, while the test program still runs, and not left to the
  // destruction of static objects at exit.
  static void TearDownTestSuite() { engine.reset(); }

  static fs::path db_path() { return engine->home() / ".local/share/mpc-pellucine/sound_library.db"; }
  // Opens its own connection for each call, read-only by SQLiteCpp's default, and so sees what the
  // engine has committed to the file. It returns the first column of the first row. A COUNT query
  // has a row in every case, but a query for a plain column needs a matching row, or reading the
  // column throws and the test fails.
  static std::int64_t sql_count(const std::string& sql) {
    SQLite::Database c(db_path().string());
    SQLite::Statement q(c, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
  // A status other than the expected one is recorded and the test goes on, but a body that is not
  // a JSON object throws. Many refusals on these routes arrive as HTTP 200 with "status":"error"
  // in the body, so a caller that cares about the outcome must look at the fields too.
  static bj::object post(const std::string& route, const std::string& body, int status = 200) {
    auto r = engine->post_json(route, body);
    EXPECT_EQ(r.status, status) << route << " " << r.body;
    return r.json().as_object();
  }
  static bj::object get(const std::string& target) {
    auto r = engine->get(target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return r.json().as_object();
  }
  // Rows left by one test would change the next one's totals, so the tests can run in any order
  // only because of this wipe.
  void SetUp() override { post("/api/library/wipe", "{}"); }
};

TEST_F(LibraryApi, AddPathIndexesTheTreeAndRecordsTheFolder) {
  const std::string folder = tree.string();
  // The path is sent with two spaces before it and a newline after it. The reply and the stored
  // rows must hold the bare folder, which shows that add-path trims its input.
  auto r = post("/api/library/add-path", R"({"folder_path": )" + quoted("  " + folder + "\n") + "}");
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "path", "files_found", "total_files", "checkpoint_index",
                                               "message", "unreadable"}));
  EXPECT_EQ(r["status"], "ok");
  EXPECT_EQ(r["path"], bj::value(folder));
  // Ten audio names; readme.txt is left out and the linked folder is not
  // followed. The text file named .wav and the MP3 of 0xFF bytes are files no
  // reader decodes: stored apart and named, never counted as sounds.
  EXPECT_EQ(r["files_found"], 8);
  // The total and the checkpoint count files gone through, readable or not: 8 sounds and 2
  // unreadable files make 10.
  EXPECT_EQ(r["total_files"], 10);
  EXPECT_EQ(r["checkpoint_index"], 10);
  EXPECT_EQ(r["message"], "Indexed 8 sounds with acoustic tags and checkpoints; 2 files could not be read");
  // Arrays compare element by element, so the order is checked too: the file in Bass comes before
  // the one in Loops.
  EXPECT_EQ(r["unreadable"], (bj::array{(tree / "Bass/fake.wav").string(), (tree / "Loops/Break.mp3").string()}));
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM sounds WHERE unreadable = 1"), 2);

  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM sounds"), 10);
  // Each row carries the folder that was added and not the file's own directory, so even the clap
  // in Drums/Deep counts under the root of the tree.
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM sounds WHERE folder_path = '" + folder + "'"), 10);
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM scan_paths WHERE path = '" + folder +
                      "' AND status = 'complete' AND checkpoint_index = 10 AND total_files = 10"),
            1);
  // The pattern matches the link's name as well as the file's, so the kick would be caught whether
  // it was stored under the link or under its real path.
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM sounds WHERE filepath LIKE '%Linked%'"), 0);
  {
    SQLite::Database c(db_path().string());
    EXPECT_EQ(c.execAndGet("PRAGMA integrity_check").getString(), "ok");
  }

  // The listing carries what the analysis found; the broken header was repaired.
  auto samples = get("/api/library/samples");
  EXPECT_EQ(samples["status"], "success");
  std::map<std::string, bj::object> by;
  // The map is keyed by file name alone, which works because no two files in the tree share a
  // name. Eight entries thus mean eight different sounds.
  for (auto& s : samples["samples"].as_array()) by[std::string(s.at("filename").as_string())] = s.as_object();
  ASSERT_EQ(by.size(), 8u);
  EXPECT_FALSE(by.count("Break.mp3"));
  EXPECT_FALSE(by.count("fake.wav"));
  // The name says A3 and the tone is 220 Hz, which is A3, so name and pitch agree on the expected
  // note.
  EXPECT_EQ(by["Lead float A3.wav"]["note"], "A3");
  EXPECT_EQ(by["808 broken.wav"]["category_heuristic"], "Bass");
  // The comparison is exact and the value has passed through a float: 0.1f widened to double is
  // about 0.1000000015, which does not equal the double 0.1.
  EXPECT_EQ(by["808 broken.wav"]["duration"].as_double(), static_cast<double>(0.1f));
  // The header's format, stored and read back.
  EXPECT_EQ(by["Hat 24.wav"]["sample_rate"], 48000);
  EXPECT_EQ(by["Hat 24.wav"]["channels"], 2);
  EXPECT_EQ(by["Hat 24.wav"]["bit_depth"], 24);
  EXPECT_EQ(by["Kick 8bit.wav"]["sample_rate"], 22050);
  EXPECT_EQ(by["Kick 8bit.wav"]["bit_depth"], 8);

  // Adding it again analyses every file again.
  auto again = post("/api/library/add-path", R"({"path": )" + quoted(folder) + "}");
  EXPECT_EQ(again["files_found"], 8);
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM sounds"), 10);

  // The rescan counts sounds as add-path does, and names the files no reader decodes.
  auto re = post("/api/library/rescan", "");
  EXPECT_EQ(re["total_found"], 8);
  EXPECT_EQ(re["unreadable"], (bj::array{(tree / "Bass/fake.wav").string(), (tree / "Loops/Break.mp3").string()}));
}

TEST_F(LibraryApi, ScanFailuresAndTheScanRoute) {
  auto missing = post("/api/library/add-path", R"({"folder_path": "/no/such/folder"})");
  EXPECT_EQ(bj::serialize(missing), R"({"status":"error","detail":"Folder does not exist: /no/such/folder"})");
  // Trimming leaves nothing of a path made of spaces, so the message ends after the colon.
  auto empty = post("/api/library/add-path", R"({"folder_path": "   "})");
  EXPECT_EQ(empty["detail"], "Folder does not exist: ");
  auto resume = post("/api/library/resume-scan", R"({"folder_path": "/no/such"})");
  EXPECT_EQ(resume["detail"], "Folder does not exist or is offline: /no/such");
  // /api/scan does not trim.
  auto spaced = post("/api/scan", R"({"folder_path": )" + quoted(" " + tree.string() + " ") + "}");
  EXPECT_EQ(bj::serialize(spaced), R"({"status":"error","detail":"Path does not exist"})");

  auto scan = post("/api/scan", R"({"path": )" + quoted((tree / "Drums").string()) + "}");
  // With every file readable the reply has no "unreadable" field at all. The scan of the whole
  // tree further down has one, so a client must treat the field as optional.
  EXPECT_EQ(keys(scan), (std::vector<std::string>{"status", "samples"}));
  EXPECT_EQ(scan["status"], "success");
  ASSERT_EQ(scan["samples"].as_array().size(), 4u);
  EXPECT_EQ(scan["samples"].as_array()[0].at("folder_path"), bj::value((tree / "Drums").string()));
  // This route stores the sounds it finds but does not record the folder in scan_paths, unlike
  // add-path.
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM sounds"), 4);
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM scan_paths"), 0);
  // Files no reader decodes are left out of the sounds, and named.
  auto whole = post("/api/scan", R"({"path": )" + quoted(tree.string()) + "}");
  EXPECT_EQ(keys(whole), (std::vector<std::string>{"status", "samples", "unreadable"}));
  EXPECT_EQ(whole["samples"].as_array().size(), 8u);
  EXPECT_EQ(whole["unreadable"], (bj::array{(tree / "Bass/fake.wav").string(), (tree / "Loops/Break.mp3").string()}));

  // Malformed bodies never reach the handler.
  EXPECT_EQ(engine->post_json("/api/library/add-path", R"({"folder":"x"})").status, 422);
  // Text that is not JSON is a 400, while JSON that parses but names no folder, as above, is a
  // 422.
  EXPECT_EQ(engine->post_json("/api/library/add-path", "{").status, 400);
}

TEST_F(LibraryApi, ResumeContinuesFromTheStoredCheckpoint) {
  const std::string folder = (tree / "Drums").string();
  // Resuming a folder the library has never seen is a full first scan: there is no checkpoint to
  // start from, so all four files of Drums are processed. A null batch_size is accepted like a
  // missing one.
  auto fresh = post("/api/library/resume-scan", R"({"folder_path": )" + quoted(folder) + R"(, "batch_size": null})");
  EXPECT_EQ(keys(fresh), (std::vector<std::string>{"status", "path", "newly_processed", "checkpoint_index",
                                                   "total_files", "scan_status", "message", "unreadable"}));
  EXPECT_EQ(fresh["newly_processed"], 4);
  EXPECT_EQ(fresh["scan_status"], "complete");

  auto done = post("/api/library/resume-scan", R"({"folder_path": )" + quoted(folder) + "}");
  EXPECT_EQ(done["newly_processed"], 0);
  EXPECT_EQ(done["message"], "Resumed scan: 0 sounds processed, progress 4/4");
  EXPECT_EQ(sql_count("SELECT checkpoint_last_file = '' FROM scan_paths"), 1);

  {
    // Stands in for a scan interrupted after its first file, by rewriting the checkpoint behind
    // the engine's back. The connection must be opened for writing, and the block closes it before
    // the engine is asked to continue. The update needs no WHERE because the wipe and the single
    // folder leave one row.
    SQLite::Database c(db_path().string(), SQLite::OPEN_READWRITE);
    c.exec("UPDATE scan_paths SET checkpoint_index = 1, status = 'in_progress'");
  }
  auto cont = post("/api/library/resume-scan", R"({"folder_path": )" + quoted(folder) + R"(, "batch_size": 0})");
  // Four files less the one already behind the checkpoint leaves three. A batch_size of 0 does not
  // mean no work: all that remain are processed.
  EXPECT_EQ(cont["newly_processed"], 3);
  EXPECT_EQ(cont["message"], "Resumed scan: 3 sounds processed, progress 4/4");
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM scan_paths WHERE status = 'complete' AND checkpoint_index = 4"), 1);
}

TEST_F(LibraryApi, StatsFolderDetailsAndRemoval) {
  post("/api/library/add-path", R"({"folder_path": )" + quoted((tree / "Drums").string()) + "}");
  post("/api/library/add-path", R"({"folder_path": )" + quoted((tree / "Drums2").string()) + "}");
  auto stats = get("/api/library/stats");
  EXPECT_EQ(keys(stats), (std::vector<std::string>{"total_sounds", "categories", "scan_paths", "kits_generated",
                                                   "recently_used_count", "fresh_count", "offline_sound_count",
                                                   "offline_paths", "recent_kits", "unreadable_count"}));
  // Four sounds from Drums and one from Drums2.
  EXPECT_EQ(stats["total_sounds"], 5);
  EXPECT_EQ(stats["unreadable_count"], 0);
  EXPECT_EQ(stats["fresh_count"], 5);
  ASSERT_EQ(stats["scan_paths"].as_array().size(), 2u);
  for (auto& p : stats["scan_paths"].as_array()) {
    EXPECT_TRUE(p.at("online").as_bool());
    EXPECT_EQ(p.at("status"), "complete");
  }

  const std::string drums = (tree / "Drums").string();
  // The encoded query value holds a leading space and a trailing newline, and the reply gives the
  // path without them.
  auto details = get("/api/library/folder-details?path=" + api::url_encode(" " + drums + "\n"));
  EXPECT_EQ(keys(details), (std::vector<std::string>{"status", "path", "folder_info", "sample_count", "samples"}));
  EXPECT_EQ(details["path"], bj::value(drums));
  ASSERT_TRUE(details["folder_info"].is_object());
  EXPECT_EQ(details["folder_info"].at("files_found"), 4);
  // Membership needs the separator: Drums2's kick is not a sound of Drums.
  EXPECT_EQ(details["sample_count"], 4);
  EXPECT_EQ(details["samples"].as_array().size(), 4u);
  // The count is that of the sounds returned, not of the folder's contents: a limit of 0 brings it
  // down to 0 although Drums holds four.
  auto none = get("/api/library/folder-details?limit=0&path=" + api::url_encode(drums));
  EXPECT_EQ(none["sample_count"], 0);
  EXPECT_TRUE(none["samples"].as_array().empty());
  // A trailing slash is enough to miss the folder's record, which is looked up by the exact text,
  // while the sounds below the folder are still found.
  auto other_case = get("/api/library/folder-details?path=" + api::url_encode(drums + "/"));
  EXPECT_TRUE(other_case["folder_info"].is_null());
  EXPECT_EQ(other_case["sample_count"], 4);
  EXPECT_EQ(engine->get("/api/library/folder-details?limit=x&path=a").status, 400);

  // A blank path is refused and must remove nothing, so all five sounds are still there on the
  // next line.
  auto blank = post("/api/library/remove-path", R"({"path": "  "})");
  EXPECT_EQ(blank["status"], "error");
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM sounds"), 5);
  EXPECT_EQ(bj::serialize(post("/api/library/remove-path", R"({"path": )" + quoted(drums) + "}")),
            R"({"status":"success"})");
  // Five sounds less the four of Drums leaves the kick of Drums2, whose own scan record stays as
  // well.
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM sounds"), 1);
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM scan_paths"), 1);

  // Only the folder still on record is scanned, hence one sound. Unlike /api/scan, this reply
  // carries "unreadable" even when the list is empty.
  auto rescan = post("/api/library/rescan", "");
  EXPECT_EQ(bj::serialize(rescan), R"({"status":"success","total_found":1,"pruned":0,"unreadable":[]})");
}

TEST_F(LibraryApi, RatingAnalysisAndMaintenance) {
  const std::string hat = (tree / "Drums/Hat 24.wav").string();
  post("/api/scan", R"({"folder_path": )" + quoted((tree / "Drums").string()) + "}");
  EXPECT_EQ(
      bj::serialize(post("/api/library/rate", R"({"filepath": )" + quoted(hat) + R"(, "rating": -1, "vibe": "dark"})")),
      R"({"status":"success"})");
  // One request writes in two places: the rating goes on the sound's own row, and the vibe sent
  // with it adds a row to style_ratings.
  EXPECT_EQ(sql_count("SELECT rating FROM sounds WHERE filename = 'Hat 24.wav'"), -1);
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM style_ratings WHERE vibe = 'dark'"), 1);
  EXPECT_EQ(get("/api/library/samples")["samples"].as_array().size(), 3u);  // the rated-down sound is hidden
  // A sound the library does not hold has no rating to store: the reply says so.
  EXPECT_EQ(bj::serialize(post("/api/library/rate", R"({"filepath": "/not/here.wav", "rating": 2})")),
            R"({"status":"error","detail":"This sound is not in the library, so its rating was not stored: /not/here.wav"})");

  auto missing = engine->post_json("/api/analyze-detail", R"({"filepath": "/not/here.wav"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"File not found"})");
  auto detail = post("/api/analyze-detail", R"({"filepath": )" + quoted(hat) + "}");
  EXPECT_EQ(detail["status"], "ok");
  const auto& d = detail["detail"].as_object();
  // The number of fields is pinned, so adding a field to the analysis or dropping one means
  // changing this figure.
  EXPECT_EQ(d.size(), 27u);
  EXPECT_EQ(d.at("sample_rate"), 48000);
  EXPECT_EQ(d.at("bit_depth"), 24);
  // The file holds a plain 300 Hz tone, so it is the word Hat in its name that points to this
  // category.
  EXPECT_EQ(d.at("category_heuristic"), "Hihat");
  EXPECT_EQ(d.at("band_energy").as_array().size(), 6u);
  EXPECT_EQ(d.at("waveform").as_array().size(), 64u);
  // The same tone on both channels: measured, no side signal.
  EXPECT_EQ(d.at("stereo_width").as_double(), 0.0);

  EXPECT_EQ(bj::serialize(post("/api/library/clear-history", "{}")), R"({"status":"success"})");
  EXPECT_EQ(bj::serialize(post("/api/library/wipe", "")), R"({"status":"success"})");
  // Before the wipe this test had left rows in sounds and in style_ratings. It had none in
  // scan_paths, since it used /api/scan.
  for (const char* t : {"sounds", "scan_paths", "kit_history", "kit_sounds", "style_ratings"})
    EXPECT_EQ(sql_count(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
}

TEST_F(LibraryApi, FixedRoutes) {
  // An empty library gives the re-catalog nothing to look at; the body is not read.
  EXPECT_EQ(bj::serialize(post("/api/library/recatalog", "anything")),
            R"({"status":"started","queued":0,"by":"rule"})");
  // Cancelling is answered the same way when no cataloguing is queued.
  EXPECT_EQ(bj::serialize(post("/api/library/recatalog-cancel", "")), R"({"status":"cancelled"})");
  // A kit rating with nothing to rate is refused (it would store nothing).
  EXPECT_EQ(engine->post_json("/api/library/rate-kit-prompt", "").status, 400);
}

// Needs an engine of its own with a spoiled environment, so it stands outside the fixture and its
// shared engine.
TEST(LibraryApiUnavailable, StatsAndListingAreErrorsNotAnEmptyLibraryWhenTheLibraryCannotOpen) {
  // Declared before the engine so that it is destroyed after it, and the folder outlives the
  // process that uses it.
  TempDir dir;
  write_text(dir.path / "appdata", "a file where a folder should be");
  // APPDATA names a regular file, so no folder can be made below it and the database has nowhere
  // to open.
  api::Engine engine({{"APPDATA", (dir.path / "appdata").string()}});
  for (const char* route : {"/api/library/stats", "/api/library/samples"}) {
    auto r = engine.get(route);
    EXPECT_EQ(r.status, 503) << route;
    EXPECT_EQ(r.body, R"({"status":"error","message":"cannot read the library: unable to open database file"})")
        << route;
  }
  // Only the body is checked here, because a wipe that fails reports it in the status field.
  auto wipe = engine.post_json("/api/library/wipe", "{}").json().as_object();
  EXPECT_EQ(wipe["status"], "error");  // a failed write is reported
}

}  // namespace
