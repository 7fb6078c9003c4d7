// Engines killed (SIGKILL) in the middle of a kit polish (of a kit of the
// engine's and of the producer's own folder), a download, a portable kit
// export and a sample batch: what is left never looks whole while
// it is half written (a kit with some pads polished under the old program, a
// new folder beside an old archive, a torn sound), and the next run of the
// same work succeeds and leaves none of the engine's hidden leftovers. Each
// test fails when none of its kills landed while the work was under way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/leftovers.h"
#include "api/sound_records.h"
#include "api/synced_kit.h"
#include "api/tool_run.h"
#include "expansion_builder/tidy.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::leftovers;

std::string text(const bj::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

std::string bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The frames of a sound libsndfile reads, or -1.
long frames_of(const fs::path& p) {
  SF_INFO info{};
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
  if (!f) return -1;
  sf_close(f);
  return static_cast<long>(info.frames);
}

// Runs `request` against a fresh engine and kills it; true when the reply
// never came (the kill landed while the work was under way). Without
// `under_way` the kill comes at a random moment within the span a whole run
// took; with it, the moment `under_way` first holds (the work has begun to
// write). A machine busy with other work can stretch a run far beyond the
// span that was timed, so only the second kind is sure to cut a run short.
using Env = std::vector<std::pair<std::string, std::string>>;

template <class Request>
bool killed_during(Request request, double full_ms, std::mt19937& rng, const Env& env = {},
                   const std::function<bool()>& under_way = {}) {
  api::Engine victim(env);
  std::atomic<bool> replied = false;
  bool answered = false;
  std::thread t([&] {
    try {
      answered = request(victim).status == 200;
    } catch (...) {
      // The connection dies with the engine.
    }
    replied = true;
  });
  if (under_way) {
    while (!replied && !under_way()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(
        static_cast<long>(std::uniform_real_distribution<double>(0.15, 0.85)(rng) * full_ms * 1000.0)));
  }
  ::kill(victim.pid(), SIGKILL);
  t.join();
  return !answered;
}

// Whether a round kills by the work's own sign that it is under way: the
// first of each test, so that one kill at least lands whatever the load.
bool by_event(int round) { return round == 0; }

template <class Request>
double time_of(Request request, const Env& env = {}) {
  api::Engine timing(env);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(request(timing).status, 200);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The work run once more on a fresh engine after the kills: it answers
// success, with nothing failed. Its reply.
template <class Request>
bj::object finished_by_next(Request request) {
  api::Engine next;
  const auto r = request(next);
  EXPECT_EQ(r.status, 200) << r.body;
  if (r.status != 200) return {};
  auto j = r.json().as_object();
  EXPECT_EQ(text(j, "status"), "success") << r.body;
  EXPECT_EQ(j.at("failed_count"), 0) << r.body;
  return j;
}

class Interrupted : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root = fs::temp_directory_path() / ("tess-interrupted-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(root);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // An engine kit "Heavy Kit" in `out`, written by the kit sync; its pad
  // records as the kit now holds them.
  bj::array engine_kit(const fs::path& out, const bj::array& pads) {
    api::Engine e;
    return testkit::synced_kit(e, out, pads);
  }

  fs::path root;
};

// The pad files of a kit folder, name -> bytes.
std::map<std::string, std::string> pad_files(const fs::path& kit) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(kit / "Heavy Kit_[TrackData]"))
    if (e.path().extension() == ".wav") m[e.path().filename().string()] = bytes(e.path());
  return m;
}

TEST_F(Interrupted, APolishCutShortLeavesTheKitAsItWasAndTheNextPolishWholesItAgain) {
  const fs::path out = root / "out";
  const auto pads = testkit::pad_tones(root / "sounds", 3.0);
  const auto in_kit = engine_kit(out, pads);
  ASSERT_EQ(in_kit.size(), 16u);
  const fs::path kit = out / "Heavy Kit";
  const auto body = bj::serialize(bj::object{
      {"kit_dir", kit.string()}, {"kit_name", "Heavy Kit"}, {"vibe", "Club"}, {"samples", in_kit}});
  const auto polish = [&](const api::Engine& e) { return e.post_json("/api/enhancer/polish-kit", body); };

  // A whole polish of a copy gives the span the kills fall in.
  double full_ms = 0;
  {
    const fs::path copy_out = root / "timing";
    fs::create_directories(copy_out);
    // With its files' times, which the kit's record keeps: a copy with new
    // times is a kit whose every pad the producer changed, and its polish
    // writes none of them.
    ASSERT_EQ(testtool::run({"cp", "-a", kit.string(), (copy_out / "Heavy Kit").string()}).code, 0);
    bj::array copy_pads;
    for (auto rec : in_kit) {
      auto o = rec.as_object();
      o["filepath"] = (copy_out / fs::path(std::string(o["filepath"].as_string())).lexically_relative(out)).string();
      copy_pads.push_back(o);
    }
    const auto copy_body = bj::serialize(bj::object{
        {"kit_dir", (copy_out / "Heavy Kit").string()}, {"kit_name", "Heavy Kit"}, {"vibe", "Club"}, {"samples", copy_pads}});
    full_ms = time_of([&](const api::Engine& e) { return e.post_json("/api/enhancer/polish-kit", copy_body); });
    ASSERT_NE(pad_files(copy_out / "Heavy Kit"), pad_files(kit)) << "the polish that was timed wrote no pad";
  }

  std::mt19937 rng(4711);
  int cut = 0;
  for (int round = 0; round < 6; ++round) {
    const auto before = pad_files(kit);
    const std::string program_before = bytes(kit / "Heavy Kit.xtd");
    const auto writing = [&] { return !leftovers(out).empty(); };
    const bool during = killed_during(polish, full_ms, rng, {}, by_event(round) ? writing : std::function<bool()>());
    const auto after = pad_files(kit);
    ASSERT_EQ(after.size(), before.size()) << "round " << round;
    std::size_t changed = 0;
    for (const auto& [name, b] : before) changed += after.at(name) != b;
    // All pads polished (the whole kit swapped in) or none: never a few.
    EXPECT_TRUE(changed == 0 || changed == before.size()) << "round " << round << ": " << changed << " of 16 changed";
    if (changed == 0) {
      EXPECT_EQ(bytes(kit / "Heavy Kit.xtd"), program_before) << "round " << round;
    }
    for (const auto& [name, b] : after) EXPECT_GT(frames_of(kit / "Heavy Kit_[TrackData]" / name), 0) << name;
    cut += during && !leftovers(out).empty();
  }
  EXPECT_GT(cut, 0) << "no kill landed while a polish was under way";

  (void)finished_by_next(polish);
  EXPECT_TRUE(leftovers(out).empty()) << ::testing::PrintToString(leftovers(out));
}

// The producer's own kit folder is polished in place. An engine killed at
// any moment of that leaves every pad file it wrote named in the folder's
// record, so the next polish replaces them all instead of refusing them as
// files Tessaloop did not write; the producer's files stay byte for byte and
// no hidden leftover stays.
TEST_F(Interrupted, APolishOfTheProducersOwnFolderCutShortIsFinishedByTheNext) {
  const fs::path out = root / "out";
  const auto pads = testkit::pad_tones(root / "sounds", 3.0);
  const fs::path kit = out / "My Kit";
  const fs::path tracks = kit / "My Kit_[TrackData]";
  fs::create_directories(tracks);
  std::ofstream(kit / "notes.txt") << "the producer's notes";
  testsound::write_tone_wav(tracks / "their take.wav", 1.0, 220);
  const auto theirs = testtool::sha256_tree(kit);
  const auto body_for = [&](const fs::path& k) {
    return bj::serialize(
        bj::object{{"kit_dir", k.string()}, {"kit_name", "My Kit"}, {"vibe", "Club"}, {"samples", pads}});
  };
  const auto body = body_for(kit);
  const auto polish = [&](const api::Engine& e) { return e.post_json("/api/enhancer/polish-kit", body); };

  // A whole polish of a copy gives the span the kills fall in, and the
  // sample folder a polish that was never cut short leaves.
  const fs::path copy = root / "timing" / "My Kit";
  fs::create_directories(copy.parent_path());
  fs::copy(kit, copy, fs::copy_options::recursive);
  const auto copy_body = body_for(copy);
  const double full_ms =
      time_of([&](const api::Engine& e) { return e.post_json("/api/enhancer/polish-kit", copy_body); });
  const auto whole = testtool::sha256_tree(copy / "My Kit_[TrackData]");
  ASSERT_EQ(whole.size(), 17u);

  std::mt19937 rng(2718);
  int cut = 0;
  for (int round = 0; round < 6; ++round) {
    const auto writing = [&] { return !leftovers(out).empty(); };
    const bool during = killed_during(polish, full_ms, rng, {}, by_event(round) ? writing : std::function<bool()>());
    const auto now = testtool::sha256_tree(kit);
    for (const auto& [rel, sum] : theirs) EXPECT_EQ(now.at(rel), sum) << rel << " changed (round " << round << ")";
    for (const auto& e : fs::directory_iterator(tracks)) {
      if (!e.path().filename().string().starts_with(".")) {
        EXPECT_GT(frames_of(e.path()), 0) << e.path() << " is torn (round " << round << ")";
      }
    }
    cut += during && !leftovers(out).empty();
  }
  EXPECT_GT(cut, 0) << "no kill landed while a polish was under way";

  const auto j = finished_by_next(polish);
  EXPECT_EQ(j.at("polished_count"), 16) << bj::serialize(j);
  EXPECT_EQ(testtool::sha256_tree(tracks), whole);
  const auto after = testtool::sha256_tree(kit);
  for (const auto& [rel, sum] : theirs) EXPECT_EQ(after.at(rel), sum) << rel;
  EXPECT_TRUE(leftovers(out).empty()) << ::testing::PrintToString(leftovers(out));
}

TEST_F(Interrupted, ADownloadCutShortNeverPutsANewFolderBesideAnOldArchive) {
  const fs::path out = root / "out";
  const auto pads = testkit::pad_tones(root / "sounds", 6.0);
  (void)engine_kit(out, pads);
  const fs::path kit = out / "Heavy Kit";
  const fs::path pad0 = kit / "Heavy Kit_[TrackData]" / pad_files(kit).begin()->first;
  const auto download = [&](const api::Engine& e) {
    return e.get("/api/download-kit?kit_dir=" + api::url_encode(kit.string()));
  };
  // Every engine of the test shares one Downloads folder.
  const fs::path downloads = root / "Downloads";
  const Env env = {{"USERPROFILE", root.string()}};
  std::mt19937 rng(99);
  const double full_ms = time_of(download, env);

  // The archive's size for the first pad, against the folder's file.
  const auto zip_size = [&](const fs::path& zip, const std::string& entry) -> long {
    const auto r = testtool::run({"python3", "-c",
                                  "import sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                  "print(z.getinfo(sys.argv[2]).file_size)",
                                  zip.string(), entry});
    return r.code == 0 ? std::stol(r.out) : -1;
  };
  int cut = 0;
  for (int round = 0; round < 6; ++round) {
    // The kit changes between downloads: the next copy differs from the last.
    testsound::write_tone_wav(pad0, 6.0 + 0.1 * (round + 1), 300);
    const auto writing = [&] { return !leftovers(downloads).empty(); };
    const bool during = killed_during(download, full_ms, rng, env, by_event(round) ? writing : std::function<bool()>());
    cut += during && !leftovers(downloads).empty();
    // Each folder that is there has its own archive beside it, of the same kit.
    for (const auto& e : fs::directory_iterator(downloads)) {
      if (!e.is_directory() || e.path().filename().string().starts_with(".")) continue;
      const fs::path zip = downloads / (e.path().filename().string() + ".zip");
      ASSERT_TRUE(fs::exists(zip)) << e.path() << " has no archive (round " << round << ")";
      const std::string name = e.path().filename().string();
      const fs::path copy_pad = e.path() / "Heavy Kit_[TrackData]" / pad0.filename();
      EXPECT_EQ(zip_size(zip, name + "/Heavy Kit_[TrackData]/" + pad0.filename().string()),
                static_cast<long>(fs::file_size(copy_pad)))
          << name << " and its archive hold different kits (round " << round << ")";
    }
  }
  EXPECT_GT(cut, 0) << "no kill landed while a download was under way";
  (void)time_of(download, env);
  EXPECT_TRUE(leftovers(downloads).empty()) << ::testing::PrintToString(leftovers(downloads));
  EXPECT_TRUE(fs::exists(downloads / "Heavy Kit.zip"));
  EXPECT_FALSE(fs::exists(downloads / "Heavy Kit 2")) << "a download moved on to a second name";
}

TEST_F(Interrupted, AKitFormatExportCutShortLeavesNoStageTheNextExportKeeps) {
  bj::array paths;
  for (int i = 0; i < 40; ++i) {
    const fs::path p = root / "sounds" / ("hit" + std::to_string(i) + ".wav");
    testsound::write_tone_wav(p, 2.0, 100.0 + 13 * i);
    paths.push_back(bj::value(p.string()));
  }
  const fs::path out = root / "exports";
  const auto body = bj::serialize(
      bj::object{{"format_id", "live"}, {"kit_name", "Long Kit"}, {"output_dir", out.string()}, {"sample_paths", paths}});
  const auto export_kit = [&](const api::Engine& e) { return e.post_json("/api/kit-formats/export", body); };
  const double full_ms = time_of(export_kit);
  for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());

  // A folder under a visible name is a whole kit, or (`reserved_ok`) one an
  // export reserved and never filled: nothing in it but the engine's record.
  const auto every_kit_whole = [&](bool reserved_ok, const std::string& when) {
    for (const auto& e : fs::directory_iterator(out)) {
      if (e.path().filename().string().starts_with(".")) continue;
      if (reserved_ok && testtool::empty_reservation(e.path())) continue;
      EXPECT_TRUE(fs::exists(e.path() / "IMPORT.txt")) << e.path() << " " << when;
      EXPECT_TRUE(fs::exists(e.path() / "kit.json")) << e.path() << " " << when;
    }
  };
  std::mt19937 rng(1234);
  int cut = 0;
  for (int round = 0; round < 6; ++round) {
    const auto writing = [&] { return !leftovers(out).empty(); };
    const bool during = killed_during(export_kit, full_ms, rng, {}, by_event(round) ? writing : std::function<bool()>());
    cut += during && !leftovers(out).empty();
    every_kit_whole(true, "after round " + std::to_string(round));
  }
  EXPECT_GT(cut, 0) << "no kill landed while an export was under way";
  api::Engine next;
  const auto r = export_kit(next);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.json().as_object(), "status"), "success") << r.body;
  EXPECT_TRUE(leftovers(out).empty()) << ::testing::PrintToString(leftovers(out));
  // The next export sweeps the folders the killed ones had only reserved.
  every_kit_whole(false, "after the next export");
}

TEST_F(Interrupted, ABatchCutShortLeavesOnlyWholeSoundsAndTheNextBatchSweepsItsLeftovers) {
  bj::array paths;
  for (int i = 0; i < 40; ++i) {
    const fs::path p = root / "sounds" / ("kick" + std::to_string(i) + ".wav");
    testsound::write_tone_wav(p, 3.0, 50.0 + i);
    paths.push_back(bj::value(p.string()));
  }
  const fs::path out = root / "batch";
  const auto body = bj::serialize(bj::object{{"filepaths", paths}, {"output_dir", out.string()}});
  const auto batch = [&](const api::Engine& e) { return e.post_json("/api/enhancer/batch", body); };
  const double full_ms = time_of(batch);
  for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());

  std::mt19937 rng(77);
  int cut = 0;
  for (int round = 0; round < 6; ++round) {
    const auto writing = [&] { return !leftovers(out).empty(); };
    const bool during = killed_during(batch, full_ms, rng, {}, by_event(round) ? writing : std::function<bool()>());
    std::size_t visible = 0;
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with(".")) continue;
      ++visible;
      EXPECT_EQ(frames_of(e.path()), 3 * 44100) << n << " is torn (round " << round << ")";
    }
    cut += during && visible < 40;
  }
  EXPECT_GT(cut, 0) << "no kill landed while a batch was under way";
  api::Engine next;
  const auto r = batch(next);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.json().as_object(), "status"), "success") << r.body;
  EXPECT_TRUE(leftovers(out).empty()) << ::testing::PrintToString(leftovers(out));
  // The engine's own earlier outputs were replaced, never kept as someone
  // else's under a second name.
  std::set<std::string> wavs;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".wav") wavs.insert(e.path().filename().string());
  EXPECT_EQ(wavs.size(), 40u) << ::testing::PrintToString(wavs) << bytes(out / ".tessaloop-outputs");
}

}  // namespace
