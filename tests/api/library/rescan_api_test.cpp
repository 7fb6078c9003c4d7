// A rescan of folders whose files have not changed reads no file and writes
// nothing to the library; a changed file is read and stored again.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "api/harness.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Rescan, AnUnchangedLibraryIsNotWrittenAndAChangedFileIs) {
  api::Engine engine;
  const fs::path folder = engine.root() / "Samples";
  // Files written a moment ago are read again on every scan until their time
  // has settled: these were written an hour ago.
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (int i = 0; i < 40; ++i) {
    const fs::path p = folder / ("Hit " + std::to_string(i) + ".wav");
    fixture::write_file(p, fixture::pcm_wav(fixture::sine(100 + 10 * i, 44100, 2205), 1, 44100, 16));
    fs::last_write_time(p, an_hour_ago);
  }
  ASSERT_EQ(engine.post_json("/api/library/add-path", bj::serialize(bj::object{{"path", folder.string()}})).status, 200);
  const fs::path db = engine.home() / ".local/share/mpc-pellucine/sound_library.db";
  const fs::path wal = db.string() + "-wal";
  auto rescan = [&] {
    const auto r = engine.post_json("/api/library/rescan", "{}");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("total_found").as_int64();
  };
  EXPECT_EQ(rescan(), 40);

  // Whatever the first rescan settled, the next ones leave the file alone.
  auto wal_text = [&] { return fs::exists(wal) ? bytes_of(wal) : std::string(); };
  const std::string db_before = bytes_of(db), wal_before = wal_text();
  for (int round = 0; round < 2; ++round) EXPECT_EQ(rescan(), 40);
  EXPECT_TRUE(bytes_of(db) == db_before && wal_text() == wal_before) << "an unchanged rescan wrote to the library";

  // A file rewritten with other audio is measured again.
  fixture::write_file(folder / "Hit 3.wav", fixture::pcm_wav(fixture::sine(1000, 44100, 44100), 1, 44100, 16));
  fs::last_write_time(folder / "Hit 3.wav", an_hour_ago + std::chrono::minutes(1));
  EXPECT_EQ(rescan(), 40);
  EXPECT_FALSE(bytes_of(db) == db_before && wal_text() == wal_before);
  const auto listed = engine.get("/api/library/samples").json();
  bool found = false;
  for (const auto& s : listed.at("samples").as_array())
    if (s.at("filename") == "Hit 3.wav") {
      found = true;
      EXPECT_NEAR(s.at("duration").to_number<double>(), 1.0, 1e-3);
    }
  EXPECT_TRUE(found);
}

}  // namespace
