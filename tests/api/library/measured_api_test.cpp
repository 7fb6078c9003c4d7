// What the library and the detail scan show is measured from the sound: files
// made by sox are scanned and analysed over HTTP and compared with what soxi
// and sox's own statistics say; a file no reader decodes is kept apart and
// never offered as a sound; folders inside folders keep each other's sounds.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/tool_run.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using namespace fixture;
using testtool::run;

// One engine serves the whole suite and the library is wiped before each test, so exact counts
// such as 34 or 5 hold whatever ran earlier. The helpers are static because they touch only that
// shared engine. Each test writes below a folder name of its own under the engine's root, which
// keeps its files apart from those of the other tests.
class MeasuredApi : public testing::Test {
 protected:
  // Filled in SetUpTestSuite and released in TearDownTestSuite, so the engine neither starts
  // during static initialisation nor lingers until static destruction. The helpers dereference it
  // unchecked and may run only between those two calls.
  static inline std::unique_ptr<api::Engine> engine;

  static void SetUpTestSuite() { engine = std::make_unique<api::Engine>(); }
  static void TearDownTestSuite() { engine.reset(); }
  void SetUp() override { post("/api/library/wipe", bj::object{}); }

  // Uses EXPECT because ASSERT cannot stand in a function that returns a value: a wrong status is
  // recorded, and the body is still parsed and returned. A body that is not a JSON object throws
  // at as_object.
  static bj::object post(const std::string& route, const bj::object& body, int status = 200) {
    const auto r = engine->post_json(route, bj::serialize(body));
    EXPECT_EQ(r.status, status) << route << " " << r.body;
    return r.json().as_object();
  }
  static bj::object get(const std::string& target) {
    const auto r = engine->get(target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return r.json().as_object();
  }
  // Registers and scans in a single request; the reply carries the scan's result, such as
  // files_found and unreadable.
  static bj::object add(const fs::path& folder) { return post("/api/library/add-path", {{"path", folder.string()}}); }
  // The library listing by file name.
  static std::map<std::string, bj::object> listed() {
    // Keyed by bare file name, so two sounds with the same name in different folders would
    // collapse into the later one. Tests that compare the map's size therefore give every file a
    // distinct name.
    std::map<std::string, bj::object> out;
    // The reply is held in a named variable because the loop walks an array inside it; a temporary
    // here would be destroyed before the first iteration.
    const auto reply = get("/api/library/samples");
    for (const auto& s : reply.at("samples").as_array())
      out[std::string(s.at("filename").as_string())] = s.as_object();
    return out;
  }
  // A failed ASSERT here leaves only this helper, not the calling test, which goes on and then
  // fails on the absent file.
  static void sox(std::vector<std::string> args) {
    args.insert(args.begin(), "sox");
    const auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.out;
  }
  static std::string soxi(const std::string& flag, const fs::path& p) {
    // The exit code is not looked at; a failing soxi shows up as a text that does not match. The
    // line end is trimmed so that the result compares equal to a plain std::to_string.
    auto out = run({"soxi", flag, p.string()}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // Takes the first number after the label, which for a stereo file is sox's overall column, ahead
  // of the left and right ones. The label goes into the pattern unescaped, so it must hold no
  // regex characters. A missing value, or "-inf", gives NAN, which fails any EXPECT_NEAR.
  static double sox_stat(const fs::path& p, const std::string& label) {
    const auto r = run({"sox", p.string(), "-n", "stats"});
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.out, m, std::regex(label + R"(\s+(-?[0-9.]+))"))) << r.out;
    return m.empty() ? NAN : std::stod(m[1]);
  }
  // Analyses a file by path alone; the sounds given to it need not have been added to the library
  // first.
  static bj::object detail(const fs::path& p) {
    const auto r = engine->post_json("/api/analyze-detail", bj::serialize(bj::object{{"filepath", p.string()}}));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("detail").as_object();
  }
  // Opens a second connection to the engine's own database, read-only by SQLiteCpp's default, to
  // see rows the HTTP listing leaves out. The query must yield a row whose first column is an
  // integer, as COUNT(*) does.
  static std::int64_t sql_count(const std::string& sql) {
    SQLite::Database c((engine->home() / ".local/share/mpc-pellucine/sound_library.db").string());
    SQLite::Statement q(c, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
};

TEST_F(MeasuredApi, TheScanStoresTheHeadersFormatTheMeasuredLevelsAndTheNamedTempo) {
  const fs::path dir = engine->root() / "Measured";
  fs::create_directories(dir);
  struct Case {
    std::string name;
    std::vector<std::string> format;  // sox's output options
    std::vector<std::string> effect;  // what sox synthesises
    std::uint32_t bpm;                // 0: the name states no tempo
  };
  // The names state a tempo in three ways ("83bpm", "120 BPM", "_92_bpm"), while "96k", "48k
  // 24bit" and "32f" carry numbers that must not be taken for one. The formats vary rate, depth,
  // channel count, float samples and container.
  const Case cases[] = {
      {"Kick 96k.wav", {"-r", "96000", "-b", "24", "-c", "1"}, {"synth", "0.4", "sine", "55", "fade", "0", "0.4", "0.35"}, 0},
      {"Snare 48k 24bit.wav", {"-r", "48000", "-b", "24", "-c", "2"}, {"synth", "0.3", "pinknoise", "vol", "0.4"}, 0},
      {"Loop 83bpm.wav", {"-r", "44100", "-b", "16", "-c", "2"}, {"synth", "3", "sine", "220", "vol", "0.3"}, 83},
      {"Drum Loop 120 BPM.wav", {"-r", "22050", "-b", "8", "-c", "1"}, {"synth", "2.5", "square", "110", "vol", "0.6"}, 120},
      {"Groove_92_bpm.aiff", {"-r", "44100", "-b", "16", "-c", "2"}, {"synth", "2.2", "sine", "330", "vol", "0.1"}, 92},
      {"Pad 32f.wav", {"-r", "44100", "-e", "floating-point", "-b", "32", "-c", "2"}, {"synth", "1", "sine", "440", "vol", "0.05"}, 0},
  };
  for (const auto& c : cases) {
    // The order matters to sox: -n as the empty input, then the output's format options, the
    // output path, and last the effects that synthesise the sound.
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    args.push_back((dir / c.name).string());
    args.insert(args.end(), c.effect.begin(), c.effect.end());
    sox(args);
  }
  const auto reply = add(dir);
  EXPECT_EQ(reply.at("files_found"), std::size(cases));
  EXPECT_EQ(reply.at("unreadable"), bj::array{});
  const auto sounds = listed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir / c.name;
    // Stops the test before sounds.at below would throw on a missing name.
    ASSERT_TRUE(sounds.count(c.name));
    const auto& s = sounds.at(c.name);
    EXPECT_EQ(std::to_string(s.at("sample_rate").as_int64()), soxi("-r", p));
    EXPECT_EQ(std::to_string(s.at("channels").as_int64()), soxi("-c", p));
    EXPECT_EQ(std::to_string(s.at("bit_depth").as_int64()), soxi("-b", p));
    // Half a decibel leaves room for small differences between two ways of measuring the level,
    // yet catches a wrong scale or a skipped channel.
    EXPECT_NEAR(s.at("peak_db").as_double(), sox_stat(p, "Pk lev dB"), 0.5);
    EXPECT_NEAR(s.at("rms_db").as_double(), sox_stat(p, "RMS lev dB"), 0.5);
    EXPECT_EQ(s.at("bpm"), c.bpm);
    // The format line among the tags is the same header's.
    const std::string format = std::to_string(s.at("sample_rate").as_int64() / 1000) + "kHz/" +
                               std::to_string(s.at("bit_depth").as_int64()) + "-bit";
    // The expected tag uses whole kilohertz, as the integer division drops the fraction: 44100 Hz
    // at 16 bits gives "44kHz/16-bit", and 22050 Hz at 8 bits gives "22kHz/8-bit". It may stand
    // anywhere among the tags.
    bool tagged = false;
    for (const auto& t : s.at("tags").as_array()) tagged |= t.as_string() == format;
    EXPECT_TRUE(tagged) << bj::serialize(s.at("tags"));
  }
  // The folder inspector reads the same stored records.
  const auto folder = get("/api/library/folder-details?path=" + dir.string());
  for (const auto& s : folder.at("samples").as_array())
    EXPECT_EQ(s.at("sample_rate"), sounds.at(std::string(s.at("filename").as_string())).at("sample_rate"));
}

// Each file has a spectrum or stereo image known in advance, so the bounds follow from the signal
// and need no recorded reference values.
TEST_F(MeasuredApi, TheDetailScanMeasuresBandsBrightnessAttackAndStereoWidth) {
  const fs::path dir = engine->root() / "Detail";
  fs::create_directories(dir);
  const fs::path sub = dir / "Low Sine.wav", air = dir / "Air Noise.wav", same = dir / "Same Channels.wav",
                 wide = dir / "Wide Noise.wav", mono = dir / "Mono Tone 90bpm.wav";
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", sub.string(), "synth", "2", "sine", "40", "vol", "0.8"});
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", air.string(), "synth", "1", "whitenoise", "highpass", "8000",
       "vol", "0.5"});
  // No dither, which sox would add to each channel on its own.
  sox({"-D", "-n", "-r", "44100", "-b", "16", "-c", "2", same.string(), "synth", "1", "sine", "300", "vol", "0.5"});
  // Two channels of independent noise.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  // Interleaved stereo: 88,200 values drawn independently make one second of two unrelated
  // channels. The fixed seed makes the file the same on every run.
  std::vector<float> noise(44100 * 2);
  for (float& v : noise) v = u(rng);
  write_file(wide, pcm_wav(noise, 2, 44100, 16));
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", mono.string(), "synth", "1", "sine", "1000", "vol", "0.5"});

  const auto d_sub = detail(sub);
  const auto& bands = d_sub.at("band_energy").as_array();
  // An ASSERT, since the lines below index into the array.
  ASSERT_EQ(bands.size(), 6u);
  EXPECT_EQ(bands[0].at("band"), "Sub");
  EXPECT_GT(bands[0].at("pct").as_double(), 50.0) << bj::serialize(bands);
  double sum = 0;
  for (const auto& b : bands) sum += b.at("pct").as_double();
  EXPECT_NEAR(sum, 100.0, 0.5);
  EXPECT_LT(d_sub.at("brightness_hz").as_double(), 60.0);
  EXPECT_LT(d_sub.at("flatness").as_double(), 0.05);
  // 40 Hz crosses zero 80 times a second.
  EXPECT_NEAR(d_sub.at("zero_crossing_rate").as_double(), 80.0 / 44100, 2e-4);
  // Null says a mono file has no width to measure, as distinct from the 0.0 expected further down
  // for two identical channels.
  EXPECT_EQ(d_sub.at("stereo_width"), nullptr);
  EXPECT_EQ(d_sub.at("bpm"), 0);

  const auto d_air = detail(air);
  // Index 5 is the last, highest of the six bands; the noise was high-passed at 8 kHz, so most of
  // its energy must land there.
  EXPECT_GT(d_air.at("band_energy").at(5).at("pct").as_double(), 80.0) << bj::serialize(d_air.at("band_energy"));
  EXPECT_GT(d_air.at("brightness_hz").as_double(), 9000.0);
  EXPECT_GT(d_air.at("rolloff_hz").as_double(), d_air.at("brightness_hz").as_double());
  EXPECT_GT(d_air.at("flatness").as_double(), 0.2);
  // The rate is crossings per sample. A tone at 8 kHz crosses zero 16,000 times a second, or 0.36
  // per sample at 44.1 kHz, so noise lying mostly above that clears 0.3.
  EXPECT_GT(d_air.at("zero_crossing_rate").as_double(), 0.3);

  const auto d_same = detail(same);
  // Exact equality holds only because both channels are sample for sample the same; dither added
  // to each separately would leave a small difference.
  EXPECT_EQ(d_same.at("stereo_width").as_double(), 0.0);
  EXPECT_NEAR(d_same.at("brightness_hz").as_double(), 300.0, 15.0);
  const auto d_wide = detail(wide);
  EXPECT_GT(d_wide.at("stereo_width").as_double(), 0.5);

  const auto d_mono = detail(mono);
  EXPECT_EQ(d_mono.at("stereo_width"), nullptr);
  // The tempo comes from "90bpm" in the file name, as a steady tone has no beat to measure.
  EXPECT_EQ(d_mono.at("bpm"), 90);
  // A tone at full level from its first sample reaches nine tenths of its
  // peak within a quarter period (0.25 ms at 1 kHz).
  EXPECT_LT(d_mono.at("attack_ms").as_double(), 0.5);
  const fs::path swell = dir / "Swell.wav";
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", swell.string(), "synth", "1", "sine", "1000", "fade", "t", "0.5"});
  // The fade is a straight half-second ramp: it passes a tenth of the peak at 50 ms and nine
  // tenths at 450 ms, 400 ms apart. Counting from the start of the file would give 450 and miss
  // the 360 to 440 window.
  EXPECT_NEAR(detail(swell).at("attack_ms").as_double(), 400.0, 40.0);
}

TEST_F(MeasuredApi, AFileNoReaderDecodesIsStoredAsUnreadableAndNeverOffered) {
  const fs::path dir = engine->root() / "KitLibrary";
  const auto tone = [](double hz, double seconds) {
    return pcm_wav(sine(hz, 44100, static_cast<std::size_t>(44100 * seconds), 1, 0.7f), 1, 44100, 16);
  };
  // The readable files add up to 6 + 6 + 4 + 4 + 6 + 8 = 34, the number every count below must
  // show. Their names carry the drum roles, since the contents are plain tones.
  for (int i = 0; i < 6; ++i) write_file(dir / ("kick_" + std::to_string(i) + ".wav"), tone(50 + 3 * i, 0.4));
  for (int i = 0; i < 6; ++i) write_file(dir / ("snare_" + std::to_string(i) + ".wav"), tone(200 + i, 0.3));
  for (int i = 0; i < 4; ++i) write_file(dir / ("clap_" + std::to_string(i) + ".wav"), tone(900 + i, 0.3));
  for (int i = 0; i < 4; ++i) write_file(dir / ("808_bass_" + std::to_string(i) + ".wav"), tone(40 + 2 * i, 0.9));
  for (int i = 0; i < 6; ++i) write_file(dir / ("hihat_closed_" + std::to_string(i) + ".wav"), tone(7000, 0.15));
  for (const char* p : {"shaker", "conga", "tom", "cowbell", "clave", "tambourine", "bongo", "rim"})
    write_file(dir / (std::string(p) + "_perc.wav"), tone(300, 0.3));
  // Kicks by name that no reader decodes: a header torn off, and text.
  Bytes torn = tone(55, 0.2);
  // In a plain 44-byte WAV header, bytes 12 to 35 are the whole format chunk. Without it the RIFF
  // start and the samples remain, but nothing says how to read them.
  torn.erase(torn.begin() + 12, torn.begin() + 36);
  write_file(dir / "kick_broken.wav", torn);
  write_text(dir / "kick_text.wav", "RIFF but not really a sound");

  const auto reply = add(dir);
  EXPECT_EQ(reply.at("status"), "ok");
  EXPECT_EQ(reply.at("files_found"), 34);
  // JSON arrays compare in order, so this also fixes that the unreadable files are reported sorted
  // by path.
  EXPECT_EQ(reply.at("unreadable"), (bj::array{(dir / "kick_broken.wav").string(), (dir / "kick_text.wav").string()}));
  EXPECT_NE(reply.at("message").as_string().find("2 files could not be read"), bj::string::npos);
  // Kept in the catalogue, so that a rescan knows them, and nowhere a sound.
  EXPECT_EQ(sql_count("SELECT COUNT(*) FROM sounds WHERE unreadable = 1"), 2);
  const auto sounds = listed();
  EXPECT_EQ(sounds.size(), 34u);
  EXPECT_FALSE(sounds.count("kick_broken.wav"));
  EXPECT_FALSE(sounds.count("kick_text.wav"));
  const auto stats = get("/api/library/stats");
  EXPECT_EQ(stats.at("total_sounds"), 34);
  EXPECT_EQ(stats.at("unreadable_count"), 2);
  // Six and not eight: the two broken files are named like kicks but must not enter the category
  // counts.
  EXPECT_EQ(stats.at("categories").at("Kick"), 6);
  const auto folder = get("/api/library/folder-details?path=" + dir.string());
  EXPECT_EQ(folder.at("sample_count"), 34);

  // Kits from the library and from the folder itself: every pad and zone is
  // a decodable sound, and the export (which reads every one) succeeds.
  for (const bool from_library : {true, false}) {
    SCOPED_TRACE(from_library ? "library" : "folder");
    // The model address is on the machine itself, so no outside service takes part, and the kit
    // must still reach "complete".
    bj::object body{{"model_name", "local-model"},
                    {"base_url", "http://127.0.0.1:9"},
                    {"output_dir", (engine->root() / (from_library ? "kit-a" : "kit-b")).string()},
                    {"vibe", "Dusty Keys"}};
    if (from_library)
      body["use_library"] = true;
    else
      body["folder_paths"] = bj::array{dir.string()};
    const auto kit = post("/api/generate", body);
    ASSERT_EQ(kit.at("status"), "complete") << bj::serialize(kit);
    for (const char* list : {"selected_samples", "quadrant_samples"})
      for (const auto& s : kit.at(list).as_array()) {
        const std::string name(s.at("filename").as_string());
        EXPECT_NE(name, "kick_broken.wav");
        EXPECT_NE(name, "kick_text.wav");
      }
  }
}

// A folder says how many of its files are sounds that can be played, one
// count for every view, and names the files no reader decoded; a byte copy is
// a sound of its own (the duplicate finder calls it a copy).
TEST_F(MeasuredApi, AFolderCountsItsPlayableSoundsOnceAndNamesItsUnreadableFiles) {
  const fs::path dir = engine->root() / "Messy Pack";
  const auto tone = [](double hz) { return pcm_wav(sine(hz, 44100, 44100 / 4, 1, 0.7f), 1, 44100, 16); };
  write_file(dir / "Kick 1.wav", tone(55));
  // Same bytes as the file above under another name; it must raise the count to three and not be
  // merged away.
  write_file(dir / "Kick 1 copy.wav", tone(55));
  write_file(dir / "Deep/Bass 2.wav", tone(41));
  Bytes torn = tone(55);
  torn.erase(torn.begin() + 12, torn.begin() + 36);
  write_file(dir / "Deep/Torn.wav", torn);
  write_text(dir / "Text.wav", "not a sound");
  // A second registered folder with one file of each sort shows that counts and unreadable names
  // do not leak from one folder into another.
  write_file(engine->root() / "Elsewhere/Other.wav", tone(60));
  write_text(engine->root() / "Elsewhere/Unread.wav", "nor this");
  add(dir);
  add(engine->root() / "Elsewhere");

  std::map<std::string, bj::object> folders;
  const auto stats = get("/api/library/stats");
  for (const auto& f : stats.at("scan_paths").as_array())
    folders[std::string(f.at("path").as_string())] = f.as_object();
  struct Case {
    fs::path folder;
    std::int64_t sounds;
    std::vector<fs::path> unreadable;
  } cases[] = {
      {dir, 3, {dir / "Deep/Torn.wav", dir / "Text.wav"}},
      {engine->root() / "Elsewhere", 1, {engine->root() / "Elsewhere/Unread.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    ASSERT_TRUE(folders.count(c.folder.string()));
    const auto& f = folders[c.folder.string()];
    EXPECT_EQ(f.at("sound_count"), c.sounds);
    // Built in the order of the case's list, and compared in order: "Deep/Torn.wav" has to come
    // before "Text.wav".
    bj::array names;
    for (const auto& u : c.unreadable) names.emplace_back(u.string());
    EXPECT_EQ(f.at("unreadable_files"), names);
    // The count agrees with the sounds the folder lists.
    const auto listed = get("/api/library/folder-details?path=" + api::url_encode(c.folder.string()));
    // The path is encoded for the request because "Messy Pack" contains a space. The local
    // variable hides the fixture's function of the same name.
    EXPECT_EQ(listed.at("sample_count"), c.sounds);
  }
}

// A note is shown only for a sound that holds one: a chord's notes share a
// long common period far below anything it sounds, which is no root.
TEST_F(MeasuredApi, AChordShowsNoRootNoteAndASingleToneShowsItsOwn) {
  const fs::path dir = engine->root() / "Stabs";
  fs::create_directories(dir);
  const fs::path chord = dir / "Chord Stab Minor.wav", single = dir / "Pluck Stab.wav";
  // Each further synth mixes another sine into the signal so far. The three notes stand close to
  // 10:12:15, so the mixture nearly repeats at 22 Hz, a tenth of 220, which a period search could
  // mistake for the root.
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", chord.string(), "synth", "0.6", "sine", "220", "synth", "0.6", "sine",
       "mix", "261.63", "synth", "0.6", "sine", "mix", "329.63", "fade", "0", "0.6", "0.3", "vol", "0.3"});
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", single.string(), "synth", "0.6", "sine", "220", "fade", "0", "0.6",
       "0.3", "vol", "0.5"});
  const auto c = detail(chord);
  EXPECT_TRUE(c.at("pitch_hz").is_null()) << bj::serialize(c);
  EXPECT_EQ(c.at("note"), "") << bj::serialize(c);
  const auto t = detail(single);
  ASSERT_TRUE(t.at("pitch_hz").is_number()) << bj::serialize(t);
  // Three hertz is well inside a semitone, the next note up being about 233 Hz. to_number accepts
  // the value whether it was written as an integer or a fraction.
  EXPECT_NEAR(t.at("pitch_hz").to_number<double>(), 220.0, 3.0);
  EXPECT_EQ(t.at("note"), "A3");
}

TEST_F(MeasuredApi, RemovingAFolderKeepsTheSoundsAnotherRegisteredFolderHolds) {
  const fs::path parent = engine->root() / "Crate", child = parent / "Drums";
  // All five files hold the same tone, so the counts also show that sounds are told apart by path
  // and not by content.
  for (const char* n : {"a.wav", "b.wav"}) write_file(parent / n, pcm_wav(sine(100, 44100, 4410), 1, 44100, 16));
  for (const char* n : {"kick.wav", "snare.wav", "hat.wav"})
    write_file(child / n, pcm_wav(sine(100, 44100, 4410), 1, 44100, 16));
  add(parent);
  // The child's three files were already scanned through the parent; registering it as well must
  // not list them twice, so the parent still counts five.
  add(child);
  // Sums a registered folder's category counts. A folder that is not registered gives -1, which
  // keeps it distinct from a registered one holding nothing, whose sum is 0.
  const auto count_of = [&](const fs::path& folder) {
    const auto stats = get("/api/library/stats");
    for (const auto& item : stats.at("scan_paths").as_array())
      if (item.at("path").as_string() == folder.string()) {
        std::int64_t n = 0;
        for (const auto& kv : item.at("category_counts").as_object()) n += kv.value().as_int64();
        return n;
      }
    return std::int64_t{-1};
  };
  EXPECT_EQ(count_of(parent), 5);

  // The inner folder goes: its sounds stay, since the outer folder holds them.
  post("/api/library/remove-path", {{"path", child.string()}});
  EXPECT_EQ(listed().size(), 5u);
  EXPECT_EQ(count_of(parent), 5);
  EXPECT_EQ(count_of(child), -1);

  // Registered again, then the outer folder goes: only its own two leave.
  add(child);
  post("/api/library/remove-path", {{"path", parent.string()}});
  const auto left = listed();
  EXPECT_EQ(left.size(), 3u);
  EXPECT_TRUE(left.count("kick.wav"));
  EXPECT_FALSE(left.count("a.wav"));
  // Checked through the statistics as well as the listing, so both must have dropped the parent's
  // a.wav and b.wav.
  EXPECT_EQ(get("/api/library/stats").at("total_sounds"), 3);
}

TEST_F(MeasuredApi, FolderDetailsArePagedByOffsetInFileNameOrder) {
  const fs::path dir = engine->root() / "Paged";
  for (int i = 0; i < 7; ++i)
    write_file(dir / ("s" + std::to_string(i) + ".wav"), pcm_wav(sine(100, 44100, 441), 1, 44100, 16));
  add(dir);
  std::vector<std::string> names;
  for (int offset = 0;; offset += 3) {
    const auto page =
        get("/api/library/folder-details?path=" + dir.string() + "&limit=3&offset=" + std::to_string(offset));
    const auto& rows = page.at("samples").as_array();
    for (const auto& s : rows) names.emplace_back(s.at("filename").as_string());
    // A page shorter than the limit is the last: seven files come as 3, 3 and 1. With a multiple
    // of three, one more request would return an empty page and end the loop.
    if (rows.size() < 3) break;
  }
  // Comparing the joined pages with the full list catches a row repeated or skipped at a page
  // border as well as a wrong order.
  EXPECT_EQ(names, (std::vector<std::string>{"s0.wav", "s1.wav", "s2.wav", "s3.wav", "s4.wav", "s5.wav", "s6.wav"}));
}

}  // namespace
