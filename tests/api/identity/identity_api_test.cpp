// What the scan stores a sound as, on the real engine: a library of sounds
// made by the test under neutral names, and the recorded kits of the
// hydrogen-drumkits package under neutral names, read back from the listing
// as the UI reads it (category and type).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <string>

#include "api/harness.h"
#include "support/drum_kits.h"
#include "support/drum_synth.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
namespace si = sound_identity;
using si::Family;

// The listing's rows by file name, after the folder was added.
std::map<std::string, bj::object> scan_and_list(const api::Engine& engine, const fs::path& dir) {
  const auto r = engine.post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", dir.string()}}));
  EXPECT_EQ(r.status, 200) << r.body;
  const auto listing = engine.get("/api/library/samples");
  EXPECT_EQ(listing.status, 200) << listing.body;
  std::map<std::string, bj::object> by;
  const bj::value body = listing.json();
  for (const auto& s : body.at("samples").as_array())
    by[std::string(s.at("filename").as_string())] = s.as_object();
  return by;
}

Family family_in(const bj::object& row) {
  records::SampleInfo s;
  s.filename = "s.wav";  // the stored columns alone
  s.category_heuristic = std::string(row.at("category_heuristic").as_string());
  if (row.at("perc_type").is_string()) s.perc_type = std::string(row.at("perc_type").as_string());
  return si::family_of(s);
}

TEST(IdentityApi, ASoundWithoutARoleWordIsStoredAsWhatItMeasures) {
  api::Engine engine;
  const fs::path dir = engine.root() / "Crate";
  fs::create_directories(dir);
  using drum_synth::Role;
  const std::pair<const char*, Role> files[] = {
      {"s0001.wav", Role::Kick},  {"s0002.wav", Role::Snare},     {"s0003.wav", Role::ClosedHat},
      {"s0004.wav", Role::OpenHat}, {"s0005.wav", Role::Cymbal}, {"s0006.wav", Role::Tom},
      {"s0007.wav", Role::Bass},  {"s0008.wav", Role::Clap},      {"Punch.wav", Role::Kick},
  };
  for (const auto& [name, role] : files)
    ASSERT_TRUE(drum_synth::write_wav((dir / name).string(), drum_synth::make(role, 2000)));
  const auto by = scan_and_list(engine, dir);
  for (const auto& [name, role] : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(by.count(name));
    const bj::object& row = by.at(name);
    EXPECT_EQ(family_in(row), static_cast<Family>(static_cast<int>(role))) << bj::serialize(row);
  }
  // No note on the hats and the cymbal; the 808 shows one.
  for (const char* name : {"s0003.wav", "s0004.wav", "s0005.wav"}) EXPECT_EQ(by.at(name).at("note"), "") << name;
  EXPECT_NE(by.at("s0007.wav").at("note"), "");
}

// The package is installed by scripts/bootstrap: a machine without it has
// not run bootstrap, and this test says so rather than passing quietly.
TEST(IdentityApi, RecordedDrumKitsUnderNeutralNamesAreStoredAsTheirFamilies) {
  ASSERT_TRUE(fs::is_directory(drum_kits::kRoot))
      << drum_kits::kRoot << " is missing: the hydrogen-drumkits package is not installed (run scripts/bootstrap)";
  const auto sounds = drum_kits::kit_sounds();
  ASSERT_GT(sounds.size(), 500u);
  api::Engine engine;
  const fs::path dir = engine.root() / "Kits";
  fs::create_directories(dir);
  std::map<std::string, Family> truth;
  int serial = 0;
  for (const auto& k : sounds) {
    const std::string name = "s" + std::to_string(10000 + ++serial) + k.path.extension().string();
    fs::copy_file(k.path, dir / name);
    truth[name] = k.family;
  }
  const auto by = scan_and_list(engine, dir);
  std::map<Family, std::pair<int, int>> tally;  // right, all
  for (const auto& [name, family] : truth) {
    ASSERT_TRUE(by.count(name)) << name;
    auto& t = tally[family];
    ++t.second;
    t.first += family_in(by.at(name)) == family;
  }
  int right = 0, all = 0;
  for (const auto& [family, t] : tally) {
    // The figures the benchmark reports for these kits, with some room.
    EXPECT_GE(t.first, 0.85 * t.second) << si::family_name(family) << ": " << t.first << " of " << t.second;
    right += t.first;
    all += t.second;
  }
  EXPECT_GE(right, 0.9 * all) << right << " of " << all;
}

}  // namespace

// The batch enhancer names each output by what the sound is, as the library
// stores it: an unnamed kick is a kick (not an "808" for ringing long), an
// unnamed snare or tom not "Percussion".
TEST(IdentityApi, BatchOutputsAreNamedByTheSoundsIdentity) {
  api::Engine engine;
  const fs::path dir = engine.root() / "Unnamed";
  fs::create_directories(dir);
  using drum_synth::Role;
  const std::pair<const char*, const char*> want[] = {
      {"s0001.wav", "Crate_Kick_01.wav"}, {"s0002.wav", "Crate_Snare_01.wav"}, {"s0003.wav", "Crate_Hihat_01.wav"},
      {"s0004.wav", "Crate_Tom_01.wav"},  {"s0005.wav", "Crate_808_01.wav"},   {"808 Kick.wav", "Crate_Kick_02.wav"},
  };
  const Role roles[] = {Role::Kick, Role::Snare, Role::ClosedHat, Role::Tom, Role::Bass, Role::Kick};
  bj::array paths;
  for (std::size_t i = 0; i < std::size(want); ++i) {
    ASSERT_TRUE(drum_synth::write_wav((dir / want[i].first).string(), drum_synth::make(roles[i], 2000)));
    paths.push_back(bj::value((dir / want[i].first).string()));
  }
  const auto r =
      engine.post_json("/api/enhancer/batch", bj::serialize(bj::object{{"filepaths", paths},
                                                                       {"output_dir", (engine.root() / "out").string()},
                                                                       {"author", ""},
                                                                       {"kit_name", "Crate"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  const bj::value j = r.json();
  ASSERT_EQ(j.at("processed_count"), std::size(want)) << r.body;
  const auto& results = j.at("results").as_array();
  for (std::size_t i = 0; i < std::size(want); ++i)
    EXPECT_EQ(results[i].at("new_filename").as_string(), want[i].second) << want[i].first;
}
