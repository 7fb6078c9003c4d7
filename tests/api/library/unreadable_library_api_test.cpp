// A library on a disk that has filled up is still read, and a library that
// cannot be read at all is an error, never an empty library: real engine,
// real library file on a small tmpfs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/harness.h"
#include "api/sound_records.h"
#include "support/small_disk.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

TEST(UnreadableLibrary, AFullDiskStillReadsAndAnUnreadableFileIsAnErrorNotZeroSounds) {
  const fs::path at = fs::temp_directory_path() / ("tess-full-library-" + std::to_string(::getpid()));
  testsupport::SmallDisk disk(at, 2 * 1024 * 1024);
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
  const fs::path appdata = disk.path() / "appdata";
  fs::create_directories(appdata);
  {
    api::Engine engine({{"APPDATA", appdata.string()}});
    const fs::path sounds = engine.root() / "Sounds";
    for (int i = 0; i < 5; ++i)
      testsound::write_tone_wav(sounds / ("kick" + std::to_string(i) + ".wav"), 0.2, 50 + 10 * i);
    const auto added =
        engine.post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", sounds.string()}}));
    ASSERT_EQ(added.status, 200) << added.body;
    const fs::path file = appdata / "mpc-pellucine" / "sound_library.db";
    ASSERT_TRUE(fs::exists(file));

    // No room left, not even for the index a reader of the log needs.
    disk.fill();
    fs::remove(fs::path(file.string() + "-shm"));
    const auto full = engine.get("/api/library/stats");
    ASSERT_EQ(full.status, 200) << full.body;
    EXPECT_EQ(full.json().at("total_sounds"), 5) << full.body;

    // A file that is no library cannot be read in any way: an error naming
    // why, for the statistics and for a kit built from the library.
    fs::remove(disk.path() / "filler");
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'x'); }
    const auto broken = engine.get("/api/library/stats");
    EXPECT_EQ(broken.status, 503) << broken.body;
    const auto j = broken.json().as_object();
    EXPECT_EQ(j.at("status"), "error");
    EXPECT_TRUE(std::string(j.at("message").as_string()).starts_with("cannot read the library: ")) << broken.body;
    EXPECT_FALSE(j.contains("total_sounds"));

    const auto kit = engine.post_json(
        "/api/generate", bj::serialize(bj::object{{"model_name", "none"},
                                                  {"base_url", "http://127.0.0.1:9"},
                                                  {"output_dir", (engine.root() / "out").string()},
                                                  {"use_library", true}}));
    ASSERT_EQ(kit.status, 200) << kit.body;
    const std::string error(kit.json().at("error").as_string());
    EXPECT_TRUE(error.starts_with("cannot read the library: ")) << kit.body;
    EXPECT_FALSE(fs::exists(engine.root() / "out"));
  }
}

}  // namespace
