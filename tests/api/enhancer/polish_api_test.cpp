// Kit polishing and batch enhancement on the real engine: a 64-zone kit made by
// /api/generate from a generated library is polished, then polished again in
// place from the records the first reply returned. The files are checked with
// outside tools (cmp, soxi, gzip, Python's gzip and json, xmllint).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/post_ok.h"
#include "api/sound_records.h"
#include "api/tool_run.h"
#include "support/drum_synth.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::run;

std::string bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const bj::value& v) { return std::string(v.as_string()); }

std::string soxi(const char* flag, const fs::path& p) {
  auto r = run({"soxi", flag, p.string()});
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

class PolishApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    library = engine->root() / "Library";
    const std::pair<const char*, double> sounds[] = {
        {"kick", 55},     {"snare", 200},        {"clap", 900}, {"hihat_closed", 7000}, {"hihat_open", 6000},
        {"808_bass", 45}, {"shaker_perc", 3000}, {"rim", 1500}, {"tom", 120},           {"crash_cymbal", 8000},
    };
    for (const auto& [name, hz] : sounds)
      for (int i = 0; i < 3; ++i)
        testsound::write_tone_wav(library / (std::string(name) + "_" + std::to_string(i) + ".wav"), 0.3 + 0.05 * i,
                                  hz + i);
    const auto r =
        engine->post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", library.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }

  static bj::object post(const std::string& target, const bj::value& body) {
    return api::post_ok(*engine, target, body);
  }

  // A 64-zone kit from the library; the model address leads nowhere, so the
  // engine chooses by itself.
  static bj::object generate(const fs::path& out) {
    return post("/api/generate", bj::object{{"model_name", "local-model"},
                                            {"base_url", "http://127.0.0.1:9"},
                                            {"output_dir", out.string()},
                                            {"use_library", true},
                                            {"vibe", "Dusty Keys"}});
  }

  static std::map<std::string, std::string> library_bytes() {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(library)) m[e.path().string()] = bytes(e.path());
    return m;
  }

  static fs::path track_folder(const fs::path& kit) {
    for (const auto& e : fs::directory_iterator(kit))
      if (e.path().filename().string().ends_with("_[TrackData]")) return e.path();
    ADD_FAILURE() << "no track-data folder in " << kit;
    return {};
  }

  // The regular .wav files of a folder (links left out), by name.
  static std::map<std::string, std::string> wav_bytes(const fs::path& folder) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && !e.is_symlink() && e.path().extension() == ".wav")
        m[e.path().filename().string()] = bytes(e.path());
    return m;
  }

  static inline api::Engine* engine = nullptr;
  static inline fs::path library;
};

TEST_F(PolishApi, AGeneratedKitIsPolishedThenPolishedAgainInPlace) {
  const auto kit_reply = generate(engine->root() / "kits");
  ASSERT_EQ(kit_reply.at("status"), "complete") << bj::serialize(kit_reply);
  const fs::path kit(text(kit_reply.at("output_dir")));
  const std::string kit_name = text(kit_reply.at("kit_name"));
  const auto& pads = kit_reply.at("selected_samples").as_array();
  const auto& zones = kit_reply.at("quadrant_samples").as_array();
  ASSERT_EQ(pads.size(), 16u);
  ASSERT_EQ(zones.size(), 64u);
  const fs::path tracks = track_folder(kit);
  // What the producer put in the sample folder stays, whatever it is.
  std::ofstream(tracks / "stray.wav") << "not a pad";
  std::ofstream(tracks / "notes.txt") << "not a pad either";
  fs::create_directory(tracks / "sub");
  std::ofstream(tracks / "sub" / "keep.wav") << "inside a sub-folder";
  fs::create_symlink(library / "kick_0.wav", tracks / "link.wav");

  const auto sources_before = library_bytes();
  // Pad 1 and its first zone name the same library sound: rendered once by
  // the single-file route, it must give the bytes the polish writes, however
  // many records name it.
  ASSERT_EQ(pads[0].at("filepath"), zones[0].at("filepath"));
  const auto single = post(
      "/api/enhancer/process",
      bj::object{{"filepath", zones[0].at("filepath")}, {"output_path", (engine->root() / "zone0_once.wav").string()}});
  ASSERT_EQ(single.at("status"), "success") << bj::serialize(single);

  const auto polished = post(
      "/api/enhancer/polish-kit",
      bj::object{{"kit_dir", kit.string()}, {"kit_name", kit_name}, {"samples", pads}, {"quadrant_samples", zones}});
  ASSERT_EQ(polished.at("status"), "success") << bj::serialize(polished);
  EXPECT_EQ(polished.at("polished_count"), 16);
  EXPECT_EQ(polished.at("vibe"), "Modern Trap");
  EXPECT_EQ(text(polished.at("message")),
            "Successfully polished 16 samples with Modern Trap DSP mastering! Program files updated.");
  const auto& new_pads = polished.at("selected_samples").as_array();
  const auto& new_zones = polished.at("quadrant_samples").as_array();
  ASSERT_EQ(new_pads.size(), 16u);
  ASSERT_EQ(new_zones.size(), 64u);

  // Every record names a file that exists, in the kit's own sample folder.
  for (const auto* list : {&new_pads, &new_zones})
    for (const auto& r : *list) {
      const fs::path p(text(r.at("filepath")));
      EXPECT_TRUE(fs::is_regular_file(p)) << p;
      EXPECT_EQ(p.parent_path(), tracks) << p;
      EXPECT_EQ(text(r.at("filename")), p.filename().string());
    }
  for (std::size_t p = 0; p < 16; ++p) EXPECT_EQ(new_pads[p].at("pad_index"), p);

  // Every record's file is a re-mastered copy of its source in the source's
  // format, and the sample folder holds exactly the files the records name.
  std::set<std::string> named;
  for (const auto& [list, inputs] : {std::pair{&new_pads, &pads}, std::pair{&new_zones, &zones}})
    for (std::size_t i = 0; i < list->size(); ++i) {
      const fs::path f(text((*list)[i].at("filepath")));
      const fs::path source(text((*inputs)[i].at("filepath")));
      named.insert(f.filename().string());
      EXPECT_EQ(run({"cmp", "-s", f.string(), source.string()}).code, 1) << f;
      EXPECT_EQ(soxi("-b", f), "16") << f;
      EXPECT_EQ(soxi("-r", f), "44100") << f;
      EXPECT_EQ(soxi("-c", f), "1") << f;
    }
  std::set<std::string> on_disk;
  for (const auto& [name, b] : wav_bytes(tracks)) on_disk.insert(name);
  named.insert("stray.wav");
  EXPECT_EQ(on_disk, named);
  EXPECT_EQ(library_bytes(), sources_before);
  EXPECT_EQ(new_pads[0].at("filepath"), new_zones[0].at("filepath"));
  EXPECT_EQ(run({"cmp", text(new_zones[0].at("filepath")), (engine->root() / "zone0_once.wav").string()}).code, 0)
      << "a sound named by two records was polished more than once";

  // The engine's own leftovers go; the producer's files stay as they were.
  EXPECT_EQ(bytes(tracks / "stray.wav"), "not a pad");
  EXPECT_EQ(bytes(tracks / "notes.txt"), "not a pad either");
  EXPECT_TRUE(fs::exists(tracks / "sub" / "keep.wav"));
  EXPECT_TRUE(fs::is_symlink(tracks / "link.wav"));
  EXPECT_FALSE(fs::exists(kit / "[Previews]"));
  std::string safe;
  for (const auto& e : fs::directory_iterator(kit))
    if (e.path().extension() == ".xtd") safe = e.path().stem().string();
  ASSERT_FALSE(safe.empty());
  const fs::path xtd = kit / (safe + ".xtd");
  EXPECT_EQ(run({"gzip", "-t", xtd.string()}).code, 0);
  const auto parsed =
      run({"python3", std::string(TESS_SOURCE_DIR) + "/tests/unit/mpc_exporter/xtd_check.py", xtd.string()});
  ASSERT_EQ(parsed.code, 0) << parsed.out;
  EXPECT_EQ(bj::parse(parsed.out).at("sampled_ends").as_array().size(), 16u);
  EXPECT_FALSE(fs::exists(kit / (safe + ".xpm")));

  // Again, in place, from the records the first polish returned, for a 2.x
  // MPC: the files change once more, the records keep their paths, and the
  // legacy program appears.
  const auto once = wav_bytes(tracks);
  // The file of pad 4 is also the file of its four zones: in place, it must
  // still be polished once.
  const fs::path shared(text(new_pads[3].at("filepath")));
  std::size_t sharing = 0;
  for (const auto& z : new_zones) sharing += text(z.at("filepath")) == shared.string();
  fs::copy_file(shared, engine->root() / "pad4_before.wav");
  const auto club_once =
      post("/api/enhancer/process", bj::object{{"filepath", (engine->root() / "pad4_before.wav").string()},
                                               {"output_path", (engine->root() / "pad4_once.wav").string()},
                                               {"params", engine->get("/api/enhancer/preset?vibe=Club").json()}});
  ASSERT_EQ(club_once.at("status"), "success");
  const auto again = post("/api/enhancer/polish-kit", bj::object{{"kit_dir", kit.string()},
                                                                 {"kit_name", kit_name},
                                                                 {"vibe", "Club"},
                                                                 {"samples", new_pads},
                                                                 {"quadrant_samples", new_zones},
                                                                 {"target_os", "2.15"}});
  ASSERT_EQ(again.at("status"), "success") << bj::serialize(again);
  for (std::size_t i = 0; i < 64; ++i)
    EXPECT_EQ(again.at("quadrant_samples").as_array()[i].at("filepath"), new_zones[i].at("filepath")) << i;
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(again.at("selected_samples").as_array()[i].at("filepath"), new_pads[i].at("filepath")) << i;
  const auto twice = wav_bytes(tracks);
  EXPECT_EQ(twice.size(), once.size());
  for (const auto& [name, b] : once)
    if (name != "stray.wav") EXPECT_NE(twice.at(name), b) << name;
  EXPECT_EQ(twice.at("stray.wav"), "not a pad");
  EXPECT_GE(sharing, 1u);
  EXPECT_EQ(run({"cmp", shared.string(), (engine->root() / "pad4_once.wav").string()}).code, 0)
      << "a file named by " << sharing + 1 << " records was polished more than once in place";
  const fs::path xpm = kit / (safe + ".xpm");
  ASSERT_TRUE(fs::exists(xpm));
  EXPECT_EQ(run({"xmllint", "--noout", xpm.string()}).code, 0);
  EXPECT_EQ(run({"gzip", "-t", xtd.string()}).code, 0);

  // 3.10 removes the legacy program again.
  const auto third = post("/api/enhancer/polish-kit", bj::object{{"kit_dir", kit.string()},
                                                                 {"kit_name", kit_name},
                                                                 {"samples", again.at("selected_samples")},
                                                                 {"quadrant_samples", again.at("quadrant_samples")},
                                                                 {"target_os", "3.10"}});
  ASSERT_EQ(third.at("status"), "success");
  EXPECT_FALSE(fs::exists(xpm));

  // Without pads or zones nothing changes.
  const auto before_empty = wav_bytes(tracks);
  const auto empty = post("/api/enhancer/polish-kit",
                          bj::object{{"kit_dir", kit.string()}, {"kit_name", kit_name}, {"samples", bj::array{}}});
  EXPECT_EQ(empty.at("polished_count"), 0);
  EXPECT_EQ(wav_bytes(tracks), before_empty);
  EXPECT_TRUE(fs::exists(xtd));
}

TEST_F(PolishApi, SixteenPadsFailuresAndTheFolderRules) {
  const fs::path kit = engine->root() / "Hand Kit";
  const fs::path tracks = kit / "Hand Kit_[TrackData]";
  fs::create_directories(tracks);
  const fs::path src = engine->root() / "loose";
  testsound::write_tone_wav(src / "kick_polished.wav", 0.3, 60);
  std::ofstream(src / "broken.wav") << "RIFF but not really";
  testsound::write_tone_wav(tracks / "003_gone.wav", 0.2, 300);  // the pad file of a missing source
  const std::string kick_bytes = bytes(src / "kick_polished.wav");

  bj::array samples{testsound::sample_record(src / "kick_polished.wav", "Kick"),
                    testsound::sample_record(src / "broken.wav", "Snare"),
                    testsound::sample_record(engine->root() / "nowhere" / "003_gone.wav", "Hihat"),
                    testsound::sample_record(engine->root() / "nowhere" / "tom.wav", "Percussion")};
  const auto r = post(
      "/api/enhancer/polish-kit",
      bj::object{{"kit_dir", kit.string()}, {"vibe", "No Such Vibe"}, {"samples", samples}, {"target_os", "2.15"}});
  // Only the kick is polished: the broken file and the two missing sources
  // are named, and the count leaves them out.
  ASSERT_EQ(r.at("status"), "partial") << bj::serialize(r);
  EXPECT_EQ(r.at("kit_name"), "Hand Kit");  // from the folder
  EXPECT_EQ(r.at("vibe"), "No Such Vibe");
  EXPECT_EQ(r.at("polished_count"), 1);
  EXPECT_EQ(r.at("failed_count"), 3);
  EXPECT_TRUE(r.at("quadrant_samples").as_array().empty());
  const auto& out = r.at("selected_samples").as_array();
  // The kick: polished into its numbered pad file; its source stays as it was.
  EXPECT_EQ(text(out[0].at("filepath")), (tracks / "001_kick.wav").string());
  EXPECT_EQ(out[0].at("pad_index"), 0);
  EXPECT_EQ(bytes(src / "kick_polished.wav"), kick_bytes);
  // The unreadable one: never copied in as a pad, record unchanged.
  EXPECT_FALSE(fs::exists(tracks / "002_broken.wav"));
  EXPECT_EQ(out[1].at("filepath"), samples[1].at("filepath"));
  // Missing sources: records unchanged; the one whose pad file is there keeps
  // its pad in the program.
  EXPECT_EQ(out[2].at("filepath"), samples[2].at("filepath"));
  EXPECT_TRUE(fs::exists(tracks / "003_gone.wav"));
  const std::string program = bytes(kit / "Hand Kit.xpm");
  EXPECT_NE(program.find("003_gone"), std::string::npos);
  EXPECT_EQ(program.find("002_broken"), std::string::npos);
  EXPECT_EQ(program.find("004_tom"), std::string::npos);
  EXPECT_EQ(run({"xmllint", "--noout", (kit / "Hand Kit.xpm").string()}).code, 0);

  // Polished again, the producer's kit takes the files polish wrote there
  // itself; their own pad file stays.
  const std::string gone_bytes = bytes(tracks / "003_gone.wav");
  const auto r2 = post("/api/enhancer/polish-kit",
                       bj::object{{"kit_dir", kit.string()}, {"samples", bj::array{samples[0]}}, {"target_os", "2.15"}});
  ASSERT_EQ(r2.at("status"), "success") << bj::serialize(r2);
  EXPECT_EQ(bytes(tracks / "003_gone.wav"), gone_bytes);

  // A program the producer wrote under the kit's name is never replaced: the
  // polish is refused and nothing in the kit changes.
  const fs::path theirs = engine->root() / "Their Kit";
  fs::create_directories(theirs / "Their Kit_[TrackData]");
  std::ofstream(theirs / "Their Kit.xtd") << "their own program";
  const auto refused =
      post("/api/enhancer/polish-kit", bj::object{{"kit_dir", theirs.string()}, {"samples", bj::array{samples[0]}}});
  EXPECT_EQ(refused.at("status"), "error") << bj::serialize(refused);
  EXPECT_NE(text(refused.at("message")).find("Their Kit.xtd"), std::string::npos) << bj::serialize(refused);
  EXPECT_EQ(bytes(theirs / "Their Kit.xtd"), "their own program");
  EXPECT_TRUE(fs::is_empty(theirs / "Their Kit_[TrackData]"));

  // A track-data folder that is a link is not pruned.
  const fs::path elsewhere = engine->root() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "theirs.wav") << "not ours";
  const fs::path linked_kit = engine->root() / "Linked";
  fs::create_directories(linked_kit);
  fs::create_directory_symlink(elsewhere, linked_kit / "Linked_[TrackData]");
  const auto l = post("/api/enhancer/polish-kit",
                      bj::object{{"kit_dir", linked_kit.string()}, {"samples", bj::array{samples[0]}}});
  ASSERT_EQ(l.at("status"), "success");
  EXPECT_TRUE(fs::exists(elsewhere / "theirs.wav"));
  EXPECT_TRUE(fs::exists(elsewhere / "001_kick.wav"));

  // A missing kit folder is the only error, and nothing is written.
  const fs::path missing = engine->root() / "no kit here";
  const auto e = post("/api/enhancer/polish-kit", bj::object{{"kit_dir", missing.string()}, {"samples", samples}});
  EXPECT_EQ(bj::serialize(e), bj::serialize(bj::object{{"status", "error"},
                                                       {"message", "Kit directory not found: " + missing.string()}}));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(engine->post_json("/api/enhancer/polish-kit", bj::serialize(bj::object{{"kit_dir", kit.string()}})).status,
            422);
}

TEST_F(PolishApi, BatchNamesByInstrumentAndNeverTouchesSources) {
  const fs::path in = engine->root() / "batch_in";
  const auto sox = [&](const char* name, const char* effect) {
    const fs::path p = in / name;
    fs::create_directories(in);
    std::vector<std::string> args{"sox", "-n", "-r", "44100", "-b", "16", p.string()};
    for (std::string w; const char c : std::string(effect) + " ") {
      if (c == ' ') {
        if (!w.empty()) args.push_back(w);
        w.clear();
      } else {
        w += c;
      }
    }
    EXPECT_EQ(run(args).code, 0) << name;
    return p.string();
  };
  // Unnamed kicks are named by what the library hears in them (a steady sine
  // that rings to its end is heard as a bass, so these are drum kicks).
  const auto kick = [&](const char* name, std::uint32_t seed) {
    const fs::path p = in / name;
    fs::create_directories(in);
    EXPECT_TRUE(drum_synth::write_wav(p.string(), drum_synth::make(drum_synth::Role::Kick, seed))) << name;
    return p.string();
  };
  const auto k1 = kick("k1.wav", 2000);
  const auto k2 = kick("k2.wav", 2001);
  const auto hat = sox("h.wav", "synth 0.1 whitenoise highpass 6000 fade q 0 0.1 0.09");
  const auto before = bytes(k1) + bytes(k2) + bytes(hat);
  const fs::path out = engine->root() / "batch_out";
  const auto r =
      post("/api/enhancer/batch",
           bj::object{{"filepaths", bj::array{k1, (in / "gone.wav").string(), k2, hat}}, {"output_dir", out.string()}});
  ASSERT_EQ(r.at("status"), "partial") << bj::serialize(r);
  EXPECT_EQ(r.at("processed_count"), 3);
  EXPECT_EQ(r.at("failed"), (bj::array{bj::object{{"filepath", (in / "gone.wav").string()}, {"reason", "file not found"}}}));
  std::vector<std::string> names;
  for (const auto& x : r.at("results").as_array()) names.push_back(text(x.at("new_filename")));
  EXPECT_EQ(names, (std::vector<std::string>{"Kit_Kick_01.wav", "Kit_Kick_02.wav", "Kit_Hihat_01.wav"}));
  for (const auto& n : names) EXPECT_EQ(soxi("-b", out / n), "16") << n;
  EXPECT_EQ(bytes(k1) + bytes(k2) + bytes(hat), before);
  EXPECT_EQ(text(r.at("output_dir")), out.string());

  // A blank folder means the enhanced-samples folder of the expansions root;
  // the reply repeats the blank text.
  const auto blank = post("/api/enhancer/batch", bj::object{{"filepaths", bj::array{k1}}, {"output_dir", "  "}});
  EXPECT_EQ(blank.at("output_dir"), "  ");
  EXPECT_TRUE(fs::is_regular_file(engine->home() / "Music/MPC/Expansions/Enhanced_Samples/Kit_Kick_01.wav"));

  // An output that would land on a source goes beside it.
  const auto onto =
      post("/api/enhancer/batch",
           bj::object{{"filepaths", bj::array{k1}}, {"output_dir", in.string()}, {"naming_template", "{name}"}});
  EXPECT_EQ(onto.at("status"), "success") << bj::serialize(onto);
  EXPECT_EQ(onto.at("results").as_array()[0].at("new_filename"), "k1 2.wav");
  EXPECT_EQ(bytes(k1) + bytes(k2) + bytes(hat), before);

  // A sound whose name states its role is named by it, whatever it measures
  // as: eight snares that sound like hats are snares.
  bj::array snares;
  for (int i = 1; i <= 8; ++i)
    snares.push_back(bj::value(sox(("Snare_0" + std::to_string(i) + ".wav").c_str(),
                                   "synth 0.1 whitenoise highpass 6000 fade q 0 0.1 0.09")));
  const auto named = post("/api/enhancer/batch", bj::object{{"filepaths", snares},
                                                            {"output_dir", (engine->root() / "snares_out").string()},
                                                            {"author", ""},
                                                            {"kit_name", "Boom"}});
  ASSERT_EQ(named.at("processed_count"), 8) << bj::serialize(named);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(text(named.at("results").as_array()[i].at("new_filename")), "Boom_Snare_0" + std::to_string(i + 1) + ".wav");
}

TEST_F(PolishApi, BatchOnWorkerThreadsWritesWhatOneFileAfterAnotherWould) {
  // More sources than worker threads, kicks and hats in turn: the numbering
  // per instrument follows the request order however the files are spread.
  const fs::path in = engine->root() / "batch_many";
  fs::create_directories(in);
  bj::array paths;
  std::vector<std::string> want;
  for (int i = 0; i < 18; ++i) {
    const std::string name = (i < 10 ? "s0" : "s") + std::to_string(i);
    const fs::path p = in / (name + ".wav");
    if (i % 2 == 0) {
      // A kick as the library hears one (a steady sine is heard as a bass).
      ASSERT_TRUE(drum_synth::write_wav(p.string(), drum_synth::make(drum_synth::Role::Kick, 2000 + i))) << name;
    } else {
      std::vector<std::string> args{"sox", "-R", "-n", "-r", "44100", "-b", "16", p.string(), "synth"};
      for (const char* a : {"0.1", "whitenoise", "highpass", "6000", "fade", "q", "0", "0.1", "0.09"}) args.push_back(a);
      ASSERT_EQ(run(args).code, 0) << name;
    }
    paths.push_back(bj::value(p.string()));
    const int n = i / 2 + 1;
    want.push_back(std::string(i % 2 ? "Kit_Hihat_" : "Kit_Kick_") + (n < 10 ? "0" : "") + std::to_string(n) + ".wav");
  }
  const fs::path out = engine->root() / "batch_many_out";
  const auto r = post("/api/enhancer/batch", bj::object{{"filepaths", paths}, {"output_dir", out.string()}});
  ASSERT_EQ(r.at("processed_count"), 18) << bj::serialize(r);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 18; ++i) {
    const auto& x = r.at("results").as_array()[i];
    names.push_back(text(x.at("new_filename")));
    EXPECT_EQ(x.at("original_path"), paths[i]);
  }
  EXPECT_EQ(names, want);

  // Each file holds what its source gives in a batch of its own.
  const fs::path alone = engine->root() / "batch_alone";
  for (std::size_t i = 0; i < 18; ++i) {
    const auto one = post("/api/enhancer/batch", bj::object{{"filepaths", bj::array{paths[i]}},
                                                            {"output_dir", alone.string()},
                                                            {"naming_template", "{name}"}});
    ASSERT_EQ(one.at("processed_count"), 1);
    const std::string own = fs::path(text(paths[i])).filename().string();
    EXPECT_EQ(bytes(out / want[i]), bytes(alone / own)) << want[i];
  }

  // Files that come to one name are written one after another in request
  // order: the last is what the folder holds and the only one counted; the
  // earlier ones are named as replaced.
  const fs::path same = engine->root() / "batch_same";
  const auto dup = post("/api/enhancer/batch", bj::object{{"filepaths", bj::array{paths[0], paths[2], paths[4]}},
                                                          {"output_dir", same.string()},
                                                          {"naming_template", "{instrument}"}});
  ASSERT_EQ(dup.at("processed_count"), 1) << bj::serialize(dup);
  EXPECT_EQ(dup.at("status"), "partial");
  ASSERT_EQ(dup.at("results").as_array().size(), 1u);
  EXPECT_EQ(dup.at("results").as_array()[0].at("new_filename"), "Kick.wav");
  EXPECT_EQ(dup.at("results").as_array()[0].at("original_path"), paths[4]);
  EXPECT_EQ(dup.at("failed_count"), 2);
  const auto& lost = dup.at("failed").as_array();
  ASSERT_EQ(lost.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(lost[k].at("filepath"), paths[2 * k]) << k;
    EXPECT_NE(text(lost[k].at("reason")).find("replaced by the later input"), std::string::npos) << k;
  }
  EXPECT_EQ(bytes(same / "Kick.wav"), bytes(alone / "s04.wav"));
}

}  // namespace
