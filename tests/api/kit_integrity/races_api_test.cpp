// The kit writers of the real engine while the producer works in the same
// folders: a folder of theirs renamed onto the kit's name while a kit is
// written there, takes moved into a kit while it is rebuilt, pads, programs
// and links they changed before a re-export, two engines on one home, and
// kit names that clean to one folder name. Every producer file is still
// there with its bytes afterwards, and every reply names a folder that holds
// its kit whole.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/post_ok.h"
#include "api/sound_records.h"
#include "api/tool_run.h"
#include "expansion_builder/tidy.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string text(const bj::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The kit in `kit` is whole: its program names only sample files that are in
// the kit as plain files (a link of the producer's at a pad's name is not the
// kit's pad).
void expect_whole_kit(const fs::path& kit) {
  ASSERT_FALSE(kit.empty());
  ASSERT_TRUE(fs::is_directory(kit)) << kit;
  std::vector<fs::path> programs;
  for (const auto& e : fs::directory_iterator(kit))
    if (e.path().extension() == ".xtd" || e.path().extension() == ".xpm") programs.push_back(e.path());
  ASSERT_FALSE(programs.empty()) << "no program in " << kit;
  // A drum kit: track data and its sample folder. A keygroup: a program that
  // names its samples beside it.
  for (const auto& program : programs) {
    if (program.extension() == ".xtd") {
      const auto refs = expansion_builder::referenced_sample_files(program);
      if (!refs || refs->empty()) continue;  // a track data file of the producer's
      for (const auto& f : *refs) {
        const fs::path p = kit / (program.stem().string() + "_[TrackData]") / f;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
      }
      return;
    }
  }
  for (const auto& program : programs) {
    const std::string xml = read_all(program);
    std::size_t at = 0, n = 0;
    while ((at = xml.find("<SampleFile>", at)) != std::string::npos) {
      at += 12;
      const std::string f = xml.substr(at, xml.find("</SampleFile>", at) - at);
      if (f.empty()) continue;
      ++n;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kit / f))) << kit / f;
    }
    if (n) return;
  }
  ADD_FAILURE() << "no program of the engine's in " << kit;
}

// Every entry of `before` is in `after` with the same bytes (or link target).
void expect_kept(const Tree& before, const Tree& after, const std::string& where) {
  for (const auto& [rel, sum] : before) {
    const auto it = after.find(rel);
    if (it == after.end())
      ADD_FAILURE() << where << ": " << rel << " is gone";
    else
      EXPECT_EQ(it->second, sum) << where << ": " << rel << " was replaced or rewritten";
  }
}

// Unfinished writes of the engine anywhere below a folder.
std::vector<std::string> leftovers(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.starts_with(".kit-stage-") || n.ends_with(".tess-tmp") || n.ends_with(".part") || n.ends_with(".kit-old") ||
        n.ends_with(".kit-ready"))
      out.push_back(it->path().string());
  }
  return out;
}

// The producer at work while a request runs: each round prepares a folder of
// theirs and renames it onto `dest`; when something is there already, one of
// its files is moved into whatever holds the name instead (or, in takes mode,
// only takes are moved into `dest`). Runs until stop(); every file it made
// has a name of its own and bytes of its own, so it can be found afterwards
// wherever it went.
class Producer {
 public:
  enum Mode { folders, takes };
  Producer(fs::path dest, fs::path prep, std::string tag, Mode mode)
      : dest_(std::move(dest)), prep_(std::move(prep)), tag_(std::move(tag)), mode_(mode) {
    fs::create_directories(prep_);
    thread_ = std::thread([this] { run(); });
  }
  ~Producer() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int renamed() const { return renamed_; }
  int moved() const { return moved_; }
  // name -> bytes of every file the producer made.
  const std::map<std::string, std::string>& files() const { return files_; }

 private:
  fs::path make(int i, const fs::path& dir, const std::string& name) {
    const std::string unique = tag_ + "-" + std::to_string(i) + "-" + name;
    const std::string bytes = "the producer's " + unique + " " + std::string(static_cast<std::size_t>(i % 97), '#');
    std::ofstream(dir / unique, std::ios::binary) << bytes;
    files_[unique] = bytes;
    return dir / unique;
  }
  void run() {
    // Enough rounds to cover any moment of one request; after that the
    // producer stops making files and waits for the reply.
    for (int i = 0; i < 400 && !stop_; ++i) {
      const fs::path mine = prep_ / (tag_ + "-folder-" + std::to_string(i));
      fs::create_directories(mine / "sub");
      const fs::path loose = make(i, mine, "notes.txt");
      make(i, mine / "sub", "take.wav");
      if (mode_ == folders && ::rename(mine.c_str(), dest_.c_str()) == 0) {
        ++renamed_;
        continue;
      }
      if (::rename(loose.c_str(), (dest_ / loose.filename()).c_str()) == 0) ++moved_;
    }
    while (!stop_) std::this_thread::yield();
  }

  fs::path dest_, prep_;
  std::string tag_;
  Mode mode_;
  std::atomic<bool> stop_{false};
  std::atomic<int> renamed_{0}, moved_{0};
  std::map<std::string, std::string> files_;
  std::thread thread_;
};

// Every file the producer made is somewhere below `root` with its bytes.
void expect_all_found(const Producer& p, const fs::path& root) {
  std::map<std::string, std::vector<fs::path>> by_name;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (fs::is_regular_file(e.symlink_status())) by_name[e.path().filename().string()].push_back(e.path());
  for (const auto& [name, bytes] : p.files()) {
    const auto it = by_name.find(name);
    if (it == by_name.end()) {
      ADD_FAILURE() << name << " of the producer's is gone";
      continue;
    }
    EXPECT_TRUE(std::any_of(it->second.begin(), it->second.end(), [&](const fs::path& f) { return read_all(f) == bytes; }))
        << name << " of the producer's was rewritten";
  }
}

void sox(std::vector<std::string> args) {
  const auto r = testtool::sox(std::move(args));
  ASSERT_EQ(r.code, 0) << r.out;
}

// A small library whose roles the classifier knows, for the quick build.
void make_library(const fs::path& dir) {
  fs::create_directories(dir);
  auto tone = [&](const std::string& name, const std::string& secs, const std::string& hz) {
    sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / name).string(), "synth", secs, "sine", hz, "fade", "0",
         secs, "0.05"});
  };
  auto hiss = [&](const std::string& name, const std::string& secs, const char* colour, const std::string& band) {
    sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / name).string(), "synth", secs, colour, "highpass", band,
         "fade", "0", secs, "0.05"});
  };
  tone("Punch.wav", "0.3", "55");
  tone("Kick Deep.wav", "0.35", "50");
  hiss("Snare 1.wav", "0.25", "whitenoise", "200");
  hiss("Snare 2.wav", "0.3", "whitenoise", "300");
  hiss("Clap 1.wav", "0.2", "pinknoise", "700");
  tone("808 Clean.wav", "2.5", "45");
  hiss("HiHat Closed 1.wav", "0.1", "whitenoise", "7000");
  hiss("HiHat Closed 2.wav", "0.12", "whitenoise", "8000");
  hiss("HiHat Open.wav", "0.6", "whitenoise", "6000");
  hiss("Crash 1.wav", "1.5", "whitenoise", "3000");
  tone("Tom Low.wav", "0.35", "110");
  hiss("Rim 1.wav", "0.08", "pinknoise", "1500");
  hiss("Shaker 1.wav", "0.15", "brownnoise", "4000");
  tone("Cowbell 808.wav", "0.3", "560");
  tone("Vox Hey.wav", "0.5", "300");
  tone("Chord Stab.wav", "0.6", "440");
  hiss("FX Riser.wav", "1.2", "pinknoise", "900");
}

// Sixteen pads and a pool of candidates the rule-based generator sorts into
// every drum role.
struct Sounds {
  bj::array pads, candidates;
  fs::path library;
  explicit Sounds(const fs::path& root) {
    int n = 0;
    for (const char* role : {"kick", "snare", "clap", "808_bass", "hihat_closed", "hihat_open", "crash_cymbal",
                             "shaker_perc", "conga_perc", "rim_perc", "vocal_chop", "synth_stab"})
      for (int i = 0; i < 4; ++i, ++n) {
        const fs::path p = root / "Pool" / (std::string(role) + "_" + std::to_string(i) + ".wav");
        testsound::write_tone_wav(p, 0.2 + 0.01 * (n % 7), 60.0 + 17 * n);
        candidates.push_back(testsound::sample_record(p));
      }
    const char* cats[] = {"Kick", "Snare", "Hihat", "Hihat", "Clap", "Percussion", "Percussion", "Bass",
                          "Kick", "Snare", "Percussion", "Synth", "Vocal", "Percussion", "Hihat", "Loop"};
    for (int i = 0; i < 16; ++i) {
      const fs::path p = root / "Sounds" / ("pad" + std::to_string(i) + ".wav");
      testsound::write_tone_wav(p, 0.25, 110.0 * (i + 1));
      pads.push_back(testsound::sample_record(p, cats[i]));
    }
    library = root / "Library";
    make_library(library);
  }
};

// The kit routes over one engine; each returns the reply and the folder it names.
struct Routes {
  const api::Engine& engine;
  const Sounds& sounds;

  // The body of the last reply, for a refusal's text.
  mutable std::string last;

  bj::object post(const std::string& route, const bj::object& body) const {
    auto r = api::post_ok(engine, route, body);
    last = bj::serialize(r);
    return r;
  }
  fs::path sync(const std::string& name, const fs::path& out, bj::object* reply = nullptr) const {
    auto r = post("/api/sync-kit", {{"kit_name", name},
                                    {"output_dir", out.string()},
                                    {"is_mpce", false},
                                    {"selected_samples", sounds.pads}});
    if (reply) *reply = r;
    return text(r, "output_folder");
  }
  fs::path generate(const fs::path& out, bj::object* reply = nullptr) const {
    auto r = post("/api/generate", {{"model_name", "none"},
                                    {"base_url", "http://127.0.0.1:9"},
                                    {"output_dir", out.string()},
                                    {"vibe", "Race Test"},
                                    {"use_library", false},
                                    {"pre_scanned_samples", sounds.candidates}});
    if (reply) *reply = r;
    return text(r, "output_dir");
  }
  fs::path curate(const std::string& name, const fs::path& out, bj::object* reply = nullptr) const {
    auto r = post("/api/agent/curate-kit", {{"selected_samples", sounds.pads},
                                            {"use_library", false},
                                            {"kit_name", name},
                                            {"output_dir", out.string()}});
    if (reply) *reply = r;
    return text(r, "output_dir");
  }
  fs::path quick(const fs::path& out, bj::object* reply = nullptr) const {
    auto r = post("/api/auto/generate-kit", {{"genre_id", "boombap"},
                                             {"kick_style_id", ""},
                                             {"polish_samples", false},
                                             {"artwork_choice", "none"},
                                             {"output_dir", out.string()}});
    if (reply) *reply = r;
    const auto* kit = r.if_contains("kit");
    return kit && kit->is_object() ? fs::path(text(kit->as_object(), "output_folder")) : fs::path();
  }
  fs::path keygroup(const std::string& name, const fs::path& out, bj::object* reply = nullptr) const {
    auto r = post("/api/auto/export-keygroup", {{"sample_path", std::string(sounds.pads[7].at("filepath").as_string())},
                                                {"instrument_name", name},
                                                {"root_note", 36},
                                                {"output_dir", out.string()}});
    if (reply) *reply = r;
    return text(r, "package_path");
  }
  fs::path download(const fs::path& kit) const {
    const auto r = engine.get("/api/download-kit?kit_dir=" + api::url_encode(kit.string()));
    last = r.body;
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? fs::path(text(r.json().as_object(), "kit_folder")) : fs::path();
  }
  fs::path desktop(const fs::path& kit) const {
    return text(post("/api/handoff/send-to-mpc3", {{"kit_path", kit.string()}}), "destination");
  }
  fs::path drive(const fs::path& kit, const fs::path& card) const {
    return text(post("/api/mpc-310/sync-to-drive", {{"kit_folder", kit.string()}, {"drive_mount", card.string()}}),
                "synced_path");
  }
};

class Races : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    sounds = new Sounds(engine->root());
    const auto r = engine->post_json("/api/library/add-path",
                                     bj::serialize(bj::object{{"folder_path", sounds->library.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  static void TearDownTestSuite() {
    delete sounds;
    delete engine;
    sounds = nullptr;
    engine = nullptr;
  }
  static fs::path fresh(const std::string& what) {
    static int n = 0;
    return engine->root() / (what + std::to_string(++n));
  }
  static Routes routes() { return Routes{*engine, *sounds}; }

  static api::Engine* engine;
  static Sounds* sounds;
};
api::Engine* Races::engine = nullptr;
Sounds* Races::sounds = nullptr;

TEST_F(Races, AProducersFolderAppearingUnderTheKitsNameWhileAKitIsWrittenIsKept) {
  const auto r = routes();
  struct Route {
    std::string label;
    std::function<fs::path(const fs::path& out)> call;
  };
  const std::vector<Route> table = {
      {"sync-kit", [&](const fs::path& out) { return r.sync("Race Kit", out); }},
      {"generate", [&](const fs::path& out) { return r.generate(out); }},
      {"quick build", [&](const fs::path& out) { return r.quick(out); }},
      {"curate-kit", [&](const fs::path& out) { return r.curate("Race Kit", out); }},
  };
  for (const auto& route : table) {
    SCOPED_TRACE(route.label);
    // The folder name this route writes to when nothing is in the way.
    const fs::path probe = route.call(fresh("probe"));
    ASSERT_FALSE(probe.empty());
    const std::string name = probe.filename().string();
    int renamed = 0, moved = 0;
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      const fs::path top = fresh("race"), out = top / "out";
      fs::create_directories(out);
      Producer producer(out / name, top / "prep", route.label + std::to_string(round), Producer::folders);
      const fs::path kit = route.call(out);
      producer.stop();
      renamed += producer.renamed();
      moved += producer.moved();
      EXPECT_FALSE(kit.empty()) << r.last;
      expect_whole_kit(kit);
      expect_all_found(producer, top);
      EXPECT_TRUE(leftovers(top).empty()) << ::testing::PrintToString(leftovers(top));
    }
    EXPECT_GT(renamed + moved, 0) << "the producer never reached the kit's folder";
  }
}

TEST_F(Races, ATakeMovedIntoTheKitWhileItIsRebuiltIsKept) {
  const auto r = routes();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const fs::path top = fresh("takes"), out = top / "out";
    const fs::path kit = r.sync("Take Kit", out);
    ASSERT_EQ(kit, out / "Take Kit");
    const Tree first = testtool::sha256_tree(kit);
    // Takes land at the kit's top and in its sample folder.
    const fs::path where = round % 2 ? kit / "Take Kit_[TrackData]" : kit;
    Producer producer(where, top / "prep", "take" + std::to_string(round), Producer::takes);
    const fs::path again = r.sync("Take Kit", out);
    producer.stop();
    EXPECT_EQ(again, kit);
    EXPECT_GT(producer.moved(), 0);
    expect_whole_kit(again);
    expect_all_found(producer, top);
    EXPECT_TRUE(leftovers(top).empty()) << ::testing::PrintToString(leftovers(top));
    (void)first;
  }
}

// The first sample file of a kit folder: a drum kit's first pad in its sample
// folder, a keygroup's sample beside its program.
fs::path first_pad(const fs::path& kit) {
  std::vector<fs::path> wavs;
  for (const auto& e : fs::recursive_directory_iterator(kit))
    if (e.path().extension() == ".wav" && e.is_regular_file()) wavs.push_back(e.path());
  std::sort(wavs.begin(), wavs.end());
  return wavs.empty() ? fs::path() : wavs.front();
}

TEST_F(Races, WhatTheProducerChangedBeforeAReExportIsKept) {
  const auto r = routes();
  // Each export writes a kit folder from a kit of its own name; called twice,
  // the second call is the re-export.
  struct Export {
    std::string label;
    std::function<fs::path(const std::string& name, const fs::path& top)> call;
  };
  auto source = [&](const std::string& name, const fs::path& top) {
    const fs::path src = top / "source";
    if (!fs::exists(src / name)) EXPECT_EQ(r.sync(name, src), src / name) << r.last;
    return src / name;
  };
  const std::vector<Export> exports = {
      {"sync-kit", [&](const std::string& name, const fs::path& top) { return r.sync(name, top / "out"); }},
      {"download", [&](const std::string& name, const fs::path& top) { return r.download(source(name, top)); }},
      {"desktop install", [&](const std::string& name, const fs::path& top) { return r.desktop(source(name, top)); }},
      {"drive sync",
       [&](const std::string& name, const fs::path& top) {
         fs::create_directories(top / "card");
         return r.drive(source(name, top), top / "card");
       }},
      {"export-keygroup", [&](const std::string& name, const fs::path& top) { return r.keygroup(name, top / "out"); }},
  };
  struct Change {
    std::string label;
    // Changes the exported folder as the producer would; the entries it made
    // (relative to the folder).
    std::function<std::vector<fs::path>(const fs::path& kit, const fs::path& top)> make;
  };
  const std::vector<Change> changes = {
      {"a pad re-recorded under its own name",
       [](const fs::path& kit, const fs::path&) {
         const fs::path pad = first_pad(kit);
         testsound::write_tone_wav(pad, 0.4, 977);
         return std::vector<fs::path>{pad.lexically_relative(kit)};
       }},
      {"a program re-saved",
       [](const fs::path& kit, const fs::path&) {
         std::vector<fs::path> made;
         for (const auto& e : fs::directory_iterator(kit))
           if (e.path().extension() == ".xtd" || e.path().extension() == ".xpm") {
             const std::string bytes = read_all(e.path());
             std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << bytes << "\n<!-- saved again -->\n";
             made.push_back(e.path().filename());
           }
         return made;
       }},
      {"a link at a pad's name",
       [](const fs::path& kit, const fs::path& top) {
         const fs::path pad = first_pad(kit);
         testsound::write_tone_wav(top / "my sound.wav", 0.3, 321);
         fs::remove(pad);
         fs::create_symlink(top / "my sound.wav", pad);
         return std::vector<fs::path>{pad.lexically_relative(kit)};
       }},
  };
  int n = 0;
  for (const auto& ex : exports)
    for (const auto& change : changes) {
      SCOPED_TRACE(ex.label + ", " + change.label);
      const std::string name = "Changed Kit " + std::to_string(++n);
      const fs::path top = fresh("changed");
      fs::create_directories(top);
      const fs::path kit = ex.call(name, top);
      ASSERT_FALSE(kit.empty()) << r.last;
      expect_whole_kit(kit);
      const auto made = change.make(kit, top);
      ASSERT_FALSE(made.empty());
      std::ofstream(kit.parent_path() / "theirs.txt") << "the producer's, beside the kit";
      const Tree before = testtool::sha256_tree(kit.parent_path());
      Tree theirs;
      for (const auto& rel : made) {
        const std::string key = (kit.filename() / rel).string();
        ASSERT_TRUE(before.contains(key)) << key;
        theirs[key] = before.at(key);
      }
      theirs["theirs.txt"] = before.at("theirs.txt");

      const fs::path again = ex.call(name, top);
      expect_kept(theirs, testtool::sha256_tree(kit.parent_path()), "after the re-export");
      if (again.empty()) {
        // A refusal names what is in the way.
        bool named = false;
        for (const auto& rel : made) named = named || r.last.find(rel.filename().string()) != std::string::npos;
        EXPECT_TRUE(named) << r.last;
      } else {
        expect_whole_kit(again);
      }
    }
}

// Two engine processes over one home, asked at once.
TEST(TwoEngines, OnOneHomeEachReplyNamesAWholeKitOfItsOwn) {
  api::Engine a;
  api::Engine b({{"-HOME", ""}, {"HOME", a.home().string()}});
  const Sounds sounds(a.root());
  for (const api::Engine* e : {&a, &b}) {
    const auto r =
        e->post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", sounds.library.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  const Routes ra{a, sounds}, rb{b, sounds};
  struct Route {
    std::string label;
    std::function<fs::path(const Routes&, const fs::path& out)> call;
    bool new_kit;  // a new kit each time (else a rebuild of one kit)
  };
  const std::vector<Route> table = {
      {"generate", [](const Routes& r, const fs::path& out) { return r.generate(out); }, true},
      {"sync-kit", [](const Routes& r, const fs::path& out) { return r.sync("Twin Kit", out); }, false},
      {"quick build", [](const Routes& r, const fs::path& out) { return r.quick(out); }, true},
  };
  int n = 0;
  for (const auto& route : table)
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(route.label + " " + std::to_string(round));
      const fs::path out = a.home() / "Kits" / std::to_string(++n);
      fs::create_directories(out);
      std::ofstream(out / "theirs.txt") << "the producer's";
      const Tree before = testtool::sha256_tree(out);
      fs::path fa, fb;
      std::thread ta([&] { fa = route.call(ra, out); });
      std::thread tb([&] { fb = route.call(rb, out); });
      ta.join();
      tb.join();
      expect_whole_kit(fa);
      expect_whole_kit(fb);
      if (route.new_kit) EXPECT_NE(fa, fb);
      expect_kept(before, testtool::sha256_tree(out), "the output folder");
      EXPECT_TRUE(leftovers(out).empty()) << ::testing::PrintToString(leftovers(out));
    }
}

// Names that clean to one folder name are two kits: each gets a folder of
// its own, writing one leaves the other as it was, and each finds its own
// folder again.
TEST_F(Races, KitNamesThatCleanToOneFolderNameKeepTwoFolders) {
  const auto r = routes();
  const std::string long_a = std::string(78, 'L') + "ong name A", long_b = std::string(78, 'L') + "ong name B";
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Dusty!", "Dusty?"}, {"Dusty", "Dusty."}, {"Dusty", "Dusty "}, {long_a, long_b}};
  struct Route {
    std::string label;
    std::function<fs::path(const std::string& name, const fs::path& out)> call;
  };
  const std::vector<Route> table = {
      {"sync-kit", [&](const std::string& name, const fs::path& out) { return r.sync(name, out); }},
      {"curate-kit", [&](const std::string& name, const fs::path& out) { return r.curate(name, out); }},
      {"export-keygroup", [&](const std::string& name, const fs::path& out) { return r.keygroup(name, out); }},
  };
  auto without_record = [](Tree t) {
    std::erase_if(t, [](const auto& kv) { return kv.first.find(".tessaloop-files") != std::string::npos; });
    return t;
  };
  for (const auto& route : table)
    for (const auto& [one, two] : pairs) {
      SCOPED_TRACE(route.label + ": \"" + one + "\" / \"" + two + "\"");
      const fs::path out = fresh("names");
      const fs::path first = route.call(one, out);
      ASSERT_FALSE(first.empty()) << r.last;
      const Tree first_files = without_record(testtool::sha256_tree(first));
      const fs::path second = route.call(two, out);
      ASSERT_FALSE(second.empty()) << r.last;
      EXPECT_NE(first, second);
      EXPECT_EQ(without_record(testtool::sha256_tree(first)), first_files) << "writing the second kit changed the first";
      expect_whole_kit(first);
      expect_whole_kit(second);
      if (route.label == "sync-kit") {
        EXPECT_EQ(route.call(one, out), first) << r.last;
        EXPECT_EQ(route.call(two, out), second) << r.last;
      }
    }
}

}  // namespace
