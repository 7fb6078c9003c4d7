// A kit polish and the producer's files, on the real engine: a take moved
// into the kit while the polish runs stays, and a pad file the producer
// re-recorded after the engine wrote it is theirs and stays byte for byte, in
// a kit of the engine's (rebuilt beside itself and swapped in) and in a
// folder of the producer's (written in place). Every file of the producer's
// is checked by its sha256 before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/post_ok.h"
#include "api/publish_pause.h"
#include "api/synced_kit.h"
#include "api/tool_run.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

std::string text(const bj::value& v) { return std::string(v.as_string()); }

// The entries of a sha256 listing whose paths `keep` names.
std::map<std::string, std::string> only(const std::map<std::string, std::string>& tree,
                                        const std::set<std::string>& keep) {
  std::map<std::string, std::string> out;
  for (const auto& [rel, sum] : tree)
    if (keep.contains(rel)) out[rel] = sum;
  return out;
}

class PolishOwnership : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine = new api::Engine(); }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  void SetUp() override {
    dir = engine->root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }

  static bj::object post(const std::string& target, const bj::value& body) {
    return api::post_ok(*engine, target, body);
  }

  static bj::object polish(const fs::path& kit, const bj::array& samples) {
    return post(
        "/api/enhancer/polish-kit",
        bj::object{
            {"kit_dir", kit.string()}, {"kit_name", kit.filename().string()}, {"vibe", "Club"}, {"samples", samples}});
  }

  static inline api::Engine* engine = nullptr;
  fs::path dir;
};

// A producer moving takes into the kit (its sample folder and its top) for as
// long as the polish runs: every take is there afterwards, byte for byte,
// beside the polished pads.
TEST_F(PolishOwnership, ATakeMovedIntoTheKitWhileThePolishRunsIsKept) {
  const fs::path out = dir / "out";
  const auto in_kit = testkit::synced_kit(*engine, out, testkit::pad_tones(dir / "sounds", 4.0));
  ASSERT_EQ(in_kit.size(), 16u);
  const fs::path kit = out / "Heavy Kit";
  const auto pads_before = testtool::sha256_tree(kit / "Heavy Kit_[TrackData]");

  // Each take is written outside the kit, once more as the reference, and
  // then moved in whole.
  const fs::path incoming = dir / "incoming", expected = dir / "expected";
  fs::create_directories(incoming);
  std::atomic<bool> answered{false};
  std::atomic<int> moved_in{0};
  std::thread producer([&] {
    for (int n = 0; !answered.load(); ++n) {
      const std::string rel =
          n % 2 ? "take " + std::to_string(n) + ".txt" : "Heavy Kit_[TrackData]/take " + std::to_string(n) + ".wav";
      testsound::write_tone_wav(incoming / "take.wav", 0.05, 200 + n);
      fs::create_directories((expected / rel).parent_path());
      fs::copy_file(incoming / "take.wav", expected / rel);
      fs::rename(incoming / "take.wav", kit / rel);
      ++moved_in;
      // A producer's pace, not a flood of thousands of files.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  const auto r = polish(kit, in_kit);
  const int during = moved_in.load();
  answered = true;
  producer.join();

  EXPECT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(r.at("polished_count"), 16);
  ASSERT_GT(during, 1) << "no take arrived while the polish ran";
  const auto takes = testtool::sha256_tree(expected);
  std::set<std::string> names;
  for (const auto& [rel, sum] : takes)
    if (sum != "dir") names.insert(rel);
  EXPECT_EQ(only(testtool::sha256_tree(kit), names), only(takes, names));
  // The pads were polished all the same.
  const auto pads_after = testtool::sha256_tree(kit / "Heavy Kit_[TrackData]");
  for (const auto& [rel, sum] : pads_before) EXPECT_NE(pads_after.at(rel), sum) << rel;
}

// A pad file the producer re-recorded after the engine wrote it is theirs:
// the polish names its record as not polished and leaves the file as it is,
// and polishes every other pad.
TEST_F(PolishOwnership, APadTheProducerReRecordedIsKeptByteForByte) {
  struct Case {
    const char* what;
    bool engine_kit;  // else a folder of the producer's, polished once before
  } cases[] = {{"a kit of the engine's", true}, {"a folder of the producer's", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path here = dir / (c.engine_kit ? "engine" : "producer");
    const auto sources = testkit::pad_tones(here / "sounds", 0.5);
    fs::path kit;
    bj::array records;
    if (c.engine_kit) {
      records = testkit::synced_kit(*engine, here / "out", sources);
      kit = here / "out" / "Heavy Kit";
    } else {
      kit = here / "My Kit";
      fs::create_directories(kit);
      std::ofstream(kit / "notes.txt") << "the producer's notes";
      records = sources;
      const auto first = polish(kit, records);
      ASSERT_EQ(first.at("status"), "success") << bj::serialize(first);
      records = first.at("selected_samples").as_array();
    }
    const fs::path tracks = kit / (kit.filename().string() + "_[TrackData]");
    const fs::path pad = fs::path(text(records[2].at("filepath")));
    ASSERT_EQ(pad.parent_path(), tracks);
    // Re-recorded: a longer take saved over the pad file.
    testsound::write_tone_wav(here / "retake.wav", 0.8, 333);
    fs::rename(here / "retake.wav", pad);
    const auto before = testtool::sha256_tree(tracks);
    const std::set<std::string> theirs{"notes.txt", tracks.filename().string() + "/" + pad.filename().string()};
    const auto theirs_before = only(testtool::sha256_tree(kit), theirs);

    const auto r = polish(kit, records);
    EXPECT_EQ(r.at("status"), "partial") << bj::serialize(r);
    EXPECT_EQ(r.at("polished_count"), 15);
    ASSERT_EQ(r.at("failed").as_array().size(), 1u) << bj::serialize(r);
    EXPECT_EQ(r.at("failed").as_array()[0].at("filepath"), records[2].at("filepath"));
    EXPECT_NE(text(r.at("failed").as_array()[0].at("reason")).find(pad.string()), std::string::npos);
    const auto after = testtool::sha256_tree(tracks);
    const std::string mine = pad.filename().string();
    EXPECT_EQ(after.at(mine), before.at(mine)) << "the re-recorded pad was replaced";
    for (const auto& [rel, sum] : before) {
      if (rel != mine) {
        EXPECT_NE(after.at(rel), sum) << rel << " was not polished";
      }
    }
    EXPECT_EQ(only(testtool::sha256_tree(kit), theirs), theirs_before);
  }
}

// A producer's folder polished in place a second time, and a save of theirs
// that lands under a pad's name just as the polished pad file moves in: the
// save stays byte for byte, the pad file goes beside it, and the reply and
// the program name the file really written.
TEST(PolishSave, ASaveUnderAPadsNameDuringAnInPlacePolishIsKept) {
  api::SaveAtPublish pause;
  api::Engine engine({pause.env()});
  const fs::path here = engine.root() / "save";
  const fs::path kit = here / "My Kit";
  fs::create_directories(kit);
  auto polish = [&](const bj::array& samples) {
    return api::post_ok(
        engine, "/api/enhancer/polish-kit",
        bj::object{
            {"kit_dir", kit.string()}, {"kit_name", kit.filename().string()}, {"vibe", "Club"}, {"samples", samples}});
  };
  const auto first = polish(testkit::pad_tones(here / "sounds", 0.5));
  ASSERT_EQ(first.at("status"), "success") << bj::serialize(first);
  const bj::array records = first.at("selected_samples").as_array();

  bj::object r;
  const fs::path target = pause.run([&] { r = polish(records); }, "the producer's save");
  ASSERT_FALSE(target.empty()) << bj::serialize(r);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the producer's save");
  const fs::path beside = target.parent_path() / (target.stem().string() + " 2" + target.extension().string());
  EXPECT_TRUE(fs::is_regular_file(beside));
  std::set<std::string> named;
  for (const auto& rec : r.at("selected_samples").as_array()) named.insert(text(rec.at("filepath")));
  EXPECT_TRUE(named.contains(beside.string())) << bj::serialize(r);
  EXPECT_FALSE(named.contains(target.string())) << bj::serialize(r);
  fs::path xtd;
  for (const auto& e : fs::directory_iterator(kit))
    if (e.path().extension() == ".xtd") xtd = e.path();
  ASSERT_FALSE(xtd.empty()) << "no program in " << kit;
  const auto names_it = testtool::run({"python3", "-c",
                                       "import gzip, sys\n"
                                       "text = gzip.open(sys.argv[1]).read().decode('utf-8', 'replace')\n"
                                       "sys.exit(0 if sys.argv[2] in text else 1)\n",
                                       xtd.string(), beside.filename().string()});
  EXPECT_EQ(names_it.code, 0) << "the program does not name " << beside.filename() << names_it.out;
}

}  // namespace
