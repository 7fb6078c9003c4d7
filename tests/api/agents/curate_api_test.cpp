// Agent kit curation on the real engine with real WAV files: the pool sources,
// the settings table, the export decision and its truncation line, the
// 64-zone rule, a failed export, and the written kit checked with outside
// tools (soxi, gzip, xmllint).
#include <gtest/gtest.h>

#include <fstream>

#include "api/harness.h"
#include "api/sound_records.h"
#include "api/tool_run.h"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using testtool::run;

// The category of pad i, read by index in SetUpTestSuite. The three long pads 0, 5 and 9 are
// therefore a Kick, a Hihat and a Percussion.
const char* const kCats[16] = {"Kick", "Snare",      "Clap",   "808",    "Hihat", "Hihat", "Percussion", "Percussion",
                               "Tom",  "Percussion", "Cymbal", "Cymbal", "Vocal", "Synth", "Synth",      "FX"};

// Path and duration of each record: what the curation and the export rewrite.
std::vector<std::pair<std::string, double>> paths_and_durations(const bj::array& samples) {
  // to_number takes JSON integers as well as doubles, so a duration that comes back written as 3
  // still compares equal to the 3.0 that was sent. The pairs keep the pad order, so a reordered
  // kit counts as changed.
  std::vector<std::pair<std::string, double>> out;
  for (const auto& s : samples) out.emplace_back(s.at("filepath").as_string(), s.at("duration").to_number<double>());
  return out;
}

// Boost.JSON keeps an object's keys in the order of the parsed text, so comparing this list pins
// the order of the reply's fields as well as their names.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// One engine and one set of WAV files serve the whole suite, because both are made in
// SetUpTestSuite. Tests share the records in pads: one that needs other paths changes a copy,
// since a change to pads itself would reach the tests that run after it.
class CurateApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    // Pads 0, 5 and 9 are 3 s long; the rest are short hits.
    const fs::path dir = engine->root() / "Kit Sounds";
    // Each tone has its own pitch, from 110 Hz for pad 0 to 1760 Hz for pad 15, so no two pads
    // hold the same sound. The record states the length the file really has; 3 s is above the
    // default limit of 2 s and 0.25 s is below it.
    for (int i = 0; i < 16; ++i) {
      const bool is_long = i == 0 || i == 5 || i == 9;
      const fs::path p = dir / ("pad" + std::to_string(i) + ".wav");
      testsound::write_tone_wav(p, is_long ? 3.0 : 0.25, 110.0 * (i + 1));
      pads.push_back(testsound::sample_record(p, kCats[i], is_long ? 3.0 : 0.25));
    }
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  // Expects 200 in every case: a kit that could not be curated or exported is still a 200, with
  // the failure in the body's status. A request that should be refused outright has to call
  // post_json itself.
  static bj::object curate(bj::object body) {
    const auto r = engine->post_json("/api/agent/curate-kit", bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  }
  // Sixteen pads and no candidates: curation changes nothing.
  static bj::object no_pool() { return {{"selected_samples", pads}, {"use_library", false}}; }
  // Gives a new path under the engine's root on each call (out1, out2 and so on) and does not
  // create it. Tests can therefore tell from the folder's existence whether the engine wrote
  // anything.
  static fs::path out_dir() {
    static int n = 0;
    return engine->root() / ("out" + std::to_string(++n));
  }

  static api::Engine* engine;
  static bj::array pads;
};
api::Engine* CurateApi::engine = nullptr;
bj::array CurateApi::pads;

// The fields of a successful reply in the order they arrive. A failed export has the same ones
// with two more, which its test inserts into a copy of this list.
const std::vector<std::string> kReplyKeys = {
    "status",          "selected_samples", "quadrant_samples",     "output_dir",
    "curation_report", "quality_report",   "articulations_enabled", "layout_not_held"};

TEST_F(CurateApi, PadsAloneCurateShortOneShotsAndExportNothing) {
  const auto j = curate({{"selected_samples", pads}});
  EXPECT_EQ(keys(j), kReplyKeys);
  EXPECT_EQ(j.at("status"), "success");
  EXPECT_TRUE(j.at("output_dir").is_null());
  EXPECT_TRUE(j.at("quadrant_samples").as_array().empty());
  // The flag was not sent, and a missing flag is answered as true.
  EXPECT_EQ(j.at("articulations_enabled"), true);
  const auto& report = j.at("curation_report").as_object();
  EXPECT_EQ(report.at("curation_mode"), "short_one_shots");
  // as_double throws on a JSON integer, so the limit has to arrive as a floating-point number.
  EXPECT_EQ(report.at("max_duration_sec").as_double(), 2.0);
  EXPECT_EQ(report.at("curated_by_agent"), true);
  EXPECT_EQ(j.at("quality_report").as_object().size() > 0, true);
  EXPECT_FALSE(fs::exists(engine->root() / "MPC_Expansions"));
}

TEST_F(CurateApi, WithoutAPoolThePadsComeBackUnchanged) {
  const auto j = curate(no_pool());
  EXPECT_EQ(paths_and_durations(j.at("selected_samples").as_array()), paths_and_durations(pads));
  const auto& report = j.at("curation_report").as_object();
  EXPECT_TRUE(report.at("actions").as_array().empty());
  // Three pads are longer than the 2 s limit, yet the truncation count is 0 too: pads are cut only
  // when a kit is exported.
  for (const char* count : {"auto_truncated_count", "role_clashes_resolved", "harmonic_clashes_resolved",
                            "sub_collisions_resolved", "intra_pad_clashes_resolved", "duplicate_pads_resolved"})
    EXPECT_EQ(report.at(count), 0) << count;
}

// The mode is matched without regard to case or surrounding spaces, and a limit outside the mode's
// range moves to the nearer end: loops_and_truncate turns 10 into 4 and 0.1 into 0.25, extended
// turns 1 into 2 and 40 into 30. include_loops decides only when the mode is missing or blank; an
// unknown word gives short_one_shots even with it set.
TEST_F(CurateApi, SettingsTable) {
  struct Case {
    bj::object extra;
    std::string mode;
    double max;
  } cases[] = {
      {{{"curation_mode", " Extended "}}, "extended_samples", 8.0},
      {{{"curation_mode", "loops_and_truncate"}, {"max_duration_sec", 10}}, "loops_and_truncate", 4.0},
      {{{"curation_mode", "TRUNCATE_LOOPS"}, {"max_duration_sec", 0.1}}, "loops_and_truncate", 0.25},
      {{{"curation_mode", "extended"}, {"max_duration_sec", 1}}, "extended_samples", 2.0},
      {{{"curation_mode", "long"}, {"max_duration_sec", 40}}, "extended_samples", 30.0},
      {{{"include_loops", true}}, "extended_samples", 8.0},
      {{{"curation_mode", "  "}, {"include_loops", true}}, "extended_samples", 8.0},
      {{{"curation_mode", "anything"}, {"include_loops", true}}, "short_one_shots", 2.0},
      {{{"curation_mode", nullptr}, {"max_duration_sec", 3}}, "short_one_shots", 3.0},
  };
  for (const auto& c : cases) {
    auto body = no_pool();
    for (const auto& kv : c.extra) body[kv.key()] = kv.value();
    const auto j = curate(body);
    const auto& report = j.at("curation_report").as_object();
    EXPECT_EQ(report.at("curation_mode"), bj::value(c.mode)) << bj::serialize(c.extra);
    EXPECT_DOUBLE_EQ(report.at("max_duration_sec").as_double(), c.max) << bj::serialize(c.extra);
  }
}

TEST_F(CurateApi, ArticulationsFlagIsEchoed) {
  // A null counts as not sent and gives true; only an explicit false turns the flag off.
  for (auto [sent, want] : {std::pair{bj::value(false), false}, {bj::value(true), true}, {bj::value(nullptr), true}}) {
    auto body = no_pool();
    body["articulations_enabled"] = sent;
    EXPECT_EQ(curate(body).at("articulations_enabled"), want) << sent;
  }
}

TEST_F(CurateApi, ExportCutsTheLongPadsIntoTheKitWithOneLine) {
  const fs::path out = out_dir();
  auto body = no_pool();
  body["kit_name"] = "Agent Cut";
  body["output_dir"] = out.string();
  const auto j = curate(body);
  EXPECT_EQ(keys(j), kReplyKeys);
  const fs::path kit(std::string(j.at("output_dir").as_string()));
  EXPECT_EQ(kit, out / "Agent Cut");

  const auto& report = j.at("curation_report").as_object();
  EXPECT_EQ(report.at("actions"), bj::array{"Auto-truncated 3 samples to <= 2.00s with smooth cosine fade-out"});
  EXPECT_EQ(report.at("auto_truncated_count"), 3) << "the count is what the export cut";

  std::size_t cut = 0;
  const auto& sent = pads;
  const auto& got = j.at("selected_samples").as_array();
  ASSERT_EQ(got.size(), 16u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    const fs::path file(std::string(got[i].at("filepath").as_string()));
    // A pad within the limit keeps its source path in the reply; only the cut pads are pointed at
    // files inside the kit.
    if (sent[i].at("duration").as_double() < 1.0) {
      EXPECT_EQ(got[i].at("filepath"), sent[i].at("filepath")) << i;
      continue;
    }
    ++cut;
    // The added slash keeps a sibling folder whose name merely begins like the kit's from
    // matching.
    EXPECT_TRUE(file.string().starts_with(kit.string() + "/")) << file;
    const auto soxi = run({"soxi", "-D", file.string()});
    ASSERT_EQ(soxi.code, 0) << soxi.out;
    EXPECT_LE(std::stod(soxi.out), 2.0 + 1e-6) << file;
    // The reply must carry the shortened length as well; the 3 s that was sent would no longer fit
    // the file it names.
    EXPECT_LE(got[i].at("duration").as_double(), 2.0 + 1e-6);
  }
  EXPECT_EQ(cut, 3u);
  EXPECT_NEAR(std::stod(run({"soxi", "-D", sent[0].at("filepath").as_string().c_str()}).out), 3.0, 0.01)
      << "the source stays whole";
  // gzip -t reads the whole compressed file and checks its checksum, and xmllint fails when the
  // XML is not well formed.
  EXPECT_EQ(run({"gzip", "-t", (kit / "Agent Cut.xtd").string()}).code, 0);
  EXPECT_EQ(run({"xmllint", "--noout", (kit / "Expansion.xml").string()}).code, 0);
}

TEST_F(CurateApi, ExportNeedsBothTheNameAndTheFolder) {
  auto body = no_pool();
  body["kit_name"] = "Only Named";
  body["output_dir"] = nullptr;
  const auto j = curate(body);
  EXPECT_TRUE(j.at("output_dir").is_null());
  // Without an export no pad is cut, so there is no truncation line either.
  EXPECT_TRUE(j.at("curation_report").at("actions").as_array().empty());
}

// Unlike curation_mode, kit_mode is compared with its case, so "MPCE_64" exports the 16 pads, as
// does a list one zone short.
TEST_F(CurateApi, SixtyFourZonesOnlyForTheExactModeAndAFullList) {
  bj::array zones;
  // Every pad's sound fills its own four zones: zones 0 to 3 hold pad 0, zones 20 to 23 pad 5.
  for (int i = 0; i < 64; ++i) zones.push_back(pads[i / 4]);
  struct Case {
    std::string kit_mode;
    std::size_t zone_count;
    bool zones_exported;
  } cases[] = {{"mpce_64", 64, true}, {"MPCE_64", 64, false}, {"mpce_64", 63, false}};
  for (const auto& c : cases) {
    const fs::path out = out_dir();
    auto body = no_pool();
    body["kit_name"] = "Zones";
    body["output_dir"] = out.string();
    body["kit_mode"] = c.kit_mode;
    body["quadrant_samples"] = bj::array(zones.begin(), zones.begin() + static_cast<long>(c.zone_count));
    const auto j = curate(body);
    const fs::path kit(std::string(j.at("output_dir").as_string()));
    std::size_t wavs = 0;
    for (const auto& e : fs::directory_iterator(kit / "Zones_[TrackData]")) wavs += e.path().extension() == ".wav";
    const auto& got_zones = j.at("quadrant_samples").as_array();
    // The zones come back in full number even when the export did not use them.
    EXPECT_EQ(got_zones.size(), c.zone_count);
    // Zone 0 of pad 0 is the 3 s sound: cut into the kit only when the zones
    // were the exported list; the pad then takes its zone's cut copy.
    const std::string zone0(got_zones[0].at("filepath").as_string());
    EXPECT_EQ(zone0.starts_with(kit.string()), c.zones_exported) << c.kit_mode << " " << c.zone_count;
    const std::string pad0(j.at("selected_samples").at(0).at("filepath").as_string());
    EXPECT_TRUE(pad0.starts_with(kit.string())) << c.kit_mode;
    if (c.zones_exported) {
      EXPECT_EQ(pad0, zone0);
    }
    // The 64 zones hold 16 different sounds, so 16 files is the least either kind of export can
    // write; whether repeated zones share a file is left open.
    EXPECT_GE(wavs, 16u);
  }
}

TEST_F(CurateApi, AFailedExportIsAnErrorWithTheOldPaths) {
  // The last pad's file is gone: the export fails after it has cut the long
  // pads before it.
  bj::array sent = pads;
  // Changes the copy only. The long pads 0, 5 and 9 come before this one, so there are cuts to
  // take back when it fails.
  sent[15].as_object()["filepath"] = (engine->root() / "gone.wav").string();
  bj::object body{{"selected_samples", sent}, {"use_library", false}};
  body["kit_name"] = "Blocked";
  body["output_dir"] = out_dir().string();
  const auto j = curate(body);
  auto want = kReplyKeys;
  want.insert(want.begin() + 1, "message");
  want.push_back("export_error");
  EXPECT_EQ(keys(j), want);
  EXPECT_EQ(j.at("status"), "error");
  EXPECT_TRUE(j.at("output_dir").is_null());
  const std::string why(j.at("export_error").as_string());
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(std::string(j.at("message").as_string()), "The kit was curated but not exported: " + why);
  EXPECT_EQ(paths_and_durations(j.at("selected_samples").as_array()), paths_and_durations(sent))
      << "paths and durations as sent";
  // The cuts made before the failure are not reported, which matches the old paths in the reply.
  EXPECT_TRUE(j.at("curation_report").at("actions").as_array().empty());
}

TEST_F(CurateApi, AKitWithoutSoundsIsAnErrorAndNothingIsWritten) {
  bj::array gone = pads;
  // The "nowhere" folder is never created, so none of the sixteen paths exists.
  for (auto& p : gone) p.as_object()["filepath"] = (engine->root() / "nowhere" / "gone.wav").string();
  struct Case {
    const char* what;
    bj::array pads;
    const char* message;
  } cases[] = {
      {"no pads", bj::array{}, "No sounds to curate: the kit has no pads; nothing was written"},
      {"pads whose files are gone", gone,
       "No sounds to curate: none of the kit's pads names a sound file that exists; nothing was written"},
  };
  for (const auto& c : cases) {
    const fs::path out = out_dir();
    const auto j = curate({{"selected_samples", c.pads}, {"kit_name", "Empty"}, {"output_dir", out.string()}});
    // Compares the whole object, so the reply may hold nothing beyond these two fields: no pads,
    // no report and no output_dir.
    EXPECT_EQ(j, (bj::object{{"status", "error"}, {"message", c.message}})) << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

// use_library is not sent here, unlike in no_pool, so the engine's library takes part. The checks
// cover only that curation succeeds and still fills 16 pads, not which sounds it picks.
TEST_F(CurateApi, PoolSourcesInOrder) {
  // An empty library falls through to the caller's candidates, then folders;
  // an unknown preset curates without one. None of this fails the route.
  const fs::path folder = engine->root() / "Kit Sounds";
  struct Case {
    bj::object extra;
  } cases[] = {{{{"pre_scanned_samples", bj::array{}}}},
               {{{"pre_scanned_samples", pads}, {"pad_preset_id", "no-such-preset"}}},
               {{{"folder_paths", bj::array{folder.string(), (engine->root() / "missing").string()}}}}};
  for (const auto& c : cases) {
    bj::object body{{"selected_samples", pads}};
    for (const auto& kv : c.extra) body[kv.key()] = kv.value();
    const auto j = curate(body);
    EXPECT_EQ(j.at("status"), "success") << bj::serialize(c.extra);
    EXPECT_EQ(j.at("selected_samples").as_array().size(), 16u);
  }
  // Sent without the helper, which would fail on any status but 200. An empty selected_samples
  // list is a 200 with an error in the body, while a missing one is a 422.
  const auto r = engine->post_json("/api/agent/curate-kit", R"({"quadrant_samples":[]})");
  EXPECT_EQ(r.status, 422) << "the pads are required";
}

}  // namespace
