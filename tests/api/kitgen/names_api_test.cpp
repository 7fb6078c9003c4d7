// Sound names as packs write them reach the kit: a folder whose kicks are
// named "System Kick" and "Ecosystem Kick 2" and whose snare is a "Bloop
// Snare" holds no loop or stem, and its kick goes on the kick pad.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>

#include "api/harness.h"
#include "api/kitgen/sox_sounds.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

std::string text(const bj::value& v, const char* key) {
  const auto* o = v.as_object().if_contains(key);
  return o && o->is_string() ? std::string(o->as_string()) : std::string();
}

TEST(NamesApi, WordsInsideOtherWordsMakeNoLoopAndTheKickFindsItsPad) {
  api::Engine engine;
  const fs::path dir = engine.root() / "Pack";
  fs::create_directories(dir);
  soxsounds::tone(dir, "System Kick.wav", "0.35", "55");
  soxsounds::tone(dir, "Ecosystem Kick 2.wav", "0.3", "60");
  soxsounds::hiss(dir, "Bloop Snare.wav", "0.25", "whitenoise", "400");
  soxsounds::hiss(dir, "Snare 2.wav", "0.22", "whitenoise", "500");
  soxsounds::hiss(dir, "Closed Hat 1.wav", "0.08", "whitenoise", "7000");
  const bj::object body{{"model_name", "none"},
                        {"base_url", "http://127.0.0.1:9"},
                        {"output_dir", (engine.root() / "out").string()},
                        {"folder_paths", bj::array{dir.string()}},
                        {"kit_mode", "standard"},
                        {"pad_preset_id", "mpc-standard"}};
  const auto r = engine.post_json("/api/generate", bj::serialize(body));
  ASSERT_EQ(r.status, 200) << r.body;
  const bj::value j = r.json();
  ASSERT_EQ(j.at("status"), "complete") << r.body;
  const auto& pads = j.at("selected_samples").as_array();
  ASSERT_EQ(pads.size(), 16u);
  const std::string kick = text(pads[0], "filename");
  EXPECT_TRUE(kick == "System Kick.wav" || kick == "Ecosystem Kick 2.wav") << "the kick pad holds " << kick;
  EXPECT_EQ(text(pads[1], "filename").find("Snare"), 0u) << "the snare pad holds " << text(pads[1], "filename");
  for (const auto& p : pads) {
    EXPECT_NE(text(p, "sample_type"), "loop") << text(p, "filename");
    if (text(p, "filename").find("Kick") != std::string::npos) EXPECT_EQ(text(p, "category_heuristic"), "Kick");
  }
  std::string warnings;
  for (const auto& w : j.at("kit_warnings").as_array()) warnings += std::string(w.as_string()) + "\n";
  EXPECT_EQ(warnings.find("no sound fits Kick"), std::string::npos) << warnings;
}

}  // namespace
