// Kits of the engine's for the API tests that polish or download one: sixteen
// pad sounds the test makes, and the kit the kit sync writes from them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/sound_records.h"

namespace testkit {

// Sixteen pad records of tones `seconds` long, written into `folder` as
// pad0.wav … pad15.wav, in the categories a drum kit holds.
inline boost::json::array pad_tones(const std::filesystem::path& folder, double seconds) {
  const char* cats[] = {"Kick", "Snare", "Hihat", "Hihat", "Clap", "Percussion", "Percussion", "Bass",
                        "Kick", "Snare", "Percussion", "Synth", "Vocal", "Percussion", "Hihat", "Loop"};
  boost::json::array pads;
  for (int i = 0; i < 16; ++i) {
    const std::filesystem::path p = folder / ("pad" + std::to_string(i) + ".wav");
    testsound::write_tone_wav(p, seconds, 110.0 * (i + 1));
    auto rec = testsound::sample_record(p, cats[i], seconds);
    rec["pad_index"] = i;
    pads.push_back(rec);
  }
  return pads;
}

// The kit "Heavy Kit" the kit sync writes into `out` from `pads`, and the
// records of its own pad files in pad order: what a polish of it is sent.
inline boost::json::array synced_kit(const api::Engine& engine, const std::filesystem::path& out,
                                     const boost::json::array& pads) {
  namespace bj = boost::json;
  const auto r = engine.post_json("/api/sync-kit", bj::serialize(bj::object{{"kit_name", "Heavy Kit"},
                                                                             {"output_dir", out.string()},
                                                                             {"is_mpce", false},
                                                                             {"selected_samples", pads}}));
  EXPECT_EQ(r.status, 200) << r.body;
  if (r.status != 200) return {};
  const auto j = r.json().as_object();
  EXPECT_EQ(j.at("status"), "success") << r.body;
  std::vector<std::filesystem::path> files;
  for (const auto& f : std::filesystem::directory_iterator(out / "Heavy Kit" / "Heavy Kit_[TrackData]"))
    files.push_back(f.path());
  std::sort(files.begin(), files.end());
  bj::array in_kit;
  for (std::size_t i = 0; i < files.size() && i < pads.size(); ++i) {
    auto rec = testsound::sample_record(files[i], std::string(pads[i].at("category_heuristic").as_string()));
    rec["pad_index"] = i;
    in_kit.push_back(rec);
  }
  return in_kit;
}

}  // namespace testkit
