// The library re-catalog on the real engine over a library made with sox,
// whose rows for the sounds without a role word are put back as an older
// version stored them (from substrings of the name, nothing measured): the
// sounds whose names state no role are measured and stored as what they are
// ("Punch.wav", a dark short hit the old name rules filed as a hat, becomes a
// kick); a named sound, silence and a long take are not looked at; a file gone
// since the scan is named. Swaps follow the measured role before and after.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/tool_run.h"
#include "support/drum_synth.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

void sox(std::vector<std::string> args) { ASSERT_EQ(testtool::sox(std::move(args)).code, 0); }
void tone(const fs::path& f, const std::string& secs, const std::string& hz) {
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", f.string(), "synth", secs, "sine", hz, "fade", "0", secs, "0.05"});
}
void hiss(const fs::path& f, const std::string& secs, const std::string& band) {
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", f.string(), "synth", secs, "whitenoise", "highpass", band, "fade",
       "0", secs, "0.05"});
}

class RecatalogApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    const fs::path dir = crate();
    fs::create_directories(dir);
    // A kick: a falling sine sweep that dies away.
    ASSERT_TRUE(drum_synth::write_wav((dir / "Punch.wav").string(), drum_synth::make(drum_synth::Role::Kick, 3000)));
    tone(dir / "Kick 1.wav", "0.3", "50");
    hiss(dir / "Snare 1.wav", "0.25", "200");
    hiss(dir / "HiHat Closed 1.wav", "0.1", "7000");
    hiss(dir / "HiHat Closed 2.wav", "0.12", "8000");
    hiss(dir / "HiHat Open.wav", "0.6", "6000");
    hiss(dir / "01.wav", "0.1", "7000");
    tone(dir / "Gone.wav", "0.3", "300");
    sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / "Quiet.wav").string(), "trim", "0", "0.4"});
    tone(dir / "Long Take.wav", "6", "220");
    const auto r = engine->post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", dir.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
    fs::remove(dir / "Gone.wav");
    SQLite::Database c((engine->home() / ".local/share/mpc-pellucine/sound_library.db").string(),
                       SQLite::OPEN_READWRITE);
    c.exec("UPDATE sounds SET category_heuristic = 'Hihat', perc_type = NULL, ac_rms_db = NULL, "
           "tags = REPLACE(tags, 'Role: Kick', 'Role: Hihat') WHERE filename = 'Punch.wav'");
    c.exec("UPDATE sounds SET category_heuristic = 'Percussion', perc_type = NULL, ac_rms_db = NULL "
           "WHERE filename IN ('01.wav', 'Gone.wav')");
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  static fs::path crate() { return engine->root() / "Crate"; }
  static std::string stored(const std::string& column, const std::string& filename) {
    SQLite::Database c((engine->home() / ".local/share/mpc-pellucine/sound_library.db").string());
    SQLite::Statement q(c, "SELECT " + column + " FROM sounds WHERE filename = ?1");
    q.bind(1, filename);
    return q.executeStep() ? q.getColumn(0).getString() : "<none>";
  }
  static bj::object call(const std::string& target, const bj::object* body = nullptr) {
    const auto r = body ? engine->post_json(target, bj::serialize(*body)) : engine->get(target);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().as_object() : bj::object{};
  }
  // Waits for the job to end (a bound, not a measure of speed).
  static bj::object finished() {
    for (int i = 0; i < 1200; ++i) {
      auto s = call("/api/library/recatalog-status");
      if (s.at("running") == false) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the re-catalog never ended";
    return {};
  }
  static bj::value listed(const std::string& filename) {
    const auto listing = call("/api/library/samples");
    for (const auto& s : listing.at("samples").as_array())
      if (s.at("filename") == filename.c_str()) return s;
    ADD_FAILURE() << filename << " is not listed";
    return {};
  }
  static bj::object swap(const std::string& on_pad) {
    bj::object body{{"current_samples", bj::array{listed(on_pad)}}, {"pad_index", 0}, {"use_library", true}};
    const auto r = engine->post_json("/api/swap-pad", bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  }
  static api::Engine* engine;
};
api::Engine* RecatalogApi::engine = nullptr;

TEST_F(RecatalogApi, MeasuresTheUnnamedSoundsStoresWhatTheyAreAndSwapsFollow) {
  // What the older version stored: the premise of the rest.
  ASSERT_EQ(stored("category_heuristic", "Punch.wav"), "Hihat");
  ASSERT_NE(stored("category_heuristic", "01.wav"), "Hihat");

  // Before any re-catalog a hat swap already takes the sound for what it
  // measures: the kick among the stored hats is never offered.
  for (int i = 0; i < 12; ++i) {
    const auto r = swap("HiHat Closed 1.wav");
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    EXPECT_NE(r.at("replacement_sample").at("filename"), "Punch.wav") << "swap " << i;
    EXPECT_EQ(r.at("replacement_sample").at("category_heuristic"), "Hihat");
  }
  // The stored kicks are a kick and a silence: nothing to swap in yet.
  EXPECT_TRUE(swap("Kick 1.wav").contains("error"));

  const bj::object none;
  const auto started = call("/api/library/recatalog", &none);
  EXPECT_EQ(started.at("status"), "started");
  EXPECT_EQ(started.at("by"), "rule");
  // Punch, 01 and the file gone since: no named sound, no silence, no long take.
  EXPECT_EQ(started.at("queued"), 3);
  const auto done = finished();
  EXPECT_EQ(done.at("processed"), 3);
  EXPECT_EQ(done.at("total"), 3);
  EXPECT_EQ(done.at("reclassified"), 2);
  EXPECT_EQ(done.at("cancelled"), false);
  EXPECT_EQ(done.at("unreadable_count"), 1);
  EXPECT_EQ(done.at("unreadable"), (bj::array{bj::string((crate() / "Gone.wav").string())}));
  EXPECT_FALSE(done.contains("error"));

  EXPECT_EQ(stored("category_heuristic", "Punch.wav"), "Kick");
  EXPECT_NE(stored("tags", "Punch.wav").find("Role: Kick"), std::string::npos) << stored("tags", "Punch.wav");
  EXPECT_EQ(stored("tags", "Punch.wav").find("Role: Hihat"), std::string::npos);
  EXPECT_EQ(stored("category_heuristic", "01.wav"), "Hihat");
  EXPECT_EQ(stored("category_heuristic", "Snare 1.wav"), "Snare");
  EXPECT_EQ(call("/api/library/stats").at("categories").at("Kick"), 2);

  // The kick pad now finds the kick the name hid.
  const auto kick = swap("Kick 1.wav");
  ASSERT_EQ(kick.at("status"), "success") << bj::serialize(kick);
  EXPECT_EQ(kick.at("replacement_sample").at("filename"), "Punch.wav");

  // Again: the same sounds are looked at, and nothing changes.
  const auto again = call("/api/library/recatalog", &none);
  EXPECT_EQ(again.at("queued"), 3);
  const auto second = finished();
  EXPECT_EQ(second.at("reclassified"), 0);

  // A cancel stops the run or comes after its end; it never claims a whole run.
  call("/api/library/recatalog", &none);
  EXPECT_EQ(call("/api/library/recatalog-cancel", &none).at("status"), "cancelled");
  const auto cut = finished();
  EXPECT_EQ(cut.at("cancelled").as_bool(), cut.at("processed").as_int64() < cut.at("total").as_int64());
  EXPECT_EQ(cut.at("reclassified"), 0);
}

}  // namespace
