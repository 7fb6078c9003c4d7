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
#include "ops/generate_kit.h"
#include "pad_presets/pad_presets.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using records::SampleInfo;

// Builds one synthetic sound library, runs ops::generate_kit on it and compares the JSON replies
// with recorded text. write_library makes the sounds from the tables that follow; the tests store
// them in a database or send them in the request, and choices_of reduces a reply to one line of
// sound numbers. The cases of the first test share one database and one ring, so they depend on
// table order. Exact comparison is possible because the catalogue has its own fixed generator and
// the thread's random source is seeded before each generation.
struct Kind {
  const char* category;
  const char* stem;
  float min_s, max_s;
  bool loop = false;
};

// The 24 rows give seven sounds of each kind among 168, and a sound's number tells its kind: 146 %
// 24 is 2, a snare_crack, which matches the Crack Snare in the first kit's name. Adding, removing
// or moving a row gives existing numbers other sounds, so the recorded kits would no longer apply.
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
// The empty and "Unknown" entries give some sounds no usable note, and the last two carry an
// octave digit. The table's length scales the draw in write_library, so a new entry shifts notes
// throughout the library.
const char* kNotes[] = {"C", "C#", "D", "E", "F", "F#", "G", "A", "A#", "B", "", "Unknown", "D#2", "G1"};
// The first name is also the pack whose files the last test deletes, and the third doubles as the
// vibe of one recorded case.
const char* kPacks[] = {"Dusty Boom Bap Vol 1", "Trap Essentials", "Lo-Fi Keys"};

// The fixture's sounds, numbered in their file names ("n042_kick_boom.wav"),
// each one a short real WAV file; the catalogue keeps its own figures for them.
std::vector<SampleInfo> write_library(const fs::path& root) {
  // The start value is fixed and the arithmetic is spelled out, since the standard distributions
  // may give different values in different library implementations.
  std::uint32_t lcg = 2024;
  auto unit = [&] {
    // Unsigned overflow wraps modulo 2^32, which is the modulus this generator relies on.
    lcg = lcg * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly, so the result runs from 0 to just below 1 and is never
    // rounded up to 1. The index into kNotes depends on that.
    return static_cast<float>(lcg >> 8) / 16777216.0f;
  };
  // All 168 files get these same bytes, so the differing durations, pitches and levels exist only
  // in the catalogue.
  const auto wav = fixture::pcm_wav(fixture::sine(220.0, 44100, 2205), 1, 44100, 16);
  std::vector<SampleInfo> out;
  for (int i = 0; i < 168; ++i) {
    const Kind& k = kKinds[i % std::size(kKinds)];
    SampleInfo s;
    char name[64];
    std::snprintf(name, sizeof name, "n%03d_%s.wav", i, k.stem);
    // Three sounds in a row share a pack: 0 to 2 go to the first, 3 to 5 to the second, 6 to 8 to
    // the third, and 9 starts again. Because 24 rows shift the pack each time round, every kind
    // occurs in all three packs.
    s.folder_path = (root / kPacks[(i / 3) % 3]).string();
    s.filename = name;
    s.filepath = (fs::path(*s.folder_path) / s.filename).string();
    fixture::write_file(s.filepath, wav);
    s.category_heuristic = k.category;
    // This is the first draw for each sound. Every later value depends on how many draws came
    // before it, so adding, dropping or reordering a call to unit() changes the rest of the
    // library.
    s.duration = k.min_s + (k.max_s - k.min_s) * unit();
    s.sample_rate = 44100;
    s.channels = 1;
    s.bit_depth = 16;
    s.bpm = k.loop ? 90 : 0;
    s.note = kNotes[static_cast<std::size_t>(unit() * std::size(kNotes))];
    // One draw decides whether there is a pitch and a second one sets it, from 40 up to 440 Hz.
    // About three sounds in ten keep the field unset and use one draw fewer.
    if (unit() < 0.7f) s.pitch_hz = 40.0f + 400.0f * unit();
    s.brightness = 300.0f + 9000.0f * unit();
    s.peak_db = -20.0f * unit();
    s.rms_db = s.peak_db - 9.0f;
    // Numbers 0, 13, 26 and so on are rated -1 without a draw; the others get 0, 1 or 2, as the
    // cast cuts off the fraction.
    s.rating = i % 13 == 0 ? -1 : static_cast<int>(unit() * 3.0f);
    s.sample_type = k.loop ? "loop" : "one_shot";
    out.push_back(std::move(s));
  }
  return out;
}

// "n042_kick_boom.wav" -> "042".
std::string number_of(const boost::json::value& sample) {
  const std::string name(sample.at("filename").as_string());
  // Names that do not fit the pattern are returned whole, so an unexpected file shows up in the
  // comparison under its full name.
  return name.size() > 4 && name[0] == 'n' ? name.substr(1, 3) : name;
}

// The kit name, the pads' sound numbers and the zones' sound numbers.
std::string choices_of(const boost::json::object& reply) {
  // at() throws when a key is missing, so the tests check the reply's status before they call
  // this.
  std::string out(reply.at("kit_name").as_string());
  out += " |";
  for (const auto& p : reply.at("selected_samples").as_array()) out += " " + number_of(p);
  out += " |";
  // A kit without zones leaves nothing after the second bar, which is how the 16 pads case is
  // recorded.
  for (const auto& z : reply.at("quadrant_samples").as_array()) out += " " + number_of(z);
  return out;
}

// The first kit on the fresh library with seed 1.
constexpr const char* kFirstKit =
    "Modern Boom Bap - Boom Kick, Crack Snare, Bass | 144 146 100 149 127 008 155 010 108 011 110 134"
    " 159 165 166 045 | 144 072 024 073 146 123 050 075 100 028 076 100 149 053 125 150 127 151 055 1"
    "29 008 032 033 057 155 037 131 109 010 109 058 099 108 058 084 109 011 123 027 060 110 135 111 0"
    "14 134 015 158 086 159 038 111 128 165 165 165 165 166 166 045 166 045 069 045 166";

// One generation: options changes a request that already holds the common settings, and expected
// is the full text from choices_of.
struct Case {
  const char* name;
  std::uint32_t seed;
  std::function<void(records::GenerateRequest&)> options;
  const char* expected;
};

TEST(GenerateChoices, FixedLibraryAndSeedGiveTheRecordedKits) {
  fixture::TempDir tmp;
  const db::LibraryDb library{tmp.path / "sound_library.db"};
  // The tables must exist before upsert_sounds can fill them.
  db::create_schema(library.path);
  ASSERT_TRUE(db::upsert_sounds(library, write_library(tmp.path / "Samples")));
  const net::HttpClient http(std::chrono::seconds(5));
  pad_presets::PadPresetStore presets;
  kitgen::RecentSampleRing ring;

  // Order matters: each kit is made after those above it have left their mark in the history and
  // the ring, so a case inserted in the middle can change the ones below. New cases belong at the
  // end. Long expected texts are split at arbitrary places, even inside a number, and the compiler
  // joins them: "03" and "8" read as 038.
  const Case cases[] = {
      {"defaults", 1, [](records::GenerateRequest&) {}, kFirstKit},
      {"defaults again, history and ring in play", 2, [](records::GenerateRequest&) {},
       "Modern Boom Bap - Punch Kick, Crack Snare, Bass | 073 002 076 029 009 128 083 109 012 037 063 03"
       "8 159 165 166 093 | 073 072 001 049 002 122 075 123 076 100 028 004 029 150 053 029 009 151 055 "
       "103 128 056 032 080 083 061 010 059 109 108 058 099 012 037 036 084 037 157 109 060 063 135 158 "
       "015 038 111 110 086 159 111 008 110 165 165 165 165 166 045 166 166 093 069 045 165"},
      {"16 pads", 3, [](records::GenerateRequest& r) { r.kit_mode = "standard"; },
       "Modern Boom Bap - Punch Kick, Crack Snare, Bass | 001 050 028 077 151 056 154 082 036 107 014 111 15"
       "9 165 166 069 |"},
      {"percussion kit", 4, [](records::GenerateRequest& r) { r.kit_type = "percussion"; },
       "Modern Boom Bap - Crack Snare | 051 050 100 084 127 152 059 131 132 109 056 128 133 157 058 085 "
       "| 051 146 123 147 050 002 122 148 100 100 028 146 084 060 036 012 127 056 128 151 152 032 080 05"
       "6 059 084 109 060 131 037 109 036 132 012 060 084 109 037 012 154 056 080 152 032 128 056 080 03"
       "2 133 109 099 037 157 133 037 109 058 037 109 131 085 084 109 123"},
      {"extended with melodic sounds", 5,
       [](records::GenerateRequest& r) {
         // Melodic sounds are let in by the flag and not by the mode alone, so the case sets both.
         r.curation_mode = "extended_samples";
         r.include_melodic = true;
       },
       "Modern Boom Bap - Boom Kick, Crack Snare, Bass | 072 074 148 006 153 080 035 106 108 034 158 062"
       " 064 119 162 118 | 072 145 096 073 074 003 147 027 148 148 148 148 006 150 030 054 153 079 129 1"
       "51 080 056 152 128 035 157 059 107 106 036 060 154 108 084 132 010 034 133 109 037 158 159 015 0"
       "14 062 063 111 038 064 161 160 016 119 090 095 071 162 139 047 019 118 046 069 094"},
      {"loops and truncate", 6,
       [](records::GenerateRequest& r) {
         r.curation_mode = "loops_and_truncate";
         r.include_loops = true;
       },
       "Modern Boom Bap - Punch Kick, Crack Snare, Bass | 145 122 124 126 081 032 061 082 060 011 087 13"
       "5 137 047 139 141 | 145 072 073 121 122 146 002 075 124 124 122 002 126 150 053 054 081 127 055 "
       "151 032 056 152 128 061 012 099 011 082 157 109 058 060 037 084 036 011 107 027 108 087 159 110 "
       "014 135 063 015 086 137 136 064 016 047 162 095 019 139 090 071 018 141 069 021 022"},
      {"short limit that the strict filter cannot meet", 7,
       [](records::GenerateRequest& r) {
         // A quarter of a second is below the shortest duration of many kinds, such as 0.3 s for
         // bd_punch and 0.8 s for crash_cymbal, so few sounds can meet it.
         r.curation_mode = "short_one_shots";
         r.max_duration_sec = 0.25f;
       },
       "Modern Boom Bap - Boom Kick, Crack Snare, Bass | 096 098 124 054 055 008 082 010 132 083 015 086"
       " 153 157 158 159 | 096 096 096 096 098 098 098 027 124 148 098 124 054 150 077 053 055 151 079 1"
       "03 008 032 134 151 082 157 082 132 010 027 083 132 132 132 132 083 083 083 027 132 015 111 110 0"
       "14 086 038 134 135 153 056 127 080 157 157 082 157 158 152 087 063 159 128 087 015"},
      {"another style and layout", 8,
       [](records::GenerateRequest& r) {
         r.vibe = "Lo-Fi Keys";
         r.pad_preset_id = "mpc-808-adjacent";
       },
       "Lo-Fi Keys - Punch Kick, Crack Snare, Bass | 097 125 002 004 105 152 107 133 036 155 134 087 159"
       " 165 166 069 | 097 073 144 072 125 149 053 150 002 003 050 075 004 100 148 028 105 151 127 057 1"
       "52 080 032 056 107 010 109 083 133 132 037 059 036 084 012 060 155 109 133 035 134 110 015 086 0"
       "87 014 062 158 159 038 111 128 165 165 165 165 166 045 166 166 069 045 069 069"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new request, so options set by one case do not carry over to the
    // next.
    records::GenerateRequest req;
    req.model_name = "none";
    req.base_url = "http://127.0.0.1:9";  // nothing listens: the rule-based choice
    // Each kit gets its own folder, out1 to out8, so no case writes over the output of another.
    req.output_dir = (tmp.path / ("out" + std::to_string(++n))).string();
    req.use_library = true;
    c.options(req);
    // Seeding again for each case makes its random draws independent of how many the earlier cases
    // used. The call must come before generate_kit, on the same thread.
    kitgen::seed_thread_random(c.seed);
    const auto reply = records::serialize(ops::generate_kit({library, http, presets, ring}, std::move(req)));
    // A reply without a status compares as null and fails here with the whole reply printed,
    // before choices_of reads keys it may not have.
    ASSERT_EQ(reply.if_contains("status") ? reply.at("status") : boost::json::value(), "complete")
        << boost::json::serialize(reply);
    // The message has the shape of a table row, with the text actually produced. As an EXPECT it
    // lets the remaining cases run, so one run shows every kit that differs.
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
  // The listing is moved out of its optional further down, so a failed load has to stop the test
  // here.
  ASSERT_TRUE(listing);
  const net::HttpClient http(std::chrono::seconds(5));
  pad_presets::PadPresetStore presets;
  // The ring is empty and the database has no kits yet, as for the first recorded case; with the
  // same seed, only the way the pool arrives differs.
  kitgen::RecentSampleRing ring;
  records::GenerateRequest req;
  req.model_name = "none";
  req.base_url = "http://127.0.0.1:9";
  req.output_dir = (tmp.path / "out").string();
  req.pre_scanned_samples = std::move(*listing);
  kitgen::seed_thread_random(1);
  const auto reply = records::serialize(ops::generate_kit({library, http, presets, ring}, std::move(req)));
  ASSERT_TRUE(reply.if_contains("status")) << boost::json::serialize(reply);
  EXPECT_EQ(choices_of(reply), kFirstKit);
}

// A sound whose file is gone since the scan is never chosen, and the kit is
// still whole: from the library and from a pool sent with the request, with
// one file gone that the kit would hold on a pad or only in a zone, and with a
// whole pack folder gone (more missing sounds than a second choice avoids).
TEST(GenerateChoices, MissingFilesAreNeverChosen) {
  // The library flag picks where the pool comes from, and doomed picks the files to delete once a
  // complete kit has been seen.
  struct Row {
    const char* name;
    bool library;
    std::function<std::vector<std::string>(const boost::json::object& kit, const std::vector<SampleInfo>& sounds)>
        doomed;  // the files to delete, from the kit chosen while all were there
  };
  // If the kit is the recorded first one, this is sound 144.
  const auto pad = [](const boost::json::object& kit, const std::vector<SampleInfo>&) {
    return std::vector<std::string>{std::string(kit.at("selected_samples").at(0).at("filepath").as_string())};
  };
  // Takes the first zone sound that is on no pad. In the recorded first kit, zone one repeats pad
  // sound 144 and the next zone holds 072, so 072 would be deleted.
  const auto zone_only = [](const boost::json::object& kit, const std::vector<SampleInfo>&) {
    std::set<std::string> pads;
    for (const auto& p : kit.at("selected_samples").as_array()) pads.insert(std::string(p.at("filepath").as_string()));
    for (const auto& z : kit.at("quadrant_samples").as_array())
      if (!pads.contains(std::string(z.at("filepath").as_string())))
        return std::vector<std::string>{std::string(z.at("filepath").as_string())};
    // An empty answer means no zone has a sound of its own; the caller then fails, since deleting
    // nothing would prove nothing.
    return std::vector<std::string>{};
  };
  // The first pack holds 57 of the 168 sounds, including 144 and 072. The kit is ignored, as the
  // choice depends on the folder alone.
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
    // Each row needs its own files and database, because the deletions would otherwise reach the
    // following rows.
    fixture::TempDir tmp;
    const db::LibraryDb library{tmp.path / "sound_library.db"};
    db::create_schema(library.path);
    const auto sounds = write_library(tmp.path / "Samples");
    ASSERT_TRUE(db::upsert_sounds(library, sounds));
    const net::HttpClient http(std::chrono::seconds(5));
    pad_presets::PadPresetStore presets;
    int n = 0;
    auto generate = [&] {
      // A new ring for each call keeps the second kit from steering away from the sounds of the
      // first, so the deleted files are the difference under test.
      kitgen::RecentSampleRing ring;
      records::GenerateRequest req;
      req.model_name = "none";
      req.base_url = "http://127.0.0.1:9";
      req.output_dir = (tmp.path / ("out" + std::to_string(++n))).string();
      // The sent pool is a copy, because generate runs twice and still needs sounds the second
      // time. It goes on listing the deleted files, as the database does.
      if (row.library)
        req.use_library = true;
      else
        req.pre_scanned_samples = sounds;
      kitgen::seed_thread_random(1);
      return records::serialize(ops::generate_kit({library, http, presets, ring}, std::move(req)));
    };
    const auto before = generate();
    ASSERT_TRUE(before.if_contains("status")) << boost::json::serialize(before);
    const auto doomed = row.doomed(before, sounds);
    ASSERT_FALSE(doomed.empty());
    // remove returns false for a path that does not exist, so this also proves that the kit named
    // a real file.
    for (const auto& f : doomed) ASSERT_TRUE(fs::remove(f)) << f;
    (void)db::clear_kit_history(library);  // the same history as before

    const auto after = generate();
    ASSERT_TRUE(after.if_contains("status")) << boost::json::serialize(after);
    EXPECT_EQ(after.at("status"), "complete");
    // The sizes are checked before the loop, which would pass without looking at anything if a
    // list were empty.
    ASSERT_EQ(after.at("selected_samples").as_array().size(), 16u);
    ASSERT_EQ(after.at("quadrant_samples").as_array().size(), 64u);
    const std::set<std::string> gone(doomed.begin(), doomed.end());
    for (const char* list : {"selected_samples", "quadrant_samples"})
      for (const auto& s : after.at(list).as_array()) {
        const std::string path(s.at("filepath").as_string());
        EXPECT_FALSE(gone.contains(path)) << path;
        // Checks the disk as well as the deleted set, so a path that never pointed to a file fails
        // too.
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
      }
  }
}

}  // namespace
