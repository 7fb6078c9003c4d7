// What the batch and the kit polish report when inputs fail: every input
// that was not written is named with its reason, the counts are the files on
// disk, and a pad is never given a file that is no sound. Real files, a real
// engine, and a small tmpfs for the full disk.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "api/harness.h"
#include "api/sound_records.h"
#include "support/small_disk.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

std::string text(const bj::value& v) { return std::string(v.as_string()); }

class Outcomes : public ::testing::Test {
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
    const auto r = engine->post_json(target, bj::serialize(body));
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return r.json().as_object();
  }

  // The .wav files a folder holds (hidden leftovers included, so a torn
  // temporary file would show).
  static std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) s.insert(e.path().filename().string());
    return s;
  }

  // Input path -> reason, from a reply's `failed` list.
  static std::map<std::string, std::string> failures(const bj::object& reply) {
    std::map<std::string, std::string> m;
    for (const auto& f : reply.at("failed").as_array()) m[text(f.at("filepath"))] = text(f.at("reason"));
    return m;
  }

  static std::set<std::string> result_names(const bj::object& reply) {
    std::set<std::string> s;
    for (const auto& r : reply.at("results").as_array()) s.insert(text(r.at("new_filename")));
    return s;
  }

  static inline api::Engine* engine = nullptr;
  fs::path dir;
};

TEST_F(Outcomes, BatchNamesEveryInputItDidNotWriteAndCountsTheFilesOnDisk) {
  const fs::path kick = dir / "kick.wav", kick2 = dir / "kick2.wav";
  testsound::write_tone_wav(kick, 0.3, 50);
  testsound::write_tone_wav(kick2, 0.3, 52);
  std::ofstream(dir / "notes.wav") << "this is text, not audio";
  fs::create_directories(dir / "a folder.wav");
  const fs::path out = dir / "out";
  // The second kick's output name is taken by a folder: it cannot be written.
  fs::create_directories(out / "Kit_Kick_02.wav");

  const std::string missing = (dir / "gone.wav").string();
  const bj::array inputs{kick.string(), (dir / "notes.wav").string(), missing, (dir / "a folder.wav").string(),
                         kick2.string()};
  const auto r = post("/api/enhancer/batch", bj::object{{"filepaths", inputs}, {"output_dir", out.string()}});
  EXPECT_EQ(r.at("status"), "partial") << bj::serialize(r);
  EXPECT_EQ(r.at("processed_count"), 1);
  EXPECT_EQ(r.at("requested_count"), 5);
  EXPECT_EQ(r.at("failed_count"), 4);
  EXPECT_EQ(result_names(r), (std::set<std::string>{"Kit_Kick_01.wav"}));
  EXPECT_EQ(files_in(out), (std::set<std::string>{"Kit_Kick_01.wav"}));

  const auto failed = failures(r);
  ASSERT_EQ(failed.size(), 4u) << bj::serialize(r);
  struct Case {
    std::string input, reason_part;
  };
  const Case cases[] = {
      {(dir / "notes.wav").string(), "Can't read notes.wav"},
      {missing, "file not found"},
      {(dir / "a folder.wav").string(), "a folder"},
      {kick2.string(), ""},  // the writer's own words; named is what counts
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(failed.contains(c.input)) << c.input;
    EXPECT_FALSE(failed.at(c.input).empty()) << c.input;
    EXPECT_NE(failed.at(c.input).find(c.reason_part), std::string::npos) << c.input << ": " << failed.at(c.input);
  }

  // Two inputs that take one output name: the later one replaces the file, so
  // only it counts, and the earlier one is named as lost.
  const auto same = post("/api/enhancer/batch", bj::object{{"filepaths", bj::array{kick.string(), kick2.string()}},
                                                          {"output_dir", (dir / "same").string()},
                                                          {"naming_template", "{instrument}"}});
  EXPECT_EQ(same.at("processed_count"), 1);
  EXPECT_EQ(text(same.at("results").as_array()[0].at("original_path")), kick2.string());
  EXPECT_EQ(files_in(dir / "same"), (std::set<std::string>{"Kick.wav"}));
  EXPECT_NE(failures(same).at(kick.string()).find("replaced by the later input"), std::string::npos);

  // Nothing written at all is an error, still naming each input.
  const auto none = post("/api/enhancer/batch",
                         bj::object{{"filepaths", bj::array{missing}}, {"output_dir", (dir / "none").string()}});
  EXPECT_EQ(none.at("status"), "error");
  EXPECT_EQ(none.at("processed_count"), 0);
  EXPECT_EQ(failures(none).size(), 1u);
}

TEST_F(Outcomes, BatchOnAFullDiskCountsOnlyTheFilesThatFit) {
  testsupport::SmallDisk disk(dir / "disk", 256 * 1024);
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
  // Six one-second sounds of about 88 KB each: two or three fit, not six.
  bj::array inputs;
  for (int i = 0; i < 6; ++i) {
    const fs::path p = dir / ("kick" + std::to_string(i) + ".wav");
    testsound::write_tone_wav(p, 1.0, 50 + i);
    inputs.push_back(bj::value(p.string()));
  }
  const fs::path out = disk.path() / "out";
  const auto r = post("/api/enhancer/batch", bj::object{{"filepaths", inputs}, {"output_dir", out.string()}});
  const auto on_disk = files_in(out);
  EXPECT_EQ(r.at("status"), "partial") << bj::serialize(r);
  EXPECT_GT(on_disk.size(), 0u);
  EXPECT_LT(on_disk.size(), 6u);
  EXPECT_EQ(r.at("processed_count").to_number<std::size_t>(), on_disk.size());
  EXPECT_EQ(result_names(r), on_disk);
  EXPECT_EQ(r.at("failed_count").to_number<std::size_t>(), 6 - on_disk.size());
  for (const auto& [input, reason] : failures(r)) EXPECT_FALSE(reason.empty()) << input;
  // Every file that is there is whole.
  for (const auto& name : on_disk) {
    SF_INFO info{};
    SNDFILE* f = sf_open((out / name).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(info.frames, 44100) << name;
    sf_close(f);
  }
}

TEST_F(Outcomes, PolishNeverPutsAFileThatIsNoSoundIntoTheKit) {
  const fs::path kit = dir / "Kit";
  const fs::path tracks = kit / "Kit_[TrackData]";
  fs::create_directories(tracks);
  const fs::path src = dir / "sources";
  testsound::write_tone_wav(src / "kick.wav", 0.3, 60);
  fs::create_directories(src);
  std::ofstream(src / "text.wav") << "this is text, not audio";
  std::ofstream(src / "other.wav") << "neither is this";
  // The second undecodable one already has a sound as its pad file: it keeps it.
  testsound::write_tone_wav(tracks / "003_other.wav", 0.2, 300);
  const std::string kept_pad = [&] {
    std::ifstream in(tracks / "003_other.wav", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();

  const bj::array samples{testsound::sample_record(src / "kick.wav", "Kick"),
                          testsound::sample_record(src / "text.wav", "Snare"),
                          testsound::sample_record(src / "other.wav", "Hihat")};
  const auto r = post("/api/enhancer/polish-kit",
                      bj::object{{"kit_dir", kit.string()}, {"samples", samples}, {"target_os", "2.15"}});
  EXPECT_EQ(r.at("status"), "partial") << bj::serialize(r);
  EXPECT_EQ(r.at("polished_count"), 1);
  EXPECT_EQ(r.at("failed_count"), 2);
  const auto failed = failures(r);
  EXPECT_TRUE(failed.contains((src / "text.wav").string()));
  EXPECT_TRUE(failed.contains((src / "other.wav").string()));
  EXPECT_NE(text(r.at("message")).find("Polished 1 of 3 samples"), std::string::npos) << text(r.at("message"));

  // Every WAV of the kit is a sound libsndfile opens; the text never got in.
  std::size_t wavs = 0;
  for (const auto& e : fs::recursive_directory_iterator(kit)) {
    if (!e.is_regular_file() || e.path().extension() != ".wav") continue;
    ++wavs;
    SF_INFO info{};
    SNDFILE* f = sf_open(e.path().c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << e.path() << ": " << sf_strerror(nullptr);
    if (f) sf_close(f);
  }
  EXPECT_EQ(wavs, 2u);
  EXPECT_FALSE(fs::exists(tracks / "002_text.wav"));
  std::ifstream in(tracks / "003_other.wav", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept_pad);

  // The program names the pads that have sounds, and not the failed one without.
  std::ifstream xpm(kit / "Kit.xpm", std::ios::binary);
  const std::string program(std::istreambuf_iterator<char>(xpm), {});
  EXPECT_NE(program.find("001_kick"), std::string::npos);
  EXPECT_NE(program.find("003_other"), std::string::npos);
  EXPECT_EQ(program.find("002_text"), std::string::npos);
  // The records of the failed pads come back unchanged.
  EXPECT_EQ(r.at("selected_samples").as_array()[1].at("filepath"), samples[1].at("filepath"));
}

}  // namespace
