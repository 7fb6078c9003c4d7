// The kits the generation road chooses for a fixed library and seed: a library
// file of 168 catalogued sounds with real WAV files behind them, generated
// kit after kit (so history and the recent ring weigh in) with the model
// unreachable, must hold the same sounds on the same pads and zones as the
// recorded kits. A change meant only to make the road faster must leave every
// entry of the table as it is.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/library_db.h"
#include "kitgen/kit_editing.h"
#include "kitgen/kitgen.h"
#include "net/http_client.h"
#include "pad_presets/pad_presets.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using records::SampleInfo;

struct Kind {
  const char* category;
  const char* stem;
  float min_s, max_s;
  bool loop = false;
};

const Kind kKinds[] = {
    {"Kick", "kick_boom", 0.2f, 0.8f},       {"Kick", "bd_punch", 0.3f, 1.4f},
    {"Snare", "snare_crack", 0.15f, 0.6f},   {"Snare", "rim_snare_ghost", 0.1f, 0.9f},
    {"Clap", "clap_tight", 0.1f, 0.7f},      {"Bass", "808_long", 0.6f, 3.5f},
    {"Bass", "bass_sub", 0.4f, 2.5f},        {"Hihat", "hihat_closed", 0.05f, 0.3f},
    {"Hihat", "hihat_open", 0.4f, 1.5f},     {"Hihat", "hh_tight", 0.05f, 0.5f},
    {"Percussion", "shaker", 0.1f, 0.8f},    {"Percussion", "conga_hit", 0.1f, 1.0f},
    {"Percussion", "tom_low", 0.2f, 1.6f},   {"Percussion", "cowbell_clave", 0.1f, 0.9f},
    {"Cymbal", "crash_cymbal", 0.8f, 3.0f},  {"Cymbal", "ride_bell", 0.5f, 2.5f},
    {"Vocal", "vocal_chop", 0.3f, 2.0f},     {"Vocal", "vox_shout", 0.2f, 1.5f},
    {"Synth", "synth_stab", 0.2f, 2.5f},     {"Synth", "chord_hit_lead", 0.3f, 3.0f},
    {"Loop", "drum_loop", 2.0f, 8.0f, true}, {"FX", "sweep_fx", 0.5f, 4.0f},
    {"FX", "riser_noise", 1.0f, 5.0f},       {"Guitar", "guitar_riff_key", 0.4f, 3.0f},
};
const char* kNotes[] = {"C", "C#", "D", "E", "F", "F#", "G", "A", "A#", "B", "", "Unknown", "D#2", "G1"};
const char* kPacks[] = {"Dusty Boom Bap Vol 1", "Trap Essentials", "Lo-Fi Keys"};

// The fixture's sounds, numbered in their file names ("n042_kick_boom.wav"),
// each one a short real WAV file; the catalogue keeps its own figures for them.
std::vector<SampleInfo> write_library(const fs::path& root) {
  std::uint32_t lcg = 2024;
  auto unit = [&] {
    lcg = lcg * 1664525u + 1013904223u;
    return static_cast<float>(lcg >> 8) / 16777216.0f;
  };
  const auto wav = fixture::pcm_wav(fixture::sine(220.0, 44100, 2205), 1, 44100, 16);
  std::vector<SampleInfo> out;
  for (int i = 0; i < 168; ++i) {
    const Kind& k = kKinds[i % std::size(kKinds)];
    SampleInfo s;
    char name[64];
    std::snprintf(name, sizeof name, "n%03d_%s.wav", i, k.stem);
    s.folder_path = (root / kPacks[(i / 3) % 3]).string();
    s.filename = name;
    s.filepath = (fs::path(*s.folder_path) / s.filename).string();
    fixture::write_file(s.filepath, wav);
    s.category_heuristic = k.category;
    s.duration = k.min_s + (k.max_s - k.min_s) * unit();
    s.sample_rate = 44100;
    s.channels = 1;
    s.bit_depth = 16;
    s.bpm = k.loop ? 90 : 0;
    s.note = kNotes[static_cast<std::size_t>(unit() * std::size(kNotes))];
    if (unit() < 0.7f) s.pitch_hz = 40.0f + 400.0f * unit();
    s.brightness = 300.0f + 9000.0f * unit();
    s.peak_db = -20.0f * unit();
    s.rms_db = s.peak_db - 9.0f;
    s.rating = i % 13 == 0 ? -1 : static_cast<int>(unit() * 3.0f);
    s.sample_type = k.loop ? "loop" : "one_shot";
    out.push_back(std::move(s));
  }
  return out;
}

// "n042_kick_boom.wav" -> "042".
std::string number_of(const boost::json::value& sample) {
  const std::string name(sample.at("filename").as_string());
  return name.size() > 4 && name[0] == 'n' ? name.substr(1, 3) : name;
}

// The kit name, the pads' sound numbers and the zones' sound numbers.
std::string choices_of(const boost::json::object& reply) {
  std::string out(reply.at("kit_name").as_string());
  out += " |";
  for (const auto& p : reply.at("selected_samples").as_array()) out += " " + number_of(p);
  out += " |";
  for (const auto& z : reply.at("quadrant_samples").as_array()) out += " " + number_of(z);
  return out;
}

// The first kit on the fresh library with seed 1.
constexpr const char* kFirstKit =
    "Modern Boom Bap | 144 002 028 006 127 056 109 155 108 082 038 063 119 167 047 045 | 144 097 073 072 "
    "002 050 003 075 028 076 100 004 006 053 006 054 127 151 055 103 056 080 128 032 109 027 099 011 155 "
    "061 012 060 108 010 084 083 082 037 036 058 038 159 110 015 063 158 062 008 119 095 167 119 167 119 "
    "095 167 047 095 047 047 045 069 166 165";

struct Case {
  const char* name;
  std::uint32_t seed;
  std::function<void(records::GenerateRequest&)> options;
  const char* expected;
};

TEST(GenerateChoices, FixedLibraryAndSeedGiveTheRecordedKits) {
  fixture::TempDir tmp;
  const db::LibraryDb library{tmp.path / "sound_library.db"};
  db::create_schema(library.path);
  ASSERT_TRUE(db::upsert_sounds(library, write_library(tmp.path / "Samples")));
  const net::HttpClient http(std::chrono::seconds(5));
  pad_presets::PadPresetStore presets;
  kitgen::RecentSampleRing ring;

  const Case cases[] = {
      {"defaults", 1, [](records::GenerateRequest&) {}, kFirstKit},
      {"defaults again, history and ring in play", 2, [](records::GenerateRequest&) {},
       "Modern Boom Bap | 072 146 100 029 081 032 010 154 132 011 110 014 095 167 047 069 | 072 144 024 073 "
       "146 074 051 050 100 076 028 002 029 029 029 053 081 103 055 151 032 080 152 056 010 059 147 058 154 "
       "037 036 012 132 108 060 084 011 027 123 109 110 111 063 134 014 015 086 158 095 023 119 047 167 119 "
       "095 167 047 095 047 047 069 045 165 119"},
      {"16 pads", 3, [](records::GenerateRequest& r) { r.kit_mode = "standard"; },
       "Modern Boom Bap | 001 098 076 102 009 152 083 037 036 107 134 159 023 167 119 166 |"},
      {"percussion kit", 4, [](records::GenerateRequest& r) { r.kit_type = "percussion"; },
       "Modern Boom Bap | 058 050 100 106 127 152 131 059 012 061 056 128 133 157 084 003 | 058 085 051 037 "
       "050 147 146 122 100 028 122 148 106 037 012 109 127 056 080 151 152 032 080 056 131 109 037 154 059 "
       "011 085 060 012 036 084 109 061 109 011 123 056 152 080 128 128 008 032 080 133 027 147 099 157 037 "
       "036 109 084 012 036 060 003 051 123 027"},
      {"extended with melodic sounds", 5,
       [](records::GenerateRequest& r) {
         r.curation_mode = "extended_samples";
         r.include_melodic = true;
       },
       "Modern Boom Bap | 073 074 148 126 153 056 034 035 108 010 159 135 137 019 162 166 | 073 097 001 025 "
       "074 098 146 075 148 100 002 028 126 053 150 054 153 079 055 151 056 080 152 128 034 012 037 157 035 "
       "082 036 083 108 132 011 109 010 027 058 099 159 038 015 110 135 063 158 014 137 088 113 017 019 016 "
       "090 139 162 161 047 119 166 069 142 094"},
      {"loops and truncate", 6,
       [](records::GenerateRequest& r) {
         r.curation_mode = "loops_and_truncate";
         r.include_loops = true;
       },
       "Modern Boom Bap | 145 146 124 054 055 008 085 082 060 109 111 159 113 067 042 118 | 145 072 073 049 "
       "146 074 051 075 124 148 002 100 054 077 053 150 055 105 127 151 008 032 134 086 085 108 083 058 082 "
       "157 003 123 060 036 084 132 109 012 037 147 111 038 015 159 159 063 062 158 113 089 017 113 067 042 "
       "018 119 042 119 067 018 118 046 021 069"},
      {"short limit that the strict filter cannot meet", 7,
       [](records::GenerateRequest& r) {
         r.curation_mode = "short_one_shots";
         r.max_duration_sec = 0.25f;
       },
       "Modern Boom Bap | 096 002 004 005 105 080 157 083 132 010 015 087 152 153 158 159 | 096 096 072 096 "
       "002 002 148 002 004 002 004 148 005 030 150 053 105 151 127 055 080 032 056 128 157 010 035 132 083 "
       "035 059 132 132 035 083 010 010 035 132 059 015 014 110 062 087 111 038 063 152 127 032 086 153 127 "
       "151 055 158 134 087 110 159 087 110 111"},
      {"another style and layout", 8,
       [](records::GenerateRequest& r) {
         r.vibe = "Lo-Fi Keys";
         r.pad_preset_id = "mpc-808-adjacent";
       },
       "Lo-Fi Keys | 097 149 122 028 151 032 061 107 060 133 062 086 119 167 095 093 | 097 072 024 073 149 "
       "053 149 125 122 099 050 146 028 076 100 148 151 127 081 009 032 056 152 008 061 011 154 012 107 157 "
       "058 108 060 036 082 109 133 037 147 027 062 111 015 158 086 014 134 110 119 095 167 119 167 095 119 "
       "167 095 047 119 167 093 045 069 165"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    records::GenerateRequest req;
    req.model_name = "none";
    req.base_url = "http://127.0.0.1:9";  // nothing listens: the rule-based choice
    req.output_dir = (tmp.path / ("out" + std::to_string(++n))).string();
    req.use_library = true;
    c.options(req);
    kitgen::seed_thread_random(c.seed);
    const auto reply = kitgen::generate_kit_handler({library, http, presets, ring}, std::move(req));
    ASSERT_EQ(reply.if_contains("status") ? reply.at("status") : boost::json::value(), "complete")
        << boost::json::serialize(reply);
    EXPECT_EQ(choices_of(reply), c.expected)
        << "{\"" << c.name << "\", " << c.seed << ", ..., \"" << choices_of(reply) << "\"}";
  }
}

// The library's listing sent as the pool is the same pool: the same kit.
TEST(GenerateChoices, TheListingSentAsThePoolGivesTheLibrarysKit) {
  fixture::TempDir tmp;
  const db::LibraryDb library{tmp.path / "sound_library.db"};
  db::create_schema(library.path);
  ASSERT_TRUE(db::upsert_sounds(library, write_library(tmp.path / "Samples")));
  auto listing = db::load_library_sounds(library);
  ASSERT_TRUE(listing);
  const net::HttpClient http(std::chrono::seconds(5));
  pad_presets::PadPresetStore presets;
  kitgen::RecentSampleRing ring;
  records::GenerateRequest req;
  req.model_name = "none";
  req.base_url = "http://127.0.0.1:9";
  req.output_dir = (tmp.path / "out").string();
  req.pre_scanned_samples = std::move(*listing);
  kitgen::seed_thread_random(1);
  const auto reply = kitgen::generate_kit_handler({library, http, presets, ring}, std::move(req));
  ASSERT_TRUE(reply.if_contains("status")) << boost::json::serialize(reply);
  EXPECT_EQ(choices_of(reply), kFirstKit);
}

// A sound whose file is gone since the scan is never chosen, and the kit is
// still whole: from the library and from a pool sent with the request, with
// one file gone that the kit would hold on a pad or only in a zone, and with a
// whole pack folder gone (more missing sounds than a second choice avoids).
TEST(GenerateChoices, MissingFilesAreNeverChosen) {
  struct Row {
    const char* name;
    bool library;
    std::function<std::vector<std::string>(const boost::json::object& kit, const std::vector<SampleInfo>& sounds)>
        doomed;  // the files to delete, from the kit chosen while all were there
  };
  const auto pad = [](const boost::json::object& kit, const std::vector<SampleInfo>&) {
    return std::vector<std::string>{std::string(kit.at("selected_samples").at(0).at("filepath").as_string())};
  };
  const auto zone_only = [](const boost::json::object& kit, const std::vector<SampleInfo>&) {
    std::set<std::string> pads;
    for (const auto& p : kit.at("selected_samples").as_array()) pads.insert(std::string(p.at("filepath").as_string()));
    for (const auto& z : kit.at("quadrant_samples").as_array())
      if (!pads.contains(std::string(z.at("filepath").as_string())))
        return std::vector<std::string>{std::string(z.at("filepath").as_string())};
    return std::vector<std::string>{};
  };
  const auto pack = [](const boost::json::object&, const std::vector<SampleInfo>& sounds) {
    std::vector<std::string> out;
    for (const auto& s : sounds)
      if (s.folder_path && s.folder_path->ends_with(kPacks[0])) out.push_back(s.filepath);
    return out;
  };
  const Row rows[] = {
      {"library, a pad's file", true, pad},     {"library, a file only a zone holds", true, zone_only},
      {"library, a whole pack", true, pack},    {"sent pool, a pad's file", false, pad},
      {"sent pool, a whole pack", false, pack},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture::TempDir tmp;
    const db::LibraryDb library{tmp.path / "sound_library.db"};
    db::create_schema(library.path);
    const auto sounds = write_library(tmp.path / "Samples");
    ASSERT_TRUE(db::upsert_sounds(library, sounds));
    const net::HttpClient http(std::chrono::seconds(5));
    pad_presets::PadPresetStore presets;
    int n = 0;
    auto generate = [&] {
      kitgen::RecentSampleRing ring;
      records::GenerateRequest req;
      req.model_name = "none";
      req.base_url = "http://127.0.0.1:9";
      req.output_dir = (tmp.path / ("out" + std::to_string(++n))).string();
      if (row.library)
        req.use_library = true;
      else
        req.pre_scanned_samples = sounds;
      kitgen::seed_thread_random(1);
      return kitgen::generate_kit_handler({library, http, presets, ring}, std::move(req));
    };
    const auto before = generate();
    ASSERT_TRUE(before.if_contains("status")) << boost::json::serialize(before);
    const auto doomed = row.doomed(before, sounds);
    ASSERT_FALSE(doomed.empty());
    for (const auto& f : doomed) ASSERT_TRUE(fs::remove(f)) << f;
    (void)db::clear_kit_history(library);  // the same history as before

    const auto after = generate();
    ASSERT_TRUE(after.if_contains("status")) << boost::json::serialize(after);
    EXPECT_EQ(after.at("status"), "complete");
    ASSERT_EQ(after.at("selected_samples").as_array().size(), 16u);
    ASSERT_EQ(after.at("quadrant_samples").as_array().size(), 64u);
    const std::set<std::string> gone(doomed.begin(), doomed.end());
    for (const char* list : {"selected_samples", "quadrant_samples"})
      for (const auto& s : after.at(list).as_array()) {
        const std::string path(s.at("filepath").as_string());
        EXPECT_FALSE(gone.contains(path)) << path;
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
      }
  }
}

}  // namespace
