// The loop and duplicate routes on the real engine: the drum-loop fixture that
// Python writes, real copies of files, and the library file read with SQLite.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "api/autocorrelation.h"
#include "api/harness.h"
#include "api/post_ok.h"
#include "api/sound_records.h"

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace {

// One engine serves the whole suite, while each test gets an empty library and a folder of its
// own. A test makes audio with Python or sox, sends requests to the engine, and then checks the
// reply against two independent readings: the library file opened directly with SQLite, and the
// audio files as sox or soxi report them. What a test writes under the engine's home folder
// outlives it on the shared engine, so a new test that relies on default output folders must allow
// for names already used there.
class LoopsApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new api::Engine(); }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  void SetUp() override {
    // The folder carries the test's name, because several tests write files of the same name: two
    // of them make "Beat Loop.wav" and two make "Four Kicks.wav".
    dir_ = engine_->root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    // Must run before a test adds sounds. Later checks count rows or sounds (0 rows after a
    // refusal, 3 sounds in the library scan), and a swap must find only the candidates its own
    // test put there.
    post("/api/library/wipe", bj::object{});
  }
  static bj::object post(const std::string& target, const bj::value& body) {
    return api::post_ok(*engine_, target, body);
  }
  static bj::object get(const std::string& target) {
    const auto r = engine_->get(target);
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a failed
    // status the body is still parsed, so the target and body are printed here first.
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return r.json().as_object();
  }
  // Runs the Python fixture to write a loop into the test's folder and returns its path. The
  // default of 88200 frames is two seconds at 44.1 kHz and has room for eight hits 11000 frames
  // apart, the last at 77000.
  fs::path loop(const std::string& name, int channels = 1, int frames = 88200) {
    const fs::path out = dir_ / name;
    // TESS_SOURCE_DIR has to be a string literal macro, because it is joined to the literals
    // beside it at compile time. The single quotes let the shell take names with spaces, so a name
    // must not hold a single quote itself.
    const std::string cmd = "python3 '" TESS_SOURCE_DIR "/tests/fixtures/loops/beat_loop.py' '" + out.string() + "' " +
                            std::to_string(channels) + " " + std::to_string(frames);
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }
  // A drum pattern of kicks, snares and hats at the given times (seconds).
  fs::path pattern(const std::string& name, double seconds, const std::vector<std::pair<char, double>>& hits,
                   int rate = 44100) {
    const fs::path out = dir_ / name;
    std::string cmd = "python3 '" TESS_SOURCE_DIR "/tests/fixtures/loops/drum_pattern.py' '" + out.string() + "' " +
                      std::to_string(seconds) + " --rate " + std::to_string(rate);
    for (const auto& [kind, at] : hits) cmd += " " + std::string(1, kind) + "@" + std::to_string(at);
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }
  // Returns what the command prints on standard output, final newline included. The exit status is
  // dropped and a failed popen gives an empty string, so a command that fails shows up only
  // through the check made on its output or files.
  static std::string sh(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      // A line longer than the buffer arrives in several pieces, which the appending joins again.
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    return out;
  }
  // The library row of a path: category, rating, sample type; empty when none.
  static std::vector<std::string> row(const std::string& path) {
    // A connection of its own, read-only by SQLiteCpp's default, opened anew on each call so that
    // it sees what the engine has committed by then.
    SQLite::Database c((engine_->home() / ".local/share/mpc-pellucine/sound_library.db").string());
    SQLite::Statement q(c, "SELECT category_heuristic, rating, sample_type FROM sounds WHERE filepath = ?1");
    q.bind(1, path);
    // No row gives an empty vector and a found row gives three strings. Tests use the size to tell
    // whether the library knows a path, and must check it before they index.
    if (!q.executeStep()) return {};
    return {q.getColumn(0).getString(), std::to_string(q.getColumn(1).getInt()), q.getColumn(2).getString()};
  }
  // The stored format and tempo of a path, against what soxi reads from the
  // file: "rate channels bits bpm".
  static std::string format_row(const std::string& path) {
    SQLite::Database c((engine_->home() / ".local/share/mpc-pellucine/sound_library.db").string());
    SQLite::Statement q(c, "SELECT sample_rate, channels, bit_depth, bpm FROM sounds WHERE filepath = ?1");
    q.bind(1, path);
    if (!q.executeStep()) return {};
    // A NULL column reads as 0 through getInt, so a sound stored without a tempo ends in " 0",
    // just as soxi_format writes it.
    return std::to_string(q.getColumn(0).getInt()) + " " + std::to_string(q.getColumn(1).getInt()) + " " +
           std::to_string(q.getColumn(2).getInt()) + " " + std::to_string(q.getColumn(3).getInt());
  }
  // Builds the same "rate channels bits bpm" text as format_row, so that the two can be compared
  // as strings.
  static std::string soxi_format(const std::string& file) {
    auto one = [&](const char* flag) {
      // soxi ends its output with a newline, which has to go before the figures are joined with
      // spaces.
      std::string v = sh(std::string("soxi ") + flag + " '" + file + "'");
      while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
      return v;
    };
    // The tempo is a fixed 0: soxi is asked only for the format, and a one-shot is expected to
    // have no tempo.
    return one("-r") + " " + one("-c") + " " + one("-b") + " 0";
  }
  // A figure of sox's "stat" for the file, by its label.
  static double stat(const std::string& file, const std::string& what) {
    // sox prints its stat report on standard error, so it is redirected before grep can see it.
    // The label must match sox's own spacing, as in "RMS     amplitude" with its five spaces.
    const std::string out = sh("sox '" + file + "' -n stat 2>&1 | grep '" + what + "'");
    // Takes the number after the first colon, without its sign, since the minimum amplitude is
    // negative. If grep finds nothing, find returns npos, adding 1 wraps it to 0, and atof of the
    // empty text gives 0.
    return std::fabs(std::atof(out.substr(out.find(':') + 1).c_str()));
  }
  static double peak(const std::string& file) {
    // The larger of the highest and the lowest sample: saturation is asymmetric.
    return std::max(stat(file, "Maximum amplitude"), stat(file, "Minimum amplitude"));
  }

  static api::Engine* engine_;
  // Set by SetUp, so it is valid only inside a test and the non-static helpers, not in the static
  // ones.
  fs::path dir_;
};
api::Engine* LoopsApi::engine_ = nullptr;

// Gives a JSON string without its quotes and any other value as JSON text. A null or a number
// where a string was expected then fails a comparison readably, as "null" for instance, and does
// not throw.
std::string str(const bj::value& v) { return v.is_string() ? std::string(v.as_string()) : bj::serialize(v); }

TEST_F(LoopsApi, AnalyzeListsTheFixtureHits) {
  const auto path = loop("Beat Loop.wav");
  const auto r = post("/api/loop/analyze-transients", bj::object{{"loop_path", path.string()}});
  ASSERT_EQ(str(r.at("status")), "ok") << bj::serialize(r);
  EXPECT_EQ(str(r.at("loop_path")), path.string());
  const auto& hits = r.at("transients").as_array();
  // An ASSERT, because the loop below indexes eight entries.
  ASSERT_EQ(hits.size(), 8u);
  // The fixture repeats these four sounds twice. Hit 5, for example, must start at frame 55000 and
  // be types[5 % 4], a hat.
  const char* types[] = {"Kick", "Hihat", "Snare", "Hihat"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(hits[i].at("start_sample").to_number<std::uint64_t>(), 11000 * i);
    EXPECT_EQ(str(hits[i].at("detected_type")), types[i % 4]);
  }
  EXPECT_EQ(str(hits[0].at("detected_note")), "G1");
  // Boost.JSON objects keep the order in which keys were inserted, so this comparison fixes the
  // order of the reply's keys as well as their names. A key added, dropped or moved fails it.
  const std::vector<std::string> keys = {"slice_index",  "start_sample",  "end_sample",    "start_sec",
                                         "duration_sec", "detected_type", "detected_note", "detected_pitch_hz",
                                         "peak_db",      "rms_db",        "punch",         "centroid_hz"};
  std::vector<std::string> got;
  for (const auto& kv : hits[0].as_object()) got.emplace_back(kv.key());
  EXPECT_EQ(got, keys);

  const auto stereo = post("/api/loop/analyze-transients", bj::object{{"loop_path", loop("st.wav", 2).string()}});
  for (const auto& h : stereo.at("transients").as_array())
    EXPECT_EQ(h.at("start_sample").to_number<std::uint64_t>() % 2, 0u);

  // Refusals come back as a status and a detail in the reply body, and the detail is compared word
  // for word. The short case is one frame under the limit: 440 frames at 44.1 kHz last 9.98 ms.
  struct Case {
    bj::value path;
    const char* detail;
  } failures[] = {
      {bj::value(loop("short.wav", 1, 440).string()), "Audio file is too short (minimum 10ms)"},
      {bj::value((dir_ / "none.wav").string()), "Loop file does not exist"},
  };
  for (const auto& c : failures) {
    const auto e = post("/api/loop/analyze-transients", bj::object{{"loop_path", c.path}});
    EXPECT_EQ(str(e.at("status")), "error");
    EXPECT_EQ(str(e.at("detail")), c.detail);
  }
  // The limit itself is accepted: 441 frames are exactly 10 ms at 44.1 kHz, and such a file still
  // yields one hit.
  const auto one = post("/api/loop/analyze-transients", bj::object{{"loop_path", loop("ok.wav", 1, 441).string()}});
  EXPECT_EQ(one.at("transients").as_array().size(), 1u);
  // A folder exists: the decoder says why it cannot read it.
  const auto folder = post("/api/loop/analyze-transients", bj::object{{"loop_path", dir_.string()}});
  EXPECT_EQ(str(folder.at("status")), "error");
  EXPECT_TRUE(str(folder.at("detail")).starts_with("Can't read ")) << bj::serialize(folder);
}

// With nothing but a path given, the route picks the kick, tunes it to C, writes it for pad 0 and
// files it in the library.
TEST_F(LoopsApi, ExtractWithDefaultsTunesTheKickToCAndAddsItToTheLibrary) {
  const auto path = loop("Beat Loop.wav");
  const auto r = post("/api/loop/extract-transient", bj::object{{"loop_path", path.string()}});
  ASSERT_EQ(str(r.at("status")), "ok") << bj::serialize(r);
  EXPECT_EQ(str(r.at("transient_type")), "Kick");
  EXPECT_EQ(str(r.at("target_key")), "C");
  // The kick is a G, as the analysis test shows. C lies 5 semitones above it or 7 below, and the
  // shorter way is taken.
  EXPECT_EQ(r.at("semitones_shifted").to_number<double>(), 5.0);
  EXPECT_EQ(r.at("auto_tuned"), true);
  EXPECT_EQ(r.at("target_pad"), 0);
  // The name is built from the loop's name with its space turned into an underscore, the type, the
  // target key and the shift.
  EXPECT_EQ(str(r.at("filename")), "Beat_Loop_Kick_C_+5st.wav");
  const std::string out = str(r.at("output_path"));
  // Outside the temporary folder, so the pads that name it keep working.
  EXPECT_EQ(out, (engine_->home() / "Music/MPC/mpc_extracted_transients/Beat_Loop_Kick_C_+5st.wav").string());
  // Tuning up shortens the sound. A slice of 11000 frames raised by 5 semitones is divided by
  // 2^(5/12), about 1.3348, which gives 8240.7 and so 8241 frames.
  EXPECT_EQ(sh("soxi -s '" + out + "'"), "8241\n");
  EXPECT_NEAR(peak(out), 0.737, 0.003);
  // The levels filed are the written file's own, as sox reads it: the floats
  // before the write were rounded and dithered into it, which moves the RMS
  // by more than this.
  EXPECT_NEAR(r.at("peak_db").to_number<double>(), 20.0 * std::log10(peak(out)), 2e-4);
  EXPECT_NEAR(r.at("rms_db").to_number<double>(), 20.0 * std::log10(stat(out, "RMS     amplitude")), 2e-4);
  // Unrated: a rating is the producer's, not the tool's.
  EXPECT_EQ(row(out), (std::vector<std::string>{"Kick", "0", "one_shot"}));
  // The new one-shot's format is its own and it states no tempo.
  EXPECT_EQ(format_row(out), soxi_format(out));
  const auto listed = post("/api/loop/analyze-transients", bj::object{{"loop_path", path.string()}});
  // The extract reply carries the same full list of hits that a separate analysis returns, so a
  // caller needs only one request.
  EXPECT_EQ(r.at("all_transients"), listed.at("transients"));
}

TEST_F(LoopsApi, ExtractChoicesAndFailures) {
  const auto path = loop("Beat Loop.wav").string();
  // The start frames show that naming a type does not simply take its first hit. Snares lie at
  // 22000 and 66000 and the later one is expected; hats lie at 11000, 33000, 55000 and 77000 and
  // the second is. A slice index with "auto" picks by position: index 2 is frame 22000.
  struct Case {
    bj::object body;
    std::uint64_t start;  // frame of the chosen hit
    const char* type;
  } cases[] = {
      {{{"transient_type", "snare"}}, 66000, "Snare"},
      {{{"transient_type", "hihat"}}, 33000, "Hihat"},
      {{{"transient_type", "auto"}, {"slice_index", 2}}, 22000, "Snare"},
      {{{"transient_type", "one-shot"}}, 0, "Kick"},
  };
  for (auto& c : cases) {
    c.body["loop_path"] = path;
    c.body["output_dir"] = (dir_ / "out").string();
    // With tuning off the file name carries the detected note, which the name check below relies
    // on; a tuned file is named after its target key and shift.
    c.body["auto_tune"] = false;
    const auto r = post("/api/loop/extract-transient", c.body);
    ASSERT_EQ(str(r.at("status")), "ok") << bj::serialize(r);
    EXPECT_EQ(str(r.at("transient_type")), c.type);
    EXPECT_EQ(r.at("auto_tuned"), false);
    EXPECT_EQ(r.at("semitones_shifted").to_number<double>(), 0.0);
    EXPECT_EQ(r.at("tuned_note"), r.at("detected_note"));
    const auto& all = r.at("all_transients").as_array();
    const std::string name = str(r.at("filename"));
    // The name shows which hit it took: its type and note.
    bool found = false;
    // Only one hit starts at the expected frame, so found is assigned once. A hit without a
    // detected note leaves out the note and its underscore, as in "Beat_Loop_Hihat.wav".
    for (const auto& h : all)
      if (h.at("start_sample").to_number<std::uint64_t>() == c.start)
        found = name == "Beat_Loop_" + str(h.at("detected_type")) +
                            (str(h.at("detected_note")).empty() ? "" : "_" + str(h.at("detected_note"))) + ".wav";
    EXPECT_TRUE(found) << name;
  }
  const auto missing = post("/api/loop/extract-transient", bj::object{{"loop_path", (dir_ / "x.wav").string()}});
  EXPECT_EQ(str(missing.at("detail")), "Loop file does not exist");
}

// Ten hits: kicks, hats on the kicks' tails, snares.
const std::vector<std::pair<char, double>> kTenHits = {{'K', 0.0},  {'H', 0.21}, {'S', 0.40}, {'H', 0.61}, {'K', 0.80},
                                                       {'K', 1.03}, {'H', 1.22}, {'S', 1.41}, {'H', 1.62}, {'K', 1.81}};
const std::vector<std::pair<char, double>> kFourKicks = {{'K', 0.0}, {'K', 0.5}, {'K', 1.0}, {'K', 1.5}};

// At 48 kHz: snares whose body rings louder than their noise, a kick 150 ms
// after another, on its tail.
const std::vector<std::pair<char, double>> kRingingSnares = {{'K', 0.0},  {'H', 0.18}, {'T', 0.36}, {'K', 0.55},
                                                             {'K', 0.70}, {'H', 0.88}, {'T', 1.07}, {'H', 1.25},
                                                             {'K', 1.42}, {'T', 1.78}};

// The slices must follow one another without gap or overlap, so the lengths of the written files
// alone give the place where each one begins.
TEST_F(LoopsApi, AChoppedLoopGivesOneSliceAtEachHitTypedByItsSound) {
  struct Case {
    const char* name;
    int rate;
    const std::vector<std::pair<char, double>>& hits;
  } cases[] = {{"Ten Hits.wav", 44100, kTenHits}, {"Ringing Snares.wav", 48000, kRingingSnares}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = pattern(c.name, 2.1, c.hits, c.rate);
    const auto r = post("/api/auto/chop-loop", bj::object{{"audio_path", path.string()},
                                                          {"kit_name", fs::path(c.name).stem().string()},
                                                          {"output_dir", (dir_ / "kits").string()}});
    ASSERT_EQ(str(r.at("status")), "success") << bj::serialize(r);
    const auto& chops = r.at("chops").as_array();
    // An ASSERT, because the loop below indexes the expected hits by slice number.
    ASSERT_EQ(chops.size(), c.hits.size()) << bj::serialize(r);
    // Where each slice begins, from the lengths of the written files.
    double at = 0;
    for (std::size_t i = 0; i < chops.size(); ++i) {
      SCOPED_TRACE(i);
      // A slice may begin up to 10 ms from the time at which its hit was placed in the pattern.
      EXPECT_NEAR(at, c.hits[i].second, 0.010);
      // A kick slice is a kick, a hat on a kick's tail a hat, not the kick
      // under it, and a snare a snare however loud its body rings.
      const char kind = c.hits[i].first;
      // Both kinds of snare, 'S' and the ringing 'T', fall through to "Snare".
      EXPECT_EQ(str(chops[i].at("category")), kind == 'K' ? "Kick" : kind == 'H' ? "Hihat" : "Snare");
      // The frame count is divided by the loop's own rate, so this also needs the slices written
      // at that rate. std::stod ignores the newline after the number and throws if soxi printed
      // nothing.
      at += std::stod(sh("soxi -s '" + str(chops[i].at("output_path")) + "'")) / c.rate;
    }
    // Together the slices cover the whole loop to the frame: 92610 frames at 44.1 kHz or 100800 at
    // 48 kHz. A single frame lost would be about 2e-5 s, well over this tolerance.
    EXPECT_NEAR(at, 2.1, 1e-6);
  }
}

TEST_F(LoopsApi, AKindTheLoopLacksIsRefusedByName) {
  const auto path = pattern("Four Kicks.wav", 2.0, kFourKicks);
  const fs::path out = dir_ / "out";
  for (const char* type : {"snare", "hihat"}) {
    const auto r =
        post("/api/loop/extract-transient",
             bj::object{{"loop_path", path.string()}, {"transient_type", type}, {"output_dir", out.string()}});
    EXPECT_EQ(str(r.at("status")), "error");
    // The request says "hihat" but the message says "hi-hat". The message ends with a tally of
    // what the loop does hold, here four kicks.
    EXPECT_EQ(str(r.at("detail")), std::string("The loop has no ") + (type[0] == 's' ? "snare" : "hi-hat") +
                                       " to extract; its 4 hits are: Kick 4");
  }
  // Nothing was cut, nothing joined the library.
  EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));
  // Zero rows proves the refusal stored nothing only because SetUp wiped the library and this test
  // adds no folder.
  SQLite::Database c((engine_->home() / ".local/share/mpc-pellucine/sound_library.db").string());
  EXPECT_EQ(c.execAndGet("SELECT COUNT(*) FROM sounds").getInt(), 0);
}

TEST_F(LoopsApi, AKickTunedToFSoundsF) {
  // A kick whose sweep takes some 100 ms to settle on A1: read on the sweep
  // it would be taken for a higher note and tuned past F.
  const auto path = pattern("Four Kicks.wav", 2.0, kFourKicks);
  const auto r = post("/api/loop/extract-transient", bj::object{{"loop_path", path.string()},
                                                                {"transient_type", "kick"},
                                                                {"target_key", "F"},
                                                                {"output_dir", (dir_ / "out").string()}});
  ASSERT_EQ(str(r.at("status")), "ok") << bj::serialize(r);
  EXPECT_EQ(str(r.at("detected_note")), "A1");
  // From A1 (55 Hz) the nearest F is F1, 4 semitones down; the F above is 8 away.
  EXPECT_EQ(r.at("semitones_shifted").to_number<double>(), -4.0);
  EXPECT_EQ(r.at("auto_tuned"), true);
  EXPECT_EQ(str(r.at("tuned_note")), "F");
  // The written file's body, measured here: F1 (43.65 Hz), as the reply says.
  const double hz = testtool::autocorrelation_hz(str(r.at("output_path")), 0.3);
  // The distance is in cents, hundredths of a semitone. 30 cents at 43.65 Hz is about 0.76 Hz, so
  // a neighbouring note, 100 cents off, cannot pass.
  EXPECT_LT(std::fabs(1200 * std::log2(hz / 43.654)), 30.0) << hz << " Hz";
  // Holds the pitch the reply states against the one measured in the file, so a reply that merely
  // repeats the target would fail if the file were off.
  EXPECT_LT(std::fabs(1200 * std::log2(r.at("tuned_pitch_hz").to_number<double>() / hz)), 20.0);
}

// Goes through the kinds of match one by one, each with a kit of its own: the same file on two
// pads, equal bytes under other names, equal file names, and the same sound at another level.
TEST_F(LoopsApi, ScanKitFindsCopiesNamesAndTwins) {
  testsound::write_tone_wav(dir_ / "k.wav", 0.25, 60);
  // Made with the same figures as k.wav, so it is a byte copy under another name. The next file
  // differs from this one only in the case of its name, which needs a file system that tells the
  // two apart.
  testsound::write_tone_wav(dir_ / "Kick_01.wav", 0.25, 60);
  testsound::write_tone_wav(dir_ / "kick_01.WAV", 0.3, 70);
  const auto kit = [&](std::vector<bj::object> samples) {
    bj::array a;
    for (auto& s : samples) a.push_back(std::move(s));
    return post("/api/duplicates/scan-kit", bj::object{{"samples", std::move(a)}});
  };
  const auto on_pad = [](bj::object s, int pad) {
    s["pad_index"] = pad;
    return s;
  };
  auto k = testsound::sample_record(dir_ / "k.wav", "Kick");
  const auto pads = kit({on_pad(k, 3), on_pad(k, 7)});
  ASSERT_EQ(pads.at("groups").as_array().size(), 1u) << bj::serialize(pads);
  const auto& g = pads.at("groups").as_array()[0].as_object();
  EXPECT_EQ(str(g.at("match_type")), "Exact Binary Match");
  EXPECT_EQ(g.at("similarity_score").to_number<double>(), 1.0);
  // The sample listed first is the original and the later one its duplicate.
  EXPECT_EQ(g.at("original").at("pad_index"), 3);
  EXPECT_EQ(g.at("duplicates").as_array()[0].at("pad_index"), 7);
  EXPECT_TRUE(g.at("original").at("id").is_null());
  EXPECT_EQ(g.at("original").at("file_size_bytes").to_number<std::uint64_t>(), fs::file_size(dir_ / "k.wav"));

  // The same record twice without a pad is one sound listed twice, not a duplicate. In the kit
  // above it was the differing pads that made it one.
  EXPECT_EQ(kit({k, k}).at("duplicate_groups_count"), 0);
  // The same sound under another name and category is a copy all the same.
  auto snare = testsound::sample_record(dir_ / "Kick_01.wav", "Snare");
  EXPECT_EQ(kit({k, snare}).at("duplicate_groups_count"), 1);

  auto a = testsound::sample_record(dir_ / "Kick_01.wav", "Kick", 0.50);
  auto b = testsound::sample_record(dir_ / "kick_01.WAV", "Kick", 0.52);
  // Even with the brightness of one record changed, the two are matched, and by name: the
  // comparison ignores case, so Kick_01.wav equals kick_01.WAV.
  b["brightness"] = 9000;
  const auto names = kit({a, b}).at("groups").as_array();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(str(names[0].at("match_type")), "Identical Filename & Signature");
  EXPECT_NEAR(names[0].at("similarity_score").to_number<double>(), 0.99, 1e-6);

  // Twins are the same sound, here a copy 6 dB down; sounds that merely share
  // their records' figures are not.
  sh("sox -n -r 44100 -b 16 '" + (dir_ / "t1.wav").string() + "' synth 0.5 whitenoise fade 0 0.5 0.4");
  sh("sox '" + (dir_ / "t1.wav").string() + "' '" + (dir_ / "t2.wav").string() + "' vol -6dB");
  // The same command as for t1, run again. The test counts on sox producing different noise this
  // time, since equal bytes would make t3 a copy.
  sh("sox -n -r 44100 -b 16 '" + (dir_ / "t3.wav").string() + "' synth 0.5 whitenoise fade 0 0.5 0.4");
  auto t1 = testsound::sample_record(dir_ / "t1.wav", "Kick", 0.50);
  auto t2 = testsound::sample_record(dir_ / "t2.wav", "Kick", 0.51);
  // Given the same figures as t1, so that only the audio itself can tell the two apart.
  auto t3 = testsound::sample_record(dir_ / "t3.wav", "Kick", 0.50);
  const auto twins = kit({t1, t2}).at("groups").as_array();
  ASSERT_EQ(twins.size(), 1u);
  EXPECT_NEAR(twins[0].at("similarity_score").to_number<double>(), 0.94, 1e-5);
  EXPECT_EQ(kit({t1, t3}).at("duplicate_groups_count"), 0);

  // A matches C and B matches C, A not B: one group A + C.
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) fs::copy_file(dir_ / "t1.wav", dir_ / n);
  // The three files hold the same bytes, so only the figures in their records separate them: A and
  // B are 0.03 apart, while C is 0.015 from either.
  auto ca = testsound::sample_record(dir_ / "a.wav", "Kick", 0.50);
  auto cb = testsound::sample_record(dir_ / "b.wav", "Kick", 0.53);
  auto cc = testsound::sample_record(dir_ / "c.wav", "Kick", 0.515);
  const auto chain = kit({ca, cb, cc});
  ASSERT_EQ(chain.at("groups").as_array().size(), 1u);
  // B comes before C in the list, so it would stand first here if A had matched it.
  EXPECT_EQ(str(chain.at("groups").as_array()[0].at("duplicates").as_array()[0].at("filepath")),
            (dir_ / "c.wav").string());
  const auto single = kit({ca});
  EXPECT_EQ(single.at("total_scanned"), 1);
  EXPECT_TRUE(single.at("groups").as_array().empty());
}

// A kick, a near twin of it (the same sound 3 dB down) and two byte copies of
// the twin, the first listed before it: the kick's group holds the twin's
// first copy as its twin, and the copies are one group of their own, called
// copies, never twins of the kick; every item says its own match, an
// original none.
TEST_F(LoopsApi, ScanKitCallsAByteCopyACopyOfWhatItCopies) {
  sh("sox -n -r 44100 -b 16 '" + (dir_ / "kick.wav").string() + "' synth 0.5 whitenoise fade 0 0.5 0.4");
  sh("sox '" + (dir_ / "kick.wav").string() + "' '" + (dir_ / "twin.wav").string() + "' vol -3dB");
  fs::copy_file(dir_ / "twin.wav", dir_ / "copy one.wav");
  fs::copy_file(dir_ / "twin.wav", dir_ / "copy two.wav");
  bj::array samples;
  // The order decides the roles. "copy one.wav" comes before the file it was copied from, and so
  // becomes the original of the group of copies.
  for (const char* n : {"kick.wav", "copy one.wav", "twin.wav", "copy two.wav"})
    samples.push_back(testsound::sample_record(dir_ / n, "Kick", 0.50));
  const auto r = post("/api/duplicates/scan-kit", bj::object{{"samples", std::move(samples)}});
  const auto& groups = r.at("groups").as_array();
  ASSERT_EQ(groups.size(), 2u) << bj::serialize(r);
  // One twin of the kick plus two copies. "copy one.wav" is counted as the kick's duplicate
  // although it is also the original of the second group.
  EXPECT_EQ(r.at("total_duplicates_found"), 3);
  // Reduces an item to its file name, match type and score in whole hundredths, so 0.96 becomes 96
  // and floating-point noise cannot break the comparison. std::lround returns a long, hence the L
  // on the expected numbers.
  const auto item = [](const bj::value& d) {
    return std::tuple(fs::path(str(d.at("filepath"))).filename().string(), str(d.at("match_type")),
                      std::lround(100 * d.at("similarity_score").to_number<double>()));
  };
  const auto& first = groups[0].as_object();
  EXPECT_EQ(fs::path(str(first.at("original").at("filepath"))).filename(), "kick.wav");
  ASSERT_EQ(first.at("duplicates").as_array().size(), 1u);
  EXPECT_EQ(item(first.at("duplicates").as_array()[0]),
            std::tuple(std::string("copy one.wav"), std::string("Acoustic Twin (Same Frequency & Envelope)"), 96L));
  const auto& copies = groups[1].as_object();
  EXPECT_EQ(fs::path(str(copies.at("original").at("filepath"))).filename(), "copy one.wav");
  EXPECT_EQ(str(copies.at("match_type")), "Exact Binary Match");
  ASSERT_EQ(copies.at("duplicates").as_array().size(), 2u);
  EXPECT_EQ(item(copies.at("duplicates").as_array()[0]),
            std::tuple(std::string("twin.wav"), std::string("Exact Binary Match"), 100L));
  EXPECT_EQ(item(copies.at("duplicates").as_array()[1]),
            std::tuple(std::string("copy two.wav"), std::string("Exact Binary Match"), 100L));
  // The new keys close every item; an original carries them as null.
  for (const auto& g : groups) {
    // Counts back from the end of the object, because the order is checked too: pad_index,
    // match_type, similarity_score must be the last three keys.
    const auto& o = g.at("original").as_object();
    EXPECT_TRUE(o.at("match_type").is_null());
    EXPECT_TRUE(o.at("similarity_score").is_null());
    EXPECT_EQ(std::prev(o.end())->key(), "similarity_score");
    EXPECT_EQ(std::prev(o.end(), 2)->key(), "match_type");
    EXPECT_EQ(std::prev(o.end(), 3)->key(), "pad_index");
  }
}

// Here the sounds come from the library and not from the request. Adding the parent folder brings
// in both subfolders, and the third file, with another length and pitch, must stay out of the
// group.
TEST_F(LoopsApi, ScanLibraryFindsAByteCopyInASiblingFolder) {
  fs::create_directories(dir_ / "lib" / "one");
  fs::create_directories(dir_ / "lib" / "two");
  testsound::write_tone_wav(dir_ / "lib" / "one" / "Kick Hard.wav", 0.3, 55);
  fs::copy_file(dir_ / "lib" / "one" / "Kick Hard.wav", dir_ / "lib" / "two" / "Kick Copy.wav");
  testsound::write_tone_wav(dir_ / "lib" / "two" / "Kick Other.wav", 0.7, 90);
  post("/api/library/add-path", bj::object{{"folder_path", (dir_ / "lib").string()}});
  const auto r = get("/api/duplicates/scan-library");
  EXPECT_EQ(r.at("total_scanned"), 3);
  ASSERT_EQ(r.at("groups").as_array().size(), 1u) << bj::serialize(r);
  const auto& g = r.at("groups").as_array()[0];
  EXPECT_EQ(str(g.at("match_type")), "Exact Binary Match");
  // A sound from the library lies on no pad, so the key is present but null.
  EXPECT_TRUE(g.at("original").at("pad_index").is_null());
}

TEST_F(LoopsApi, TweakVibesAndMorph) {
  const auto v = get("/api/duplicates/tweak-vibes");
  EXPECT_EQ(str(v.at("status")), "ok");
  ASSERT_EQ(v.at("vibes").as_array().size(), 8u);
  // The position is checked as well as the id: this vibe must stay the last of the eight.
  EXPECT_EQ(str(v.at("vibes").as_array()[7].at("id")), "tube_drive");

  testsound::write_tone_wav(dir_ / "kick 01.wav", 0.3, 60);
  const auto r = post("/api/duplicates/tweak-morph",
                      bj::object{{"filepath", (dir_ / "kick 01.wav").string()}, {"tweak_vibe", "tube_drive"}});
  ASSERT_EQ(str(r.at("status")), "ok") << bj::serialize(r);
  // The source name with its space turned into an underscore, then the id of the vibe.
  EXPECT_EQ(str(r.at("filename")), "kick_01_Vibe_tube_drive.wav");
  const std::string out = str(r.at("output_path"));
  EXPECT_EQ(out, (engine_->home() / "Music/MPC/mpc_morphed_samples/kick_01_Vibe_tube_drive.wav").string());
  EXPECT_TRUE(r.at("target_pad").is_null());
  EXPECT_NEAR(peak(out), 0.737, 0.003);
  // The reported levels must be those of the written file, as for an extracted hit.
  EXPECT_NEAR(r.at("peak_db").to_number<double>(), 20.0 * std::log10(peak(out)), 2e-4);
  EXPECT_NEAR(r.at("rms_db").to_number<double>(), 20.0 * std::log10(stat(out, "RMS     amplitude")), 2e-4);
  const auto lib = row(out);
  // An ASSERT, since row returns an empty vector when the file was not stored, and the lines below
  // index it.
  ASSERT_EQ(lib.size(), 3u);
  EXPECT_EQ(lib[0], "Kick");  // from the new file's own name
  EXPECT_EQ(lib[1], "0");
  EXPECT_EQ(lib[2], "one_shot");
  EXPECT_EQ(format_row(out), soxi_format(out));

  const auto missing =
      post("/api/duplicates/tweak-morph", bj::object{{"filepath", (dir_ / "no.wav").string()}, {"tweak_vibe", "x"}});
  EXPECT_EQ(str(missing.at("status")), "error");
  // The missing file is reported although "x" is sent as the vibe, so the file is checked first.
  EXPECT_EQ(str(missing.at("detail")), "Audio file does not exist: " + (dir_ / "no.wav").string());
}

// The order of the steps matters: the swap and the keeps need both snares in the library, so the
// delete, which takes B out, comes last.
TEST_F(LoopsApi, ResolveKeepsDeletesAndSwaps) {
  fs::create_directories(dir_ / "lib");
  for (const char* n : {"Snare A.wav", "Snare B.wav", "Snare Fresh.wav"})
    testsound::write_tone_wav(dir_ / "lib" / n, 0.2, 200);
  post("/api/library/add-path", bj::object{{"folder_path", (dir_ / "lib").string()}});
  const std::string a = (dir_ / "lib" / "Snare A.wav").string(), b = (dir_ / "lib" / "Snare B.wav").string();

  const auto swap =
      post("/api/duplicates/resolve",
           bj::object{{"action", "swap"}, {"original_path", a}, {"duplicate_path", b}, {"target_pad", 5}});
  ASSERT_EQ(str(swap.at("status")), "ok") << bj::serialize(swap);
  const auto& rep = swap.at("replacement").as_object();
  // With the original and the duplicate themselves ruled out, this is the one snare left to offer.
  EXPECT_EQ(str(rep.at("filename")), "Snare Fresh.wav");
  EXPECT_FALSE(rep.contains("pitch_hz"));
  // Its format and levels are measured in its file (a 16-bit mono 44.1 kHz
  // tone), not typical figures.
  const std::string fresh = (dir_ / "lib" / "Snare Fresh.wav").string();
  EXPECT_EQ(rep.at("sample_rate"), 44100);
  EXPECT_EQ(rep.at("channels"), 1);
  EXPECT_EQ(rep.at("bit_depth"), 16);
  EXPECT_NEAR(rep.at("peak_db").to_number<double>(), 20 * std::log10(peak(fresh)), 0.01);
  EXPECT_LT(rep.at("rms_db").to_number<double>(), rep.at("peak_db").to_number<double>());
  EXPECT_EQ(swap.at("target_pad"), 5);

  const auto none = post(
      "/api/duplicates/resolve",
      bj::object{{"action", "swap"}, {"original_path", (dir_ / "x" / "Conga.wav").string()}, {"duplicate_path", b}});
  // The original need not exist: its name alone, Conga.wav, gives the category Percussion. The
  // library holds only snares, so no sound can be offered.
  EXPECT_EQ(str(none.at("detail")), "No fresh alternative sound found for category Percussion");

  // Actions are compared with their case. "DELETE" and "Swap" are not the known words and fall
  // back to keep, so an unknown action removes nothing.
  for (const char* action : {"keep", "DELETE", "Swap"}) {
    const auto k =
        post("/api/duplicates/resolve", bj::object{{"action", action}, {"original_path", a}, {"duplicate_path", b}});
    EXPECT_EQ(str(k.at("action")), "keep");
    EXPECT_EQ(str(k.at("message")), "Duplicate kept as-is");
  }
  // B is still in the library after the three requests, the one with "DELETE" among them.
  EXPECT_EQ(row(b).size(), 3u);
  const auto del =
      post("/api/duplicates/resolve", bj::object{{"action", "delete"}, {"original_path", a}, {"duplicate_path", b}});
  EXPECT_EQ(str(del.at("message")), "Removed duplicate " + b + " from library database");
  EXPECT_TRUE(row(b).empty());
  EXPECT_TRUE(fs::exists(b));  // the file stays
  // Deleting a path the library does not hold is no error, so a repeated request does no harm.
  const auto again = post("/api/duplicates/resolve",
                          bj::object{{"action", "delete"}, {"original_path", a}, {"duplicate_path", "/not/there.wav"}});
  EXPECT_EQ(str(again.at("status")), "ok");
}

}  // namespace
