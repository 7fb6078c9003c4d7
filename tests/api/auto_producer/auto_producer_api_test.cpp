// The quick builder against the real engine: a library of generated WAV files
// in several encodings, kits, packs, loop chops, keygroups and installs, each
// checked with outside tools (gzip, Python's gzip and json, xmllint, soxi,
// identify, sqlite3); the image-engine probe against closed ports and the fake
// image server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "api/auto_producer/quick_library.h"
#include "api/harness.h"
#include "api/post_ok.h"
#include "api/sound_records.h"
#include "api/tool_run.h"
#include "fakes/python_fake.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::run;
using testtool::sql;
using quicklib::add_library;

// Boost.JSON walks an object in the order its members were inserted or parsed, so comparing this
// list with a literal one pins the order of a reply's members as well as their names. A member
// added, dropped or moved fails the comparison.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// Asks soxi for one property of a sound file, chosen by the flag, and returns it as text. The exit
// code isn't looked at: a file soxi can't read gives an empty string, on which a caller's
// std::stoi throws.
std::string soxi(const std::string& flag, const fs::path& p) {
  // Standard error is kept out so that a warning can't mix with the number. The newline after it
  // is trimmed below, which lets callers compare the text directly, as with "24" or "2".
  auto r = run({"soxi", flag, p.string()}, {.input = "", .with_stderr = false});
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// Lists one level of a folder. A folder that can't be opened gives an empty list through the error
// code instead of an exception, so an empty result doesn't prove that the folder exists.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
  // The directory iterator promises no order; sorting keeps loops and failure messages the same
  // from run to run.
  std::ranges::sort(out);
  return out;
}

// Counts the pictures directly in the folder; those in subfolders don't count. The extension is
// compared as spelled, so "x.JPG" isn't counted, and a missing folder gives 0.
std::size_t pictures_on_top(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& p : entries(folder)) {
    const auto ext = p.extension();
    if (ext == ".jpg" || ext == ".png" || ext == ".jpeg") ++n;
  }
  return n;
}

// Checks a track-data file with gzip and with Python's gzip and json; returns
// the number of pads whose first layer names a sample.
int check_track_data(const fs::path& xtd) {
  // The gzip test reads the stream to its end and compares the stored checksum, so a truncated or
  // damaged file fails here apart from what the text inside says.
  const auto t = run({"gzip", "-t", xtd.string()});
  EXPECT_EQ(t.code, 0) << t.out;
  // The text starts with five lines that aren't JSON: splitting at the first five newlines leaves
  // the document as piece 5. A pad counts when any of its layers has a non-empty sampleFile, so a
  // pad with four filled layers still adds 1.
  const auto py = run({"python3", "-c",
                       "import gzip,json,sys\n"
                       "text=gzip.open(sys.argv[1]).read().decode('utf-8')\n"
                       "doc=json.loads(text.split('\\n',5)[5])\n"
                       "inst=doc['data']['program']['drum']['instruments']\n"
                       "print(sum(1 for i in inst if any(l['sampleFile'] for l in i['layersv'])))\n",
                       xtd.string()});
  EXPECT_EQ(py.code, 0) << py.out;
  // With -1 a Python failure also fails the caller's comparison with 16, and std::stoi is never
  // given an error text, on which it would throw and end the test early.
  return py.code == 0 ? std::stoi(py.out) : -1;
}

// Checks that the XML is well formed, not that it follows a schema. With --noout the parsed
// document isn't printed, so what the failure message shows is xmllint's complaint.
void check_expansion_xml(const fs::path& xml) {
  const auto r = run({"xmllint", "--noout", xml.string()});
  EXPECT_EQ(r.code, 0) << xml << r.out;
}

// A 24-bit BMP: columns left of `left` red, right of `right` blue, the rest green.
void write_bmp(const fs::path& path, int w, int h, int left, int right) {
  // BMP rows take a multiple of four bytes. For a width of 10 that is 30 bytes of pixels, and (30
  // + 3) & ~3 = 32; for 1920 the 5760 bytes need no padding. The zeros the buffer starts with
  // serve as the padding.
  const int row = (w * 3 + 3) & ~3;
  std::string px(static_cast<std::size_t>(row) * h, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A positive height in the header means the rows are stored from the bottom up. The colour
      // depends on x alone, so the order of the rows makes no difference to this picture.
      char* p = &px[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 3];
      // With left at 0 and right at the width no column is red or blue, which gives a plain green
      // picture; the 64 by 64 one below is made so.
      const bool red = x < left, blue = x >= right;
      p[0] = blue ? '\xff' : 0;           // B
      p[1] = !red && !blue ? '\xff' : 0;  // G
      p[2] = red ? '\xff' : 0;            // R
    }
  std::ofstream f(path, std::ios::binary);
  // The two writers put out the bytes in the machine's own order. BMP fields are little-endian, so
  // the header comes out right on a little-endian machine.
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("BM", 2);
  // The 54 bytes are the 14-byte file header and the 40-byte information header, and the pixels
  // follow at once. A 1920 by 1080 picture has 5760 * 1080 = 6220800 bytes of pixels and a stated
  // file size of 6220854.
  u32(54 + static_cast<std::uint32_t>(px.size()));
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<std::uint32_t>(w));
  u32(static_cast<std::uint32_t>(h));
  // One colour plane and 24 bits a pixel; the zero after them marks the pixels as uncompressed,
  // which is why the rows can be written as they stand in memory.
  u16(1);
  u16(24);
  u32(0);
  u32(static_cast<std::uint32_t>(px.size()));
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  f.write(px.data(), static_cast<std::streamsize>(px.size()));
}

// Has ImageMagick print the colour of one pixel as text, such as "srgb(0,255,0)". JPEG is lossy,
// so a channel may be slightly off: callers should compare the part they need and not the whole
// string.
std::string pixel(const fs::path& jpg, int x, int y) {
  auto r = run({"identify", "-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", jpg.string()},
               {.input = "", .with_stderr = false});
  return r.out;
}

// One engine and one generated library serve the whole suite, so kits, history rows and folders
// pile up from test to test. A test must therefore measure against a count or tree it took itself,
// build in a folder from out_dir(), or use a kit name that no other test takes in the default
// folder.
class QuickBuildApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quick-api-XXXXXX";
    scratch = new fs::path(::mkdtemp(tmpl));
    // The folder is made before the engine is started with TMPDIR pointing at it. Being private to
    // this suite, it lets tests assert which working folders are present without meeting those of
    // other programs.
    fs::create_directories(*scratch / "tmp");
    // Nothing listens on port 9 of this machine: every image engine is absent.
    engine = new api::Engine({{"TMPDIR", (*scratch / "tmp").string()},
                              {"SD_WEBUI_URL", "http://127.0.0.1:9"},
                              {"COMFYUI_URL", "http://127.0.0.1:9"},
                              {"LOCAL_IMAGE_API_URL", "http://127.0.0.1:9"}});
    // The library is added once, before the first test. source_of() looks for the sources in this
    // same folder, so the two places must agree.
    add_library(*engine, engine->root() / "Samples");
  }
  static void TearDownTestSuite() {
    // The engine goes first, because its temporary folder lies inside the scratch folder removed
    // next. The error code keeps a failed removal from throwing out of the teardown.
    delete engine;
    engine = nullptr;
    std::error_code ec;
    fs::remove_all(*scratch, ec);
    delete scratch;
  }

  // Refusals such as a bad root note also come back through here, as an object whose status is
  // "error". A test has to look at the status itself before it reads members found only in a
  // success.
  static bj::object post(const std::string& target, const bj::object& body) {
    return api::post_ok(*engine, target, body);
  }
  // A function that returns a value can't use ASSERT, so a wrong status is recorded and the body
  // is parsed regardless; a body that isn't a JSON object then throws.
  static bj::object get(const std::string& target) {
    const auto r = engine->get(target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return r.json().as_object();
  }
  // The engine's own database. Tests read it with sqlite3 to see what was really stored,
  // independently of what a reply claims.
  static fs::path db() { return engine->home() / ".local/share/mpc-pellucine/sound_library.db"; }
  // Each call gives a new name, out1 then out2, and doesn't create the folder. Keep the result in
  // a variable when the same folder is needed again: a second call names another one.
  static fs::path out_dir() {
    static int n = 0;
    return engine->root() / ("out" + std::to_string(++n));
  }
  // Holds for polished names alone. An unpolished name would lose its first four letters, and a
  // name shorter than four characters makes substr throw.
  static fs::path source_of(const std::string& polished_name) {
    // "001_kick_8bit.wav": the position, then the source's stem.
    return engine->root() / "Samples" / polished_name.substr(4);
  }

  // Pointers, because the suite's setup creates the objects and its teardown deletes them; plain
  // static objects would start an engine while the program is still loading.
  static api::Engine* engine;
  static fs::path* scratch;
};
api::Engine* QuickBuildApi::engine = nullptr;
fs::path* QuickBuildApi::scratch = nullptr;

// Python's json keeps the order of members as they stand in the text, so the printed key lists
// check the order in the reply without relying on Boost.JSON, the library this test program itself
// uses.
TEST_F(QuickBuildApi, GenresInCatalogueOrderAsPythonReadsThem) {
  const auto r = engine->get("/api/auto/genres");
  ASSERT_EQ(r.status, 200);
  const auto py = run({"python3", "-c",
                       "import json,sys\n"
                       "d=json.loads(sys.stdin.read())\n"
                       "g=d['genres']\n"
                       "print(list(d))\n"
                       "print([x['id'] for x in g], sum(len(x['kick_styles']) for x in g))\n"
                       "print(list(g[0]), g[0]['bpm_range'], g[0]['color_theme'])\n"
                       "print(list(g[0]['kick_styles'][0]), g[0]['kick_styles'][0]['sub_freq_hz'])\n"},
                      {.input = r.body});
  ASSERT_EQ(py.code, 0) << py.out;
  // The form of a number matters as well as its value: Python prints 60.0 for a number written
  // with a fraction and 60 for an integer, so a reply that turned sub_freq_hz into an integer
  // would fail. The 21 is the sum of the kick styles over the eight genres.
  EXPECT_EQ(py.out,
            "['status', 'genres']\n"
            "['afrobeat', 'trap', 'boombap', 'rnb', 'lofi', 'pop_club', 'latin_dembow', 'house_garage'] 21\n"
            "['id', 'name', 'badge', 'description', 'bpm_range', 'default_bpm', 'kick_styles', 'visual_prompt', "
            "'color_theme'] [98, 115] ['#F59E0B', '#10B981', '#0F172A']\n"
            "['id', 'name', 'description', 'sub_freq_hz', 'attack_boost_db', 'mud_cut_hz', 'mud_cut_db', "
            "'saturation_mode'] 60.0\n");
}

// With no service reachable the reply must still have its full shape: flags that are false, a null
// current model and the configured addresses, not missing members.
TEST_F(QuickBuildApi, ImageModelsOnClosedPortsAreProcedural) {
  fs::create_directories(engine->home() / "models" / "checkpoints");
  // The file holds a single byte, so the listing has to come from the name and not from reading a
  // model.
  std::ofstream(engine->home() / "models" / "checkpoints" / "dream.safetensors") << "x";
  const auto r = get("/api/auto/image-models");
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "engines"}));
  const auto& e = r.at("engines").as_object();
  EXPECT_EQ(keys(e),
            (std::vector<std::string>{"sd_webui_available", "sd_webui_url", "sd_models", "current_sd_model",
                                      "comfyui_available", "comfyui_url", "comfyui_models", "local_api_available",
                                      "local_api_url", "disk_checkpoints", "recommended_engine"}));
  EXPECT_EQ(e.at("sd_webui_available"), false);
  EXPECT_EQ(e.at("comfyui_available"), false);
  EXPECT_EQ(e.at("local_api_available"), false);
  EXPECT_TRUE(e.at("current_sd_model").is_null());
  EXPECT_EQ(e.at("sd_webui_url"), "http://127.0.0.1:9");
  // Comparing the whole array also shows that nothing else was listed. A checkpoint on the disk
  // doesn't change the recommendation below, which stays procedural while no engine answers.
  EXPECT_EQ(e.at("disk_checkpoints"), (bj::array{"dream.safetensors"}));
  EXPECT_EQ(e.at("recommended_engine"), "procedural");
}

TEST_F(QuickBuildApi, ImageModelsFindComfyUiAndTheApiOnTheFakeServer) {
  // One fake server plays two services, told apart by the path prefixes /c and /a. The lambda
  // writes the routes into the fake's folder and returns the arguments that point the server at
  // them and at a log file.
  testfake::PythonFake server("fake_image_server.py", "FAKE_IMAGE", [](const fs::path& dir) {
    std::ofstream(dir / "routes.json") << R"({"/c/system_stats": {"json": {}},
      "/c/models/checkpoints": {"json": ["one.safetensors", "two.ckpt"]},
      "/a/v1/models": {"json": {"data": []}}})";
    return std::vector<std::string>{"--routes", (dir / "routes.json").string(), "--log", (dir / "log").string()};
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // The addresses are given to an engine when it is constructed, so the suite's engine, tied to
  // closed ports, can't be used here. No route is set up under /missing: that probe meets an open
  // port without the service it wants.
  api::Engine probe(
      {{"COMFYUI_URL", base + "/c"}, {"LOCAL_IMAGE_API_URL", base + "/a"}, {"SD_WEBUI_URL", base + "/missing"}});
  const auto r = probe.get("/api/auto/image-models");
  ASSERT_EQ(r.status, 200);
  const auto e = r.json().at("engines");
  // An answering port isn't enough to count as available; the path asked for has to give the reply
  // the probe expects.
  EXPECT_EQ(e.at("sd_webui_available"), false);
  EXPECT_EQ(e.at("comfyui_available"), true);
  EXPECT_EQ(e.at("comfyui_models"), (bj::array{"one.safetensors", "two.ckpt"}));
  EXPECT_EQ(e.at("local_api_available"), true);
  // ComfyUI and the local API are both available here, so this also pins which of the two is
  // preferred.
  EXPECT_EQ(e.at("recommended_engine"), "comfyui");
}

// The plainest request: name, folder, mode and artwork are left to the defaults, and the test
// follows the result through the reply, the files on disk and the history in the database.
TEST_F(QuickBuildApi, AKitFromAGenreAndAKickStyleAlone) {
  // Other tests of the suite add kits to the same history, so the check further down is for one
  // more row than now, not for a fixed number.
  const auto before = std::stoi(sql(db(), "SELECT COUNT(*) FROM kit_history"));
  const auto r = post("/api/auto/generate-kit", {{"genre_id", "trap"}, {"kick_style_id", "tight_puncher"}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const auto& kit = r.at("kit").as_object();
  EXPECT_EQ(keys(kit),
            (std::vector<std::string>{"success", "kit_name", "genre_id", "genre_name", "kick_style_name", "kit_mode",
                                      "output_folder", "xtd_path", "xpm_path", "artwork_path", "samples",
                                      "local_engines", "visual_prompt", "quality_report", "curation_report",
                                      "artwork_note", "program_files"}));
  // With no kit_name in the request the name is put together by the engine, and it becomes the
  // folder's and the program's name too. The cover's file name uses a lower-case form of it
  // without the underscores.
  EXPECT_EQ(kit.at("kit_name"), "TRAP_Short_Punchy_Puncher");
  // The programs that are there: a 3.10 kit has its track data and no legacy program.
  EXPECT_EQ(kit.at("program_files"), (bj::array{"TRAP_Short_Punchy_Puncher.xtd"}));
  EXPECT_EQ(kit.at("kit_mode"), "standard");
  EXPECT_EQ(kit.at("genre_name"), "Modern Trap / Drill");
  const fs::path folder(std::string(kit.at("output_folder").as_string()));
  // Without an output_dir the kit goes into the expansions folder under the engine's home. A
  // folder already standing there under this name would give the new kit another one, so no other
  // test may build this kit in the default place.
  EXPECT_EQ(folder, engine->home() / "Music" / "MPC" / "Expansions" / "TRAP_Short_Punchy_Puncher");

  const auto& samples = kit.at("samples").as_array();
  ASSERT_EQ(samples.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    const auto& s = samples[i].as_object();
    // quadrant_index is present in a standard kit as well, but null: the reply has one shape for
    // both modes, and the mode with 64 zones fills it in.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"pad_index", "quadrant_index", "quadrant_code", "name",
                                                 "instrument_category", "filepath", "dsp_notes", "root_note"}));
    EXPECT_EQ(s.at("pad_index"), i);
    EXPECT_TRUE(s.at("quadrant_index").is_null());
    // The note is written by the polishing step, so the prefix on each of the sixteen pads shows
    // that none was passed over.
    EXPECT_TRUE(std::string(s.at("dsp_notes").as_string()).starts_with("Notched @ ")) << s.at("dsp_notes");
  }
  EXPECT_EQ(samples[0].at("instrument_category"), "Kick");
  // The full text is pinned for the kick alone: it shows the numbers of the chosen kick style
  // along with the drive and the ceiling.
  EXPECT_EQ(samples[0].at("dsp_notes"), "Notched @ 290Hz (-3.5dB), Att +5.0dB, Drive 1.5dB, Ceiling -0.8dBFS");
  EXPECT_EQ(samples[15].at("instrument_category"), "FX");

  // Sixteen samples in the reply don't prove that the program refers to them; this counts the pads
  // in the written file that name one.
  EXPECT_EQ(check_track_data(std::string(kit.at("xtd_path").as_string())), 16);
  check_expansion_xml(folder / "Expansion.xml");
  // No legacy program is written, and none is named.
  EXPECT_EQ(kit.at("xpm_path"), "");

  // The private working folder of the polished files is gone with the build;
  // the kit holds them, at the source's rate, 16-bit from 8 and 16-bit
  // sources and 24-bit from 24-bit and float ones.
  std::vector<fs::path> work;
  // Looks in the suite's own temporary folder. A working folder left there by another test would
  // fail this one, which is why the sweep test empties it at its end.
  for (const auto& p : entries(*scratch / "tmp"))
    if (p.filename().string().starts_with("polished_")) work.push_back(p);
  EXPECT_TRUE(work.empty()) << ::testing::PrintToString(work);
  // Collects the bit depths of the sources, to make sure further down that both branches of the
  // depth rule were really met. Without that a library of 16-bit files alone would pass.
  std::set<std::string> depths;
  for (const auto& pad : samples) {
    const std::string name(pad.at("name").as_string());
    const fs::path polished(std::string(pad.at("filepath").as_string()));
    ASSERT_TRUE(fs::exists(polished)) << name << ": " << polished;
    // Polished files must be reported where they finally lie, inside the kit, and not in the
    // working folder that has just been shown to be gone.
    EXPECT_TRUE(polished.string().starts_with(folder.string())) << polished;
    // The name in the reply leads back to the file it was made from, so that rate, channels and
    // depth can be compared pad by pad.
    const fs::path source = source_of(name);
    EXPECT_EQ(soxi("-r", polished), soxi("-r", source)) << name;
    EXPECT_EQ(soxi("-c", polished), soxi("-c", source)) << name;
    // soxi reports 32 bits for a 32-bit float file, so such a source falls under the 24-bit side:
    // 8 and 16 give "16", 24 and 32 give "24".
    const int src_bits = std::stoi(soxi("-b", source));
    EXPECT_EQ(soxi("-b", polished), src_bits >= 24 ? "24" : "16") << name;
    depths.insert(soxi("-b", source));
  }
  // Both cymbals are always taken: a 24-bit crash and a 16-bit ride.
  EXPECT_TRUE(depths.contains("24") && depths.contains("16"));

  const fs::path cover(std::string(kit.at("artwork_path").as_string()));
  EXPECT_EQ(cover.filename(), "com.tessaloop.ai.trapshortpunchypuncher.jpg");
  // Format, size and JPEG quality in one line. The size matters because the placeholder cover
  // measures 800x800: 1000x1000 shows that the artwork step replaced it.
  EXPECT_EQ(run({"identify", "-format", "%m %wx%h %Q", cover.string()}).out, "JPEG 1000x1000 75");
  EXPECT_EQ(pictures_on_top(folder), 1u);

  // One build must add exactly one row. A second would mean that the kit was recorded twice, none
  // that it was never recorded.
  EXPECT_EQ(std::stoi(sql(db(), "SELECT COUNT(*) FROM kit_history")), before + 1);
  EXPECT_EQ(sql(db(), "SELECT kit_name || '|' || vibe FROM kit_history ORDER BY id DESC LIMIT 1"),
            "TRAP_Short_Punchy_Puncher|Modern Trap / Drill");
  // The subquery takes the newest kit of the history, so this must come before anything else
  // builds one. The check is for a range, as the number of linked sounds isn't fixed at the number
  // of pads.
  const auto linked =
      std::stoi(sql(db(), "SELECT COUNT(*) FROM kit_sounds WHERE kit_id = (SELECT MAX(id) FROM kit_history)"));
  EXPECT_GE(linked, 10);
  EXPECT_LE(linked, 16);
}

// An unknown genre isn't an error: the build falls back to afrobeat, the first of the catalogue,
// and an unknown kick style doesn't stop it either.
TEST_F(QuickBuildApi, SixtyFourZonesUnpolishedAndAnUnknownGenre) {
  const auto r = post("/api/auto/generate-kit", {{"genre_id", "made up"},
                                                 {"kick_style_id", "x"},
                                                 {"kit_mode", "mpce_64"},
                                                 {"polish_samples", false},
                                                 {"artwork_choice", "none"},
                                                 {"output_dir", out_dir().string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const auto& kit = r.at("kit").as_object();
  EXPECT_EQ(kit.at("genre_id"), "afrobeat");
  const auto& samples = kit.at("samples").as_array();
  ASSERT_EQ(samples.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) {
    // Four zones in a row share a pad. Zone 6, for example, is pad 6 / 4 = 1 and quadrant 6 % 4 =
    // 2; the last one, 63, is pad 15 and quadrant 3.
    EXPECT_EQ(samples[i].at("pad_index"), i / 4);
    EXPECT_EQ(samples[i].at("quadrant_index"), i % 4);
  }
  // Unpolished: the names are the library's.
  EXPECT_FALSE(std::string(samples[0].at("name").as_string()).starts_with("001_"));
  // Still 16 and not 64, since the check counts pads and the four zones of a pad are layers of one
  // instrument.
  EXPECT_EQ(check_track_data(std::string(kit.at("xtd_path").as_string())), 16);
  // "none" keeps the builder's placeholder cover and draws nothing over it.
  const fs::path cover(std::string(kit.at("artwork_path").as_string()));
  EXPECT_EQ(run({"identify", "-format", "%wx%h", cover.string()}).out, "800x800");
}

// A picture of the user's is taken even when artwork_choice is "none", and its path may arrive
// wrapped in double quotes.
TEST_F(QuickBuildApi, ACustomPictureGivesItsMiddleSquare) {
  const fs::path picture = engine->root() / "wide.bmp";
  // The largest square in 1920x1080 has sides of 1080 and leaves (1920 - 1080) / 2 = 420 columns
  // on either side, so it ends at 420 + 1080 = 1500. The colours change exactly at those two
  // columns, which makes a crop that is off to one side visible.
  write_bmp(picture, 1920, 1080, 420, 1500);
  const auto r = post("/api/auto/generate-kit", {{"genre_id", "lofi"},
                                                 {"kick_style_id", "mellow_filtered"},
                                                 {"kit_name", "Wide Cover"},
                                                 {"artwork_choice", "none"},
                                                 {"custom_image_path", "\"" + picture.string() + "\""},
                                                 {"output_dir", out_dir().string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const fs::path cover(std::string(r.at("kit").at("artwork_path").as_string()));
  // The square of 1080 is scaled to 1000, so a cover column x comes from about 420 + 1.08 * x.
  // Columns 3 and 996, read below, come from about 423 and 1496, close inside the two edges, where
  // a shifted crop would show red or blue.
  EXPECT_EQ(run({"identify", "-format", "%wx%h %Q", cover.string()}).out, "1000x1000 75");
  // The square runs from x 420 to 1500: all green, no red or blue at its edges.
  for (int x : {3, 500, 996}) EXPECT_EQ(pixel(cover, x, 500).substr(0, 10), "srgb(0,255") << x << pixel(cover, x, 500);
}

// The kits of a pack lie in one folder with a single Expansion.xml and a single cover at its top.
// Were each kit folder to carry its own, it would be an expansion by itself.
TEST_F(QuickBuildApi, APackOfThreeIsOneExpansion) {
  const fs::path root = out_dir();
  const auto r = post("/api/auto/batch-produce-pack", {{"pack_name", "Summer Heat"},
                                                       {"genre_id", "house_garage"},
                                                       {"kick_style_id", "classic_909"},
                                                       {"kit_count", 3},
                                                       {"output_dir", root.string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "pack_name", "pack_folder", "kit_count", "kits",
                                               "artwork_path", "artwork_note"}));
  EXPECT_EQ(r.at("kit_count"), 3);
  const fs::path pack = root / "Summer Heat";
  EXPECT_EQ(fs::path(std::string(r.at("pack_folder").as_string())), pack);
  const auto& kits = r.at("kits").as_array();
  ASSERT_EQ(kits.size(), 3u);
  // The order counts: kit i of the reply is compared with name i, and the same name is used for
  // the kit's folder and for its program.
  const char* names[] = {"Summer Heat Main Foundation", "Summer Heat Late Night Deep", "Summer Heat Raw Aggressive"};
  const std::string cover = (pack / "com.tessaloop.ai.summerheat.jpg").string();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kits[i].at("kit_name"), names[i]);
    // All three kits point at the pack's cover. Their own folders hold no picture, so a path into
    // one of them would lead nowhere.
    EXPECT_EQ(kits[i].at("artwork_path"), bj::value(cover));
    const fs::path folder = pack / names[i];
    EXPECT_TRUE(fs::exists(folder / (std::string(names[i]) + ".xtd")));
    EXPECT_FALSE(fs::exists(folder / "Expansion.xml"));
    EXPECT_EQ(pictures_on_top(folder), 0u);
  }
  check_expansion_xml(pack / "Expansion.xml");
  EXPECT_EQ(pictures_on_top(pack), 1u);
  EXPECT_TRUE(fs::exists(cover));

  // A folder of the user's own files is never turned into a pack: the pack
  // goes beside it, and the reply names where.
  fs::create_directories(root / "Mine");
  // One file of the user's is enough to make the folder theirs. It is neither a program nor an
  // expansion, so nothing about it marks the folder as a kit.
  std::ofstream(root / "Mine" / "notes.txt") << "mine";
  const auto beside = post("/api/auto/batch-produce-pack", {{"pack_name", "Mine"},
                                                            {"genre_id", "trap"},
                                                            {"kick_style_id", "x"},
                                                            {"kit_count", 1},
                                                            {"output_dir", root.string()}});
  ASSERT_EQ(beside.at("status"), "success") << bj::serialize(beside);
  EXPECT_EQ(fs::path(std::string(beside.at("pack_folder").as_string())), root / "Mine 2");
  // Still the one note: nothing of the pack was written into the folder before it went to "Mine
  // 2".
  EXPECT_EQ(entries(root / "Mine").size(), 1u);
  check_expansion_xml(root / "Mine 2" / "Expansion.xml");
}

// A quick build or pack that was killed leaves its working folder, full of
// polished sound, in the temporary folder. The next one removes the working
// folders of processes that have ended, and nothing else: not the folder of a
// run still under way, not an entry that only looks like one.
TEST_F(QuickBuildApi, TheNextBuildSweepsTheWorkingFoldersOfEndedRuns) {
  // A child that ends at once supplies a process number known to belong to an ended process. It
  // leaves through _exit so that it doesn't run the exit handlers or flush the buffers it shares
  // in copy with the test program.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  // The wait is needed: a child that has ended but hasn't been waited for still holds its number,
  // and a check for a running process would find it.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // The test's own number stands for a run under way, as this process surely lives while the
  // engine sweeps.
  const std::string dead = std::to_string(child), live = std::to_string(::getpid());
  const fs::path tmp = *scratch / "tmp";
  // Outside the temporary folder: reached from a leftover only through links.
  const fs::path elsewhere = engine->root() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "take.wav") << "their take";
  // Gives a leftover a file, a nested folder and a link to a folder outside. Removing it takes a
  // recursive delete, and one that followed links would destroy the file in "elsewhere".
  auto leftover = [&](const std::string& name) {
    fs::create_directories(tmp / name / "deeper");
    std::ofstream(tmp / name / "001_kick.wav") << "polished";
    std::ofstream(tmp / name / "deeper" / "002_snare.wav") << "polished";
    fs::create_directory_symlink(elsewhere, tmp / name / "link");
  };
  // Makes two leftovers that must go: after the genre they carry a time in milliseconds, then the
  // process number, a hyphen and a counter. A short time and a two-digit counter show that the
  // match doesn't depend on the number of digits.
  auto ended = [&](const std::string& genre) {
    const std::vector<std::string> names{"polished_" + genre + "_1700000000000_" + dead + "-0",
                                         "polished_" + genre + "_2_" + dead + "-17"};
    for (const auto& n : names) leftover(n);
    return names;
  };
  // The names that carry the dead number each miss the shape in one place: a suffix, a missing
  // part, a leading zero, an empty counter, a hyphen in the genre or a capital letter. A looser
  // match would delete one of them.
  const std::vector<std::string> kept_folders{
      "polished_trap_1700000000000_" + live + "-0",  // a run still under way
      "polished_trap_1700000000000_AbC123",          // no process named
      "polished_trap_1700000000000_" + dead + "-0 copy",
      "polished_trap_" + dead + "-0",  // no millisecond
      "polished_trap_1700000000000_0" + dead + "-0",
      "polished_trap_17_" + dead + "-",
      "polished_trap-x_17_" + dead + "-0",
      "Polished_trap_17_" + dead + "-0",
      "polished_trap_17_" + dead + "-0.old",
  };
  for (const auto& n : kept_folders) leftover(n);
  // Of the very shape, but a file and a link: not a working folder.
  const std::string file = "polished_lofi_3_" + dead + "-0", link = "polished_lofi_3_" + dead + "-1";
  // The names match in full here, so it is the kind of entry that must save them: the sweep has to
  // look at what the entry is, without following the link, before it deletes.
  std::ofstream(tmp / file) << "a file";
  fs::create_directory_symlink(elsewhere, tmp / link);
  std::set<std::string> kept_names(kept_folders.begin(), kept_folders.end());
  kept_names.insert({file, link});
  // Everything below the entries that stay, by path.
  auto kept = [&] {
    // The tree is keyed by paths relative to the temporary folder, and the first part of a path
    // names its entry there. Filtering on it leaves out whatever a build puts there itself, so the
    // comparison sees changes in the kept entries alone.
    auto all = testtool::sha256_tree(tmp);
    std::erase_if(all, [&](const auto& e) { return !kept_names.contains(fs::path(e.first).begin()->string()); });
    return all;
  };

  // One request per route: the sweep belongs to the single kit and to the pack alike. The genre is
  // used to name the leftovers after the one being built.
  struct Run {
    std::string target;
    bj::object body;
    std::string genre;
  };
  for (const Run& r :
       std::vector<Run>{{"/api/auto/generate-kit",
                         {{"genre_id", "trap"}, {"kick_style_id", "hard_knock"}, {"output_dir", out_dir().string()}},
                         "trap"},
                        {"/api/auto/batch-produce-pack",
                         {{"pack_name", "Swept"},
                          {"genre_id", "lofi"},
                          {"kick_style_id", "x"},
                          {"kit_count", 1},
                          {"output_dir", out_dir().string()}},
                         "lofi"}}) {
    // The leftovers are made anew for each request, after the snapshot and before the post. Those
    // of the first round have been swept by then and couldn't show that the second route sweeps
    // too.
    const auto before = kept();
    const auto gone = ended(r.genre);
    const auto reply = post(r.target, r.body);
    ASSERT_EQ(reply.at("status"), "success") << r.target << " " << bj::serialize(reply);
    // symlink_status looks at the entry itself, so a link left dangling would still count as
    // there; a plain exists() would follow it and report it as gone.
    for (const auto& n : gone) EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / n))) << r.target << " " << n;
    EXPECT_EQ(kept(), before) << r.target;
  }
  // A link in a swept folder goes as a link: what it leads to stays.
  EXPECT_EQ(testtool::sha256_tree(elsewhere).size(), 1u);
  // The size of the tree shows that the file is still there; reading it shows that its content
  // wasn't touched through the link either.
  std::ifstream take(elsewhere / "take.wav");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(take), {}), "their take");

  // The other tests of this engine look for working folders left behind.
  for (const auto& e : entries(tmp)) fs::remove_all(e);
}

// A producer's home: their own kit folders and pictures beside and inside the
// engine's. No cover route replaces or removes a picture of theirs; a quick
// build of a name used before is a new kit beside the earlier one.
TEST_F(QuickBuildApi, EveryCoverRouteKeepsTheProducersPictures) {
  const fs::path root = out_dir();
  // Makes a small real picture, since a route might want to open it. The ASSERT leaves only this
  // lambda: the test goes on after a failed picture, with the failure recorded.
  auto paint = [](const fs::path& p, const char* colour) {
    ASSERT_EQ(run({"/usr/bin/convert", "-size", "8x8", std::string("xc:") + colour, p.string()}).code, 0) << p;
  };
  const fs::path picture = engine->root() / "square.bmp";
  // With 0 and 64 as the borders the picture is green throughout. It serves as the custom cover
  // for both the refused and the accepted request below.
  write_bmp(picture, 64, 64, 0, 64);

  // Their own kit: their Expansion.xml names their Artwork.jpg.
  const fs::path theirs = root / "Their Kit";
  fs::create_directories(theirs);
  std::ofstream(theirs / "Expansion.xml") << "<expansion><img>Artwork.jpg</img></expansion>";
  std::ofstream(theirs / "Their Kit.xpm") << "<MPCVObject/>";
  paint(theirs / "Artwork.jpg", "red");
  paint(theirs / "Artwork.png", "red");
  paint(theirs / "cover.png", "blue");
  paint(theirs / "band photo.jpg", "white");
  // Taken after the last of their files is written; from here on a single changed, added or
  // missing file makes the trees differ.
  const auto their_files = testtool::sha256_tree(theirs);
  const auto applied =
      post("/api/auto/apply-custom-image", {{"image_path", picture.string()}, {"kit_dir", theirs.string()}});
  EXPECT_EQ(applied.at("status"), "error");
  // The refusal has to name the picture that stands in the way, the one their Expansion.xml refers
  // to, and not merely say that it failed.
  EXPECT_NE(std::string(applied.at("message").as_string()).find((theirs / "Artwork.jpg").string()), std::string::npos)
      << bj::serialize(applied);
  // One engine that needs no service and one whose port is closed: whichever is asked for, the
  // request has to end in an error with the folder untouched.
  for (const char* engine_name : {"procedural", "sd_webui"}) {
    const auto drawn =
        post("/api/auto/generate-image", {{"engine", engine_name}, {"prompt", "dark"}, {"kit_dir", theirs.string()}});
    EXPECT_EQ(drawn.at("status"), "error") << engine_name;
  }
  // One comparison covers the three refused requests, since none of them may leave a trace.
  EXPECT_EQ(testtool::sha256_tree(theirs), their_files);

  // The engine's kit, to which they added pictures of their own.
  const bj::object request{
      {"genre_id", "trap"}, {"kick_style_id", "hard_knock"}, {"kit_name", "Cover Kit"}, {"output_dir", root.string()}};
  const auto made = post("/api/auto/generate-kit", request);
  ASSERT_EQ(made.at("status"), "success") << bj::serialize(made);
  const fs::path kit(std::string(made.at("kit").at("output_folder").as_string()));
  paint(kit / "studio.png", "green");
  paint(kit / "my_own_art.png", "yellow");
  // Hashes the two added pictures. at() throws when one of them is missing, so a deleted picture
  // fails the test as surely as a changed one.
  auto added = [&] {
    const auto all = testtool::sha256_tree(kit);
    return std::pair{all.at("studio.png"), all.at("my_own_art.png")};
  };
  const auto added_before = added();
  const auto cover =
      post("/api/auto/apply-custom-image", {{"image_path", picture.string()}, {"kit_dir", kit.string()}});
  ASSERT_EQ(cover.at("status"), "success") << bj::serialize(cover);
  EXPECT_EQ(fs::path(std::string(cover.at("image_path").as_string())).parent_path(), kit);
  EXPECT_EQ(added(), added_before);
  const auto drawn =
      post("/api/auto/generate-image", {{"engine", "procedural"}, {"prompt", "dark"}, {"kit_dir", kit.string()}});
  ASSERT_EQ(drawn.at("status"), "success") << bj::serialize(drawn);
  EXPECT_EQ(added(), added_before);
  // Two covers have been set since the kit was built, and yet there is one beside the two added
  // pictures: each new cover takes the place of the engine's earlier one instead of piling up.
  EXPECT_EQ(pictures_on_top(kit), 3u);  // the cover and their two

  // The same quick build again is a new kit beside it; the earlier kit and
  // what they added to it stay as they are.
  const auto earlier = testtool::sha256_tree(kit);
  const auto again = post("/api/auto/generate-kit", request);
  ASSERT_EQ(again.at("status"), "success") << bj::serialize(again);
  EXPECT_EQ(fs::path(std::string(again.at("kit").at("output_folder").as_string())), root / "Cover Kit 2");
  // The name in the reply moves on with the folder, and so do the program file and the history
  // row. A reply that kept "Cover Kit" would point at the wrong kit.
  EXPECT_EQ(again.at("kit").at("kit_name"), "Cover Kit 2");
  EXPECT_TRUE(fs::exists(root / "Cover Kit 2" / "Cover Kit 2.xtd"));
  EXPECT_EQ(sql(db(), "SELECT kit_name FROM kit_history ORDER BY id DESC LIMIT 2"), "Cover Kit 2\nCover Kit");
  EXPECT_EQ(testtool::sha256_tree(kit), earlier);
}

// A record in a folder of the producer's (kit polish notes there the pads it
// wrote) never makes the folder a quick build's to replace or tidy.
TEST_F(QuickBuildApi, AQuickBuildGoesBesideAProducersFolderThatCarriesARecord) {
  // The record names the kick alone, not the cover or the program. A build that took the mere
  // presence of a record as a sign of ownership would replace those two.
  const fs::path root = out_dir();
  const fs::path theirs = root / "Polished Kit";
  fs::create_directories(theirs);
  std::ofstream(theirs / "cover.png") << "their cover";
  std::ofstream(theirs / "Polished Kit.xpm") << "<MPCVObject>theirs</MPCVObject>";
  std::ofstream(theirs / "001_kick.wav") << "polished by the engine";
  std::ofstream(theirs / ".tessaloop-files") << "tessaloop-files 1\nf 001_kick.wav\n";
  // The tree is taken with the record in it, so a build that rewrote the record in their folder
  // would fail the last check as well.
  const auto before = testtool::sha256_tree(theirs);
  const auto r = post("/api/auto/generate-kit", {{"genre_id", "trap"},
                                                 {"kick_style_id", "hard_knock"},
                                                 {"kit_name", "Polished Kit"},
                                                 {"output_dir", root.string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(fs::path(std::string(r.at("kit").at("output_folder").as_string())), root / "Polished Kit 2");
  EXPECT_EQ(testtool::sha256_tree(theirs), before);
}

// Chop kits and packs are new kits: a folder of that name that holds anything
// (the producer's, or an earlier kit) is left as it is and the new kit goes
// beside it under the name the reply gives.
TEST_F(QuickBuildApi, ChopsAndPacksGoBesideWhatStandsUnderTheirName) {
  const fs::path root = out_dir();
  const fs::path loop = engine->root() / "beside_loop.wav";
  // A burst of 0.01 s and 0.115 s of silence make 0.125 s; repeated 15 times after the first pass
  // that is 16 bursts in about two seconds, one for each pad.
  ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-b", "16", loop.string(), "synth", "0.01", "whitenoise", "pad", "0",
                 "0.115", "repeat", "15"})
                .code,
            0);
  // Their chop folder, under the very names a chop kit writes.
  const fs::path their_chops = root / "My Break";
  fs::create_directories(their_chops / "My Break_[TrackData]");
  fs::create_directories(their_chops / "stems");
  std::ofstream(their_chops / "Expansion.xml") << "<expansion>their own</expansion>";
  // A real sound under the name the first slice would get. A chop that wrote into this folder
  // would overwrite it, and the hash of the tree would show it.
  ASSERT_EQ(run({"sox", "-n", "-r", "44100", (their_chops / "My Break_[TrackData]" / "My_Break_Chop_01.wav").string(),
                 "synth", "0.2", "sine", "300"})
                .code,
            0);
  std::ofstream(their_chops / "cover.png") << "their picture";
  std::ofstream(their_chops / "stems" / "take.txt") << "their notes";
  const auto their_chop_files = testtool::sha256_tree(their_chops);

  const auto chopped = post("/api/auto/chop-loop",
                            {{"audio_path", loop.string()}, {"kit_name", "My Break"}, {"output_dir", root.string()}});
  ASSERT_EQ(chopped.at("status"), "success") << bj::serialize(chopped);
  // The number becomes part of the kit's name, so the program and the track-data folder carry it
  // too; the slices are looked for under the new name below.
  const fs::path chop_kit = root / "My Break 2";
  EXPECT_EQ(chopped.at("kit_name"), "My Break 2");
  EXPECT_EQ(fs::path(std::string(chopped.at("output_dir").as_string())), chop_kit);
  EXPECT_EQ(fs::path(std::string(chopped.at("xtd_path").as_string())), chop_kit / "My Break 2.xtd");
  for (const auto& c : chopped.at("chops").as_array()) {
    const fs::path slice(std::string(c.at("output_path").as_string()));
    EXPECT_EQ(slice.parent_path(), chop_kit / "My Break 2_[TrackData]");
    EXPECT_TRUE(fs::is_regular_file(slice)) << slice;
  }
  EXPECT_EQ(check_track_data(chop_kit / "My Break 2.xtd"), 16);
  EXPECT_EQ(testtool::sha256_tree(their_chops), their_chop_files);
  // A second chop of that name does not replace the first chop kit either.
  const auto first_chop_files = testtool::sha256_tree(chop_kit);
  const auto second = post("/api/auto/chop-loop",
                           {{"audio_path", loop.string()}, {"kit_name", "My Break"}, {"output_dir", root.string()}});
  ASSERT_EQ(second.at("status"), "success") << bj::serialize(second);
  // Both "My Break" and "My Break 2" are taken by now, so the next number is used.
  EXPECT_EQ(second.at("kit_name"), "My Break 3");
  EXPECT_EQ(testtool::sha256_tree(chop_kit), first_chop_files);

  // Their pack: it holds a program, which once made it count as a pack.
  const fs::path their_pack = root / "My Pack";
  fs::create_directories(their_pack / "Drums");
  std::ofstream(their_pack / "My Pack.xpm") << "<MPCVObject>theirs</MPCVObject>";
  std::ofstream(their_pack / "Artwork.jpg") << "their cover";
  std::ofstream(their_pack / "Drums" / "kick.wav") << "their kick";
  const auto their_pack_files = testtool::sha256_tree(their_pack);
  // A stage an interrupted pack left behind (its writer is long gone).
  const fs::path stale = root / ".kit-stage-99999999-0";
  fs::create_directories(stale / "My Pack \u2014 Main Foundation");
  std::ofstream(stale / "My Pack \u2014 Main Foundation" / "Expansion.xml") << "<expansion/>";
  const auto pack = post("/api/auto/batch-produce-pack", {{"pack_name", "My Pack"},
                                                          {"genre_id", "trap"},
                                                          {"kick_style_id", "hard_knock"},
                                                          {"kit_count", 2},
                                                          {"output_dir", root.string()}});
  ASSERT_EQ(pack.at("status"), "success") << bj::serialize(pack);
  const fs::path pack_dir = root / "My Pack 2";
  EXPECT_EQ(fs::path(std::string(pack.at("pack_folder").as_string())), pack_dir);
  // The paths are tested on disk because a pack passes through a stage folder: a reply that still
  // named the stage would look right and lead to files that aren't there.
  for (const auto& k : pack.at("kits").as_array()) {
    const fs::path folder(std::string(k.at("output_folder").as_string()));
    EXPECT_EQ(folder.parent_path(), pack_dir);
    EXPECT_TRUE(fs::exists(fs::path(std::string(k.at("xtd_path").as_string())))) << folder;
    EXPECT_TRUE(fs::exists(fs::path(std::string(k.at("artwork_path").as_string())))) << folder;
    for (const auto& item : k.at("samples").as_array())
      EXPECT_TRUE(fs::exists(fs::path(std::string(item.at("filepath").as_string()))));
  }
  check_expansion_xml(pack_dir / "Expansion.xml");
  EXPECT_EQ(testtool::sha256_tree(their_pack), their_pack_files);
  // The pack that has just run must have cleared the dead stage. The loop that follows also makes
  // sure that it left no hidden folder of its own beside the results.
  EXPECT_FALSE(fs::exists(stale));
  for (const auto& e : entries(root)) EXPECT_FALSE(e.filename().string().starts_with(".")) << e;
}

// Runs once with a mono and once with a stereo loop, since a slicer that mixed up frames and
// samples would pass the first and fail the second.
TEST_F(QuickBuildApi, ALoopChoppedIntoSixteenPads) {
  // Strings and not numbers, because they go to sox as arguments and are compared with soxi's text
  // as they are.
  for (const char* channels : {"1", "2"}) {
    SCOPED_TRACE(channels);
    // A click train: a short burst every 125 ms over two seconds.
    const fs::path loop = engine->root() / (std::string("break") + channels + ".wav");
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-b", "16", "-c", channels, loop.string(), "synth", "0.01", "whitenoise",
                   "pad", "0", "0.115", "repeat", "15"})
                  .code,
              0);
    const fs::path root = out_dir();
    const auto r = post("/api/auto/chop-loop",
                        {{"audio_path", loop.string()}, {"kit_name", "My Break!"}, {"output_dir", root.string()}});
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "kit_name", "vibe", "output_dir", "xtd_path", "artwork_path",
                                                 "chops", "program_files"}));
    EXPECT_EQ(r.at("program_files"), (bj::array{"My Break.xtd"}));
    // The exclamation mark of the request is gone from the name, and the folder, the track data
    // and the program below use the cleaned form.
    EXPECT_EQ(r.at("kit_name"), "My Break");
    EXPECT_EQ(r.at("vibe"), "Gritty Hip-Hop");
    const fs::path kit = root / "My Break";
    const auto& chops = r.at("chops").as_array();
    ASSERT_EQ(chops.size(), 16u);
    // soxi counts samples per channel. When the sixteen lengths add up to the length of the loop,
    // the cuts have neither dropped the tail nor let slices overlap, for one channel or two.
    long total = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      const fs::path slice(std::string(chops[i].at("output_path").as_string()));
      EXPECT_EQ(slice.parent_path(), kit / "My Break_[TrackData]");
      EXPECT_EQ(soxi("-c", slice), channels);
      total += std::stol(soxi("-s", slice));
    }
    EXPECT_EQ(total, std::stol(soxi("-s", loop)));
    EXPECT_EQ(check_track_data(kit / "My Break.xtd"), 16);
    check_expansion_xml(kit / "Expansion.xml");
    EXPECT_EQ(pictures_on_top(kit), 1u);
  }

  const fs::path blip = engine->root() / "blip.wav";
  // At 0.2 s the sound lies just under the minimum of 250 ms, so it is a valid file refused for
  // its length alone.
  ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-b", "16", blip.string(), "synth", "0.2", "sine", "440"}).code, 0);
  auto r = post("/api/auto/chop-loop", {{"audio_path", blip.string()}, {"output_dir", out_dir().string()}});
  EXPECT_EQ(r.at("message"), "Audio file is too short to chop into 16 slices (minimum 250ms)");
  // The file does exist without the leading space. The path is taken as it is given and not
  // trimmed, so this must end as a missing file.
  r = post("/api/auto/chop-loop", {{"audio_path", " " + blip.string()}});
  EXPECT_EQ(r.at("message"), "Source loop audio not found");
}

// The input of the swap lies in the folder the swap writes to. If the rebuild cleared the folder
// before it had read the slices, the fifteen pads that stay would lose their sound.
TEST_F(QuickBuildApi, ReplacingAPadOfAChoppedKitKeepsTheOtherSlices) {
  const fs::path loop = engine->root() / "swap_break.wav";
  ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-b", "16", loop.string(), "synth", "0.01", "whitenoise", "pad", "0",
                 "0.115", "repeat", "15"})
                .code,
            0);
  const fs::path root = out_dir();
  const auto chopped = post("/api/auto/chop-loop",
                            {{"audio_path", loop.string()}, {"kit_name", "Swap Chops"}, {"output_dir", root.string()}});
  ASSERT_EQ(chopped.at("status"), "success") << bj::serialize(chopped);
  // The pads as the view sends them: the slices inside the kit's own folder.
  bj::array current;
  const auto& chops = chopped.at("chops").as_array();
  for (std::size_t i = 0; i < chops.size(); ++i) {
    const std::string path(chops[i].at("output_path").as_string());
    // Pad 0, the one to be replaced, is described as a kick and the rest as percussion, which
    // gives the library search a category for the new sound.
    auto record = testsound::sample_record(path, i == 0 ? "Kick" : "Percussion");
    record["pad_index"] = i;
    current.push_back(std::move(record));
  }
  // The kit name and the folder are those of the chop, so the rebuild goes over the same kit and
  // not beside it; the checks below read the program from the first folder.
  const auto r = engine->post_json("/api/swap-pad", bj::serialize(bj::object{{"current_samples", current},
                                                                             {"pad_index", 0},
                                                                             {"use_library", true},
                                                                             {"folder_paths", bj::array{}},
                                                                             {"kit_name", "Swap Chops"},
                                                                             {"output_dir", root.string()},
                                                                             {"kit_mode", "standard"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  const auto reply = r.json().as_object();
  ASSERT_TRUE(reply.contains("selected_samples")) << r.body;
  // The replaced pad and the fifteen kept ones are checked alike, after the rebuild is over: a
  // path that was valid merely while the request ran fails here.
  for (const auto& s : reply.at("selected_samples").as_array()) {
    const fs::path p(std::string(s.at("filepath").as_string()));
    EXPECT_TRUE(fs::exists(p)) << p;
  }
  // The program has to name a sample on each pad after the swap; a rebuild with the one new pad
  // alone would count 1.
  EXPECT_EQ(check_track_data(root / "Swap Chops" / "Swap Chops.xtd"), 16);
}

// Goes from the defaults through the limits of root note and glide to samples that can't be used
// or have to be repaired. The default package is made first, and its parent folder then serves to
// show that refusals leave nothing behind.
TEST_F(QuickBuildApi, KeygroupDefaultsAndRefusals) {
  const fs::path sample = engine->root() / "Samples" / "sub_808_16.wav";
  // The reply is kept as text first: once parsed, the digits and the order of the members as they
  // were sent could no longer be checked.
  const auto raw =
      engine->post_json("/api/auto/export-keygroup", bj::serialize(bj::object{{"sample_path", sample.string()}}));
  // The reply's own text: the glide as the double of the single-precision 0.05;
  // without a root in the request the key the 41 Hz sub sounds (E1, MIDI 28).
  EXPECT_NE(raw.body.find(R"("instrument_name":"808_Sub_Glide","root_note":28,"glide_sec":0.05000000074505806,)"),
            std::string::npos)
      << raw.body;
  auto r = raw.json().as_object();
  ASSERT_EQ(r.at("status"), "success") << raw.body;
  const fs::path pkg(std::string(r.at("package_path").as_string()));
  // The name is expected without a number, which holds as long as no earlier test exports under
  // the default name into this folder.
  EXPECT_EQ(pkg, engine->home() / "Music" / "MPC" / "Expansions" / "808_Sub_Glide_Keygroup");
  EXPECT_EQ(r.at("message"), bj::value("Tuned 808 Keygroup program created successfully at " + pkg.string()));
  EXPECT_EQ(r.at("went_beside"), bj::array{});
  EXPECT_EQ(r.at("program_files"), (bj::array{"808_Sub_Glide.xpm"}));  // a keygroup is one .xpm, nothing else
  check_expansion_xml(pkg / "Expansion.xml");

  // MIDI notes run from 0 to 127, so 128 is the first one too high.
  r = post("/api/auto/export-keygroup", {{"sample_path", sample.string()}, {"root_note", 128}});
  EXPECT_EQ(r.at("status"), "error");
  r = post("/api/auto/export-keygroup", {{"sample_path", sample.string()}, {"glide_ms", -5}});
  EXPECT_EQ(r.at("status"), "error");
  // A glide the program cannot hold (1e39 is past a single-precision number,
  // 1e30 would be written with 27 digits) is refused with the bound; the
  // bound itself is taken.
  const auto folders = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(pkg.parent_path())) ++n;
    return n;
  };
  const std::size_t before = folders();
  for (const char* glide : {"1e39", "1e30", "10000.5"}) {
    // The body is put together as text so that the glide reaches the engine spelled exactly as in
    // the list; a serializer would choose its own way of writing the number.
    const auto big = engine->post_json("/api/auto/export-keygroup", "{\"sample_path\":" + bj::serialize(bj::value(sample.string())) +
                                                                        ",\"instrument_name\":\"Long Glide\",\"glide_ms\":" + glide + "}");
    EXPECT_EQ(big.json().at("status"), "error") << glide << ": " << big.body;
    EXPECT_EQ(big.json().at("message"), "Glide time must be at most 10000 ms (10 s)") << glide;
  }
  EXPECT_EQ(folders(), before) << "a refused glide left a folder";
  // 10000.5 was refused just before and 10000 is accepted, so the bound is inclusive. It comes
  // back in seconds, 10000 / 1000 = 10.
  r = post("/api/auto/export-keygroup", {{"sample_path", sample.string()}, {"glide_ms", 10000}});
  EXPECT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(r.at("glide_sec"), 10.0);
  r = post("/api/auto/export-keygroup", {{"sample_path", (engine->root() / "none.wav").string()}});
  EXPECT_EQ(r.at("message"), "Sample file not found");
  // The sample goes in as a kit's pads do: a file no reader decodes is
  // refused by name, and one whose header claims ten times the samples it
  // holds is written with a header that states what is there (a sound in
  // good order goes in as it is: KeygroupExpansion.FolderFilesAndCleanup).
  const fs::path text = engine->root() / "notes.wav";
  std::ofstream(text) << "not a sound at all";
  r = post("/api/auto/export-keygroup", {{"sample_path", text.string()}, {"instrument_name", "Text"}});
  EXPECT_EQ(r.at("status"), "error") << bj::serialize(r);
  EXPECT_TRUE(std::string(r.at("message").as_string()).starts_with("Cannot use notes.wav as a sample: ")) << bj::serialize(r);
  // The sample is refused before the package folder appears, so a bad file leaves no empty
  // keygroup behind.
  EXPECT_FALSE(fs::exists(pkg.parent_path() / "Text_Keygroup"));
  const fs::path cut = engine->root() / "cut 808.wav";
  // The data chunk holds 8820 bytes but declares 88200. At 16 bits and one channel that is 4410
  // samples present where the header promises 44100.
  fixture::write_file(cut, fixture::riff({{"fmt ", fixture::fmt_chunk(1, 1, 44100, 16)},
                                          {"data", fixture::Bytes(8820, 0), 88200}}));
  r = post("/api/auto/export-keygroup", {{"sample_path", cut.string()}, {"instrument_name", "Cut"}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const fs::path copied = fs::path(std::string(r.at("package_path").as_string())) / "001_cut 808.wav";
  // A plain WAV header of 44 bytes and the 8820 bytes really there. Had the file been copied as it
  // was, soxi would be reading the length from the false header.
  EXPECT_EQ(fs::file_size(copied), 44u + 8820u);
  EXPECT_EQ(testtool::run({"soxi", "-s", copied.string()}).out, "4410\n");
  // 128 came back as an object with an error status, while 300 is turned down with the HTTP status
  // 422. The sample path isn't a real file, which shows that the root note is judged before the
  // sample is looked for.
  EXPECT_EQ(engine->post_json("/api/auto/export-keygroup", R"({"sample_path":"x","root_note":300})").status, 422);
}

// A keygroup folder an older version left half written (the sample and the
// program, no Expansion.xml and no record) may be the producer's: it stays
// byte for byte, and each export that goes beside it says so in its reply.
TEST_F(QuickBuildApi, AKeygroupGoingBesideAHalfWrittenFolderSaysSo) {
  const fs::path root = out_dir();
  const fs::path sample = engine->root() / "Samples" / "sub_808_16.wav";
  // The folder has exactly the name the export would choose for "Half Sub", so the request can't
  // avoid meeting it.
  const fs::path older = root / "Half Sub_Keygroup";
  fs::create_directories(older);
  fs::copy_file(sample, older / "001_sub_808_16.wav");
  std::ofstream(older / "Half Sub.xpm") << "<MPCVObject>half</MPCVObject>\n";
  const auto before = testtool::sha256_tree(older);
  const bj::object body{{"sample_path", sample.string()}, {"instrument_name", "Half Sub"}, {"output_dir", root.string()}};
  // The second round finds the folder the first one made. It must write to "Half Sub_Keygroup 2"
  // again, as that is the engine's own, and not move on to a third; the note about the older
  // folder has to be repeated all the same.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto r = post("/api/auto/export-keygroup", body);
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    const fs::path pkg(std::string(r.at("package_path").as_string()));
    EXPECT_EQ(pkg, root / "Half Sub_Keygroup 2");
    check_expansion_xml(pkg / "Expansion.xml");
    // The reply tells of the detour twice, as data for a program and in the message for a reader;
    // both must name the same folder and the same reason.
    EXPECT_EQ(r.at("went_beside"),
              (bj::array{bj::object{{"folder", older.string()}, {"reason", "it holds files Tessaloop did not write"}}}));
    EXPECT_EQ(r.at("message"), bj::value("Tuned 808 Keygroup program created successfully at " + pkg.string() +
                                         ". It went beside " + older.string() +
                                         ", left as it was: it holds files Tessaloop did not write."));
    // Compared in both rounds, since the second export also passes by the older folder on its way.
    EXPECT_EQ(testtool::sha256_tree(older), before);
  }
}

// Installs a finished kit into a folder of the user's choice. The sound chopped for it is a crash
// from the library, as any sound long enough gives a kit to install.
TEST_F(QuickBuildApi, ExportToACustomFolder) {
  const fs::path root = out_dir();
  const auto made = post("/api/auto/chop-loop", {{"audio_path", (engine->root() / "Samples" / "crash_1.wav").string()},
                                                 {"kit_name", "Crash Kit"},
                                                 {"output_dir", root.string()}});
  ASSERT_EQ(made.at("status"), "success") << bj::serialize(made);
  const fs::path dest = out_dir();
  auto r =
      post("/api/auto/export-to-mpc",
           {{"kit_path", (root / "Crash Kit").string()}, {"target_type", "custom"}, {"custom_dest", dest.string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(keys(r.at("result").as_object()),
            (std::vector<std::string>{"success", "target_type", "destination_path", "kit_name", "message"}));
  EXPECT_EQ(r.at("result").at("kit_name"), "Crash Kit");
  // The place is taken from the reply and not worked out here, so the test doesn't depend on how
  // the installer names the folder inside the destination.
  const fs::path installed(std::string(r.at("result").at("destination_path").as_string()));
  EXPECT_TRUE(fs::exists(installed / "Crash Kit.xtd"));
  // The target type is compared as spelled: "Custom" with a capital is unknown. The message about
  // the type comes although the destination is missing too, so the type is checked first.
  r = post("/api/auto/export-to-mpc", {{"kit_path", (root / "Crash Kit").string()}, {"target_type", "Custom"}});
  EXPECT_EQ(r.at("message"), "Unknown target type: Custom");
  r = post("/api/auto/export-to-mpc", {{"kit_path", (root / "Crash Kit").string()}, {"target_type", "custom"}});
  EXPECT_EQ(r.at("message"), "Custom destination path was not provided");
}

// Needs an engine of its own, because the suite's engine has had its library filled before the
// first test runs.
TEST(QuickBuildEmptyLibrary, KitsAndPacksSayTheLibraryIsEmpty) {
  api::Engine engine(std::vector<std::pair<std::string, std::string>>{{"SD_WEBUI_URL", "http://127.0.0.1:9"}});
  auto r = engine.post_json("/api/auto/generate-kit", R"({"genre_id":"trap","kick_style_id":"x"})");
  // Comparing the whole body pins the order of the members and shows that an error carries nothing
  // beyond the status and the message.
  EXPECT_EQ(
      r.body,
      R"({"status":"error","message":"Sound database is empty. Please add or scan sample directories first in Library tab."})");
  // The pack stops at its first kit and passes on that kit's message with the kit's number in
  // front. Numbering starts at 1, and the second of the two kits isn't reported.
  r = engine.post_json("/api/auto/batch-produce-pack",
                       R"({"pack_name":"P","genre_id":"trap","kick_style_id":"x","kit_count":2,"output_dir":")" +
                           (engine.root() / "packs").string() + "\"}");
  EXPECT_EQ(r.json().at("message"),
            "Error generating kit 1: Sound database is empty. Please add or scan sample directories first in Library "
            "tab.");
}

}  // namespace
