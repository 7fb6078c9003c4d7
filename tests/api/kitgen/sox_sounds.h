// Sounds the kit tests make with sox, and the scan that puts a folder of them
// into an engine's library.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/tool_run.h"

namespace soxsounds {

inline void sox(std::vector<std::string> args) {
  const auto r = testtool::sox(std::move(args));
  ASSERT_EQ(r.code, 0) << r.out;
}

// A sine of `hz` for `secs` seconds, faded out; 16-bit mono 44.1 kHz.
inline void tone(const std::filesystem::path& dir, const std::string& name, const std::string& secs,
                 const std::string& hz) {
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / name).string(), "synth", secs, "sine", hz, "fade", "0", secs,
       "0.05"});
}
// Noise of a colour above `band` Hz, faded out.
inline void hiss(const std::filesystem::path& dir, const std::string& name, const std::string& secs,
                 const char* colour, const std::string& band) {
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / name).string(), "synth", secs, colour, "highpass", band,
       "fade", "0", secs, "0.05"});
}

// Scans `dir` into the engine's library; the reply's JSON object.
inline boost::json::object add_to_library(const api::Engine& engine, const std::filesystem::path& dir) {
  const auto r =
      engine.post_json("/api/library/add-path", boost::json::serialize(boost::json::object{{"folder_path", dir.string()}}));
  EXPECT_EQ(r.status, 200) << r.body;
  return r.status == 200 ? r.json().as_object() : boost::json::object{};
}

// A suite of one engine whose library the suite fills; each kit gets a new
// output folder.
class LibrarySuite : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  static std::filesystem::path out_dir() {
    static int n = 0;
    return engine->root() / ("out" + std::to_string(++n));
  }
  static inline api::Engine* engine = nullptr;
};

}  // namespace soxsounds
