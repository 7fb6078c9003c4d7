// Quick builds of every genre on the real engine, from a library that holds
// one or more sounds of every family beside three that nobody can hear: a
// constant offset (peak = RMS = -6 dBFS), noise at -48 dBFS and a lone click.
// Each is named as a producer names it, so an inaudible "kick" competes for
// the kick pad. No pad may hold a sound of another family while a fitting one
// is there, no inaudible sound may be placed, every polished pad file must be
// heard when read back with sox, and no kit may claim a model curated it.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/post_ok.h"
#include "api/tool_run.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::run;

// The family of every sound of the library, by its file name.
const std::map<std::string, std::string> kFamilies = {
    {"kick_round.wav", "kick"},       {"kick_tight.wav", "kick"},     {"snare_crack.wav", "snare"},
    {"clap_wide.wav", "clap"},        {"rim_click.wav", "rim"},       {"hihat_closed_1.wav", "closed hat"},
    {"hihat_closed_2.wav", "closed hat"}, {"openhat_long.wav", "open hat"}, {"crash_big.wav", "cymbal"},
    {"ride_dry.wav", "cymbal"},       {"tom_low.wav", "tom"},         {"shaker_16th.wav", "percussion"},
    {"conga_high.wav", "percussion"}, {"cowbell_808.wav", "percussion"}, {"triangle_ting.wav", "percussion"},
    {"clave_dry.wav", "percussion"},  {"808_boom_C1.wav", "bass"},    {"synth_stab.wav", "tonal"},
    {"vox_hey.wav", "vocal"},         {"riser_up.wav", "fx"},
};
// Named as the families whose pads they would take, but nothing to hear.
const std::set<std::string> kInaudible = {"kick_dc.wav", "snare_quiet.wav", "hihat_click.wav"};

// The quick build's sixteen pads and the families each may hold: its own and
// those that may stand in for it.
const std::vector<std::set<std::string>> kPads = {
    {"kick"},
    {"snare", "clap", "rim"},
    {"clap", "snare"},
    {"bass"},
    {"closed hat", "open hat"},
    {"closed hat", "open hat"},
    {"percussion", "tom", "rim"},
    {"percussion", "tom", "rim"},
    {"percussion", "tom", "rim"},
    {"percussion", "tom", "rim"},
    {"percussion", "tom", "rim"},
    {"cymbal", "open hat"},
    {"cymbal", "open hat"},
    {"vocal"},
    {"tonal", "vocal"},
    {"fx", "tonal", "vocal"},
};

void sox(const fs::path& out, std::vector<std::string> synth) {
  std::vector<std::string> args{"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", out.string(), "synth"};
  args.insert(args.end(), synth.begin(), synth.end());
  const auto r = run(args);
  ASSERT_EQ(r.code, 0) << r.out;
}

void make_library(const fs::path& dir) {
  fs::create_directories(dir);
  const std::map<std::string, std::vector<std::string>> synth = {
      {"kick_round.wav", {"0.4", "sine", "60", "fade", "0", "0.4", "0.3"}},
      {"kick_tight.wav", {"0.3", "sine", "70", "fade", "0", "0.3", "0.25"}},
      {"snare_crack.wav", {"0.25", "whitenoise", "fade", "0", "0.25", "0.2"}},
      {"clap_wide.wav", {"0.2", "pinknoise", "fade", "0", "0.2", "0.15"}},
      {"rim_click.wav", {"0.1", "pinknoise", "highpass", "1500"}},
      {"hihat_closed_1.wav", {"0.1", "whitenoise", "highpass", "7000"}},
      {"hihat_closed_2.wav", {"0.12", "whitenoise", "highpass", "6000"}},
      {"openhat_long.wav", {"0.5", "whitenoise", "highpass", "6000", "fade", "0", "0.5", "0.4"}},
      {"crash_big.wav", {"1.2", "whitenoise", "highpass", "3000", "fade", "0", "1.2", "1.0"}},
      {"ride_dry.wav", {"1.0", "pinknoise", "highpass", "2500", "fade", "0", "1.0", "0.8"}},
      {"tom_low.wav", {"0.4", "sine", "110", "fade", "0", "0.4", "0.3"}},
      {"shaker_16th.wav", {"0.15", "brownnoise", "highpass", "4000"}},
      {"conga_high.wav", {"0.3", "sine", "320", "fade", "0", "0.3", "0.25"}},
      {"cowbell_808.wav", {"0.3", "square", "560", "fade", "0", "0.3", "0.2"}},
      {"triangle_ting.wav", {"0.8", "sine", "4000", "fade", "0", "0.8", "0.7"}},
      {"clave_dry.wav", {"0.1", "sine", "2500", "fade", "0", "0.1", "0.08"}},
      {"808_boom_C1.wav", {"0.9", "sine", "33", "fade", "0", "0.9", "0.3"}},
      {"synth_stab.wav", {"0.5", "square", "330", "fade", "0", "0.5", "0.2"}},
      {"vox_hey.wav", {"0.6", "sine", "261.6", "fade", "0", "0.6", "0.2"}},
      {"riser_up.wav", {"0.8", "sine", "300-900", "fade", "0", "0.8", "0.1"}},
      // -48 dBFS noise: its peak brought to -48 dB.
      {"snare_quiet.wav", {"0.3", "whitenoise", "gain", "-n", "-48"}},
  };
  for (const auto& [name, args] : synth) sox(dir / name, args);
  // A constant offset of half of full scale, and one full-scale sample in
  // half a second of silence.
  fixture::write_file(dir / "kick_dc.wav", fixture::pcm_wav(std::vector<float>(22050, 0.5f), 1, 44100, 16));
  std::vector<float> click(22050, 0.0f);
  click[11025] = 0.99f;
  fixture::write_file(dir / "hihat_click.wav", fixture::pcm_wav(click, 1, 44100, 16));
}

// The RMS level of a file with its DC offset removed, in dB, read with sox.
double ac_rms_db(const fs::path& file) {
  const auto r = run({"sox", file.string(), "-n", "highpass", "10", "stats"});
  const auto at = r.out.find("RMS lev dB");
  if (r.code != 0 || at == std::string::npos) return -200.0;
  return std::stod(r.out.substr(at + 10));
}

class QuickBuildFamilies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    const fs::path lib = engine->root() / "Every Family";
    make_library(lib);
    const auto r = engine->post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", lib.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.json().at("files_found").as_int64(), static_cast<std::int64_t>(kFamilies.size() + kInaudible.size()))
        << r.body;
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  static api::Engine* engine;
};
api::Engine* QuickBuildFamilies::engine = nullptr;

TEST_F(QuickBuildFamilies, EveryGenrePutsAudibleSoundsOfTheRightFamilyOnEveryPad) {
  const auto genres = engine->get("/api/auto/genres");
  ASSERT_EQ(genres.status, 200);
  const bj::value listed = genres.json();
  std::vector<std::string> ids;
  for (const auto& g : listed.at("genres").as_array()) ids.emplace_back(g.at("id").as_string());
  ASSERT_EQ(ids.size(), 8u);
  for (const std::string& genre : ids) {
    SCOPED_TRACE(genre);
    const fs::path out = engine->root() / "out" / genre;
    const auto r = api::post_ok(*engine, "/api/auto/generate-kit",
                                {{"genre_id", genre}, {"kick_style_id", ""}, {"artwork_choice", "none"}, {"output_dir", out.string()}});
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    const auto& kit = r.at("kit").as_object();
    EXPECT_EQ(kit.at("curation_report").at("curated_by_agent"), false) << "no model chose a quick build";
    const auto& samples = kit.at("samples").as_array();
    ASSERT_EQ(samples.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
      const std::string name(samples[i].at("name").as_string());
      // "003_clap_wide.wav": the pad's position, then the source's name.
      ASSERT_GT(name.size(), 4u);
      const std::string source = name.substr(4);
      EXPECT_FALSE(kInaudible.contains(source)) << "pad " << i + 1 << " holds " << source << ", which nobody can hear";
      const auto family = kFamilies.find(source);
      ASSERT_NE(family, kFamilies.end()) << name;
      EXPECT_TRUE(kPads[i].contains(family->second))
          << "pad " << i + 1 << " holds " << source << ", a " << family->second << " sound";
      // Polished and heard: the pad's file is no silence that calls itself mastered.
      EXPECT_TRUE(std::string(samples[i].at("dsp_notes").as_string()).starts_with("Notched @ "))
          << samples[i].at("dsp_notes");
      const fs::path file(std::string(samples[i].at("filepath").as_string()));
      EXPECT_GT(ac_rms_db(file), -45.0) << file;
    }
  }
}

TEST_F(QuickBuildFamilies, APackOfKitsHoldsNoInaudibleSoundAndClaimsNoModel) {
  const fs::path out = engine->root() / "packs";
  const auto r = api::post_ok(*engine, "/api/auto/batch-produce-pack",
                              {{"pack_name", "Family Pack"},
                               {"genre_id", "trap"},
                               {"kick_style_id", ""},
                               {"kit_count", 2},
                               {"artwork_choice", "none"},
                               {"output_dir", out.string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const auto& kits = r.at("kits").as_array();
  ASSERT_EQ(kits.size(), 2u);
  for (const auto& kit : kits) {
    EXPECT_EQ(kit.at("curation_report").at("curated_by_agent"), false);
    for (const auto& s : kit.at("samples").as_array()) {
      const std::string name(s.at("name").as_string());
      EXPECT_FALSE(kInaudible.contains(name.substr(4))) << name;
      EXPECT_GT(ac_rms_db(std::string(s.at("filepath").as_string())), -45.0) << name;
    }
  }
}

TEST_F(QuickBuildFamilies, SixtyFourZonesHoldNoInaudibleSound) {
  const fs::path out = engine->root() / "zones";
  const auto r = api::post_ok(*engine, "/api/auto/generate-kit",
                              {{"genre_id", "house_garage"},
                               {"kick_style_id", ""},
                               {"kit_mode", "mpce_64"},
                               {"artwork_choice", "none"},
                               {"output_dir", out.string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const auto& zones = r.at("kit").at("samples").as_array();
  ASSERT_EQ(zones.size(), 64u);
  for (const auto& z : zones) {
    const std::string file(z.at("filepath").as_string());
    for (const std::string& quiet : kInaudible)
      EXPECT_EQ(file.find(quiet.substr(0, quiet.size() - 4)), std::string::npos) << file;
    EXPECT_GT(ac_rms_db(file), -45.0) << file;
  }
}

}  // namespace
