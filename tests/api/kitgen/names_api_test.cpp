// Sound names as packs write them reach the kit: a folder whose kicks are
// named "System Kick" and "Ecosystem Kick 2" and whose snare is a "Bloop
// Snare" holds no loop or stem, so its kicks are candidates for the kick pad.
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

// The five sounds whose names hold role words inside other words.
void write_named_pack(const fs::path& dir) {
  soxsounds::tone(dir, "System Kick.wav", "0.35", "55");
  soxsounds::tone(dir, "Ecosystem Kick 2.wav", "0.3", "60");
  soxsounds::hiss(dir, "Bloop Snare.wav", "0.25", "whitenoise", "400");
  soxsounds::hiss(dir, "Snare 2.wav", "0.22", "whitenoise", "500");
  soxsounds::hiss(dir, "Closed Hat 1.wav", "0.08", "whitenoise", "7000");
}

// A rule kit of sixteen pads made from the sounds of one folder.
api::Response generate_from(const api::Engine& engine, const fs::path& dir) {
  const bj::object body{{"model_name", "none"},
                        {"base_url", "http://127.0.0.1:9"},
                        {"output_dir", (engine.root() / "out").string()},
                        {"folder_paths", bj::array{dir.string()}},
                        {"kit_mode", "standard"},
                        {"pad_preset_id", "mpc-standard"}};
  return engine.post_json("/api/generate", bj::serialize(body));
}

TEST(NamesApi, WordsInsideOtherWordsMakeNoLoopAndTheKicksAreOffered) {
  api::Engine engine;
  const fs::path dir = engine.root() / "Pack";
  fs::create_directories(dir);
  write_named_pack(dir);
  const auto r = generate_from(engine, dir);
  ASSERT_EQ(r.status, 200) << r.body;
  const bj::object j = r.json().as_object();
  // Five sounds make no kit of sixteen different ones: the refusal says what
  // the folder offers, and it offers both kicks, both snares and the hat.
  ASSERT_TRUE(j.contains("quality_report")) << r.body;
  const auto& report = j.at("quality_report").as_object();
  const auto& counts = report.at("category_counts").as_object();
  ASSERT_TRUE(counts.contains("Kick")) << r.body;
  EXPECT_EQ(counts.at("Kick"), 2) << r.body;
  EXPECT_EQ(counts.at("Snare"), 2) << r.body;
  for (const auto& role : report.at("roles_without_candidates").as_array())
    EXPECT_NE(role.as_string(), "Kick") << r.body;
  EXPECT_NE(text(j, "error").find("5 usable sounds"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("no sound fits Kick"), std::string::npos) << r.body;
}

// With sounds of every other family beside them, the kit is made and a kick
// of the folder is on the kick pad.
TEST(NamesApi, AKickNamedSystemKickGoesOnTheKickPad) {
  api::Engine engine;
  const fs::path dir = engine.root() / "Pack";
  fs::create_directories(dir);
  write_named_pack(dir);
  for (int i = 1; i <= 2; ++i) {
    const std::string n = std::to_string(i);
    soxsounds::hiss(dir, "Clap 0" + n + ".wav", "0.2", "pinknoise", "700");
    soxsounds::hiss(dir, "HiHat Open 0" + n + ".wav", "0.5", "whitenoise", "6000");
    soxsounds::hiss(dir, "Crash 0" + n + ".wav", "1.5", "whitenoise", "3000");
    soxsounds::tone(dir, "808 Bass 0" + n + ".wav", "1.4", "43.65");
    soxsounds::tone(dir, "Tom 0" + n + ".wav", "0.4", std::to_string(90 + 30 * i));
    soxsounds::hiss(dir, "Shaker 0" + n + ".wav", "0.15", "brownnoise", "1200");
    soxsounds::hiss(dir, "Rim 0" + n + ".wav", "0.08", "pinknoise", "1500");
  }
  const auto r = generate_from(engine, dir);
  ASSERT_EQ(r.status, 200) << r.body;
  const bj::object j = r.json().as_object();
  ASSERT_TRUE(j.contains("selected_samples")) << r.body;
  const auto& pads = j.at("selected_samples").as_array();
  ASSERT_EQ(pads.size(), 16u);
  const std::string kick = text(pads[0], "filename");
  EXPECT_TRUE(kick == "System Kick.wav" || kick == "Ecosystem Kick 2.wav") << "the kick pad holds " << kick;
  EXPECT_EQ(r.body.find("no sound fits Kick"), std::string::npos) << r.body;
}

}  // namespace
