// Every route that writes a kit's program writes the kit's own pad layout:
// the notes, mute groups and velocity ranges of the layout it was built with,
// read back from the written track data (gunzip and JSON) and the 2.x program
// (its XML), on the real engine with a library made by sox. Also: a later
// sync plays the kit's layout even when another is active or the kit's own was
// deleted, cymbals never join the hats' choke group, and every layer of a
// pitched sound is rooted on the note it was measured at.
#include <gtest/gtest.h>

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/auto_producer/quick_library.h"
#include "api/harness.h"
#include "api/sound_records.h"
#include "api/tool_run.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

// --- The library -----------------------------------------------------------------

// The MIDI note each pitched sound of the library sounds at, by file stem;
// the noise sounds are not in it.
const std::map<std::string, int> kPitched = {
    {"808_Boom_01", 33},      // 55 Hz
    {"808_Boom_02", 36},      // 65.41 Hz
    {"Vox_Chop_Hey_01", 57},  // 220 Hz
    {"Vox_Chop_Hey_02", 62},  // 293.66 Hz
    {"Synth_Stab_01", 60},    // 261.63 Hz
    {"Synth_Stab_02", 64},    // 329.63 Hz
};

std::vector<quicklib::Sound> library() {
  const std::vector<std::string> fmt{"-b", "16", "-r", "44100", "-c", "1"};
  std::vector<quicklib::Sound> v;
  auto noise = [&](std::string name, const char* secs, const char* colour, const char* band) {
    v.push_back({name + ".wav", fmt, {secs, colour, "highpass", band}});
  };
  auto tone = [&](std::string name, const char* secs, const char* hz) {
    v.push_back({name + ".wav", fmt, {secs, "sine", hz}});
  };
  for (int i = 1; i <= 4; ++i) {
    const std::string n = "0" + std::to_string(i);
    tone("Kick_Punch_" + n, "0.3", i % 2 ? "52" : "58");
    noise("Snare_Crack_" + n, "0.25", "whitenoise", "200");
    noise("Clap_Big_" + n, "0.25", "pinknoise", "700");
    noise("HiHat_Closed_" + n, "0.12", "whitenoise", "7000");
    noise("HiHat_Open_" + n, "0.6", "whitenoise", "6000");
    noise("Crash_" + n, "1.4", "whitenoise", "3000");
    noise("Ride_" + n, "1.1", "pinknoise", "2500");
  }
  for (const char* p : {"Shaker", "Conga", "Tom", "Rim", "Cowbell", "Clave", "Bongo", "Tambourine"})
    noise(std::string(p) + "_Perc_01", "0.3", "pinknoise", "400");
  tone("808_Boom_01", "0.9", "55");
  tone("808_Boom_02", "0.9", "65.406");
  tone("Vox_Chop_Hey_01", "0.6", "220");
  tone("Vox_Chop_Hey_02", "0.6", "293.665");
  tone("Synth_Stab_01", "0.6", "261.626");
  tone("Synth_Stab_02", "0.6", "329.628");
  noise("Riser_FX_01", "0.8", "pinknoise", "1000");
  noise("Impact_FX_02", "0.8", "brownnoise", "100");
  return v;
}

// --- The layouts -------------------------------------------------------------------

// A user layout far from every default: pad p on note `first_note` + p, in
// mute group 6 + p % 5, and (when `layered`) four velocity layers that split
// 0-127 at other points than the writer's own split.
constexpr std::array<std::pair<int, int>, 4> kRanges{{{0, 19}, {20, 59}, {60, 99}, {100, 127}}};
bj::object user_layout(const std::string& id, int first_note, bool layered) {
  bj::array slots;
  for (int p = 0; p < 16; ++p) {
    bj::object s{{"pad_index", p},     {"pad_name", "Pad " + std::to_string(p + 1)},
                 {"role", "Any"},      {"category", "any"},
                 {"gm_note", first_note + p}, {"mute_group", 6 + p % 5}};
    if (layered) {
      bj::array layers;
      for (int q = 0; q < 4; ++q)
        layers.push_back(bj::object{{"layer_index", q},
                                    {"role", "Any"},
                                    {"category", "any"},
                                    {"vel_start", kRanges[q].first},
                                    {"vel_end", kRanges[q].second}});
      s["layers"] = std::move(layers);
      s["play_mode"] = "velocity";
    }
    slots.push_back(std::move(s));
  }
  return {{"id", id},           {"name", id}, {"platform", "MPC"}, {"description", ""},
          {"is_builtin", false}, {"slots", std::move(slots)}};
}

// --- The written program, read back -----------------------------------------------

struct Layer {
  std::string file;
  int vel_start = 0, vel_end = 0, root = 0;
};
struct Program {
  std::array<int, 16> note{}, group{};
  std::array<std::vector<Layer>, 16> layers;  // the layers that play a file
};

Program read_xtd(const fs::path& file) {
  const auto text = testtool::run({"gzip", "-dc", file.string()}, {.input = {}, .with_stderr = false}).out;
  Program out;
  const auto at = text.find('{');
  EXPECT_NE(at, std::string::npos) << file;
  if (at == std::string::npos) return out;
  const auto doc = bj::parse(text.substr(at));
  const auto& program = doc.at("data").at("program");
  const auto& notes = program.at("padNoteMap").at("noteForPad");
  const auto& instruments = program.at("drum").at("instruments").as_array();
  for (int p = 0; p < 16; ++p) {
    out.note[p] = static_cast<int>(notes.at("value" + std::to_string(p)).as_int64());
    const auto& inst = instruments.at(p);
    out.group[p] = static_cast<int>(inst.at("whichMuteGroup").as_int64());
    for (const auto& l : inst.at("layersv").as_array()) {
      const std::string f(l.at("sampleFile").as_string());
      if (f.empty()) continue;
      out.layers[p].push_back({f, static_cast<int>(l.at("velocityStart").as_int64()),
                               static_cast<int>(l.at("velocityEnd").as_int64()),
                               static_cast<int>(l.at("rootNote").as_int64())});
    }
  }
  return out;
}

// The text of the first <tag> element in `xml` from `from` on.
std::string element(const std::string& xml, const std::string& tag, std::size_t from = 0) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  const auto a = xml.find(open, from);
  if (a == std::string::npos) return {};
  const auto b = xml.find(close, a);
  return xml.substr(a + open.size(), b - a - open.size());
}

std::string unquote(std::string s) {
  for (std::size_t at; (at = s.find("&quot;")) != std::string::npos;) s.replace(at, 6, "\"");
  return s;
}

Program read_xpm(const fs::path& file) {
  std::ifstream in(file);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Program out;
  const auto map = bj::parse(unquote(element(xml, "PadNoteMap-v2.10")));
  for (int p = 0; p < 16; ++p) {
    out.note[p] = static_cast<int>(map.at("PadNoteMap-v2.10").at("noteForPad").at("value" + std::to_string(p)).as_int64());
    const std::string head = "<Instrument number=\"" + std::to_string(p + 1) + "\">";
    const auto a = xml.find(head);
    EXPECT_NE(a, std::string::npos) << head;
    if (a == std::string::npos) continue;
    const std::string inst = xml.substr(a, xml.find("</Instrument>", a) - a);
    out.group[p] = std::stoi(element(inst, "MuteGroup"));
    for (std::size_t l = inst.find("<Layer number="); l != std::string::npos; l = inst.find("<Layer number=", l + 1)) {
      const std::string layer = inst.substr(l, inst.find("</Layer>", l) - l);
      if (element(layer, "Active") != "True" || element(layer, "SampleFile").empty()) continue;
      out.layers[p].push_back({element(layer, "SampleFile"), std::stoi(element(layer, "VelStart")),
                               std::stoi(element(layer, "VelEnd")), std::stoi(element(layer, "RootNote"))});
    }
  }
  return out;
}

// The library stem of a pad file ("004_808_Boom_01.wav" -> "808_Boom_01").
std::string source_stem(const std::string& pad_file) {
  std::string stem = fs::path(pad_file).stem().string();
  static const std::regex numbered("^\\d{3,}_");
  return std::regex_replace(stem, numbered, "");
}

// Every layer of a pitched sound is rooted on its note; a noise sound (no
// pitch) keeps root 0.
void expect_measured_roots(const Program& prog) {
  int pitched = 0;
  for (int p = 0; p < 16; ++p)
    for (const auto& l : prog.layers[p]) {
      const std::string stem = source_stem(l.file);
      if (const auto it = kPitched.find(stem); it != kPitched.end()) {
        EXPECT_EQ(l.root, it->second) << l.file;
        ++pitched;
      } else if (!stem.starts_with("Kick")) {
        EXPECT_EQ(l.root, 0) << l.file << ": no pitch, no root";
      }
    }
  EXPECT_GT(pitched, 0) << "no pitched sound in the kit";
}

class KitLayoutsApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    const fs::path dir = engine->root() / "Samples";
    fs::create_directories(dir);
    for (const auto& s : library()) quicklib::make_sound(dir / s.name, s);
    const auto r = engine->post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", dir.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.json().at("files_found").as_int64(), static_cast<std::int64_t>(library().size())) << r.body;
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  void TearDown() override { set_active("mpc-standard"); }

  static bj::object post(const std::string& route, const bj::object& body) {
    const auto r = engine->post_json(route, bj::serialize(body));
    EXPECT_EQ(r.status, 200) << route << ": " << r.body;
    return r.json().as_object();
  }
  static void save_layout(const bj::object& layout) {
    ASSERT_EQ(engine->post_json("/api/pad-presets", bj::serialize(layout)).status, 200);
  }
  static void set_active(const std::string& id) {
    ASSERT_EQ(post("/api/pad-presets/active", {{"id", id}}).at("status"), "success");
  }
  static bj::object layout_of(const std::string& id) {
    const auto list = engine->get("/api/pad-presets").json();
    for (const auto& p : list.at("presets").as_array())
      if (p.at("id") == bj::value(id)) return p.as_object();
    ADD_FAILURE() << "no layout " << id;
    return {};
  }
  static fs::path out_dir() {
    static int n = 0;
    return engine->root() / ("out" + std::to_string(++n));
  }
  static bj::object quick_build(const std::string& kit_mode, const std::optional<std::string>& layout_id) {
    bj::object body{{"genre_id", "trap"}, {"kick_style_id", "tight_puncher"}, {"kit_mode", kit_mode},
                    {"output_dir", out_dir().string()}, {"polish_samples", false}, {"artwork_choice", "none"}};
    if (layout_id) body["pad_preset_id"] = *layout_id;
    auto r = post("/api/auto/generate-kit", body);
    EXPECT_EQ(r.at("status"), "success") << bj::serialize(r);
    return r;
  }
  // A 16-pad kit of the kit generator's rules (its model is not reachable),
  // with `extra` in the request.
  static bj::object generate(const bj::object& extra) {
    bj::object body{{"model_name", "local-model"}, {"base_url", "http://127.0.0.1:9"},
                    {"output_dir", out_dir().string()}, {"use_library", true}, {"kit_mode", "standard"}};
    for (const auto& kv : extra) body[kv.key()] = kv.value();
    return post("/api/generate", body);
  }
  static fs::path kit_folder(const bj::object& quick) {
    return fs::path(std::string(quick.at("kit").at("output_folder").as_string()));
  }
  static Program xtd_of(const fs::path& kit) { return read_xtd(kit / (kit.filename().string() + ".xtd")); }

  static api::Engine* engine;
};
api::Engine* KitLayoutsApi::engine = nullptr;

// The layout's notes and mute groups on every pad, and, where it layers the
// pads, its velocity ranges on each pad's four zones.
void expect_plays(const Program& prog, const bj::object& layout, bool ranges) {
  const auto& slots = layout.at("slots").as_array();
  for (int p = 0; p < 16; ++p) {
    SCOPED_TRACE("pad " + std::to_string(p + 1));
    const auto& slot = slots.at(p);
    EXPECT_EQ(prog.note[p], slot.at("gm_note").as_int64());
    if (!slot.at("mute_group").is_null()) {
      EXPECT_EQ(prog.group[p], slot.at("mute_group").as_int64());
    }
    if (!ranges) continue;
    ASSERT_EQ(prog.layers[p].size(), 4u);
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(std::make_pair(prog.layers[p][q].vel_start, prog.layers[p][q].vel_end), kRanges[q]) << "zone " << q;
  }
}

TEST_F(KitLayoutsApi, QuickBuildPlaysTheLayoutItNames) {
  const auto layout = user_layout("grid-60", 60, true);
  save_layout(layout);
  // Named while another layout is active, and named while it is the active one.
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "not active");
    if (active) set_active("grid-60");
    const auto r = quick_build("mpce_64", "grid-60");
    EXPECT_TRUE(r.at("layout_not_held").as_array().empty()) << bj::serialize(r.at("layout_not_held"));
    expect_plays(xtd_of(kit_folder(r)), layout, true);
  }
}

TEST_F(KitLayoutsApi, PackKitsPlayTheLayoutTheyName) {
  const auto layout = user_layout("grid-pack", 70, false);
  save_layout(layout);
  const auto r = post("/api/auto/batch-produce-pack", {{"pack_name", "Grid Pack"},
                                                       {"genre_id", "trap"},
                                                       {"kick_style_id", "tight_puncher"},
                                                       {"kit_count", 2},
                                                       {"pad_preset_id", "grid-pack"},
                                                       {"output_dir", out_dir().string()},
                                                       {"artwork_choice", "none"}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_TRUE(r.at("layout_not_held").as_array().empty()) << bj::serialize(r.at("layout_not_held"));
  ASSERT_EQ(r.at("kits").as_array().size(), 2u);
  for (const auto& kit : r.at("kits").as_array()) {
    const fs::path folder(std::string(kit.at("output_folder").as_string()));
    SCOPED_TRACE(folder.string());
    expect_plays(xtd_of(folder), layout, false);
  }
}

// The sync body the kit view sends for a 16-pad kit: its pad files as records.
bj::object sync_body(const fs::path& kit, const std::string& kit_name, const std::string& target_os) {
  bj::array pads;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kit / (kit.filename().string() + "_[TrackData]")))
    if (e.path().extension() == ".wav") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto rec = testsound::sample_record(files[i], "Percussion");
    rec["pad_index"] = i;
    pads.push_back(std::move(rec));
  }
  return {{"kit_name", kit_name},
          {"output_dir", kit.parent_path().string()},
          {"is_mpce", false},
          {"target_os", target_os},
          {"selected_samples", std::move(pads)}};
}

TEST_F(KitLayoutsApi, SyncPlaysTheKitsOwnLayoutAfterItWasDeleted) {
  const auto layout = user_layout("grid-sync", 80, false);
  save_layout(layout);
  const auto made = quick_build("standard", "grid-sync");
  const fs::path kit = kit_folder(made);
  // Another layout is active and the kit's own is gone when the kit is synced.
  set_active("mpc-808-adjacent");
  ASSERT_EQ(engine->del("/api/pad-presets/grid-sync").json().at("status"), "success");
  for (const std::string os : {"3.10", "2.15"}) {
    SCOPED_TRACE(os);
    const auto r = post("/api/sync-kit", sync_body(kit, kit.filename().string(), os));
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    EXPECT_TRUE(r.at("layout_not_held").as_array().empty()) << bj::serialize(r.at("layout_not_held"));
    const std::string name = kit.filename().string();
    expect_plays(os == "3.10" ? read_xtd(kit / (name + ".xtd")) : read_xpm(kit / (name + ".xpm")), layout, false);
  }
}

TEST_F(KitLayoutsApi, SyncOfAKitWithoutARecordSaysWhichLayoutItPlays) {
  const auto made = quick_build("standard", std::nullopt);
  const fs::path kit = kit_folder(made);
  // The same pads under another kit's name: a kit the library knows nothing of.
  const auto r = post("/api/sync-kit", sync_body(kit, "Stranger Kit", "3.10"));
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const auto& notes = r.at("layout_not_held").as_array();
  ASSERT_FALSE(notes.empty());
  const std::string first(notes.at(0).as_string());
  EXPECT_NE(first.find("not on record"), std::string::npos) << first;
  EXPECT_NE(first.find("MPC Standalone Standard"), std::string::npos) << first;
  const fs::path stranger = kit.parent_path() / "Stranger Kit";
  expect_plays(read_xtd(stranger / "Stranger Kit.xtd"), layout_of("mpc-standard"), false);

  // The quick kit itself was built without a layout, and a sync keeps it so:
  // the writer's own notes, whatever layout is active.
  set_active("mpc-808-adjacent");
  const auto own = post("/api/sync-kit", sync_body(kit, kit.filename().string(), "3.10"));
  EXPECT_TRUE(own.at("layout_not_held").as_array().empty()) << bj::serialize(own.at("layout_not_held"));
  const Program prog = xtd_of(kit);
  for (int p = 0; p < 16; ++p) EXPECT_EQ(prog.note[p], 36 + p) << p;
}

// The sound files of a kit's sample folder.
std::set<std::string> pad_files(const fs::path& kit) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(kit / (kit.filename().string() + "_[TrackData]")))
    if (e.is_regular_file() && e.path().extension() == ".wav") out.insert(e.path().filename().string());
  return out;
}

std::set<std::string> program_files(const Program& prog) {
  std::set<std::string> out;
  for (const auto& pad : prog.layers)
    for (const auto& l : pad) out.insert(l.file);
  return out;
}

// A polish writes the kit again along the layout the kit was built with, not
// the active one, and puts into the sample folder only the sounds that the
// program plays: a list the program does not play (a 16-pad kit's zones, a
// 64-zone kit's pad records) adds no file.
TEST_F(KitLayoutsApi, PolishPlaysTheKitsOwnLayoutAndAddsOnlyItsPads) {
  const fs::path library_dir = engine->root() / "Samples";
  for (const bool zones64 : {true, false}) {
    SCOPED_TRACE(zones64 ? "64 zones" : "16 pads");
    const std::string id = zones64 ? "grid-polish-64" : "grid-polish-16";
    const auto layout = user_layout(id, zones64 ? 40 : 90, zones64);
    save_layout(layout);
    const fs::path kit = kit_folder(quick_build(zones64 ? "mpce_64" : "standard", id));
    set_active("mpc-808-adjacent");
    const Program before = xtd_of(kit);

    // The records the kit view holds: its pads (each the file of its first
    // zone) and, for the 64-zone kit, its zones; the 16-pad kit is sent
    // library sounds as zones, which its program does not play.
    bj::array pads, zones;
    for (int p = 0; p < 16; ++p) {
      ASSERT_FALSE(before.layers[p].empty()) << p;
      const fs::path sample_dir = kit / (kit.filename().string() + "_[TrackData]");
      auto rec = testsound::sample_record(sample_dir / before.layers[p][0].file, "Percussion");
      rec["pad_index"] = p;
      pads.push_back(rec);
      if (zones64)
        for (int q = 0; q < 4; ++q) {
          auto z = testsound::sample_record(sample_dir / before.layers[p].at(q).file, "Percussion");
          z["pad_index"] = p;
          z["quadrant_index"] = q;
          zones.push_back(std::move(z));
        }
    }
    if (!zones64)
      for (const char* stem : {"Crash_01", "Ride_02", "Shaker_Perc_01", "Riser_FX_01"})
        zones.push_back(testsound::sample_record(library_dir / (std::string(stem) + ".wav"), "Percussion"));

    const auto r = post("/api/enhancer/polish-kit", {{"kit_dir", kit.string()},
                                                     {"kit_name", kit.filename().string()},
                                                     {"vibe", "Modern Trap"},
                                                     {"samples", pads},
                                                     {"quadrant_samples", zones},
                                                     {"target_os", "3.10"}});
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    EXPECT_EQ(r.at("polished_count"), 16);
    EXPECT_TRUE(r.at("layout_not_held").as_array().empty()) << bj::serialize(r.at("layout_not_held"));

    const Program after = xtd_of(kit);
    expect_plays(after, layout, zones64);
    // The sample folder holds what the program plays, and nothing else; every
    // record of the reply names one of those files.
    EXPECT_EQ(pad_files(kit), program_files(after));
    for (const char* list : {"selected_samples", "quadrant_samples"})
      for (const auto& rec : r.at(list).as_array()) {
        const fs::path f(std::string(rec.at("filepath").as_string()));
        if (!zones64 && std::string_view(list) == "quadrant_samples") {
          EXPECT_EQ(f.parent_path(), library_dir) << "a zone the program does not play stays as it was";
          continue;
        }
        EXPECT_TRUE(program_files(after).contains(f.filename().string())) << list << ": " << f;
        EXPECT_TRUE(fs::is_regular_file(f)) << f;
      }
    set_active("mpc-standard");
  }
}

// Each built-in layout's crash and ride pads ring under the hats: the
// library files cymbals under "Hihat", yet a cymbal pad playing a cymbal is
// never in the hats' choke group. The hat pads playing hats share theirs.
TEST_F(KitLayoutsApi, CymbalsAreNeverChokedByTheHats) {
  std::vector<bj::object> builtins;
  const auto list = engine->get("/api/pad-presets").json();
  for (const auto& p : list.at("presets").as_array())
    if (p.at("is_builtin").as_bool()) builtins.push_back(p.as_object());
  ASSERT_EQ(builtins.size(), 7u);
  for (const auto& layout : builtins) {
    const std::string id(layout.at("id").as_string());
    SCOPED_TRACE(id);
    const auto j = generate({{"pad_preset_id", id}});
    ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
    const Program prog = xtd_of(fs::path(std::string(j.at("output_dir").as_string())));
    std::vector<int> hat_groups, cymbal_groups;
    for (int p = 0; p < 16; ++p) {
      if (prog.layers[p].empty()) continue;
      const std::string stem = source_stem(prog.layers[p][0].file);
      const auto& category = layout.at("slots").at(p).at("category");
      if (category == "Hihat" && stem.starts_with("HiHat")) hat_groups.push_back(prog.group[p]);
      if (category == "Cymbal" && (stem.starts_with("Crash") || stem.starts_with("Ride")))
        cymbal_groups.push_back(prog.group[p]);
    }
    ASSERT_FALSE(cymbal_groups.empty()) << "no cymbal on a cymbal pad";
    ASSERT_FALSE(hat_groups.empty()) << "no hat on a hat pad";
    for (int h : hat_groups) EXPECT_EQ(h, hat_groups.front()) << "the hats choke each other";
    EXPECT_NE(hat_groups.front(), 0);
    for (int g : cymbal_groups) EXPECT_NE(g, hat_groups.front()) << "a cymbal in the hats' group";
  }
}

TEST_F(KitLayoutsApi, PitchedLayersAreRootedOnTheirMeasuredNote) {
  // The quick build's track data, the kit generator's 2.x program and track data.
  expect_measured_roots(xtd_of(kit_folder(quick_build("standard", std::nullopt))));
  for (const std::string os : {"2.15", "3.10"}) {
    SCOPED_TRACE(os);
    const auto j = generate({{"include_melodic", true}, {"target_os", os}});
    ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
    const fs::path kit(std::string(j.at("output_dir").as_string()));
    const std::string name = kit.filename().string();
    expect_measured_roots(os == "2.15" ? read_xpm(kit / (name + ".xpm")) : read_xtd(kit / (name + ".xtd")));
  }
}

}  // namespace
