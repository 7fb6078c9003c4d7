// Kit editing and delivery against the real engine: a kit is generated from a
// folder of WAV files (the language model is unreachable, so the rule-based
// choice makes it), then the UI's edits follow over HTTP as the UI sends them:
// pad swap, zone swap, kit sync and kit download, with the kit folder and the
// archive read back from disk.
#include <gtest/gtest.h>

#include <array>
#include <boost/json.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/kit_editing/kit_sounds.h"
#include "expansion_builder/tidy.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

std::string str(const bj::value& v) { return v.is_string() ? std::string(v.get_string()) : ""; }

using kitsounds::write_tone;

// A sample record as the UI holds one, for sounds the test names itself.
bj::object sample_json(const fs::path& file, const std::string& category) {
  return bj::object{{"filepath", file.string()},
                    {"filename", file.filename().string()},
                    {"category_heuristic", category},
                    {"perc_type", nullptr},
                    {"duration", 0.25},
                    {"sample_rate", 44100},
                    {"channels", 1},
                    {"bit_depth", 16},
                    {"bpm", 0},
                    {"note", ""},
                    {"brightness", 0.0},
                    {"peak_db", -2.0},
                    {"rms_db", -5.0},
                    {"rating", 0}};
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The names in a zip archive as Python's zipfile reads them (after testing
// every member), or nothing when it cannot.
std::optional<std::vector<std::string>> zip_names(const fs::path& archive) {
  const std::string cmd = "python3 -c " +
                          shell_quote(
                              "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                              "assert z.testzip() is None\n"
                              "sys.stdout.buffer.write(b''.join(n.encode() + b'\\n' for n in z.namelist()))") +
                          " " + shell_quote(archive.string());
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) out.append(buf.data(), n);
  if (::pclose(f) != 0) return std::nullopt;
  std::vector<std::string> names;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) names.push_back(l);
  return names;
}

std::size_t files_in(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) n += it->is_regular_file();
  return n;
}

class KitEditingApi : public testing::Test {
 protected:
  static inline std::unique_ptr<api::Engine> engine;
  static inline fs::path sounds, fresh, out;
  // The kit as the UI holds it after generation.
  static inline std::string kit_name;
  static inline fs::path kit_dir;
  static inline bj::array pads, zones;

  static void SetUpTestSuite() {
    engine = std::make_unique<api::Engine>();
    sounds = engine->root() / "Sounds";
    fresh = engine->root() / "New";
    out = engine->root() / "Kits";
    const auto& kinds = kitsounds::kKinds;
    kitsounds::write_kinds(sounds);
    for (const char* kind : kinds)
      for (int i = 1; i <= 3; ++i)
        write_tone(fresh / (std::string(kind) + " Fresh " + std::to_string(i) + ".wav"), 500.0 + i);

    auto r = engine->post_json("/api/generate", bj::serialize(bj::object{
                                                    {"model_name", "none"},
                                                    {"base_url", "http://127.0.0.1:9"},
                                                    {"vibe", "Night Drive"},
                                                    {"kit_mode", "mpce_64"},
                                                    {"output_dir", out.string()},
                                                    {"folder_paths", bj::array{sounds.string()}},
                                                }));
    ASSERT_EQ(r.status, 200) << r.body;
    auto reply = r.json().as_object();
    if (reply["status"] == "complete") {
      kit_name = str(reply["kit_name"]);
      kit_dir = str(reply["output_dir"]);
      pads = reply["selected_samples"].as_array();
      zones = reply["quadrant_samples"].as_array();
      return;
    }
    // Generation is not available: the same kind of kit, written by hand
    // through the sync route.
    ADD_FAILURE() << "generation did not complete, building the kit by hand: " << r.body;
    kit_name = "Night Drive";
    for (int p = 0; p < 16; ++p) {
      const char* kind = kinds[p % 8];
      pads.push_back(sample_json(sounds / (std::string(kind) + " " + std::to_string(p / 8 + 1) + ".wav"),
                                 std::string(kind) == "Kick" || std::string(kind) == "Snare" ||
                                         std::string(kind) == "Hihat" || std::string(kind) == "Bass"
                                     ? kind
                                     : "Percussion"));
    }
    for (int i = 0; i < 64; ++i) zones.push_back(pads[i / 4]);
    auto s = post("/api/sync-kit", bj::object{{"kit_name", kit_name},
                                              {"output_dir", out.string()},
                                              {"is_mpce", true},
                                              {"selected_samples", pads},
                                              {"quadrant_samples", zones}});
    kit_dir = str(s["output_folder"]);
  }
  static void TearDownTestSuite() { engine.reset(); }

  static bj::object post(const std::string& route, const bj::object& body) {
    auto r = engine->post_json(route, bj::serialize(body));
    EXPECT_EQ(r.status, 200) << route << " " << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    return r.json().as_object();
  }
  static fs::path sample_folder() { return kit_dir / (kit_dir.filename().string() + "_[TrackData]"); }
  // The exporter's file name of the sound at a position of the written list.
  static std::string pad_file(std::size_t position, const bj::value& sample) {
    char num[8];
    std::snprintf(num, sizeof num, "%03zu", position + 1);
    return std::string(num) + "_" + fs::path(str(sample.at("filepath"))).filename().string();
  }
  static std::set<std::string> pad_paths() {
    std::set<std::string> s;
    for (const auto& p : pads) s.insert(str(p.at("filepath")));
    return s;
  }
};

TEST_F(KitEditingApi, GeneratedKitIsOnDisk) {
  ASSERT_EQ(pads.size(), 16u);
  ASSERT_EQ(zones.size(), 64u);
  EXPECT_TRUE(fs::exists(kit_dir / "Expansion.xml")) << kit_dir;
  EXPECT_EQ(files_in(sample_folder()), 64u);
}

TEST_F(KitEditingApi, SwapPadTakesAnUnusedSoundOfTheSameCategoryAndWritesTheKit) {
  std::size_t p = 0;
  while (p < 16 && str(pads[p].at("category_heuristic")) != "Kick") ++p;
  ASSERT_LT(p, 16u) << "a generated kit has a kick";
  const auto before = pad_paths();

  auto r = post("/api/swap-pad", bj::object{{"current_samples", pads},
                                            {"pad_index", p},
                                            {"quadrant_samples", zones},
                                            {"folder_paths", bj::array{sounds.string(), fresh.string()}},
                                            {"kit_name", kit_name},
                                            {"output_dir", out.string()},
                                            {"kit_mode", "mpce_64"},
                                            {"model_name", "ignored"},
                                            {"articulations_enabled", false}});
  ASSERT_EQ(r["status"], "success") << bj::serialize(r);
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "selected_samples", "quadrant_samples", "replacement_sample",
                                               "quality_report", "layout_not_held"}));
  const auto& rep = r["replacement_sample"].as_object();
  EXPECT_EQ(rep.at("category_heuristic"), "Kick");
  EXPECT_FALSE(before.contains(str(rep.at("filepath")))) << "a sound already on a pad is never chosen";

  const auto& new_pads = r["selected_samples"].as_array();
  const auto& new_zones = r["quadrant_samples"].as_array();
  ASSERT_EQ(new_pads.size(), 16u);
  ASSERT_EQ(new_zones.size(), 64u);
  for (std::size_t i = 0; i < 16; ++i)
    if (i != p) {
      EXPECT_EQ(new_pads[i], pads[i]) << "pad " << i;
    }
  EXPECT_EQ(new_pads[p], r["replacement_sample"]);
  // The pad's zones are rebuilt around the new sound; the others stay.
  for (std::size_t i = 0; i < 64; ++i) {
    if (i / 4 != p) {
      EXPECT_EQ(new_zones[i], zones[i]) << "zone " << i;
      continue;
    }
    EXPECT_EQ(new_zones[i].at("pad_index"), p);
    EXPECT_EQ(new_zones[i].at("quadrant_index"), i % 4);
  }
  EXPECT_EQ(new_zones[4 * p].at("filepath"), rep.at("filepath"));

  // The kit folder was written again with the new sound in zone 0 of the pad.
  EXPECT_TRUE(fs::exists(sample_folder() / pad_file(4 * p, r["replacement_sample"])))
      << pad_file(4 * p, r["replacement_sample"]);
  EXPECT_EQ(files_in(sample_folder()), 64u);
}

TEST_F(KitEditingApi, SwapQuadrantChangesExactlyZone63) {
  // A pool of fresh sounds of the zone's own kind (its name's first word),
  // category and note: a tonal pad's zones keep to its key.
  const std::string category = str(zones[63].at("category_heuristic"));
  const std::string name = str(zones[63].at("filename"));
  const std::string kind = name.substr(0, name.find(' '));
  bj::array pool;
  for (int i = 1; i <= 3; ++i) {
    auto s = sample_json(fresh / (kind + " Fresh " + std::to_string(i) + ".wav"), category);
    s["note"] = zones[63].at("note");
    s["pitch_hz"] = zones[63].at("pitch_hz");
    pool.push_back(std::move(s));
  }

  auto r = post("/api/swap-quadrant", bj::object{{"pad_index", 15},
                                                 {"quadrant_index", 3},
                                                 {"current_samples", pads},
                                                 {"quadrant_samples", zones},
                                                 {"pre_scanned_samples", pool},
                                                 {"kit_name", kit_name},
                                                 {"output_dir", out.string()}});
  ASSERT_EQ(r["status"], "success") << bj::serialize(r);
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "quadrant_samples", "selected_samples", "replacement_sample",
                                               "kit_mode", "layout_not_held"}));
  EXPECT_EQ(r["kit_mode"], "mpce_64");
  const auto& new_zones = r["quadrant_samples"].as_array();
  ASSERT_EQ(new_zones.size(), 64u);
  for (std::size_t i = 0; i < 63; ++i) EXPECT_EQ(new_zones[i], zones[i]) << "zone " << i;
  const auto& z = new_zones[63].as_object();
  EXPECT_TRUE(str(z.at("filepath")).starts_with(fresh.string())) << z.at("filepath");
  EXPECT_EQ(z.at("pad_index"), 15);
  EXPECT_EQ(z.at("quadrant_index"), 3);
  EXPECT_EQ(z.at("quadrant_code"), "UR");
  EXPECT_EQ(z.at("quadrant_role"), "Accent / Rim");
  EXPECT_EQ(r["replacement_sample"], new_zones[63]);
  EXPECT_EQ(r["selected_samples"], bj::value(pads)) << "zone 3 leaves the pad list alone";
  EXPECT_TRUE(fs::exists(sample_folder() / pad_file(63, new_zones[63]))) << pad_file(63, new_zones[63]);
}

TEST_F(KitEditingApi, SyncWritesAHandEditedKitAndFillsMissingZones) {
  // The user put a fresh sound on pad 2 and sends only the zones of pads 0
  // and 1, one of them without a file.
  bj::array edited = pads;
  edited[2] = sample_json(fresh / "Snare Fresh 1.wav", "Snare");
  bj::array few(zones.begin(), zones.begin() + 8);
  few[5].as_object()["filepath"] = "";
  const fs::path root = engine->root() / "Synced";
  auto r = post("/api/sync-kit", bj::object{{"kit_name", "Hand Edit"},
                                            {"output_dir", root.string()},
                                            {"is_mpce", false},
                                            {"selected_samples", edited},
                                            {"quadrant_samples", few}});
  ASSERT_EQ(r["status"], "success") << bj::serialize(r);
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "output_folder", "selected_samples", "quadrant_samples",
                                               "layout_not_held"}));
  const fs::path kit = root / "Hand Edit";
  EXPECT_EQ(r["output_folder"], bj::value(kit.string()));
  const fs::path samples = kit / "Hand Edit_[TrackData]";
  EXPECT_EQ(files_in(samples), 64u) << "four zones per pad although is_mpce is false";
  EXPECT_TRUE(fs::exists(kit / "Hand Edit.xtd"));
  for (std::size_t q = 0; q < 4; ++q)
    EXPECT_TRUE(fs::exists(samples / pad_file(8 + q, edited[2]))) << "pad 2 fills its zones";
  EXPECT_TRUE(fs::exists(samples / pad_file(5, pads[1]))) << "a zone without a file takes its pad's sound";
  EXPECT_TRUE(fs::exists(samples / pad_file(4, few[4])));

  // A sound that does not exist fails the export.
  edited[9] = sample_json(fresh / "missing.wav", "Kick");
  auto bad = post(
      "/api/sync-kit",
      bj::object{
          {"kit_name", "Hand Edit"}, {"output_dir", root.string()}, {"is_mpce", true}, {"selected_samples", edited}});
  EXPECT_EQ(keys(bad), (std::vector<std::string>{"status", "message"}));
  EXPECT_EQ(bad["status"], "error");
  EXPECT_TRUE(str(bad["message"]).starts_with("Failed to sync kit: ")) << bad["message"];
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A kit that mixes pad files the engine left in the kit's own sample folder
// (a polish keeps "808_Bass_Long_01" as it is) with sounds from elsewhere is
// written again, as the UI does after a placement. The exporter numbers every
// copy itself, so an in-folder pad's file is renamed, or its name is taken by
// another pad's copy; the reply says where each record's copy now is.
TEST_F(KitEditingApi, SyncOfAMixedKitAnswersWhereEachCopyIs) {
  const fs::path root = engine->root() / "Mixed";
  const fs::path kit = root / "Mixed Kit";
  const fs::path track = kit / "Mixed Kit_[TrackData]";
  auto sync = [&](const bj::array& p, const bj::array& z) {
    return post("/api/sync-kit", bj::object{{"kit_name", "Mixed Kit"},
                                            {"output_dir", root.string()},
                                            {"is_mpce", true},
                                            {"target_os", "3.10"},
                                            {"selected_samples", p},
                                            {"quadrant_samples", z}});
  };
  ASSERT_EQ(sync(pads, zones)["status"], "success");

  // Two pads now play files inside the sample folder: pad 3 the polished
  // bass, pad 0 a file whose name the copy of zone 4 (pad 1, "Kick 1.wav"
  // from the library) takes over.
  bj::array mixed_pads = pads;
  mixed_pads[1] = sample_json(sounds / "Kick 1.wav", "Kick");
  const fs::path bass = track / "808_Bass_Long_01.wav";
  const fs::path kick = track / "005_Kick 1.wav";
  write_tone(bass, 55.0);
  write_tone(kick, 71.0);
  const std::string kick_bytes = bytes_of(kick.string());
  mixed_pads[3] = sample_json(bass, "Bass");
  mixed_pads[0] = sample_json(kick, "Kick");
  bj::array mixed_zones;
  for (std::size_t i = 0; i < 64; ++i) {
    bj::object z = (i / 4 == 0 || i / 4 == 1 || i / 4 == 3) ? mixed_pads[i / 4].as_object() : zones[i].as_object();
    z["pad_index"] = i / 4;
    z["quadrant_index"] = i % 4;
    mixed_zones.push_back(z);
  }
  std::vector<std::string> sent_bytes;
  for (const auto& z : mixed_zones) sent_bytes.push_back(bytes_of(str(z.at("filepath"))));
  std::vector<std::string> pad_bytes;
  for (const auto& p : mixed_pads) pad_bytes.push_back(bytes_of(str(p.at("filepath"))));
  std::map<std::string, std::string> outside;
  for (const auto& z : mixed_zones)
    if (!str(z.at("filepath")).starts_with(kit.string()))
      outside[str(z.at("filepath"))] = bytes_of(str(z.at("filepath")));

  auto r = sync(mixed_pads, mixed_zones);
  ASSERT_EQ(r["status"], "success") << bj::serialize(r);
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "output_folder", "selected_samples", "quadrant_samples",
                                               "layout_not_held"}));
  ASSERT_TRUE(r["selected_samples"].is_array() && r["quadrant_samples"].is_array()) << bj::serialize(r);
  const auto& got_pads = r["selected_samples"].as_array();
  const auto& got_zones = r["quadrant_samples"].as_array();
  ASSERT_EQ(got_pads.size(), 16u);
  ASSERT_EQ(got_zones.size(), 64u);

  // Every record names a file the track data plays, holding the sound sent.
  const auto refs = expansion_builder::referenced_sample_files(kit / "Mixed Kit.xtd");
  ASSERT_TRUE(refs) << "the track data reads";
  for (std::size_t i = 0; i < 64; ++i) {
    SCOPED_TRACE("zone " + std::to_string(i));
    const fs::path f = str(got_zones[i].at("filepath"));
    EXPECT_EQ(f.parent_path(), track);
    EXPECT_TRUE(refs->contains(f.filename().string())) << f;
    EXPECT_EQ(bytes_of(f), sent_bytes[i]) << f;
    bj::object rest = got_zones[i].as_object();
    rest["filepath"] = mixed_zones[i].at("filepath");
    EXPECT_EQ(rest, mixed_zones[i].as_object()) << "only the path changes";
  }
  for (std::size_t p = 0; p < 16; ++p) {
    SCOPED_TRACE("pad " + std::to_string(p));
    // A pad names the copy of one of its zones: the one playing its sound
    // when a zone does.
    const auto& own = got_pads[p].at("filepath");
    bool among = false, plays_own = false;
    for (std::size_t q = 0; q < 4; ++q) {
      among = among || got_zones[4 * p + q].at("filepath") == own;
      plays_own = plays_own || mixed_zones[4 * p + q].at("filepath") == mixed_pads[p].at("filepath");
    }
    EXPECT_TRUE(among) << own;
    if (plays_own) {
      EXPECT_EQ(bytes_of(str(own)), pad_bytes[p]) << own;
    }
    EXPECT_EQ(got_pads[p].at("category_heuristic"), mixed_pads[p].at("category_heuristic"));
  }
  EXPECT_EQ(fs::path(str(got_pads[3].at("filepath"))).filename(), "013_808_Bass_Long_01.wav")
      << "zone 0 of pad 3, its leading 808 kept";
  // The user's own sounds are read, never changed.
  for (const auto& [path, before] : outside) EXPECT_EQ(bytes_of(path), before) << path;

  // The kit as the UI then holds it writes again to the same files.
  auto again = sync(got_pads, got_zones);
  ASSERT_EQ(again["status"], "success") << bj::serialize(again);
  EXPECT_EQ(again["quadrant_samples"], r["quadrant_samples"]);
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(bytes_of(str(got_zones[i].at("filepath"))), sent_bytes[i]) << i;
  // The engine's own files that no record names any more are gone; the bass
  // and the kick the user put into the sample folder are theirs and stay as
  // they are (the pad whose name the kick had took the next name beside it).
  EXPECT_EQ(files_in(track), 66u);
  EXPECT_TRUE(fs::is_regular_file(bass));
  EXPECT_EQ(bytes_of(kick.string()), kick_bytes);
}

TEST_F(KitEditingApi, DownloadCopiesIntoDownloadsAndWritesAZip) {
  auto r = engine->get("/api/download-kit?kit_dir=" + api::url_encode(kit_dir.string()));
  ASSERT_EQ(r.status, 200) << r.body;
  auto body = r.json().as_object();
  const std::string name = kit_dir.filename().string();
  const fs::path downloads = engine->home() / "Downloads";
  EXPECT_EQ(body["status"], "success");
  EXPECT_EQ(body["kit_name"], bj::value(name));
  EXPECT_EQ(body["downloads_dir"], bj::value(downloads.string()));
  EXPECT_EQ(body["kit_folder"], bj::value((downloads / name).string()));
  EXPECT_EQ(body["zip_path"], bj::value((downloads / (name + ".zip")).string()));
  EXPECT_EQ(str(body["message"]), "Saved '" + name + "' and '" + name + ".zip' directly to your Downloads folder (" +
                                      downloads.string() + ")");
  EXPECT_TRUE(fs::exists(downloads / name / "Expansion.xml"));

  auto names = zip_names(downloads / (name + ".zip"));
  ASSERT_TRUE(names) << "Python's zipfile opens the archive";
  EXPECT_GT(names->size(), 64u);
  for (const auto& n : *names) EXPECT_TRUE(n.starts_with(name + "/")) << n;
  std::size_t wavs = 0;
  for (const auto& n : *names) wavs += n.ends_with(".wav");
  EXPECT_EQ(wavs, 64u);
}

TEST_F(KitEditingApi, RefusalsAndFailures) {
  // Pad swap: the index and the empty choice.
  EXPECT_EQ(bj::value(post("/api/swap-pad", bj::object{{"current_samples", pads}, {"pad_index", 16}})),
            bj::parse(R"({"status":"error","message":"Invalid pad index"})"));
  bj::array other{sample_json(fresh / "Shaker Fresh 1.wav", "Not A Pad Category")};
  EXPECT_EQ(
      bj::value(post("/api/swap-pad",
                     bj::object{{"current_samples", pads}, {"pad_index", 0}, {"pre_scanned_samples", other}})),
      bj::parse(R"({"error":"No unused sound matches this pad category. Add more matching sounds to the library."})"));

  // Zone swap: beyond the zones, and a quadrant above 3.
  for (auto [p, q] : {std::pair{16, 0}, std::pair{0, 4}, std::pair{3, 7}})
    EXPECT_EQ(bj::value(post("/api/swap-quadrant", bj::object{{"pad_index", p},
                                                              {"quadrant_index", q},
                                                              {"current_samples", pads},
                                                              {"quadrant_samples", zones}})),
              bj::parse(R"({"status":"error","message":"Invalid quadrant index"})"))
        << p << " " << q;

  // Kit download.
  fixture::write_text(engine->root() / "NotAKit" / "kick.wav", "x");
  struct Case {
    std::string target;
    int status;
    std::string message;
  };
  const std::string gone = (engine->root() / "Gone Kit").string();
  const Case cases[] = {
      {"/api/download-kit", 400, "Missing kit_dir parameter"},
      {"/api/download-kit?kit_dir=", 400, "Missing kit_dir parameter"},
      {"/api/download-kit?kit_dir=%20%20", 400, "Missing kit_dir parameter"},
      {"/api/download-kit?kit_dir=" + api::url_encode(gone), 404, "Kit directory not found: " + gone},
      {"/api/download-kit?kit_dir=" + api::url_encode((engine->root() / "NotAKit").string()), 400,
       "Folder is not an MPC kit (no Expansion.xml, .xtd or .xpm)."},
  };
  for (const auto& c : cases) {
    auto r = engine->get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.header("content-type"), "application/json") << c.target;
    EXPECT_EQ(r.json(), bj::value(bj::object{{"status", "error"}, {"message", c.message}})) << c.target;
  }
}

}  // namespace
