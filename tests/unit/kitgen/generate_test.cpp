// The generation road's memory of a kit: after an export that shortened every
// pad, the history links and the recent ring name the library sounds, while
// the reply still shows the cut files the kit folder holds.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "db/library_db.h"
#include "kitgen/kitgen.h"
#include "net/http_client.h"
#include "ops/generate_kit.h"
#include "pad_presets/pad_presets.h"
#include "samples.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using kittest::S;
using records::SampleInfo;

TEST(GenerateIdentity, ShortenedPadsAreRememberedByTheirLibraryPaths) {
  fixture::TempDir tmp;
  const db::LibraryDb library{tmp.path / "sound_library.db"};
  db::create_schema(library.path);
  const char* cats[] = {"Kick",       "Snare",      "Snare", "Bass",  "Hihat", "Hihat", "Percussion", "Percussion",
                        "Percussion", "Percussion", "Hihat", "Hihat", "Vocal", "Synth", "Synth",      "Percussion"};
  std::vector<SampleInfo> sounds;
  std::set<std::string> library_paths;
  for (int i = 0; i < 16; ++i) {
    const fs::path f = tmp.path / "lib" / ("sound_" + std::to_string(i) + ".wav");
    // Half a second: longer than the 0.25 s limit, so every pad is cut.
    fixture::write_file(f, fixture::pcm_wav(fixture::sine(200.0 + 10 * i, 44100, 22050), 1, 44100, 16));
    sounds.push_back(S(f.string(), cats[i], 0.5f));
    library_paths.insert(f.string());
  }
  ASSERT_TRUE(db::upsert_sounds(library, sounds));
  const net::HttpClient http(std::chrono::seconds(5));
  pad_presets::PadPresetStore presets;

  for (const char* mode : {"standard", "mpce_64"}) {
    SCOPED_TRACE(mode);
    kitgen::RecentSampleRing ring;
    records::GenerateRequest req;
    req.model_name = "none";
    req.base_url = "http://127.0.0.1:9";
    req.output_dir = (tmp.path / "out" / mode).string();
    req.kit_mode = mode;
    req.pre_scanned_samples = sounds;
    req.curation_mode = "loops_and_truncate";
    req.max_duration_sec = 0.25f;
    auto reply = records::serialize(ops::generate_kit({library, http, presets, ring}, std::move(req)));
    ASSERT_EQ(reply["status"], "complete") << boost::json::serialize(reply);
    // Every pad is cut, and in the 64-zone form every zone.
    EXPECT_EQ(reply["curation_report"].at("auto_truncated_count"), std::string(mode) == "standard" ? 16 : 64);

    // The reply shows the cut files in the kit folder ...
    const std::string kit(reply["output_dir"].as_string());
    for (const auto& p : reply["selected_samples"].as_array())
      EXPECT_TRUE(std::string(p.at("filepath").as_string()).starts_with(kit + "/")) << p.at("filepath");
    // ... the ring and the history know the sounds they were cut from.
    const auto remembered = ring.snapshot();
    EXPECT_EQ(std::set<std::string>(remembered.begin(), remembered.end()), library_paths);
    const auto linked = db::recent_kit_sound_paths(library, 1);
    ASSERT_TRUE(linked);
    EXPECT_EQ(std::set<std::string>(linked->begin(), linked->end()), library_paths);
  }
}

// A library of 100,000 sounds: kits draw from all of it, the oldest half
// too, not only from the newest rows a listing shows.
TEST(GeneratePool, EveryStoredSoundCanBePicked) {
  fixture::TempDir tmp;
  const db::LibraryDb library{tmp.path / "sound_library.db"};
  db::create_schema(library.path);
  const fs::path dir = tmp.path / "lib";
  // A file system allows some tens of thousands of links to one file.
  std::vector<fs::path> bases;
  for (int b = 0; b < 4; ++b) {
    bases.push_back(dir / ("base " + std::to_string(b) + ".wav"));
    fixture::write_file(bases.back(), fixture::pcm_wav(fixture::sine(180.0 + b, 44100, 13230), 1, 44100, 16));
  }
  const char* roles[] = {"Kick", "Snare", "Clap", "808", "HiHat", "Crash", "Perc", "Vox", "Synth", "Tom"};
  const char* cats[] = {"Kick",  "Snare",      "Snare", "Bass",  "Hihat",
                        "Hihat", "Percussion", "Vocal", "Synth", "Percussion"};
  constexpr int kSounds = 100000;
  std::vector<SampleInfo> sounds;
  sounds.reserve(kSounds);
  for (int i = 0; i < kSounds; ++i) {
    // Hard links: one file's bytes behind every row, each row its own path.
    char name[48];
    std::snprintf(name, sizeof name, "%s %06d.wav", roles[i % 10], i);
    const fs::path f = dir / name;
    fs::create_hard_link(bases[static_cast<std::size_t>(i % 4)], f);
    sounds.push_back(S(f.string(), cats[i % 10], 0.3f));
  }
  ASSERT_TRUE(db::upsert_sounds(library, sounds));  // row ids follow i: the older half is i < 50,000
  const net::HttpClient http(std::chrono::seconds(5));
  pad_presets::PadPresetStore presets;
  kitgen::RecentSampleRing ring;
  std::size_t older = 0, placed = 0;
  for (int round = 0; round < 3; ++round) {
    records::GenerateRequest req;
    req.model_name = "none";
    req.base_url = "http://127.0.0.1:9";
    req.output_dir = (tmp.path / "out" / std::to_string(round)).string();
    req.use_library = true;
    auto reply = records::serialize(ops::generate_kit({library, http, presets, ring}, std::move(req)));
    ASSERT_EQ(reply["status"], "complete") << boost::json::serialize(reply);
    for (const auto& z : reply["quadrant_samples"].as_array()) {
      const std::string n(z.at("filename").as_string());
      std::smatch m;
      ASSERT_TRUE(std::regex_search(n, m, std::regex("(\\d{6})\\.wav$"))) << n;
      older += std::stoi(m[1].str()) < kSounds / 2;
      ++placed;
    }
  }
  EXPECT_EQ(placed, 3u * 64);
  EXPECT_GT(older, placed / 5) << "sounds of the older half are picked like any other";
}

}  // namespace
