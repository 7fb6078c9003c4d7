// Which sound lands on which pad, on the real engine, over a library made with
// sox whose true roles are known: a silent kick, a kick whose name says
// nothing ("Punch.wav"), a long 808, a cowbell named after the machine, a chord
// stab and a texture whose names the old substring rules misread. No model is
// reachable, so every kit here is chosen by rule.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/tool_run.h"
#include "api/kitgen/sox_sounds.h"
#include "support/drum_synth.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

using soxsounds::hiss;
using soxsounds::sox;
using soxsounds::tone;

void silence(const fs::path& dir, const std::string& name, const std::string& secs) {
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / name).string(), "trim", "0", secs});
}

// Eighteen sounds; the only audible kick is "Punch.wav", a short falling hit.
void make_library(const fs::path& dir) {
  fs::create_directories(dir);
  // A kick as a drum machine makes one: a falling sweep with a click that
  // dies away (a steady 55 Hz tone is an 808's).
  ASSERT_TRUE(drum_synth::write_wav((dir / "Punch.wav").string(), drum_synth::make(drum_synth::Role::Kick, 3)));
  silence(dir, "Kick Silent.wav", "0.4");
  hiss(dir, "Snare 1.wav", "0.25", "whitenoise", "200");
  hiss(dir, "Snare 2.wav", "0.3", "whitenoise", "300");
  hiss(dir, "Clap 1.wav", "0.2", "pinknoise", "700");
  tone(dir, "808 Clean.wav", "2.5", "45");
  hiss(dir, "HiHat Closed 1.wav", "0.1", "whitenoise", "7000");
  hiss(dir, "HiHat Closed 2.wav", "0.12", "whitenoise", "8000");
  hiss(dir, "HiHat Open.wav", "0.6", "whitenoise", "6000");
  hiss(dir, "Crash 1.wav", "1.5", "whitenoise", "3000");
  tone(dir, "Tom Low.wav", "0.35", "110");
  hiss(dir, "Rim 1.wav", "0.08", "pinknoise", "1500");
  hiss(dir, "Shaker 1.wav", "0.15", "brownnoise", "4000");
  tone(dir, "Cowbell 808.wav", "0.3", "560");
  tone(dir, "Vox Hey.wav", "0.5", "300");
  tone(dir, "Chord Stab.wav", "0.6", "440");
  hiss(dir, "FX Riser.wav", "1.2", "pinknoise", "900");
  // A dark, sustained noise: no bass for all its low end, and no hat.
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / "Subtle Texture.wav").string(), "synth", "1.8", "brownnoise",
       "lowpass", "1500", "fade", "0.3", "1.8", "0.3"});
}

class RolesApi : public soxsounds::LibrarySuite {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    make_library(engine->root() / "Library");
    const auto r = soxsounds::add_to_library(*engine, engine->root() / "Library");
    ASSERT_EQ(r.at("files_found").as_int64(), 18) << bj::serialize(r);
  }
  static bj::object post(const std::string& target, bj::object body) {
    const auto r = engine->post_json(target, bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().as_object() : bj::object{};
  }
  static bj::object generate(const std::string& kit_mode, bool strict) {
    return post("/api/generate", {{"model_name", "none"},
                                  {"base_url", "http://127.0.0.1:9"},
                                  {"output_dir", out_dir().string()},
                                  {"use_library", true},
                                  {"kit_mode", kit_mode},
                                  {"strict_mode", strict},
                                  {"vibe", "Find a fresh starting point: Boom bap. Dusty kicks, dry"}});
  }
  static std::string name_of(const bj::value& s) { return std::string(s.at("filename").as_string()); }
};

TEST_F(RolesApi, SixteenPadsTakeEachSoundByWhatItIs) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto j = generate("standard", false);
    ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
    EXPECT_EQ(j.at("chosen_by"), "rule");
    // The direction's words, then what the kit holds: its only audible kick leads.
    EXPECT_TRUE(std::string(j.at("kit_name").as_string()).starts_with("Boom Bap Dusty Kicks - Punch Kick"))
        << j.at("kit_name");
    EXPECT_EQ(j.at("curation_report").at("curated_by_agent"), false);
    const auto& pads = j.at("selected_samples").as_array();
    ASSERT_EQ(pads.size(), 16u);
    std::set<std::string> files;
    std::map<std::string, std::string> category;
    for (const auto& p : pads) {
      files.insert(name_of(p));
      category[name_of(p)] = std::string(p.at("category_heuristic").as_string());
    }
    // Seventeen audible sounds for sixteen pads: none twice, silence never.
    EXPECT_EQ(files.size(), 16u);
    EXPECT_FALSE(files.contains("Kick Silent.wav"));
    EXPECT_EQ(name_of(pads[0]), "Punch.wav") << "a dark short hit is the kick";
    EXPECT_EQ(category["Punch.wav"], "Kick");
    // A long 808 is a one-shot on the bass pad, not a loop left out.
    EXPECT_EQ(name_of(pads[3]), "808 Clean.wav");
    for (const char* name : {"Chord Stab.wav", "Cowbell 808.wav", "Subtle Texture.wav"})
      if (category.contains(name)) {
        EXPECT_NE(category[name], "Hihat") << name;
        EXPECT_NE(category[name], "Bass") << name;
      }
  }
}

TEST_F(RolesApi, SixtyFourZonesHoldNoSilenceAndRepeatOnlyWhatTheyReport) {
  const auto j = generate("mpce_64", false);
  ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
  const auto& zones = j.at("quadrant_samples").as_array();
  ASSERT_EQ(zones.size(), 64u);
  std::map<std::int64_t, std::map<std::string, int>> per_pad;
  for (const auto& z : zones) {
    EXPECT_NE(name_of(z), "Kick Silent.wav");
    ++per_pad[z.at("pad_index").as_int64()][name_of(z)];
  }
  // Two closed hats and an open one (a crash is no hat): the closed-hat pad
  // holds all three and repeats one, which the report names below.
  EXPECT_EQ(per_pad[4].size(), 3u) << bj::serialize(j.at("quadrant_samples"));
  // Every repeat on a pad is in the report, by name.
  std::string reported;
  for (const auto& line : j.at("quality_report").at("repeated_sounds").as_array())
    reported += std::string(line.as_string()) + "\n";
  for (const auto& [pad, names] : per_pad)
    for (const auto& [name, n] : names)
      if (n > 1)
        EXPECT_NE(reported.find(name + " on " + std::to_string(n) + " zones of pad " + std::to_string(pad + 1)),
                  std::string::npos)
            << reported;
}

TEST_F(RolesApi, StrictModeRefusesTheSmallLibraryAndSaysWhy) {
  const auto j = generate("mpce_64", true);
  ASSERT_TRUE(j.contains("error")) << bj::serialize(j);
  EXPECT_NE(std::string(j.at("error").as_string()).find("did not pass strict kit matching"), std::string::npos);
  ASSERT_TRUE(j.contains("strict_failures"));
  const auto& why = j.at("strict_failures").as_array();
  ASSERT_FALSE(why.empty());
  std::string all;
  for (const auto& w : why) all += std::string(w.as_string()) + "\n";
  // One kick for a pad of four zones: its repeat is named.
  EXPECT_NE(all.find("Punch.wav on 4 zones of pad 1"), std::string::npos) << all;
  EXPECT_EQ(j.at("quality_report").at("passes_strict_mode"), false);
  EXPECT_EQ(j.at("chosen_by"), "rule");
}

TEST_F(RolesApi, QuickBuildPutsThePunchOnTheKickPadAndNoSilence) {
  const auto r = post("/api/auto/generate-kit", {{"genre_id", "boombap"},
                                                 {"kick_style_id", ""},
                                                 {"polish_samples", false},
                                                 {"artwork_choice", "none"},
                                                 {"output_dir", out_dir().string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const auto& samples = r.at("kit").at("samples").as_array();
  ASSERT_EQ(samples.size(), 16u);
  EXPECT_NE(std::string(samples[0].at("name").as_string()).find("Punch"), std::string::npos)
      << bj::serialize(samples[0]);
  for (const auto& s : samples) EXPECT_EQ(std::string(s.at("name").as_string()).find("Silent"), std::string::npos);
}

TEST_F(RolesApi, ASmallFolderIsRefusedForWhatItLacks) {
  const fs::path few = engine->root() / "Few";
  fs::create_directories(few);
  tone(few, "Kick A.wav", "0.3", "55");
  hiss(few, "Snare A.wav", "0.25", "whitenoise", "200");
  hiss(few, "HiHat A.wav", "0.1", "whitenoise", "7000");
  hiss(few, "Clap A.wav", "0.2", "pinknoise", "700");
  silence(few, "Kick Quiet.wav", "0.3");
  const auto j = post("/api/generate", {{"model_name", "none"},
                                        {"base_url", "http://127.0.0.1:9"},
                                        {"output_dir", out_dir().string()},
                                        {"folder_paths", bj::array{few.string()}},
                                        {"kit_mode", "standard"}});
  ASSERT_TRUE(j.contains("error")) << bj::serialize(j);
  const std::string error(j.at("error").as_string());
  EXPECT_EQ(error.find("AI"), std::string::npos) << error;
  EXPECT_NE(error.find("offers 4 usable sounds"), std::string::npos) << error;
  EXPECT_NE(error.find("no sound fits"), std::string::npos) << error;
  EXPECT_NE(error.find("1 silent or inaudible sound was left out"), std::string::npos) << error;
}

}  // namespace
