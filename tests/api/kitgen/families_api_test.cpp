// Each pad of a rule kit holds its slot's family, on the real engine, over a
// sox-made library of known roles: every family a layout asks for, crashes
// longer than any one-shot limit, byte copies of three sounds, and three files
// that cannot be heard (a constant offset, noise at -48 dBFS, a lone click).
// No model is reachable, so every kit here is chosen by rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "audio/audio_engine.h"
#include "api/tool_run.h"
#include "api/kitgen/sox_sounds.h"
#include "json/decode.h"
#include "records/sample_info.h"
#include "sound_identity/sound_identity.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using sound_identity::Family;

using soxsounds::sox;

std::string secs(double s) { return std::to_string(s); }
void tone(const fs::path& dir, const std::string& name, double len, double hz) {
  soxsounds::tone(dir, name, secs(len), std::to_string(hz));
}
void hiss(const fs::path& dir, const std::string& name, double len, const char* colour, int highpass) {
  soxsounds::hiss(dir, name, secs(len), colour, std::to_string(highpass));
}
std::string num(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// A drum folder of 8 kicks, 6 snares and 4 toms, nothing else.
void make_drums(const fs::path& dir) {
  fs::create_directories(dir);
  for (int i = 1; i <= 8; ++i) tone(dir, "Kick " + num(i) + ".wav", 0.28 + 0.02 * i, 45.0 + 5.0 * i);
  for (int i = 1; i <= 6; ++i) hiss(dir, "Snare " + num(i) + ".wav", 0.16 + 0.04 * i, "whitenoise", 200 + 100 * i);
  for (int i = 1; i <= 4; ++i) tone(dir, "Tom " + num(i) + ".wav", 0.3 + 0.05 * i, 80.0 + 20.0 * i);
}

// The drum folder and every other family, the inaudible files and the copies.
void make_library(const fs::path& dir) {
  make_drums(dir);
  for (int i = 1; i <= 3; ++i) hiss(dir, "Clap " + num(i) + ".wav", 0.14 + 0.04 * i, "pinknoise", 700);
  for (int i = 1; i <= 3; ++i) hiss(dir, "Rim " + num(i) + ".wav", 0.05 + 0.03 * i, "pinknoise", 1500);
  for (int i = 1; i <= 4; ++i) hiss(dir, "HiHat Closed " + num(i) + ".wav", 0.06 + 0.03 * i, "whitenoise", 7000);
  for (int i = 1; i <= 3; ++i) hiss(dir, "HiHat Open " + num(i) + ".wav", 0.4 + 0.1 * i, "whitenoise", 6000);
  // Longer than the 2 s limit of short one-shots, by far.
  for (int i = 1; i <= 3; ++i) hiss(dir, "Crash " + num(i) + ".wav", 2.1 + 0.3 * i, "whitenoise", 3000);
  for (int i = 1; i <= 2; ++i) hiss(dir, "Ride " + num(i) + ".wav", 2.0 + 0.4 * i, "whitenoise", 5000);
  // One pitch, so that every 808 may sit in another's zones.
  for (int i = 1; i <= 4; ++i) tone(dir, "808 Bass " + num(i) + ".wav", 1.1 + 0.3 * i, 43.65);
  const char* perc[] = {"Shaker", "Conga", "Cowbell", "Clave", "Bongo", "Triangle"};
  for (int i = 0; i < 6; ++i) hiss(dir, std::string(perc[i]) + " 01.wav", 0.12 + 0.05 * i, "brownnoise", 900 + 300 * i);
  // C, E and G: every two of them agree with each other's key.
  const double notes[] = {130.81, 261.63, 329.63, 392.0};
  for (int i = 0; i < 4; ++i) tone(dir, "Synth Stab " + num(i + 1) + ".wav", 0.45 + 0.1 * i, notes[i]);
  for (int i = 0; i < 4; ++i) tone(dir, "Vox Hey " + num(i + 1) + ".wav", 0.5 + 0.1 * i, notes[i]);
  for (int i = 1; i <= 3; ++i) hiss(dir, "FX Riser " + num(i) + ".wav", 0.9 + 0.3 * i, "pinknoise", 900);

  // Cannot be heard: a constant offset (peak and RMS at -6 dBFS), noise at
  // -48 dBFS and one click in half a second of silence.
  fixture::write_file(dir / "Kick DC.wav", fixture::pcm_wav(std::vector<float>(17640, 0.5f), 1, 44100, 16));
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / "Snare Quiet.wav").string(), "synth", "0.3", "whitenoise",
       "vol", "0.004"});
  std::vector<float> click(22050, 0.0f);
  click[100] = 0.9f;
  fixture::write_file(dir / "Perc Click.wav", fixture::pcm_wav(click, 1, 44100, 16));

  // Byte copies under other names.
  fs::copy_file(dir / "Kick 01.wav", dir / "Kick Punch.wav");
  fs::copy_file(dir / "HiHat Closed 01.wav", dir / "HiHat Closed Tight.wav");
  fs::copy_file(dir / "Crash 01.wav", dir / "Crash Wide.wav");
}

const std::map<std::string, std::string> kCopyOf = {
    {"Kick Punch.wav", "Kick 01.wav"}, {"HiHat Closed Tight.wav", "HiHat Closed 01.wav"}, {"Crash Wide.wav", "Crash 01.wav"}};

// The sound a file name stands for: a copy is the sound it copies.
std::string sound_of(const std::string& name) {
  const auto it = kCopyOf.find(name);
  return it == kCopyOf.end() ? name : it->second;
}

Family family_of_name(const std::string& name) {
  const auto id = sound_identity::identity_from_name(name);
  return id ? id->family : Family::Percussion;
}

std::string text(const bj::value& v, const char* key) {
  const auto* o = v.as_object().if_contains(key);
  return o && o->is_string() ? std::string(o->as_string()) : std::string();
}

std::string lines(const bj::value& list) {
  std::string all;
  for (const auto& l : list.as_array()) all += std::string(l.as_string()) + "\n";
  return all;
}

class FamiliesApi : public soxsounds::LibrarySuite {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    make_library(engine->root() / "Library");
    ASSERT_TRUE(soxsounds::add_to_library(*engine, engine->root() / "Library").contains("files_found"));
    make_drums(engine->root() / "Drums");
  }
  static bj::object generate(bj::object extra) {
    bj::object body{{"model_name", "none"}, {"base_url", "http://127.0.0.1:9"}, {"output_dir", out_dir().string()}};
    for (auto& [k, v] : extra) body[k] = v;
    const auto r = engine->post_json("/api/generate", bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().as_object() : bj::object{};
  }
  // The built-in layouts, each with its slots' families by pad.
  static std::vector<std::pair<std::string, std::map<std::int64_t, std::pair<std::string, Family>>>> layouts() {
    std::vector<std::pair<std::string, std::map<std::int64_t, std::pair<std::string, Family>>>> out;
    const bj::value list = engine->get("/api/pad-presets").json();
    for (const auto& p : list.at("presets").as_array()) {
      if (!p.at("is_builtin").as_bool()) continue;
      auto& [id, slots] = out.emplace_back(std::string(p.at("id").as_string()), decltype(out)::value_type::second_type{});
      for (const auto& s : p.at("slots").as_array()) {
        const auto f = sound_identity::family_for_slot(text(s, "category"), text(s, "role"), text(s, "keyword_hint"));
        if (f) slots[s.at("pad_index").as_int64()] = {text(s, "role"), *f};
      }
    }
    return out;
  }
};

TEST_F(FamiliesApi, EveryLayoutTakesItsFamiliesNoSilenceAndNoCopyTwiceOnAPad) {
  const auto all = layouts();
  ASSERT_EQ(all.size(), 7u);
  for (const char* vibe : {"Dark Trap Heavy 808s", "Boom bap, dusty and dry", "Lo-fi house"})
    for (const auto& [id, slots] : all) {
      SCOPED_TRACE(id + " / " + vibe);
      const auto j = generate({{"use_library", true},
                               {"kit_mode", "mpce_64"},
                               {"include_melodic", true},
                               {"pad_preset_id", id},
                               {"vibe", vibe}});
      ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
      const auto& pads = j.at("selected_samples").as_array();
      const auto& zones = j.at("quadrant_samples").as_array();
      ASSERT_EQ(pads.size(), 16u);
      ASSERT_EQ(zones.size(), 64u);
      // The library holds more of every family than any layout asks for, so
      // no pad needs a stand-in.
      std::set<std::string> on_pads;
      for (std::size_t p = 0; p < 16; ++p) {
        // The exported pad points at the kit's copy; zone 0 keeps the source's name.
        const std::string name = text(zones[p * 4], "filename");
        const auto slot = slots.find(static_cast<std::int64_t>(p));
        if (slot != slots.end())
          EXPECT_TRUE(sound_identity::fits(slot->second.second, family_of_name(name), false))
              << "pad " << p + 1 << " (" << slot->second.first << ") holds " << name;
        EXPECT_TRUE(on_pads.insert(sound_of(name)).second) << name << " (or its copy) on two pads";
      }
      std::map<std::int64_t, std::multiset<std::string>> per_pad;
      for (const auto& z : zones) {
        const std::string name = text(z, "filename");
        // Inaudible by the engine's own rule (the DC file, the quiet noise and
        // the click are in the library to be left out by it).
        const auto record = json::decode_record<records::SampleInfo>(bj::serialize(z));
        ASSERT_TRUE(record.has_value()) << bj::serialize(z);
        EXPECT_TRUE(sound_identity::audible(*record)) << name;
        per_pad[z.at("pad_index").as_int64()].insert(sound_of(name));
      }
      for (const auto& [pad, held] : per_pad)
        for (const auto& s : held) EXPECT_EQ(held.count(s), 1u) << s << " twice on pad " << pad + 1;
      // A tonal pad's zones keep to its key (a third, fourth or fifth away at most).
      for (std::size_t p = 0; p < 16; ++p) {
        const Family f = family_of_name(text(zones[p * 4], "filename"));
        if (f != Family::Tonal && f != Family::Vocal && f != Family::Bass) continue;
        const auto key = audio_engine::note_pitch_class(text(zones[p * 4], "note"));
        for (std::size_t q = 1; q < 4 && key; ++q) {
          const auto note = audio_engine::note_pitch_class(text(zones[p * 4 + q], "note"));
          ASSERT_TRUE(note.has_value()) << text(zones[p * 4 + q], "filename") << " has no note";
          const int d = std::abs(*note - *key) % 12;
          EXPECT_TRUE(std::min(d, 12 - d) == 0 || (std::min(d, 12 - d) >= 3 && std::min(d, 12 - d) <= 5))
              << text(zones[p * 4 + q], "filename") << " off the key of pad " << p + 1;
        }
      }
      EXPECT_TRUE(j.at("quality_report").at("repeated_sounds").as_array().empty())
          << lines(j.at("quality_report").at("repeated_sounds"));
      EXPECT_TRUE(j.at("kit_warnings").as_array().empty()) << lines(j.at("kit_warnings"));
    }
}

TEST_F(FamiliesApi, ALongCrashIsShortenedOnItsPadNotLeftOut) {
  const auto j = generate({{"use_library", true}, {"kit_mode", "standard"}, {"pad_preset_id", "mpc-standard"}});
  ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
  const auto& pads = j.at("selected_samples").as_array();
  ASSERT_EQ(pads.size(), 16u);
  // Pads 11 and 12 are the crash and the ride; every cymbal is over 2.2 s.
  for (std::size_t p : {10u, 11u}) {
    const std::string file = text(pads[p], "filepath");
    EXPECT_EQ(family_of_name(text(pads[p], "filename")), Family::Cymbal) << file;
    const auto len = testtool::run({"soxi", "-D", file});
    ASSERT_EQ(len.code, 0) << len.out;
    EXPECT_LE(std::stod(len.out), 2.0 + 0.01) << file;
    EXPECT_GT(std::stod(len.out), 1.5) << file;
  }
  EXPECT_GE(j.at("curation_report").at("auto_truncated_count").as_int64(), 2);
}

TEST_F(FamiliesApi, AFolderOfKicksSnaresAndTomsFillsThoseThreePadsRightAndNamesTheRest) {
  const auto j = generate({{"folder_paths", bj::array{(engine->root() / "Drums").string()}},
                           {"kit_mode", "standard"},
                           {"pad_preset_id", "mpc-standard"}});
  ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
  const auto& pads = j.at("selected_samples").as_array();
  ASSERT_EQ(pads.size(), 16u);
  EXPECT_EQ(family_of_name(text(pads[0], "filename")), Family::Kick);
  EXPECT_EQ(family_of_name(text(pads[1], "filename")), Family::Snare);
  EXPECT_EQ(family_of_name(text(pads[8], "filename")), Family::Tom);
  std::map<Family, int> count;
  std::map<std::string, std::string> category;
  for (const auto& p : pads) {
    ++count[family_of_name(text(p, "filename"))];
    category[text(p, "filename")] = text(p, "category_heuristic");
  }
  // Eighteen drums for sixteen pads: every tom (the tom pad and the
  // percussion pads it stands in for), the snare and clap pads' snares.
  EXPECT_EQ(count[Family::Kick] + count[Family::Snare] + count[Family::Tom], 16);
  EXPECT_EQ(count[Family::Tom], 4);
  EXPECT_GE(count[Family::Snare], 2);
  for (const auto& [name, c] : category)
    if (family_of_name(name) != Family::Kick) EXPECT_NE(c, "Kick") << name;
  // The hat pad holds a drum of another family, and the warning says the
  // library has no hat at all.
  const std::string warnings = lines(j.at("kit_warnings"));
  EXPECT_NE(warnings.find("Pad 5 (Closed Hi-Hat) holds"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("the library has no closed hat sound"), std::string::npos) << warnings;
}

TEST_F(FamiliesApi, StrictModeRefusesAKitOfWrongFamiliesAndNamesEachPad) {
  const auto j = generate({{"folder_paths", bj::array{(engine->root() / "Drums").string()}},
                           {"kit_mode", "standard"},
                           {"pad_preset_id", "mpc-standard"},
                           {"strict_mode", true}});
  ASSERT_TRUE(j.contains("error")) << bj::serialize(j);
  EXPECT_NE(std::string(j.at("error").as_string()).find("did not pass strict kit matching"), std::string::npos);
  const std::string why = lines(j.at("strict_failures"));
  for (const char* pad : {"Pad 5 (Closed Hi-Hat)", "Pad 11 (Crash Cymbal)", "Pad 13 (Vocal Chop / Chant)"})
    EXPECT_NE(why.find(pad), std::string::npos) << pad << "\n" << why;
  EXPECT_EQ(why.find("Pad 1 (Main Foundation Kick)"), std::string::npos) << why;
  // No 808 in the folder: nothing was weighed against the kick.
  EXPECT_EQ(j.at("quality_report").at("kick_808_decoupled"), true);
  EXPECT_FALSE(fs::exists(j.contains("output_dir") ? fs::path(std::string(j.at("output_dir").as_string())) : fs::path()));
}

TEST_F(FamiliesApi, AVocalPadWithoutMelodicSoundsSaysTheModeLeftThemOut) {
  const auto j = generate({{"use_library", true}, {"kit_mode", "standard"}, {"pad_preset_id", "mpc-standard"}});
  ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
  const std::string warnings = lines(j.at("kit_warnings"));
  EXPECT_NE(warnings.find("Pad 13 (Vocal Chop / Chant) holds"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("the library's 4 vocal sounds were left out (melodic sounds are left out unless "
                          "Include Melodic Elements is on)"),
            std::string::npos)
      << warnings;
  EXPECT_EQ(warnings.find("the library has no vocal"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("include_"), std::string::npos) << warnings;
}

}  // namespace
