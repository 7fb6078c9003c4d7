// A kit never repeats a sound and a stale library row never breaks one,
// against the real engine, a library of sox-made sounds and the fake model
// server: curation that must repair a pad while the best replacement sits on
// a later pad, pad swaps on a kit whose every pad the exporter shortened, and
// a library with a deleted file and a file name that is not valid UTF-8.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/tool_run.h"
#include "fakes/fake_llm_process.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testfake::FakeLlm;
using testfake::route;
using testfake::script;
using testtool::run;
using testtool::sql;

std::string str(const bj::value& v) { return v.is_string() ? std::string(v.get_string()) : ""; }

// --- the library -------------------------------------------------------------------

struct Sound {
  std::string name;
  double seconds;
  double hz;  // 0: pink noise
};

// Each tone a little apart from the others: identical files are copies of
// one sound, and a pad never holds a copy twice.
void add(std::vector<Sound>& v, const std::string& stem, int count, double seconds, double hz) {
  for (int i = 1; i <= count; ++i)
    v.push_back({stem + "_" + std::to_string(i) + ".wav", seconds, hz > 0 ? hz + 3.0 * (i - 1) : 0});
}

// Enough sounds of every family that each pad finds three zone sounds of its
// own, with exactly four percussion sounds (every one of them lands on a pad)
// and no sound a transition-FX pad would match.
std::vector<Sound> drum_sounds() {
  std::vector<Sound> v;
  add(v, "kick", 6, 0.3, 55);
  add(v, "snare", 16, 0.3, 0);
  v.push_back({"snare_top.wav", 0.3, 0});
  add(v, "clap", 4, 0.25, 0);
  add(v, "hat_closed", 10, 0.15, 0);
  add(v, "hat_open", 10, 0.6, 0);
  add(v, "crash", 6, 1.0, 0);
  add(v, "ride", 6, 1.0, 0);
  for (const char* p : {"shaker", "conga", "tom", "cowbell"}) v.push_back({std::string(p) + "_1.wav", 0.3, 300});
  add(v, "808", 6, 0.9, 55);
  add(v, "vocal", 10, 0.8, 220);
  v.push_back({"sd_vox_1.wav", 0.8, 220});
  add(v, "synth", 6, 0.7, 440);
  add(v, "synth_lead", 4, 0.7, 440);
  return v;
}

void sox_sound(const fs::path& file, double seconds, double hz) {
  fs::create_directories(file.parent_path());
  const std::string len = std::to_string(seconds);
  std::vector<std::string> args = {"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", file.string(), "synth", len};
  if (hz > 0) {
    args.push_back("sine");
    args.push_back(std::to_string(hz));
  } else {
    args.push_back("pinknoise");
  }
  for (const char* a : {"fade", "q", "0.002"}) args.push_back(a);
  args.push_back(len);
  args.push_back("0.05");
  const auto r = run(args);
  ASSERT_EQ(r.code, 0) << r.out;
}

class KitIdentity : public testing::Test {
 protected:
  api::Engine engine;
  fs::path lib = engine.root() / "Pack";
  fs::path out = engine.root() / "Kits";

  fs::path db() const { return engine.home() / ".local/share/mpc-pellucine/sound_library.db"; }

  void make_library(const std::vector<Sound>& sounds) {
    for (const auto& s : sounds) sox_sound(lib / s.name, s.seconds, s.hz);
    const auto r = engine.post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", lib.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
  }

  bj::object post(const std::string& route_path, const bj::object& body) {
    const auto r = engine.post_json(route_path, bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  }

  bj::object request(const std::string& base_url) {
    return {{"model_name", "local-model"},
            {"base_url", base_url},
            {"output_dir", out.string()},
            {"use_library", true},
            {"include_melodic", true}};
  }
};

bj::object pick_reply(const std::string& kit_name, const std::vector<std::string>& files) {
  bj::array names;
  for (const auto& f : files) names.emplace_back(f);
  return {{"pick", bj::object{{"kit_name", kit_name}, {"files", names}}}};
}

TEST_F(KitIdentity, CurationNeverRepairsOntoALaterPadsSound) {
  make_library(drum_sounds());
  // The best-rated snare is the model's sixteenth sound: it fits no slot of
  // the standard layout that is still free, and the FX pad takes a related
  // family instead. Sounds of one kind are copies of each other, repeats for
  // curation to repair.
  ASSERT_EQ(post("/api/library/rate", {{"filepath", (lib / "snare_top.wav").string()}, {"rating", 2}})["status"],
            "success");
  FakeLlm llm(script(
      {route("POST", "/v1/chat/completions",
             {pick_reply("Night Shift",
                         {"kick_1.wav", "sd_vox_1.wav", "clap_1.wav", "808_1.wav", "hat_closed_1.wav", "hat_open_1.wav",
                          "shaker_1.wav", "conga_1.wav", "tom_1.wav", "cowbell_1.wav", "crash_1.wav", "ride_1.wav",
                          "vocal_1.wav", "synth_1.wav", "synth_lead_1.wav", "snare_top.wav"})})}));
  const auto j = post("/api/generate", request(llm.base_url()));
  ASSERT_TRUE(j.contains("status") && j.at("status") == "complete") << bj::serialize(j);
  ASSERT_EQ(j.at("kit_name"), "Night Shift") << "the model's choice made the kit";

  const auto& pads = j.at("selected_samples").as_array();
  const auto& zones = j.at("quadrant_samples").as_array();
  ASSERT_EQ(pads.size(), 16u);
  ASSERT_EQ(zones.size(), 64u);
  const std::string fx = str(pads[15].at("filename"));
  EXPECT_TRUE(fx.starts_with("synth") || fx.starts_with("vocal")) << fx;
  std::set<std::string> on_pads;
  for (const auto& p : pads) on_pads.insert(str(p.at("filepath")));
  EXPECT_EQ(on_pads.size(), 16u) << bj::serialize(j.at("curation_report"));
  // The library's sounds of one kind are byte-for-byte the same tone, so a
  // pad's zones may repeat its own sound rather than take a copy of it.
  // Every repair, of a clash or of a repeat, took a sound that is on no other pad.
  bool repaired = false;
  for (const auto& a : j.at("curation_report").at("actions").as_array()) {
    const std::string line = str(a);
    const auto arrow = line.find("' -> '") != std::string::npos ? line.find("' -> '") + 6
                       : line.find("' with '") != std::string::npos ? line.find("' with '") + 8
                                                                   : std::string::npos;
    if (!line.starts_with("Pad ") || arrow == std::string::npos) continue;
    repaired = true;
    const std::size_t pad = std::stoul(line.substr(4));
    const std::string into = line.substr(arrow, line.find('\'', arrow) - arrow);
    for (std::size_t p = 0; p < 16; ++p)
      if (p + 1 != pad) EXPECT_NE(str(pads[p].at("filename")), into) << line;
  }
  EXPECT_TRUE(repaired) << bj::serialize(j.at("curation_report"));
}

TEST_F(KitIdentity, SwapsOnAShortenedKitNeverBringBackAKitSound) {
  auto sounds = drum_sounds();
  add(sounds, "perc", 8, 0.3, 300);  // room for every percussion pad to change
  make_library(sounds);
  auto body = request("http://127.0.0.1:9");
  body["curation_mode"] = "loops_and_truncate";
  body["max_duration_sec"] = 0.25;
  const auto j = post("/api/generate", body);
  ASSERT_TRUE(j.contains("status") && j.at("status") == "complete") << bj::serialize(j);
  const std::string kit_name = str(j.at("kit_name"));
  const fs::path kit_dir = str(j.at("output_dir"));
  bj::array pads = j.at("selected_samples").as_array();
  bj::array zones = j.at("quadrant_samples").as_array();

  // The history links every pad's library sound, shortened or not.
  const std::string id = std::to_string(j.at("kit_id").as_int64());
  EXPECT_EQ(sql(db(), "SELECT COUNT(*) FROM kit_sounds WHERE kit_id = " + id), "16");
  EXPECT_EQ(sql(db(), "SELECT COUNT(*) FROM kit_sounds ks JOIN sounds s ON s.id = ks.sound_id WHERE ks.kit_id = " + id +
                          " AND s.filepath LIKE '" + lib.string() + "/%'"),
            "16");

  // A pad file in the kit folder is the library sound it was cut from.
  auto source_of = [&](const bj::value& rec) {
    const fs::path p = str(rec.at("filepath"));
    if (p.parent_path().parent_path() != kit_dir) return p.string();
    const std::string name = p.filename().string();
    return (lib / name.substr(name.find('_') + 1)).string();
  };
  std::size_t shortened = 0;
  for (const auto& p : pads) shortened += source_of(p) != str(p.at("filepath"));
  EXPECT_GE(shortened, 8u) << "most pads are longer than 0.25 s";

  std::size_t swapped = 0;
  for (int i = 0; i < 40; ++i) {
    const std::size_t p = static_cast<std::size_t>(i) % 16;
    std::set<std::string> kit;
    for (const auto& pad : pads) kit.insert(source_of(pad));
    const auto r = post("/api/swap-pad", {{"current_samples", pads},
                                          {"pad_index", p},
                                          {"use_library", true},
                                          {"kit_name", kit_name},
                                          {"output_dir", out.string()},
                                          {"kit_mode", "mpce_64"},
                                          {"quadrant_samples", zones},
                                          {"curation_mode", "loops_and_truncate"},
                                          {"max_duration_sec", 0.25}});
    if (!r.contains("status")) {  // this pad's category has nothing unused left
      EXPECT_EQ(str(r.at("error")),
                "No unused sound matches this pad category. Add more matching sounds to the library.");
      continue;
    }
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    ++swapped;
    const std::string got = source_of(r.at("replacement_sample"));
    EXPECT_FALSE(kit.contains(got)) << "swap " << i << " of pad " << p + 1 << " brought back " << got;
    pads = r.at("selected_samples").as_array();
    zones = r.at("quadrant_samples").as_array();
  }
  EXPECT_GE(swapped, 30u);
}

TEST_F(KitIdentity, StaleLibraryRowsNeverReachTheKit) {
  std::vector<Sound> sounds;
  add(sounds, "kick", 4, 0.3, 55);
  add(sounds, "snare", 5, 0.3, 0);
  add(sounds, "clap", 2, 0.25, 0);
  add(sounds, "808", 3, 0.9, 55);
  add(sounds, "hat_closed", 4, 0.15, 0);
  add(sounds, "hat_open", 3, 0.6, 0);
  add(sounds, "perc", 6, 0.3, 300);
  sounds.push_back({"snare_gone.wav", 0.3, 0});
  sounds.push_back({"kick_cafe.wav", 0.3, 60});
  for (const auto& s : sounds) sox_sound(lib / s.name, s.seconds, s.hz);
  // A Latin-1 name (é as the single byte E9): the library stores it lossily.
  fs::rename(lib / "kick_cafe.wav", lib / "kick_caf\xe9.wav");
  ASSERT_EQ(post("/api/library/add-path", {{"folder_path", lib.string()}})["files_found"].as_int64(),
            static_cast<std::int64_t>(sounds.size()));
  fs::remove(lib / "snare_gone.wav");
  // Its row keeps the path with U+FFFD for the byte and the name "sample".
  const std::string lossy = (lib / "kick_caf\xEF\xBF\xBD.wav").string();
  ASSERT_EQ(sql(db(), "SELECT filename FROM sounds WHERE filepath = '" + lossy + "'"), "sample");
  ASSERT_EQ(sql(db(), "SELECT COUNT(*) FROM sounds WHERE filename = 'snare_gone.wav'"), "1");

  // The model asks for both: it cannot have them, and the kit is made without.
  FakeLlm llm(script(
      {route("POST", "/v1/chat/completions",
             {pick_reply("Stale", {"sample", "snare_gone.wav", "kick_1.wav", "snare_1.wav", "clap_1.wav", "808_1.wav",
                                   "hat_closed_1.wav", "hat_open_1.wav", "perc_1.wav", "perc_2.wav", "perc_3.wav",
                                   "perc_4.wav", "perc_5.wav", "perc_6.wav", "snare_2.wav", "kick_2.wav"})})}));
  for (const char* mode : {"mpce_64", "standard"}) {
    SCOPED_TRACE(mode);
    auto body = request(llm.base_url());
    body["kit_mode"] = mode;
    const auto j = post("/api/generate", body);
    ASSERT_TRUE(j.contains("status") && j.at("status") == "complete") << bj::serialize(j);
    const auto& pads = j.at("selected_samples").as_array();
    ASSERT_EQ(pads.size(), 16u);
    std::vector<bj::value> records(pads.begin(), pads.end());
    for (const auto& z : j.at("quadrant_samples").as_array()) records.push_back(z);
    for (const auto& rec : records) {
      const std::string path = str(rec.at("filepath"));
      EXPECT_EQ(path.find("snare_gone"), std::string::npos);
      EXPECT_EQ(path.find("kick_caf"), std::string::npos) << path;
      EXPECT_TRUE(fs::exists(path)) << path;
    }
    const fs::path kit_dir = str(j.at("output_dir"));
    EXPECT_TRUE(fs::exists(kit_dir / (kit_dir.filename().string() + ".xtd")));
  }
}

}  // namespace
