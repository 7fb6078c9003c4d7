// What a kit is made of after the UI's edits, read back from disk: a pad swap
// keeps a 16-sound kit at 16 files and a 64-zone kit at 64 zones, the files
// of the kit's own earlier exports go while a file the producer put in the
// kit stays, and sounds whose files do not open as sounds go on no pad.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/kit_editing/kit_sounds.h"
#include "api/sound_magic.h"
#include "api/sound_records.h"
#include "unit/audio/wav_fixture.h"
#include "unit/expansion_builder/fixtures.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using eb_test::read_track;
using eb_test::TrackFile;

std::string str(const bj::value& v) { return v.is_string() ? std::string(v.get_string()) : ""; }

// Files that carry a sound's name but no sound a reader can play: bytes of
// another kind, a download cut off inside the header, and a header that
// claims 0.6 s over five frames (that one is a sound, of five frames).
void write_hostile(const fs::path& dir) {
  fixture::write_text(dir / "NotRiff_Snare.wav", std::string("ID3\x03\x00", 5) + std::string(4000, 'x'));
  auto hat = fixture::pcm_wav(fixture::sine(900, 44100, 4410), 1, 44100, 16);
  hat.resize(30);
  fixture::write_file(dir / "Truncated_Hat.wav", hat);
  auto lie = fixture::pcm_wav(fixture::sine(70, 44100, 26460), 1, 44100, 16);
  lie.resize(44 + 10);
  fixture::write_file(dir / "Lying_Kick.wav", lie);
}

// The sample files the kit's track data plays, one entry per layer that
// plays a file (so a file named by two zones counts twice).
std::vector<std::string> played_layers(const fs::path& kit) {
  const TrackFile t = read_track(kit / (kit.filename().string() + ".xtd"));
  std::vector<std::string> out;
  if (!t.doc.is_object()) return out;
  for (const auto& inst : t.doc.at("data").at("program").at("drum").at("instruments").as_array())
    for (const auto& layer : inst.at("layersv").as_array())
      if (!layer.at("sampleFile").as_string().empty()) out.emplace_back(layer.at("sampleFile").as_string());
  return out;
}

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> s;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) s.insert(it->path().filename().string());
  return s;
}

// Sixteen pads of the sound folder's kinds, pad 2 a snare, as swap tests
// send them.
bj::array snare_on_pad_two(const fs::path& sounds) {
  bj::array pads;
  for (int p = 0; p < 16; ++p) {
    const std::string kind = kitsounds::kKinds[p % 8];
    pads.push_back(testsound::sample_record(sounds / (kind + " " + std::to_string(p / 8 + 1) + ".wav"),
                                            p % 8 == 1 ? "Snare" : "Percussion"));
  }
  return pads;
}

// The zone list the UI sends for a kit of one sound a pad: each pad spread
// over its four zones.
bj::array spread(const bj::array& pads) {
  static const char* codes[] = {"LL", "LR", "UL", "UR"};
  bj::array zones;
  for (std::size_t p = 0; p < pads.size() && p < 16; ++p)
    for (std::size_t q = 0; q < 4; ++q) {
      bj::object z = pads[p].as_object();
      z["pad_index"] = p;
      z["quadrant_index"] = q;
      z["quadrant_code"] = codes[q];
      zones.push_back(z);
    }
  return zones;
}

class KitShapeApi : public testing::Test {
 protected:
  static inline std::unique_ptr<api::Engine> engine;
  static inline fs::path sounds, out;

  static void SetUpTestSuite() {
    engine = std::make_unique<api::Engine>();
    sounds = engine->root() / "Sounds";
    out = engine->root() / "Kits";
    kitsounds::write_kinds(sounds);
  }
  static void TearDownTestSuite() { engine.reset(); }

  static bj::object post(const std::string& route, const bj::object& body) {
    auto r = engine->post_json(route, bj::serialize(body));
    EXPECT_EQ(r.status, 200) << route << " " << r.body;
    return r.json().as_object();
  }

  // A kit generated from the sound folder in the given mode.
  static bj::object generate(const std::string& mode, const fs::path& folder) {
    return post("/api/generate", bj::object{{"model_name", "none"},
                                            {"base_url", "http://127.0.0.1:9"},
                                            {"vibe", "Night Drive"},
                                            {"kit_mode", mode},
                                            {"output_dir", (out / mode).string()},
                                            {"folder_paths", bj::array{folder.string()}}});
  }

  // A swap of zone q of pad p in a 16-pad kit holding `pads`, as the UI
  // sends it: the pads spread as zones.
  static bj::object zone_swap(const bj::object& kit, const bj::array& pads, int p, int q) {
    const fs::path dir = str(kit.at("output_dir"));
    return post("/api/swap-quadrant", bj::object{{"pad_index", p},
                                                 {"quadrant_index", q},
                                                 {"current_samples", pads},
                                                 {"quadrant_samples", spread(pads)},
                                                 {"folder_paths", bj::array{sounds.string()}},
                                                 {"use_library", false},
                                                 {"kit_name", str(kit.at("kit_name"))},
                                                 {"output_dir", dir.parent_path().string()},
                                                 {"target_os", "3.10"},
                                                 {"kit_mode", "standard_16"}});
  }

  // A swap of pad 2 as the UI sends it.
  static bj::object swap(const bj::object& kit, const std::string& mode) {
    const fs::path dir = str(kit.at("output_dir"));
    return post("/api/swap-pad", bj::object{{"current_samples", kit.at("selected_samples")},
                                            {"pad_index", 2},
                                            {"folder_paths", bj::array{sounds.string()}},
                                            {"use_library", false},
                                            {"kit_name", str(kit.at("kit_name"))},
                                            {"output_dir", dir.parent_path().string()},
                                            {"kit_mode", mode},
                                            {"quadrant_samples", kit.at("quadrant_samples")}});
  }
};

// A swap in a 16-sound kit, also after a sync that wrote it as 64 zones of
// copies: the kit is 16 distinct files again, the folder holds those and the
// producer's own take, nothing of the earlier exports.
TEST_F(KitShapeApi, SwapInASixteenPadKitLeavesSixteenFilesAndNothingStale) {
  auto kit = generate("standard_16", sounds);
  ASSERT_EQ(kit["status"], "complete") << bj::serialize(kit);
  const fs::path dir = str(kit["output_dir"]);
  const fs::path samples = dir / (dir.filename().string() + "_[TrackData]");
  fixture::write_file(samples / "my take.wav", fixture::pcm_wav(fixture::sine(300, 44100, 441), 1, 44100, 16));

  // An earlier sync wrote the kit as 64 zones, four copies of every pad.
  auto synced = post("/api/sync-kit", bj::object{{"kit_name", str(kit["kit_name"])},
                                                 {"output_dir", dir.parent_path().string()},
                                                 {"is_mpce", true},
                                                 {"selected_samples", kit["selected_samples"]}});
  ASSERT_EQ(synced["status"], "success") << bj::serialize(synced);
  ASSERT_EQ(files_in(samples).size(), 65u);

  const auto swapped = swap(kit, "standard_16");
  ASSERT_EQ(swapped.at("status"), "success") << bj::serialize(swapped);
  const auto played = played_layers(dir);
  EXPECT_EQ(played.size(), 16u);
  EXPECT_EQ(std::set<std::string>(played.begin(), played.end()).size(), 16u);
  std::set<std::string> expected(played.begin(), played.end());
  expected.insert("my take.wav");
  EXPECT_EQ(files_in(samples), expected);
}

std::string bytes_of(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every record's file is there, the reply's own words naming the list.
void expect_on_disk(const bj::object& reply, const char* list) {
  if (!reply.contains(list) || !reply.at(list).is_array()) return;
  for (const auto& rec : reply.at(list).as_array())
    EXPECT_TRUE(fs::is_regular_file(str(rec.at("filepath")))) << list << ": " << str(rec.at("filepath"));
}

// A kit of one sound a pad after a swap of a pad's first zone (as the UI's
// "Swap Sound" sends it, the pads spread as zones) and then after a pad swap:
// 16 sound files of 16 different sounds, each named once by the program, and
// nothing else in the sample folder.
TEST_F(KitShapeApi, ZoneAndPadSwapKeepASixteenPadKitAtSixteenDifferentSounds) {
  auto kit = generate("standard_16", sounds);
  ASSERT_EQ(kit["status"], "complete") << bj::serialize(kit);
  const fs::path dir = str(kit["output_dir"]);
  const fs::path samples = dir / (dir.filename().string() + "_[TrackData]");
  auto check = [&](const char* after, const bj::object& reply) {
    SCOPED_TRACE(after);
    const auto played = played_layers(dir);
    EXPECT_EQ(played.size(), 16u);
    EXPECT_EQ(std::set<std::string>(played.begin(), played.end()).size(), 16u) << "each file named once";
    EXPECT_EQ(files_in(samples), std::set<std::string>(played.begin(), played.end())) << "no stale file";
    std::set<std::string> contents;
    for (const auto& f : played) contents.insert(bytes_of(samples / f));
    EXPECT_EQ(contents.size(), 16u) << "16 different sounds, no byte copies";
    expect_on_disk(reply, "selected_samples");
  };

  const auto zoned = zone_swap(kit, kit.at("selected_samples").as_array(), 0, 0);
  ASSERT_EQ(zoned.at("status"), "success") << bj::serialize(zoned);
  EXPECT_EQ(zoned.at("kit_mode"), "standard_16");
  EXPECT_NE(str(zoned.at("selected_samples").as_array()[0].at("filename")),
            str(kit.at("selected_samples").as_array()[0].at("filename")))
      << "the pad took the new sound";
  check("zone swap", zoned);

  bj::object swapped_kit = kit;
  swapped_kit["selected_samples"] = zoned.at("selected_samples");
  swapped_kit["quadrant_samples"] = bj::array{};
  const auto padded = swap(swapped_kit, "standard_16");
  ASSERT_EQ(padded.at("status"), "success") << bj::serialize(padded);
  check("pad swap", padded);

  // A new sound in another zone gives the pad zones of its own.
  const auto zone_two = zone_swap(kit, padded.at("selected_samples").as_array(), 1, 2);
  ASSERT_EQ(zone_two.at("status"), "success") << bj::serialize(zone_two);
  EXPECT_EQ(zone_two.at("kit_mode"), "mpce_64");
  EXPECT_EQ(played_layers(dir).size(), 64u);
}

// A kit synced for OS 2.x (its pads loose beside the program) and then
// swapped for 3.x with the records the sync answered: every record of the
// reply names a file on disk, and the next curation of the kit succeeds.
TEST_F(KitShapeApi, SwapAfterAnOsChangeAnswersRecordsOfFilesOnDisk) {
  struct Case {
    const char* what;
    const char* mode;
    const char* route;
  } cases[] = {{"zone swap of a 16-pad kit", "standard_16", "/api/swap-quadrant"},
               {"pad swap of a 16-pad kit", "standard_16", "/api/swap-pad"},
               {"zone swap of a 64-zone kit", "mpce_64", "/api/swap-quadrant"},
               {"pad swap of a 64-zone kit", "mpce_64", "/api/swap-pad"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto kit = generate(c.mode, sounds);
    ASSERT_EQ(kit["status"], "complete") << bj::serialize(kit);
    const fs::path dir = str(kit["output_dir"]);
    const bool zones = std::string(c.mode) == "mpce_64";
    bj::object sync{{"kit_name", str(kit["kit_name"])},
                    {"output_dir", dir.parent_path().string()},
                    {"is_mpce", zones},
                    {"target_os", "2.15"},
                    {"selected_samples", kit["selected_samples"]}};
    if (zones) sync["quadrant_samples"] = kit["quadrant_samples"];
    const auto synced = post("/api/sync-kit", sync);
    ASSERT_EQ(synced.at("status"), "success") << bj::serialize(synced);
    const bj::array pads = synced.at("selected_samples").as_array();
    const bj::array zone_list = zones ? synced.at("quadrant_samples").as_array() : spread(pads);

    bj::object body{{"pad_index", 2},
                    {"current_samples", pads},
                    {"quadrant_samples", std::string(c.route) == "/api/swap-pad" && !zones ? bj::array{} : zone_list},
                    {"folder_paths", bj::array{sounds.string()}},
                    {"use_library", false},
                    {"kit_name", str(kit.at("kit_name"))},
                    {"output_dir", dir.parent_path().string()},
                    {"target_os", "3.10"},
                    {"kit_mode", c.mode}};
    if (std::string(c.route) == "/api/swap-quadrant") body["quadrant_index"] = 0;
    const auto swapped = post(c.route, body);
    ASSERT_EQ(swapped.at("status"), "success") << bj::serialize(swapped);
    expect_on_disk(swapped, "selected_samples");
    expect_on_disk(swapped, "quadrant_samples");

    bj::object curate{{"selected_samples", swapped.at("selected_samples")},
                      {"use_library", false},
                      {"folder_paths", bj::array{sounds.string()}},
                      {"kit_name", str(kit.at("kit_name"))},
                      {"output_dir", dir.parent_path().string()},
                      {"kit_mode", c.mode},
                      {"target_os", "3.10"}};
    if (zones) curate["quadrant_samples"] = swapped.at("quadrant_samples");
    const auto curated = post("/api/agent/curate-kit", curate);
    EXPECT_EQ(curated.at("status"), "success") << bj::serialize(curated);
  }
}

// Everything under `dir` whose name holds `part`, as paths below it.
std::vector<std::string> names_holding(const fs::path& dir, const std::string& part) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(part) != std::string::npos)
      out.push_back(fs::relative(e.path(), dir).string());
  return out;
}

// An 808 whose name says its note keeps the sharp, written the one way the
// instrument's names allow ("F#1" as "Fs1"), in the kit's pad file, in the
// program that plays it and in the tuned keygroup made from that pad.
TEST_F(KitShapeApi, ANoteNameKeepsItsSharpInFileProgramAndKeygroupNames) {
  const fs::path folder = engine->root() / "Sharp";
  bj::array pads;
  for (int p = 0; p < 16; ++p) {
    const fs::path f = folder / (p == 3 ? std::string("808 Long F#1.wav") : "pad " + std::to_string(p) + ".wav");
    testsound::write_tone_wav(f, 0.3, p == 3 ? 46.25 : 200.0 + 40 * p);
    pads.push_back(testsound::sample_record(f, p == 3 ? "Bass" : "Percussion", 0.3));
  }
  const fs::path kits = out / "sharp";
  const auto synced = post(
      "/api/sync-kit",
      bj::object{
          {"kit_name", "Sharp Kit"}, {"output_dir", kits.string()}, {"is_mpce", false}, {"selected_samples", pads}});
  ASSERT_EQ(synced.at("status"), "success") << bj::serialize(synced);
  const fs::path dir = kits / "Sharp Kit";
  EXPECT_TRUE(fs::is_regular_file(dir / "Sharp Kit_[TrackData]" / "004_808 Long Fs1.wav"));
  const auto played = played_layers(dir);
  EXPECT_NE(std::find(played.begin(), played.end(), "004_808 Long Fs1.wav"), played.end());
  EXPECT_TRUE(names_holding(dir, "Long F1").empty()) << "the note lost its sharp";

  // The quick build's keygroup is named after the pad's file.
  const fs::path pad = str(synced.at("selected_samples").as_array()[3].at("filepath"));
  const fs::path keygroups = out / "sharp keygroups";
  const auto kg =
      post("/api/auto/export-keygroup", bj::object{{"sample_path", pad.string()},
                                                   {"instrument_name", pad.filename().string() + "_Tuned808"},
                                                   {"output_dir", keygroups.string()}});
  ASSERT_EQ(kg.at("status"), "success") << bj::serialize(kg);
  const fs::path package = str(kg.at("package_path"));
  EXPECT_EQ(package.filename(), "004_808 Long Fs1wav_Tuned808_Keygroup");
  EXPECT_TRUE(fs::is_regular_file(package / "004_808 Long Fs1wav_Tuned808.xpm"));
  EXPECT_TRUE(fs::is_regular_file(package / "001_808 Long Fs1.wav"));
  EXPECT_TRUE(names_holding(package, "Long F1").empty()) << "the note lost its sharp";
}

// A swap in a 64-zone kit rewrites the pad's zones and keeps all 64.
TEST_F(KitShapeApi, SwapInASixtyFourZoneKitKeepsSixtyFourZones) {
  auto kit = generate("mpce_64", sounds);
  ASSERT_EQ(kit["status"], "complete") << bj::serialize(kit);
  ASSERT_EQ(kit["quadrant_samples"].as_array().size(), 64u);
  const fs::path dir = str(kit["output_dir"]);
  const auto swapped = swap(kit, "mpce_64");
  ASSERT_EQ(swapped.at("status"), "success") << bj::serialize(swapped);
  EXPECT_EQ(swapped.at("quadrant_samples").as_array().size(), 64u);
  const auto played = played_layers(dir);
  EXPECT_EQ(played.size(), 64u);
  EXPECT_EQ(files_in(dir / (dir.filename().string() + "_[TrackData]")),
            std::set<std::string>(played.begin(), played.end()));
}

// Sounds sent as already scanned whose files are no sounds: the kit is made
// of the others, and the reply names each one left out. The five-frame sound
// that claims 0.6 s plays at its five frames wherever it lands.
TEST_F(KitShapeApi, FilesThatAreNoSoundsGoOnNoPadAndAreNamed) {
  const fs::path hostile = engine->root() / "Hostile";
  write_hostile(hostile);
  bj::array pre;
  const auto record = [&](const fs::path& p, const std::string& category) {
    pre.push_back(testsound::sample_record(p, category));
  };

  record(hostile / "NotRiff_Snare.wav", "Snare");
  record(hostile / "Truncated_Hat.wav", "Hihat");
  record(hostile / "Lying_Kick.wav", "Kick");
  for (const auto& e : fs::directory_iterator(sounds)) {
    const std::string n = e.path().filename().string();
    record(e.path(), n.starts_with("Kick")    ? "Kick"
                     : n.starts_with("Snare") ? "Snare"
                     : n.starts_with("Hihat") ? "Hihat"
                     : n.starts_with("Bass")  ? "Bass"
                     : n.starts_with("Clap")  ? "Clap"
                                              : "Percussion");
  }
  auto kit = post("/api/generate", bj::object{{"model_name", "none"},
                                              {"base_url", "http://127.0.0.1:9"},
                                              {"kit_mode", "standard_16"},
                                              {"output_dir", (out / "hostile").string()},
                                              {"use_library", false},
                                              {"pre_scanned_samples", pre}});
  ASSERT_EQ(kit["status"], "complete") << bj::serialize(kit);
  for (const auto& p : kit["selected_samples"].as_array()) {
    const std::string file = fs::path(str(p.at("filepath"))).filename().string();
    EXPECT_NE(file, "NotRiff_Snare.wav");
    EXPECT_NE(file, "Truncated_Hat.wav");
  }
  const fs::path dir = str(kit["output_dir"]);
  for (const auto& f : files_in(dir / (dir.filename().string() + "_[TrackData]"))) {
    EXPECT_EQ(f.find("NotRiff"), std::string::npos) << f;
    EXPECT_EQ(f.find("Truncated"), std::string::npos) << f;
    // Each pad file holds whole frames under a header that says how many.
    const auto size = fs::file_size(dir / (dir.filename().string() + "_[TrackData]") / f);
    std::ifstream in(dir / (dir.filename().string() + "_[TrackData]") / f, std::ios::binary);
    std::string head(44, '\0');
    in.read(head.data(), 44);
    ASSERT_EQ(head.substr(36, 4), "data") << f;
    std::uint32_t data = 0;
    for (int i = 3; i >= 0; --i) data = (data << 8) | static_cast<unsigned char>(head[40 + i]);
    EXPECT_EQ(std::uint64_t{data} + 44, size) << f;
  }
  std::string warnings = bj::serialize(kit["kit_warnings"]);
  for (const char* name : {"NotRiff_Snare.wav", "Truncated_Hat.wav"})
    EXPECT_NE(warnings.find(name), std::string::npos) << name << " not named: " << warnings;
}

}  // namespace

namespace {

// Sounds in another format that the exporter converts (22.05 kHz AIFF and
// FLAC, made by sox) become WAV pad files named .wav, and the track data
// names those; a FLAC it keeps as it is stays .flac.
TEST_F(KitShapeApi, EveryPadFileCarriesTheExtensionOfWhatItHolds) {
  const fs::path dir = engine->root() / "Formats";
  fs::create_directories(dir);
  struct Made {
    const char* name;
    const char* sox;
  };
  const Made made[] = {
      {"Low Kick.aif", "-r 22050 -b 16"}, {"Low Snare.flac", "-r 22050 -b 16"}, {"Clean Hat.flac", "-r 44100 -b 16"}};
  bj::array pads;
  for (const Made& m : made) {
    const fs::path p = dir / m.name;
    const std::string cmd = std::string("sox -n ") + m.sox + " '" + p.string() + "' synth 0.2 sine 220 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    pads.push_back(testsound::sample_record(p, "Kick", 0.2));
  }
  const auto r = post("/api/sync-kit", bj::object{{"kit_name", "Formats"},
                                                  {"output_dir", (out / "formats").string()},
                                                  {"is_mpce", false},
                                                  {"selected_samples", pads}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const fs::path kit = str(r.at("output_folder"));
  testsound::expect_extensions_match_bytes(kit);
  const auto played = played_layers(kit);
  EXPECT_EQ(played, (std::vector<std::string>{"001_Low Kick.wav", "002_Low Snare.wav", "003_Clean Hat.flac"}));
  for (const auto& f : played) EXPECT_TRUE(fs::is_regular_file(kit / "Formats_[TrackData]" / f)) << f;
}

}  // namespace

namespace {

// A pad swap over sounds sent as scanned, of which all but one of the pad's
// category were cut off inside their headers since: the swap takes the whole
// one, every time.
TEST_F(KitShapeApi, ASwapTakesNoSoundCutOffInsideItsHeader) {
  const fs::path cut = engine->root() / "Cut";
  bj::array pads = snare_on_pad_two(sounds), pool;
  for (int i = 1; i <= 3; ++i) {
    auto bytes = fixture::pcm_wav(fixture::sine(300, 44100, 11025), 1, 44100, 16);
    bytes.resize(30);
    fixture::write_file(cut / ("Snare Cut " + std::to_string(i) + ".wav"), bytes);
    pool.push_back(testsound::sample_record(cut / ("Snare Cut " + std::to_string(i) + ".wav"), "Snare"));
  }
  pool.push_back(testsound::sample_record(sounds / "Snare 8.wav", "Snare"));
  for (int run = 0; run < 4; ++run) {
    const auto r = post("/api/swap-pad", bj::object{{"current_samples", pads},
                                                    {"pad_index", 1},
                                                    {"use_library", false},
                                                    {"pre_scanned_samples", pool},
                                                    {"kit_name", "Cut Kit"},
                                                    {"output_dir", (out / "cut").string()},
                                                    {"kit_mode", "standard_16"}});
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    EXPECT_EQ(str(r.at("replacement_sample").at("filepath")), (sounds / "Snare 8.wav").string());
  }
}

}  // namespace

namespace {

// The sounds a pad swap looked at and would not take are named with why:
// files cut off inside their headers, a snare nobody can hear, and a kick
// sent under the snares. The one whole snare is taken.
TEST_F(KitShapeApi, ASwapNamesTheSoundsItPassedOver) {
  const fs::path cut = engine->root() / "Passed";
  bj::array pads = snare_on_pad_two(sounds), pool;
  std::vector<std::pair<fs::path, std::string>> expected;  // each sound passed over, and a word of why
  for (int i = 1; i <= 2; ++i) {
    auto bytes = fixture::pcm_wav(fixture::sine(300, 44100, 11025), 1, 44100, 16);
    bytes.resize(30);
    const fs::path f = cut / ("Snare Cut " + std::to_string(i) + ".wav");
    fixture::write_file(f, bytes);
    pool.push_back(testsound::sample_record(f, "Snare"));
    expected.emplace_back(f, "no longer opens as a sound");
  }
  const fs::path quiet = cut / "Snare Quiet.wav";
  kitsounds::write_tone(quiet, 500);
  auto silent = testsound::sample_record(quiet, "Snare");
  silent["peak_db"] = -120.0;
  silent["rms_db"] = -130.0;
  pool.push_back(silent);
  expected.emplace_back(quiet, "too quiet to be heard");
  pool.push_back(testsound::sample_record(sounds / "Kick 5.wav", "Snare"));
  expected.emplace_back(sounds / "Kick 5.wav", "filed under Snare");
  pool.push_back(testsound::sample_record(sounds / "Snare 8.wav", "Snare"));

  const auto r = post("/api/swap-pad", bj::object{{"current_samples", pads},
                                                  {"pad_index", 1},
                                                  {"use_library", false},
                                                  {"pre_scanned_samples", pool},
                                                  {"kit_name", "Passed Kit"},
                                                  {"output_dir", (out / "passed").string()},
                                                  {"kit_mode", "standard_16"}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(str(r.at("replacement_sample").at("filepath")), (sounds / "Snare 8.wav").string());
  ASSERT_TRUE(r.contains("passed_over")) << bj::serialize(r);
  std::map<std::string, std::string> named;
  for (const auto& p : r.at("passed_over").as_array()) named[str(p.at("filepath"))] = str(p.at("reason"));
  EXPECT_EQ(named.size(), expected.size()) << bj::serialize(r.at("passed_over"));
  for (const auto& [file, why] : expected) {
    ASSERT_TRUE(named.contains(file.string())) << file << " not named: " << bj::serialize(r.at("passed_over"));
    EXPECT_NE(named[file.string()].find(why), std::string::npos) << file << ": " << named[file.string()];
  }
}

}  // namespace
