// The pads of a program the builder writes are coloured and choked by what
// their sounds are, as sound_identity answers it: a hat whose name says
// nothing is measured as a hat (yellow, in the hats' mute group), and no
// role word is read inside another word ("Abduction" holds no "bd",
// "Lowrider" no "ride").
#include <gtest/gtest.h>

#include <map>

#include "api/builder/run_build.h"
#include "api/harness.h"
#include "support/drum_synth.h"
#include "unit/expansion_builder/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace eb_test;

TEST(BuilderSoundFamilies, UnnamedAndMisleadingNamesTakeTheColourAndGroupOfWhatTheSoundIs) {
  api::Engine engine;
  TempDir t;
  const fs::path src = t / "src", out = t / "out";
  const fs::path kit = src / "Loose";
  fs::create_directories(kit);
  using drum_synth::Role;
  struct Case {
    const char* file;
    Role role;
    std::int64_t colour;
    std::int64_t mute;
  };
  const Case cases[] = {
      {"s0001.wav", Role::ClosedHat, 0xFFFF00, 1},  // measured as a hat
      {"s0002.wav", Role::OpenHat, 0xFFFF00, 1},
      {"Abduction.wav", Role::Snare, 0xFF8C00, 0},  // a snare, not a kick for its "bd"
      {"Lowrider.wav", Role::Tom, 0x00CC44, 0},     // a tom, not a cymbal for its "ride"
      {"Kick 1.wav", Role::Kick, 0xFF2020, 0},
  };
  for (const Case& c : cases)
    ASSERT_TRUE(drum_synth::write_wav((kit / c.file).string(), drum_synth::make(c.role, 2000)));

  const auto st = builder_test::run_build(engine, {{"source", src.string()}, {"target", out.string()}});
  ASSERT_EQ(st.at("built_count"), 1) << bj::serialize(st);
  fs::path built;
  for (const auto& e : fs::directory_iterator(out / "Loose"))
    if (e.path().extension() == ".xtd") built = e.path();
  ASSERT_FALSE(built.empty());
  const auto track = read_track(built);
  const auto& program = track.doc.at("data").at("program").as_object();
  const auto& instruments = program.at("drum").at("instruments").as_array();
  const auto& colours = program.at("programPads").at("pads").as_object();
  // Each pad by the sound on it.
  std::map<std::string, std::size_t> pad_of;
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    const auto& layers = instruments[i].at("layersv").as_array();
    if (layers.empty()) continue;
    const auto& name = layers[0].at("sampleName").as_string();
    if (!name.empty()) pad_of.emplace(std::string(name), i);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string stem = fs::path(c.file).stem().string();
    ASSERT_TRUE(pad_of.count(stem)) << bj::serialize(program.at("drum"));
    const std::size_t pad = pad_of.at(stem);
    EXPECT_EQ(colours.at("value" + std::to_string(pad)).to_number<std::int64_t>(), c.colour);
    EXPECT_EQ(instruments[pad].at("whichMuteGroup").to_number<std::int64_t>(), c.mute);
  }
}

}  // namespace
