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
    "Modern Boom Bap | 144 146 100 077 153 056 109 010 082 108 110 038 093 166 069 045 | 144 145 073 024 "
    "146 027 123 074 100 076 028 075 077 030 149 150 153 151 055 129 056 080 079 128 109 133 036 083 010 "
    "061 058 085 082 107 012 155 108 011 035 132 110 014 134 111 038 159 087 062 093 165 007 002 166 008 "
    "147 122 069 103 099 003 045 127 081 098";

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
       "Modern Boom Bap | 072 002 004 102 009 081 036 011 154 083 014 134 093 166 045 165 | 072 096 024 073 "
       "002 075 123 122 004 148 076 003 102 030 125 149 009 103 080 055 081 127 079 151 036 133 106 131 011 "
       "085 109 010 154 107 132 034 083 035 108 059 014 015 062 087 134 110 060 153 093 069 147 098 166 159 "
       "007 099 045 061 027 074 165 111 155 082"},
      {"16 pads", 3, [](records::GenerateRequest& r) { r.kit_mode = "standard"; },
       "Modern Boom Bap | 001 027 148 149 055 008 155 037 085 061 135 015 045 166 093 069 |"},
      {"percussion kit", 4, [](records::GenerateRequest& r) { r.kit_type = "percussion"; },
       "Modern Boom Bap | 109 099 100 011 127 152 107 059 131 132 129 153 082 058 035 106 | 109 085 012 083 "
       "099 027 075 147 100 076 028 074 011 061 108 133 127 103 055 056 152 080 033 081 107 037 155 036 059 "
       "010 060 084 131 034 154 003 132 128 051 123 129 151 032 080 153 105 007 080 082 157 148 050 058 079 "
       "031 002 035 004 009 083 106 122 007 124"},
      {"extended with melodic sounds", 5,
       [](records::GenerateRequest& r) {
         r.curation_mode = "extended_samples";
         r.include_melodic = true;
       },
       "Modern Boom Bap | 073 074 076 126 007 032 157 133 060 084 063 111 137 047 119 141 | 073 096 049 121 "
       "074 027 075 147 076 004 123 098 126 053 054 150 007 008 151 153 032 056 079 055 157 107 012 155 133 "
       "131 036 109 060 037 106 082 084 061 154 011 063 135 015 158 111 159 086 062 137 136 113 016 047 163 "
       "095 115 119 067 042 066 141 069 021 046"},
      {"loops and truncate", 6,
       [](records::GenerateRequest& r) {
         r.curation_mode = "loops_and_truncate";
         r.include_loops = true;
       },
       "Modern Boom Bap | 145 050 124 054 031 128 012 034 108 155 087 159 113 162 119 118 | 145 072 073 121 "
       "050 098 147 075 124 148 123 003 054 150 126 005 031 151 081 008 128 056 055 153 012 157 154 109 034 "
       "061 059 083 108 011 132 035 155 107 036 106 087 111 110 158 159 062 015 038 113 017 089 137 162 139 "
       "163 167 119 067 095 115 118 093 045 094"},
      {"short limit that the strict filter cannot meet", 7,
       [](records::GenerateRequest& r) {
         r.curation_mode = "short_one_shots";
         r.max_duration_sec = 0.25f;
       },
       "Modern Boom Bap | 048 098 028 144 079 081 157 010 083 059 105 151 146 148 153 057 | 048 096 024 072 "
       "098 050 051 027 028 107 132 098 144 096 024 048 079 031 127 055 081 129 009 151 157 133 035 106 010 "
       "061 004 035 083 103 061 132 059 133 107 051 105 127 055 153 151 079 031 055 146 098 051 027 148 004 "
       "124 002 153 151 007 081 057 127 031 081"},
      {"another style and layout", 8,
       [](records::GenerateRequest& r) {
         r.vibe = "Lo-Fi Keys";
         r.pad_preset_id = "mpc-808-adjacent";
       },
       "Lo-Fi Keys | 049 125 123 028 103 033 061 132 133 036 062 110 093 166 165 069 | 049 121 073 024 125 "
       "149 150 077 123 002 075 074 028 100 076 027 103 127 081 080 033 151 031 056 061 085 106 011 132 108 "
       "012 155 133 107 060 109 036 131 154 082 062 014 159 015 110 111 134 135 093 045 055 098 166 128 148 "
       "146 165 032 124 099 069 079 059 147"},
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
