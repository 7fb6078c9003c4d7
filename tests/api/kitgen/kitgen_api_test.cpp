// Kit generation and model listing against the real engine, a library built
// from generated WAV files and the fake model server on loopback. The kit
// folders it writes are checked with outside tools (gzip, Python's gzip and
// json, xmllint, soxi) and the history with sqlite3.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/sound_records.h"
#include "api/tool_run.h"
#include "fakes/fake_llm_process.h"
#include "kitgen/kitgen.h"

// POSIX leaves the declaration of environ to the program. The lock test hands it to posix_spawnp
// so that sqlite3 starts with this process's environment, PATH included.
extern char** environ;

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testfake::chat;
using testfake::FakeLlm;
using testfake::route;
using testfake::script;
using testfake::status_only;
using testtool::run;
using testtool::sql;

// --- generated sounds -------------------------------------------------------------

// A 16-bit mono 44.1 kHz WAV: a decaying sine (or noise for bright sounds).
void write_wav(const fs::path& path, double seconds, double hz, bool noisy, double decay = 6.0) {
  // The frame count is cut to a whole number, so 1.5 s gives 66150 frames. A noisy sound ignores
  // hz, which is why the callers can pass 0 for it.
  const std::uint32_t rate = 44100;
  const auto frames = static_cast<std::uint32_t>(seconds * rate);
  std::vector<std::int16_t> pcm(frames);
  // The seed is the same on every call, so noisy files of equal length and decay hold identical
  // samples. The six snares differ by name alone, and a test that needs different audio must vary
  // the length or the decay.
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Unsigned arithmetic wraps at 2^32, which this generator relies on. Dropping the low 8 bits
    // leaves 24, from 0 to 16777215; dividing by 8388608 and taking away 1 puts the noise in the
    // range from -1 up to just below 1.
    seed = seed * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(seed >> 8) / 8388608.0) - 1.0;
    // The factor 0.8 keeps the peak near 26213 of 32767, so the cast to 16 bits below cannot
    // overflow.
    const double v = (noisy ? noise : std::sin(2 * M_PI * hz * t)) * std::exp(-decay * t) * 0.8;
    pcm[i] = static_cast<std::int16_t>(v * 32767);
  }
  // The folder must exist before the stream is opened, because std::ofstream does not create
  // missing parents.
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  // Both helpers write the number's bytes as they lie in memory, so the header comes out right on
  // a little-endian machine, the byte order that RIFF asks for.
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the fmt chunk with its
  // header, 8 for the data header, which makes 36, and then 2 bytes per frame.
  u32(36 + frames * 2);
  f.write("WAVEfmt ", 8);
  u32(16);
  // The fmt fields follow in a fixed order: PCM format 1, one channel, the rate, 88200 bytes per
  // second, 2 bytes per frame and 16 bits per sample. A change to the channel count or sample size
  // has to be carried through to the sizes as well.
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(frames * 2);
  f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}

// The recipe for one file: the first member becomes the file name in the library folder, the
// others go to write_wav, where hz counts only if noisy is false.
struct Sound {
  std::string name;
  double seconds;
  double hz;
  bool noisy;
};

// A small library whose names the classifier sorts into every drum role.
std::vector<Sound> library_sounds() {
  // The list comes to 44 sounds, and the suite's set-up compares its size with the number of files
  // the engine found. The names carry the role, since the audio of many entries is the same noise.
  std::vector<Sound> v;
  // Length and pitch both grow with the index, from 0.4 s at 50 Hz for kick_0 to 0.65 s at 65 Hz
  // for kick_5.
  for (int i = 0; i < 6; ++i) v.push_back({"kick_" + std::to_string(i) + ".wav", 0.4 + 0.05 * i, 50.0 + 3 * i, false});
  for (int i = 0; i < 6; ++i) v.push_back({"snare_" + std::to_string(i) + ".wav", 0.3, 200, true});
  for (int i = 0; i < 4; ++i) v.push_back({"clap_" + std::to_string(i) + ".wav", 0.3, 0, true});
  for (int i = 0; i < 4; ++i) v.push_back({"808_bass_" + std::to_string(i) + ".wav", 0.9, 40.0 + 2 * i, false});
  for (int i = 0; i < 4; ++i) v.push_back({"hihat_closed_" + std::to_string(i) + ".wav", 0.15, 0, true});
  for (int i = 0; i < 4; ++i) v.push_back({"hihat_open_" + std::to_string(i) + ".wav", 0.6, 0, true});
  for (const char* p : {"shaker", "conga", "tom", "cowbell", "clave", "tambourine", "bongo", "rim"})
    v.push_back({std::string(p) + "_perc.wav", 0.3, 300, true});
  for (int i = 0; i < 2; ++i) v.push_back({"crash_cymbal_" + std::to_string(i) + ".wav", 1.5, 0, true});
  for (int i = 0; i < 2; ++i) v.push_back({"ride_cymbal_" + std::to_string(i) + ".wav", 1.2, 0, true});
  for (int i = 0; i < 2; ++i) v.push_back({"vocal_chop_" + std::to_string(i) + ".wav", 0.8, 220, false});
  for (int i = 0; i < 2; ++i) v.push_back({"synth_stab_" + std::to_string(i) + ".wav", 0.7, 261.6, false});
  return v;
}

// Boost.JSON walks an object in the order its keys were inserted, so comparing this list with an
// expected one checks the order of the reply's keys as well as their names.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// Builds a model answer with sixteen different ids, the count the engine accepts; the fallback
// test shows 15 and 17 being turned down. The name goes in without escaping, so it must hold no
// quote or backslash.
std::string good_reply(const std::string& name) {
  return "{\"kit_name\": \"" + name + "\", \"selected_ids\": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]}";
}

// One engine and one library serve every test of this fixture, so history rows, saved layouts and
// triggers outlive the test that made them. Tests therefore compare the history count before and
// after a call rather than expecting a fixed number, and must undo any change that would disturb
// the others.
class KitGenApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    library_dir = engine->root() / "Samples" / "Drums";
    // The files have to be on disk before add-path is called, because its reply already reports
    // how many it found.
    for (const auto& s : library_sounds()) write_wav(library_dir / s.name, s.seconds, s.hz, s.noisy);
    const auto r =
        engine->post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", library_dir.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.json().at("files_found").as_int64(), static_cast<std::int64_t>(library_sounds().size())) << r.body;
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }

  // The database is read directly with sqlite3, past the engine, so the history checks do not
  // depend on what the engine says about itself.
  static fs::path db() { return engine->home() / ".local/share/mpc-pellucine/sound_library.db"; }
  static int kits_recorded() { return std::stoi(sql(db(), "SELECT COUNT(*) FROM kit_history")); }

  // A fresh output folder per call.
  static fs::path out_dir() {
    // The counter gives out1, out2 and so on. The path is named but not created, which lets a test
    // take a missing folder as proof that nothing was written.
    static int n = 0;
    return engine->root() / ("out" + std::to_string(++n));
  }

  // Posts a body and returns the reply object. Refusals also arrive with status 200 and an error
  // key, so the status check holds for them too. The checks are EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  static bj::object generate(bj::object body) {
    const auto r = engine->post_json("/api/generate", bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type").value_or(""), "application/json");
    return r.json().as_object();
  }

  // The usual body: library pool, one direction, and the given model server. Tests that bring
  // their own samples or folders erase use_library first, because with it set the library alone
  // makes up the pool.
  static bj::object request(const std::string& base_url, const fs::path& out) {
    return {{"model_name", "local-model"},
            {"base_url", base_url},
            {"output_dir", out.string()},
            {"use_library", true},
            {"vibe", "Dusty Keys"}};
  }

  static api::Engine* engine;
  static fs::path library_dir;
};
api::Engine* KitGenApi::engine = nullptr;
fs::path KitGenApi::library_dir;

// The full reply of a finished kit, in order. A warning key is added when the history row could
// not be written, so an exact match with this list also shows that the kit was recorded without
// one.
const std::vector<std::string> kReplyKeys = {"status",
                                             "kit_name",
                                             "kit_id",
                                             "output_dir",
                                             "selected_samples",
                                             "quadrant_samples",
                                             "kit_mode",
                                             "target_os",
                                             "curation_mode",
                                             "max_duration_sec",
                                             "curation_report",
                                             "quality_report",
                                             "articulations_enabled",
                                             "layout_not_held",
                                             "chosen_by",
                                             "kit_warnings"};

TEST_F(KitGenApi, ModelChoiceBecomesAnExportedRecordedKit) {
  FakeLlm llm(script({route("POST", "/v1/chat/completions", {chat(good_reply("Velvet Thunder"))})}));
  // Taken before the request, since earlier tests of the suite may already have left rows in the
  // history.
  const int before = kits_recorded();
  const auto out = out_dir();
  const auto j = generate(request(llm.base_url(), out));

  ASSERT_EQ(keys(j), kReplyKeys) << bj::serialize(j);
  EXPECT_EQ(j.at("status"), "complete");
  EXPECT_EQ(j.at("kit_name"), "Velvet Thunder");
  EXPECT_EQ(j.at("kit_mode"), "mpce_64");
  EXPECT_EQ(j.at("target_os"), "3.10");
  EXPECT_EQ(j.at("curation_mode"), "short_one_shots");
  EXPECT_EQ(j.at("max_duration_sec").as_double(), 2.0);
  EXPECT_EQ(j.at("articulations_enabled"), true);
  const auto& pads = j.at("selected_samples").as_array();
  const auto& zones = j.at("quadrant_samples").as_array();
  // The sizes are asserted, not expected, because the loop below indexes both arrays and would run
  // past a shorter one.
  ASSERT_EQ(pads.size(), 16u);
  ASSERT_EQ(zones.size(), 64u);
  // The zones lie in one flat list, four to a pad: pad 5 owns entries 20 to 23, and entry 20 is
  // the one shown for the pad itself.
  for (std::size_t p = 0; p < 16; ++p) {
    EXPECT_EQ(pads[p].at("pad_index").as_int64(), static_cast<std::int64_t>(p));
    EXPECT_EQ(pads[p].at("filepath"), zones[p * 4].at("filepath")) << "each pad shows its first zone";
    EXPECT_EQ(pads[p].at("duration"), zones[p * 4].at("duration"));
    for (std::size_t q = 0; q < 4; ++q) {
      const auto& z = zones[p * 4 + q].as_object();
      EXPECT_EQ(z.at("pad_index").as_int64(), static_cast<std::int64_t>(p));
      EXPECT_EQ(z.at("quadrant_index").as_int64(), static_cast<std::int64_t>(q));
      EXPECT_EQ(z.at("quadrant_code").as_string(), kitgen::kQuadrantCodes[q]);
    }
  }
  // A set drops repeats, so a size of 16 means that no sound was placed on two pads.
  std::set<std::string> distinct;
  for (const auto& p : pads) distinct.insert(std::string(p.at("filepath").as_string()));
  EXPECT_EQ(distinct.size(), 16u);

  // The prompt carried the guidance text byte for byte, and the model's ids.
  const auto reqs = llm.requests();
  // Exactly one request means the first answer was accepted, with no second try at the other path.
  ASSERT_EQ(reqs.size(), 1u);
  const auto body = bj::parse(reqs[0].at("body").as_string()).as_object();
  EXPECT_EQ(body.at("model"), "local-model");
  const std::string prompt(body.at("messages").as_array()[1].at("content").as_string());
  // The guidance text follows the user's words directly, inside the same quotation marks. The
  // closing quote and line break are part of the search, so extra text after the guidance would
  // fail the check.
  EXPECT_NE(prompt.find("The user wants this style: \"Dusty Keys" + kitgen::drum_guidance_text() + "\"\n"),
            std::string::npos);
  EXPECT_NE(prompt.find("Kit architecture: 64-Zone MPCe 8x8 Mode (standard).\n"), std::string::npos);

  // The folder, with outside checks.
  const fs::path kit(std::string(j.at("output_dir").as_string()));
  // The kit gets its own folder inside the requested one, named after the kit, and the program
  // file and track data folder repeat that name.
  EXPECT_EQ(kit.parent_path(), out);
  EXPECT_EQ(kit.filename(), "Velvet Thunder");
  const auto xtd = kit / "Velvet Thunder.xtd";
  ASSERT_TRUE(fs::exists(xtd));
  // gzip -t unpacks the whole file and compares its checksum, so a cut-off or damaged archive
  // gives a non-zero code.
  EXPECT_EQ(run({"gzip", "-t", xtd.string()}).code, 0);
  const auto parsed =
      run({"python3", std::string(TESS_SOURCE_DIR) + "/tests/unit/mpc_exporter/xtd_check.py", xtd.string()});
  ASSERT_EQ(parsed.code, 0) << parsed.out;
  const auto check = bj::parse(parsed.out).as_object();
  EXPECT_EQ(check.at("sampled_ends").as_array().size(), 16u);
  EXPECT_EQ(run({"xmllint", "--noout", (kit / "Expansion.xml").string()}).code, 0);
  // Adding the comparison counts 1 for each WAV. The bound is a minimum because the sixteen pads
  // hold different sounds, while their further zones may bring in more files.
  std::size_t wavs = 0;
  for (const auto& e : fs::directory_iterator(kit / "Velvet Thunder_[TrackData]"))
    wavs += e.path().extension() == ".wav";
  EXPECT_GE(wavs, 16u);

  // One history row with links to the library sounds it used.
  EXPECT_EQ(kits_recorded(), before + 1);
  const auto id = j.at("kit_id").as_int64();
  EXPECT_EQ(sql(db(), "SELECT kit_name || '|' || vibe FROM kit_history WHERE id = " + std::to_string(id)),
            "Velvet Thunder|Dusty Keys");
  // The history links sixteen sounds although the kit has 64 zones, so the extra zones add no rows
  // of their own.
  EXPECT_EQ(sql(db(), "SELECT COUNT(*) FROM kit_sounds WHERE kit_id = " + std::to_string(id)), "16");
}

TEST_F(KitGenApi, EveryModelFailureFallsBackSilently) {
  const std::string fifteen = "{\"kit_name\":\"X\",\"selected_ids\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14]}";
  const std::string seventeen = "{\"kit_name\":\"X\",\"selected_ids\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]}";
  // One way for the model to fail. With dead set, the request goes to loopback port 9 instead of
  // the fake server, which is still started but gets no call.
  struct Case {
    const char* label;
    bj::array routes;
    bool dead = false;
  };
  // An empty route list makes the fake server answer 404 to whatever is asked. That covers the
  // case where both the first path and the retry path are missing.
  const Case cases[] = {
      {"server down", {}, true},
      {"500", {route("POST", "/v1/chat/completions", {status_only(500)})}},
      {"404 then 404", {}},
      {"prose", {route("POST", "/v1/chat/completions", {chat("I'd go with the dusty kicks.")})}},
      {"15 ids", {route("POST", "/v1/chat/completions", {chat(fifteen)})}},
      {"17 ids", {route("POST", "/v1/chat/completions", {chat(seventeen)})}},
      {"not JSON", {route("POST", "/v1/chat/completions", {bj::object{{"body", "<html>"}}})}},
      {"no choices",
       {route("POST", "/v1/chat/completions", {bj::object{{"json", bj::object{{"choices", bj::array{}}}}}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeLlm llm(script(c.routes));
    const auto j = generate(request(c.dead ? "http://127.0.0.1:9" : llm.base_url(), out_dir()));
    ASSERT_EQ(keys(j), kReplyKeys) << bj::serialize(j);
    EXPECT_EQ(j.at("status"), "complete");
    // The direction's words and what the kit holds beyond the drums (the
    // pool's names say nothing more of its kick and snare).
    EXPECT_EQ(j.at("kit_name"), "Dusty Keys - Bass");
    EXPECT_EQ(j.at("chosen_by"), "rule");
    EXPECT_EQ(j.at("selected_samples").as_array().size(), 16u);
    EXPECT_EQ(j.at("quadrant_samples").as_array().size(), 64u);
    // The whole reply is searched as text, so a model error hidden in any field, report or warning
    // would be found, not just one in an error key.
    const std::string text = bj::serialize(j);
    for (const char* trace : {"LLM", "Model must", "Failed to connect", "Internal Server Error"})
      EXPECT_EQ(text.find(trace), std::string::npos) << trace;
    // Without this check the test would also pass if the engine never asked the model. The dead
    // case is left out because its request does not go to the fake.
    if (!c.dead) {
      EXPECT_FALSE(llm.requests().empty());
    }
  }
}

TEST_F(KitGenApi, WrappedAnswersAndTheRetryStillChooseByModel) {
  // Three answers that need extra work: a thinking block holding a decoy object before the real
  // one, a fenced code block, and a 404 on the first path that must lead to a second try without
  // /v1.
  const bj::array routes[] = {
      {route("POST", "/v1/chat/completions", {chat("<think>kicks {\"a\":1}</think>" + good_reply("Deep Fog"))})},
      {route("POST", "/v1/chat/completions", {chat("```json\n" + good_reply("Deep Fog") + "\n```")})},
      {route("POST", "/v1/chat/completions", {status_only(404)}),
       route("POST", "/chat/completions", {chat(good_reply("Deep Fog"))})},
  };
  for (const auto& r : routes) {
    FakeLlm llm(script(r));
    const auto j = generate(request(llm.base_url(), out_dir()));
    // The name alone proves the model's choice was used, since the fallback would have called this
    // kit Dusty Keys - Bass.
    EXPECT_EQ(j.at("kit_name"), "Deep Fog") << bj::serialize(j);
  }
}

TEST_F(KitGenApi, StrictRefusalWritesNoFolderAndNoHistory) {
  // Sixteen percussion sounds: no kick, snare or hat, so the strict check fails.
  bj::array samples;
  for (int i = 0; i < 16; ++i) {
    const auto p = engine->root() / "perc_only" / ("shaker_" + std::to_string(i) + ".wav");
    write_wav(p, 0.3, 0, true);
    samples.push_back(testsound::sample_record(p, "Percussion", 0.3));
  }
  const int before = kits_recorded();
  const auto out = out_dir();
  // The model address leads nowhere, so the rule makes the choice and the outcome rests on the
  // samples alone.
  auto body = request("http://127.0.0.1:9", out);
  body.erase("use_library");
  body["pre_scanned_samples"] = samples;
  body["strict_mode"] = true;
  const auto j = generate(body);
  // The exact list shows that a refusal carries the reports and reasons but no status, kit name or
  // folder.
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"error", "quality_report", "curation_report", "strict_failures", "chosen_by"}))
      << bj::serialize(j);
  EXPECT_EQ(j.at("error").as_string(), kitgen::kStrictError);
  EXPECT_FALSE(j.at("quality_report").at("passes_strict_mode").as_bool());
  // The refusal says why, core role by core role.
  std::set<std::string> why;
  // The reasons go into a set because their order does not matter here, and further reasons beside
  // the three below are allowed.
  for (const auto& w : j.at("strict_failures").as_array()) why.insert(std::string(w.as_string()));
  for (const char* role : {"No Kick sound in the kit", "No Snare sound in the kit", "No Hihat sound in the kit"})
    EXPECT_TRUE(why.contains(role)) << role << " in " << bj::serialize(j.at("strict_failures"));
  // This has to be checked before the next request, which writes its kit to the same folder.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(kits_recorded(), before);

  // Not strict: the same kit is exported and says it would not pass.
  body["strict_mode"] = false;
  const auto ok = generate(body);
  EXPECT_EQ(ok.at("status"), "complete");
  EXPECT_FALSE(ok.at("quality_report").at("passes_strict_mode").as_bool());
  EXPECT_EQ(kits_recorded(), before + 1);

  // As a percussion kit: no missing core categories.
  body["kit_type"] = "percussion";
  // The strict flag is still off and the samples are unchanged, so the empty list of missing
  // categories comes from the kit type alone.
  const auto perc = generate(body);
  EXPECT_TRUE(perc.at("quality_report").at("missing_core_categories").as_array().empty()) << bj::serialize(perc);
}

// Covers pools that cannot fill sixteen pads. Ten kicks get an error with reports, while a pool
// with nothing in it gets the bare error.
TEST_F(KitGenApi, TooFewSoundsAndEmptyPools) {
  bj::array samples;
  for (int i = 0; i < 10; ++i) {
    const auto p = engine->root() / "ten" / ("kick_" + std::to_string(i) + ".wav");
    write_wav(p, 0.3, 60, false);
    samples.push_back(testsound::sample_record(p, "Kick", 0.3));
  }
  const auto out = out_dir();
  auto body = request("http://127.0.0.1:9", out);
  body.erase("use_library");
  body["pre_scanned_samples"] = samples;
  const auto j = generate(body);
  EXPECT_EQ(keys(j), (std::vector<std::string>{"error", "quality_report", "curation_report", "chosen_by"}));
  // No model ran: the reply names the real cause, never the model.
  const std::string error(j.at("error").as_string());
  EXPECT_TRUE(error.starts_with("Only 10 different sounds could be placed: the library offers 10 usable sounds"))
      << error;
  EXPECT_NE(error.find("no sound fits Snare"), std::string::npos) << error;
  // The search is case-sensitive, so it looks for the capital letters AI and is not tripped by
  // words that merely contain them in small letters.
  EXPECT_EQ(error.find("AI"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(out));

  // An empty sample list wins over folders: nothing is analysed.
  body["pre_scanned_samples"] = bj::array{};
  // The folder holds 44 usable sounds, so a kit would come back if the folders were read. The
  // error shows that an empty list still counts as given, unlike a missing key.
  body["folder_paths"] = bj::array{library_dir.string()};
  const auto empty = generate(body);
  EXPECT_EQ(bj::serialize(empty), bj::serialize(bj::object{{"error", kitgen::kEmptyPoolError}}));
  body.erase("pre_scanned_samples");
  // With the list erased the folders do count, and one that does not exist ends in the same empty
  // pool error, not in a failed request.
  body["folder_paths"] = bj::array{(engine->root() / "no such folder").string()};
  EXPECT_EQ(generate(body).at("error").as_string(), kitgen::kEmptyPoolError);
}

TEST_F(KitGenApi, FoldersSixteenPadModeAndEchoes) {
  auto body = request("http://127.0.0.1:9", out_dir());
  body.erase("use_library");
  body["folder_paths"] = bj::array{library_dir.string()};
  // The mode is sent in capitals on purpose: the reply must repeat the caller's spelling. With
  // articulations off, this mode yields sixteen pads and an empty zone list.
  body["kit_mode"] = "MPCE_64";
  body["target_os"] = "3.20";
  body["articulations_enabled"] = false;
  // Neither a layout id that is not known nor a key the engine has no use for may stop the kit.
  body["pad_preset_id"] = "no-such-layout";
  body["some_future_key"] = 1;
  const auto j = generate(body);
  ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
  EXPECT_EQ(j.at("kit_mode"), "MPCE_64");
  EXPECT_EQ(j.at("target_os"), "3.20");
  EXPECT_EQ(j.at("articulations_enabled"), false);
  EXPECT_EQ(j.at("selected_samples").as_array().size(), 16u);
  EXPECT_TRUE(j.at("quadrant_samples").as_array().empty());
  for (const auto& p : j.at("selected_samples").as_array())
    EXPECT_TRUE(std::string(p.at("filepath").as_string()).starts_with(library_dir.string()));
}

TEST_F(KitGenApi, LongSamplesAreShortenedWithAFadeOut) {
  // Exactly sixteen sounds, three of them 3.5 s long: every selection takes all.
  bj::array samples;
  std::vector<fs::path> long_ones;
  // The categories cover each core role, and sounds 0, 3 and 12, a kick, a bass and a vocal, are
  // the long ones. With just sixteen sounds for sixteen pads, none of the three can be passed
  // over.
  const char* cats[] = {"Kick",       "Snare",      "Percussion", "Bass",       "Hihat",      "Hihat",
                        "Percussion", "Percussion", "Percussion", "Percussion", "Percussion", "Percussion",
                        "Vocal",      "Synth",      "Synth",      "Percussion"};
  for (int i = 0; i < 16; ++i) {
    const bool is_long = i == 0 || i == 3 || i == 12;
    const auto p = engine->root() / "carried" / ("sound_" + std::to_string(i) + ".wav");
    // The slow decay of 0.2 matters. After 2 s the source still peaks near 17570 (26213 times
    // e^-0.4), so a quiet end must come from the fade. With the default decay of 6 the sound would
    // have died away by itself.
    write_wav(p, is_long ? 3.5 : 0.4, is_long ? 110 : 300, !is_long, is_long ? 0.2 : 6.0);
    if (is_long) long_ones.push_back(p);
    samples.push_back(testsound::sample_record(p, cats[i], is_long ? 3.5 : 0.4));
  }
  auto body = request("http://127.0.0.1:9", out_dir());
  body.erase("use_library");
  body["pre_scanned_samples"] = samples;
  body["curation_mode"] = "loops_and_truncate";
  body["kit_mode"] = "standard";
  const auto j = generate(body);
  ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
  const auto& report = j.at("curation_report").as_object();
  EXPECT_EQ(report.at("auto_truncated_count").as_int64(), 3);
  EXPECT_EQ(report.at("actions").as_array().back(),
            "Auto-truncated 3 samples to <= 2.00s one-shots with cosine fade-out");
  const fs::path kit(std::string(j.at("output_dir").as_string()));
  std::size_t shortened = 0;
  for (const auto& p : j.at("selected_samples").as_array()) {
    const fs::path file(std::string(p.at("filepath").as_string()));
    // A path that starts with the kit folder is a shortened copy. Sounds that were short enough
    // keep their source path and are skipped.
    if (file.string().rfind(kit.string(), 0) != 0) continue;
    ++shortened;
    const auto soxi = run({"soxi", "-D", file.string()});
    ASSERT_EQ(soxi.code, 0) << soxi.out;
    EXPECT_NEAR(std::stod(soxi.out), 2.0, 0.01) << file;
    EXPECT_NEAR(p.at("duration").as_double(), 2.0, 0.01);
    // The last milliseconds are faded to silence; the source is loud there.
    const auto tail = run({"python3", "-c",
                           "import sys,wave,struct\n"
                           "w=wave.open(sys.argv[1]);n=w.getnframes();w.setpos(n-5)\n"
                           "d=w.readframes(5);c=w.getnchannels();s=w.getsampwidth()\n"
                           "v=struct.unpack('<%dh'%(len(d)//2),d) if s==2 else [0]\n"
                           "print(max(abs(x) for x in v))",
                           file.string()});
    ASSERT_EQ(tail.code, 0) << tail.out;
    // The limit of 1000 is far below the roughly 17570 that a plain cut at 2 s could reach, so a
    // missing fade shows up clearly.
    EXPECT_LT(std::stoi(tail.out), 1000) << file;
  }
  // Guards the loop above, which would pass without checking anything if no path lay in the kit
  // folder.
  EXPECT_EQ(shortened, 3u);
  // The user's own files must keep their full 3.5 s; the shortening works on copies.
  for (const auto& p : long_ones) EXPECT_NEAR(std::stod(run({"soxi", "-D", p.string()}).out), 3.5, 0.01);
}

TEST_F(KitGenApi, LockedHistoryStillAnswersComplete) {
  // Another program holds the library's write lock for longer than the busy
  // time-out: reads go on (write-ahead log), the history write fails.
  const int before = kits_recorded();
  // The holder says when it has the lock and keeps it until the kit's reply
  // is in, however long a busy machine takes over either.
  const fs::path signals = out_dir();
  // out_dir only names a path, and touch cannot create a file in a folder that is not there.
  fs::create_directories(signals);
  const fs::path locked = signals / "lock-held", release = signals / "lock-release";
  // sqlite3 runs its arguments in order: take the lock, create the first signal file, wait for the
  // second, commit. The wait ends after 6000 rounds of 0.1 s, about ten minutes, so the holder
  // does not stay for good if this test dies.
  std::string a0 = "sqlite3", a1 = db().string(), a2 = "BEGIN EXCLUSIVE;",
              a3 = ".system touch '" + locked.string() + "'",
              a4 = ".system n=0; while [ ! -e '" + release.string() + "' ] && [ $n -lt 6000 ]; do sleep 0.1; n=$((n+1)); done",
              a5 = "COMMIT;";
  // argv needs writable char pointers, so the texts live in named strings that outlast the spawn
  // call. The null pointer ends the list.
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
  pid_t holder = -1;
  ASSERT_EQ(posix_spawnp(&holder, "sqlite3", nullptr, nullptr, argv, environ), 0);
  // waitpid with WNOHANG returns 0 while sqlite3 is running. The loop therefore ends on the signal
  // file or on an early exit, and cannot hang on a holder that failed to start its work.
  int st = 0;
  while (!fs::exists(locked) && ::waitpid(holder, &st, WNOHANG) == 0) ::usleep(10 * 1000);
  ASSERT_TRUE(fs::exists(locked)) << "sqlite3 ended before it held the lock";
  const auto j = generate(request("http://127.0.0.1:9", out_dir()));
  // Creating the file is the signal; its content does not matter. The wait that follows lets the
  // commit finish and collects the child, so no lock is left for later tests.
  std::ofstream(release).put('\n');
  ::waitpid(holder, &st, 0);
  EXPECT_EQ(j.at("status"), "complete") << bj::serialize(j);
  EXPECT_TRUE(j.at("kit_id").is_null());
  EXPECT_TRUE(fs::exists(std::string(j.at("output_dir").as_string())));
  EXPECT_EQ(kits_recorded(), before);
  ASSERT_TRUE(j.contains("warning")) << "a kit left out of the history is not told";
  EXPECT_NE(std::string(j.at("warning").as_string()).find("was not recorded in the library"), std::string::npos);
}

// A home whose disk is full when the kit is recorded (the library refuses the
// history row the way a full disk does): the kit folder is written, and the
// reply says the kit is not in the history.
TEST_F(KitGenApi, AFullLibraryAtTheRecordingStepIsToldInTheReply) {
  const int before = kits_recorded();
  // The trigger aborts each insert into kit_history with the text of a full disk, while reads and
  // the other tables work as before.
  sql(db(), "CREATE TRIGGER disk_full BEFORE INSERT ON kit_history BEGIN SELECT RAISE(ABORT, 'database or disk is "
            "full'); END;");
  const auto j = generate(request("http://127.0.0.1:9", out_dir()));
  // The trigger is dropped before the first assertion. A failing ASSERT leaves the test at once,
  // and a trigger left behind would block the history for the rest of the suite.
  sql(db(), "DROP TRIGGER disk_full;");
  EXPECT_EQ(j.at("status"), "complete") << bj::serialize(j);
  EXPECT_TRUE(j.at("kit_id").is_null());
  const std::string folder(j.at("output_dir").as_string());
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_EQ(kits_recorded(), before);
  ASSERT_TRUE(j.contains("warning")) << bj::serialize(j);
  const std::string warning(j.at("warning").as_string());
  EXPECT_NE(warning.find("The kit was written to " + folder + ", but it was not recorded in the library"),
            std::string::npos)
      << warning;
  // The cause given by the database must come through to the user, not just the fact that
  // recording failed.
  EXPECT_NE(warning.find("full"), std::string::npos) << warning;
}

// --- model listing ---------------------------------------------------------------------

TEST_F(KitGenApi, ModelListing) {
  FakeLlm llm(
      script({route("GET", "/api/tags",
                    {bj::object{{"json", bj::object{{"models", bj::array{bj::object{{"name", "llama3:8b"}},
                                                                         bj::object{{"name", "qwen:7b"}}}}}}}})}));
  // The base address ends in a slash, which must not lead to a doubled one in the request: the
  // fake knows the path /api/tags alone.
  auto r = engine->post_json(
      "/api/models", bj::serialize(bj::object{{"base_url", "http://localhost:" + std::to_string(llm.port()) + "/"}}));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"success","models":["llama3:8b","qwen:7b"]})");

  r = engine->post_json("/api/models", R"({"base_url":"  "})");
  EXPECT_EQ(r.body, R"({"status":"error","message":"LLM URL cannot be empty"})");

  FakeLlm missing(script({}));
  // The given address ends in /v1, yet the message names /api/tags directly under the host, so the
  // suffix is taken off before the listing path is added.
  r = engine->post_json("/api/models", bj::serialize(bj::object{{"base_url", missing.base_url() + "/v1"}}));
  EXPECT_EQ(r.json().at("message").as_string(),
            "Endpoint http://localhost:" + std::to_string(missing.port()) + "/api/tags returned HTTP 404 Not Found");

  // A body without base_url is turned down with 422, whereas the blank address above is answered
  // with an error message in the body.
  r = engine->post_json("/api/models", R"({"base":"x"})");
  EXPECT_EQ(r.status, 422);
}

TEST(KitGenLibrary, UnreadableLibraryIsAnErrorNotAnEmptyPool) {
  // The library file's place is taken by a folder: no connection can open it.
  const fs::path appdata = fs::temp_directory_path() / ("kitgen-appdata-" + std::to_string(::getpid()));
  fs::create_directories(appdata / "mpc-pellucine" / "sound_library.db");
  {
    // This test starts its own engine, since APPDATA decides where the library lies and must be
    // set at the start. The inner block ends the engine before the folder is removed.
    api::Engine engine({{"APPDATA", appdata.string()}});
    // The carried sample would make the pool non-empty: the library alone counts.
    bj::object body{{"model_name", "m"},
                    {"base_url", "http://127.0.0.1:9"},
                    {"output_dir", "/tmp/x"},
                    {"use_library", true},
                    {"pre_scanned_samples", bj::array{testsound::sample_record("/tmp/kick.wav", "Kick", 0.3)}},
                    {"folder_paths", bj::array{"/tmp"}}};
    const auto r = engine.post_json("/api/generate", bj::serialize(body));
    // The whole body is compared: a library that cannot be opened yields neither a kit from the
    // other two sources nor the empty pool error.
    EXPECT_EQ(r.body, R"({"error":"cannot read the library: unable to open database file"})");
  }
  fs::remove_all(appdata);
}

TEST(KitGenProxy, LoopbackServersAreNeverProxied) {
  // A proxy that does not exist: requests that went through it would fail.
  api::Engine engine(
      {{"http_proxy", "http://127.0.0.1:9"}, {"ALL_PROXY", "http://127.0.0.1:9"}, {"no_proxy", ""}, {"NO_PROXY", ""}});
  // The fake offers /v1/models and answers 404 to /api/tags, so the listing also has to move on to
  // the second kind of endpoint.
  FakeLlm llm(script(
      {route("GET", "/v1/models", {bj::object{{"json", bj::object{{"data", bj::array{bj::object{{"id", "m1"}}}}}}}})}));
  // Both spellings are tried because a rule that compares host names could know one and miss the
  // other.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const auto r = engine.post_json(
        "/api/models", bj::serialize(bj::object{{"base_url", "http://" + host + ":" + std::to_string(llm.port())}}));
    EXPECT_EQ(r.body, R"({"status":"success","models":["m1"]})") << host;
  }
}

}  // namespace

// The producer's layout reaches the exported program: pad 1 split over four
// velocity layers in mute group 5, pad 2 on note 40, read back from the track
// data and from the 2.x program.
TEST_F(KitGenApi, TheExportedProgramPlaysTheLayout) {
  bj::array slots;
  for (int i = 0; i < 16; ++i) {
    // Notes run upwards from 36, so pad 2 would get 37. Giving it 40 makes it possible to tell the
    // layout's note from the plain sequence.
    bj::object s{{"pad_index", i},         {"pad_name", "Pad " + std::to_string(i + 1)},
                 {"role", i == 0 ? "Kick" : "Perc"}, {"category", i == 0 ? "Kick" : "any"},
                 {"gm_note", i == 1 ? 40 : 36 + i}};
    if (i == 0) {
      bj::array layers;
      // The four layers split the velocities evenly: 0 to 31, 32 to 63, 64 to 95 and 96 to 127,
      // with no gap and no overlap.
      for (int q = 0; q < 4; ++q)
        layers.push_back(bj::object{{"layer_index", q}, {"role", "Kick"}, {"category", "Kick"},
                                    {"vel_start", 32 * q}, {"vel_end", 32 * q + 31}});
      s["layers"] = std::move(layers);
      s["play_mode"] = "velocity";
      s["mute_group"] = 5;
    }
    slots.push_back(std::move(s));
  }
  const bj::object layout{{"id", "velocity-kit"}, {"name", "Velocity Kit"}, {"platform", "MPC"},
                          {"description", ""},    {"is_builtin", false},    {"slots", std::move(slots)}};
  // The layout has to be stored first, because the kit requests below refer to it by its id alone.
  ASSERT_EQ(engine->post_json("/api/pad-presets", bj::serialize(layout)).status, 200);

  // The two versions lead to different files, a gzipped .xtd with JSON for 3.10 and an .xpm with
  // XML for 2.15. Each branch below reads the same three facts into note1, mute0 and ranges.
  for (const std::string os : {"3.10", "2.15"}) {
    SCOPED_TRACE(os);
    auto body = request("http://127.0.0.1:9", out_dir());
    body["pad_preset_id"] = "velocity-kit";
    body["kit_mode"] = "mpce_64";
    body["target_os"] = os;
    const auto j = generate(body);
    ASSERT_EQ(j.at("status"), "complete") << bj::serialize(j);
    EXPECT_TRUE(j.at("layout_not_held").as_array().empty()) << bj::serialize(j.at("layout_not_held"));
    const fs::path kit(std::string(j.at("output_dir").as_string()));
    const std::string name = kit.filename().string();
    std::vector<std::pair<int, int>> ranges;
    int note1 = -1, mute0 = -1;
    if (os == "3.10") {
      // Error output is kept out, since any message from gzip would be mixed into the text that is
      // parsed next.
      const auto text = run({"gzip", "-dc", (kit / (name + ".xtd")).string()}, {.with_stderr = false}).out;
      // The unpacked file has some text ahead of the JSON, so parsing starts at the first brace.
      const auto doc = bj::parse(text.substr(text.find('{'))).as_object();
      const auto& program = doc.at("data").at("program");
      // The value names count from 0, so value1 is pad 2, the one the layout put on note 40.
      note1 = static_cast<int>(program.at("padNoteMap").at("noteForPad").at("value1").as_int64());
      const auto& pad0 = program.at("drum").at("instruments").at(0);
      mute0 = static_cast<int>(pad0.at("whichMuteGroup").as_int64());
      // Layers without a sample file are empty slots and are left out, so the later count of four
      // covers layers that hold a sound.
      for (const auto& l : pad0.at("layersv").as_array())
        if (!l.at("sampleFile").as_string().empty())
          ranges.emplace_back(l.at("velocityStart").as_int64(), l.at("velocityEnd").as_int64());
    } else {
      std::ifstream in(kit / (name + ".xpm"));
      const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Cutting the text at the note map first makes sure that the value1 found next belongs to it
      // and not to some earlier part of the program.
      const auto map = doc.substr(doc.find("PadNoteMap-v2.10"));
      const auto at = map.find("&quot;value1&quot;: ");
      // The JSON sits inside the XML with escaped quotes. The search text is 20 characters long,
      // so the number starts right behind it, and stoi stops at the first character that is not a
      // digit.
      note1 = std::stoi(map.substr(at + 20));
      // Instruments count from 1 here, so number 1 is the pad that the JSON branch reads at index
      // 0. Cutting at the closing tag keeps the layers of the next pads out.
      const auto a = doc.find("<Instrument number=\"1\">");
      const std::string inst = doc.substr(a, doc.find("</Instrument>", a) - a);
      mute0 = std::stoi(inst.substr(inst.find("<MuteGroup>") + 11));
      // Each start is paired with the next end tag after it. The offsets 10, 8 and, above, 11 are
      // the lengths of the opening tags, and must change with them.
      for (std::size_t p = inst.find("<VelStart>"); p != std::string::npos; p = inst.find("<VelStart>", p + 1)) {
        const auto e = inst.find("<VelEnd>", p);
        ranges.emplace_back(std::stoi(inst.substr(p + 10)), std::stoi(inst.substr(e + 8)));
      }
    }
    EXPECT_EQ(note1, 40);
    EXPECT_EQ(mute0, 5);
    // Asserted because the next loop reads four entries by index.
    ASSERT_EQ(ranges.size(), 4u);
    for (int q = 0; q < 4; ++q) EXPECT_EQ(ranges[q], (std::pair<int, int>{32 * q, 32 * q + 31})) << q;
    // No velocity plays two zones of the pad.
    for (int v = 0; v <= 127; ++v) {
      // Counts the layers that answer to one velocity. A gap between ranges would give 0 and an
      // overlap 2; velocity 32, for example, must match the second layer and not the first.
      int n = 0;
      for (const auto& [s, e] : ranges) n += s <= v && v <= e;
      EXPECT_EQ(n, 1) << v;
    }
  }
}
