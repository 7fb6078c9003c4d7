// The enhancer's routes on the real engine, with real WAV files.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <set>

#include "api/harness.h"
#include "api/post_ok.h"

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace {

// Drives the enhancer and waveform routes of one running engine and checks their status codes,
// JSON field order, values and the files they leave on disk. The engine is started once for the
// suite, while each test gets a folder of its own under the engine's root, so fixtures with the
// same name in different tests do not meet. WAV fixtures are synthesised into that folder and
// their paths sent in the request body. A request with a malformed body is expected to give 422,
// while a failure over the file itself comes back as a JSON reply whose status is "error". Uploads
// land in the engine's home instead of the test's folder, so their numbered names depend on what
// was dropped earlier.
std::string str(const bj::value& v) { return v.is_string() ? std::string(v.as_string()) : bj::serialize(v); }

class EnhancerApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new api::Engine(); }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  void SetUp() override {
    // The engine outlives each test, so the folder is named after the running test to keep its
    // files apart from the others'.
    dir_ = engine_->root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }

  static const api::Engine& engine() { return *engine_; }

  // Writes a 60 Hz sine that starts at 0.8 and decays, the same on each channel. The default 22050
  // frames at 44100 Hz last 0.5 s, and 0 frames give a valid WAV that holds no sound.
  fs::path wav(const std::string& name, std::size_t frames = 22050, int channels = 1, int subtype = SF_FORMAT_PCM_16) {
    const fs::path p = dir_ / name;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    std::vector<float> x(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
      const float t = static_cast<float>(i) / 44100.0f;
      const float v = 0.8f * std::exp(-t * 12.0f) * std::sin(2.0f * std::numbers::pi_v<float> * 60.0f * t);
      // Samples are interleaved: in stereo, frame 3 of the second channel goes to index 3 * 2 + 1
      // = 7.
      for (int c = 0; c < channels; ++c) x[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
    }
    // sf_write_float counts single samples, not frames, so the length passed is frames times
    // channels.
    sf_write_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    return p;
  }

  // A 32-bit float mono WAV holding exactly `x`.
  fs::path float_wav(const std::string& name, const std::vector<float>& x) {
    const fs::path p = dir_ / name;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    // Float samples are stored without rounding to an integer depth, so the levels the engine
    // measures can be compared with the computed ones.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    sf_write_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    return p;
  }

  static bj::object post(const std::string& target, const bj::object& body) {
    return api::post_ok(engine(), target, body);
  }
  static bj::value get(const std::string& target) {
    const auto r = engine().get(target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return r.json();
  }
  // Requires exactly two fields, status first, and compares only the start of the message, since
  // its tail may carry a file name or other detail. The ASSERT leaves this helper only; the
  // calling test goes on.
  static void expect_error(const bj::object& o, const std::string& message_prefix) {
    ASSERT_EQ(o.size(), 2u) << bj::serialize(o);
    EXPECT_EQ(o.begin()->key(), "status");
    EXPECT_EQ(o.at("status"), "error");
    EXPECT_TRUE(std::string(o.at("message").as_string()).starts_with(message_prefix)) << bj::serialize(o);
  }
  // A parsed boost::json object iterates in the order of the text, so comparing this vector pins
  // the order of the reply's fields and not just their presence.
  static std::vector<std::string> keys(const bj::object& o) {
    std::vector<std::string> k;
    for (const auto& kv : o) k.emplace_back(kv.key());
    return k;
  }
  // A file that can't be opened reads as an empty string, so check that a file exists before
  // trusting a comparison of two results.
  static std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static api::Engine* engine_;
  fs::path dir_;
};

api::Engine* EnhancerApi::engine_ = nullptr;

TEST_F(EnhancerApi, VibesAndPresets) {
  const auto vibes = get("/api/enhancer/vibes").as_array();
  ASSERT_EQ(vibes.size(), 8u);
  EXPECT_EQ(vibes.front(), "Modern Trap");
  EXPECT_EQ(vibes[1], "Lo-fi");
  EXPECT_EQ(vibes.back(), "Club");

  const auto trap = get("/api/enhancer/preset").as_object();
  const auto k = keys(trap);
  ASSERT_EQ(k.size(), 24u);
  EXPECT_EQ(k.front(), "vibe_name");
  EXPECT_EQ(k.back(), "strict_mono_sub");
  EXPECT_FALSE(trap.contains("status"));
  EXPECT_EQ(trap.at("vibe_name"), "Modern Trap");
  // The engine's value is a float widened to double, about 0.3000000119, so the expected number
  // must take the same path; a plain 0.3 would not compare equal.
  EXPECT_EQ(trap.at("saturation_mix").as_double(), static_cast<double>(0.3f));
  // An empty name, a name that matches no vibe and an unrelated parameter each fall back to the
  // default preset instead of failing.
  for (const char* q : {"?vibe=", "?vibe=pop", "?vibe=Unknown%20Vibe", "?other=1"})
    EXPECT_EQ(get(std::string("/api/enhancer/preset") + q).as_object(), trap) << q;
  EXPECT_EQ(get("/api/enhancer/preset?vibe=Lo-fi").as_object().at("vibe_name"), "Lo-fi");
  // The ampersand must be encoded: sent raw it would end the query value after "Warm R".
  const auto rnb = get("/api/enhancer/preset?vibe=" + api::url_encode("Warm R&B")).as_object();
  EXPECT_EQ(rnb.at("vibe_name"), "Warm R&B");
  EXPECT_EQ(rnb.at("harmonic_odd_even").as_double(), static_cast<double>(0.4f));
}

TEST_F(EnhancerApi, Analyze) {
  const auto ok = post("/api/enhancer/analyze", {{"filepath", wav("kick.wav").string()}});
  EXPECT_EQ(keys(ok), (std::vector<std::string>{"status", "metrics"}));
  EXPECT_EQ(ok.at("status"), "success");
  const auto& m = ok.at("metrics").as_object();
  EXPECT_EQ(keys(m).size(), 12u);
  EXPECT_EQ(m.at("sample_rate"), 44100);
  EXPECT_EQ(m.at("bit_depth"), 16);
  EXPECT_EQ(m.at("channels"), 1);
  // 22050 frames / 44100 Hz = 0.5 s.
  EXPECT_NEAR(m.at("duration_sec").as_double(), 0.5, 1e-6);
  EXPECT_EQ(m.at("spectrum_8bands").as_array().size(), 8u);

  expect_error(post("/api/enhancer/analyze", {{"filepath", (dir_ / "missing.wav").string()}}),
               "Audio file does not exist");
  // A folder passes the existence check, so it fails later, at reading, with a different message
  // from the missing file.
  expect_error(post("/api/enhancer/analyze", {{"filepath", dir_.string()}}), "Can't read ");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // request is sent.
  std::ofstream(dir_ / "notes.wav") << "plain text";
  expect_error(post("/api/enhancer/analyze", {{"filepath", (dir_ / "notes.wav").string()}}),
               "Can't read notes.wav: this is not a WAV file");
  // A missing required field is refused with 422, unlike the unreadable files above, which get an
  // error reply.
  EXPECT_EQ(engine().post_json("/api/enhancer/analyze", "{}").status, 422);
}

TEST_F(EnhancerApi, ProcessWritesBesideTheInputByDefault) {
  const fs::path in = wav("kick.wav", 22050, 2);
  const fs::path out = dir_ / "kick_enhanced.wav";
  const auto r = post("/api/enhancer/process", {{"filepath", in.string()}});
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "result"}));
  const auto& res = r.at("result").as_object();
  EXPECT_EQ(str(res.at("output_path")), out.string());
  EXPECT_EQ(res.at("original_filename"), "kick.wav");
  EXPECT_EQ(res.at("new_filename"), "kick_enhanced.wav");
  EXPECT_EQ(res.at("status"), "success");
  // The request carried no params, so the ones applied must be those of the default preset.
  EXPECT_EQ(res.at("applied_params").as_object(), get("/api/enhancer/preset").as_object());
  ASSERT_TRUE(fs::is_regular_file(out));
  const std::string first = bytes(out);

  // A second identical request replaces the file with the same bytes.
  post("/api/enhancer/process", {{"filepath", in.string()}});
  EXPECT_EQ(bytes(out), first);

  // Parameters without the three defaulted fields take 3800, 1.5 and false.
  bj::object params = get("/api/enhancer/preset?vibe=Club").as_object();
  // erase may move the last field into the gap, so the order of params changes here; that doesn't
  // matter, as fields are looked up by name.
  params.erase("harshness_freq");
  params.erase("harshness_cut_db");
  params.erase("strict_mono_sub");
  const auto with =
      post("/api/enhancer/process",
           {{"filepath", in.string()}, {"output_path", (dir_ / "sub" / "c.wav").string()}, {"params", params}});
  const auto& applied = with.at("result").as_object().at("applied_params").as_object();
  EXPECT_EQ(applied.at("vibe_name"), "Club");
  // 3800 and 1.5 are exact in float and in double, so plain equality holds here, unlike for 0.3.
  EXPECT_EQ(applied.at("harshness_freq").as_double(), 3800.0);
  EXPECT_EQ(applied.at("harshness_cut_db").as_double(), 1.5);
  EXPECT_EQ(applied.at("strict_mono_sub"), false);
  // The test never makes "sub", so the route has to create the missing parent folder.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "sub" / "c.wav"));

  // The params already lacked the three defaulted fields when the last request succeeded, so the
  // 422 can only come from wow_flutter, which has no default.
  params.erase("wow_flutter");
  EXPECT_EQ(
      engine()
          .post_json("/api/enhancer/process", bj::serialize(bj::object{{"filepath", in.string()}, {"params", params}}))
          .status,
      422);
}

TEST_F(EnhancerApi, ProcessOntoItsOwnSourceWritesBesideItAndFailures) {
  // The producer's file is never rewritten, not even when it is the output
  // asked for: the sound goes beside it, and the reply says where.
  const fs::path f = wav("snare.wav", 8000, 1, SF_FORMAT_PCM_24);
  const std::string before = bytes(f);
  const auto r = post("/api/enhancer/process", {{"filepath", f.string()}, {"output_path", f.string()}});
  EXPECT_EQ(r.at("status"), "success");
  EXPECT_EQ(str(r.at("result").at("output_path")), (dir_ / "snare 2.wav").string());
  EXPECT_EQ(bytes(f), before);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
  // The directory listing includes hidden names, so a leftover temporary file would show up as an
  // extra entry in the set.
  EXPECT_EQ(names, (std::set<std::string>{".tessaloop-outputs", "snare 2.wav", "snare.wav"}));  // no temporary left
  // Its own output, named again, is rewritten in place.
  const fs::path own = dir_ / "snare 2.wav";
  const auto again = post("/api/enhancer/process", {{"filepath", own.string()}, {"output_path", own.string()}});
  EXPECT_EQ(str(again.at("result").at("output_path")), own.string());

  expect_error(post("/api/enhancer/process", {{"filepath", (dir_ / "gone.wav").string()}}),
               "Source audio file does not exist");
  EXPECT_FALSE(fs::exists(dir_ / "gone_enhanced.wav"));
  // A plain file stands where the output path needs a folder, so the parent can't be created and
  // the system's own error text comes back.
  std::ofstream(dir_ / "blocker") << "x";
  const auto bad =
      post("/api/enhancer/process", {{"filepath", f.string()}, {"output_path", (dir_ / "blocker" / "x.wav").string()}});
  expect_error(bad, "Not a directory");
}

TEST_F(EnhancerApi, FormatName) {
  // Author is fixed as empty so that the cases show what an empty field does to the name. The
  // index counts from 0, while {n} prints it from 1.
  const auto name = [](const char* tmpl, const char* kit, const char* instrument, std::int64_t index) {
    const auto r = post("/api/enhancer/format-name", {{"template", tmpl},
                                                      {"author", ""},
                                                      {"kit", kit},
                                                      {"instrument", instrument},
                                                      {"original_name", "orig"},
                                                      {"vibe", "Pop"},
                                                      {"index", index}});
    EXPECT_EQ(r.size(), 1u);
    return std::string(r.at("formatted_name").as_string());
  };
  const char* t = "{author}_{kit}_{instrument}_{n}";
  // The empty author would leave "_TrapKit_Kick_01"; the leading underscore is dropped. Two digits
  // are a minimum width, so index 99 gives 100 uncut.
  EXPECT_EQ(name(t, "TrapKit", "Kick", 0), "TrapKit_Kick_01");
  EXPECT_EQ(name(t, "TrapKit", "Kick", 9), "TrapKit_Kick_10");
  EXPECT_EQ(name(t, "TrapKit", "Kick", 99), "TrapKit_Kick_100");
  EXPECT_EQ(name("", "TrapKit", "Kick", 0), "Kick_01");
  // Filling the template gives "A___01", and the expected name keeps two underscores: a run of
  // three is shortened, not reduced to one.
  EXPECT_EQ(name("{kit}___{n}", "A", "Kick", 0), "A__01");
  EXPECT_EQ(name("{name}-{vibe}", "A", "Kick", 0), "orig-Pop");
  // Each slash becomes an underscore while the dots stay, so the name can't step into another
  // folder.
  EXPECT_EQ(name("{kit}", "../../x", "Kick", 0), ".._.._x");

  for (const char* idx : {"-1", "1.5"}) {
    // The body is built as text because the lambda's integer index can't carry 1.5, and because it
    // expects a formatted name, not a 422.
    const std::string body =
        std::string(R"({"template":"","author":"","kit":"","instrument":"","original_name":"","vibe":"","index":)") +
        idx + "}";
    EXPECT_EQ(engine().post_json("/api/enhancer/format-name", body).status, 422) << idx;
  }
}

TEST_F(EnhancerApi, RoundRobin) {
  const fs::path in = wav("snare.wav", 4410);
  const auto r = post("/api/enhancer/generate-round-robin", {{"filepath", in.string()}});
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "original_file", "variation_files", "variation_names",
                                               "variation_descriptions"}));
  // This route reports "ok", where the other enhancer routes report "success"; a client has to
  // test for the right word.
  EXPECT_EQ(r.at("status"), "ok");
  const auto& files = r.at("variation_files").as_array();
  ASSERT_EQ(files.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    const fs::path want = dir_ / "round_robin" / ("snare_RR" + std::to_string(k + 1) + ".wav");
    EXPECT_EQ(str(files[k]), want.string());
    EXPECT_TRUE(fs::is_regular_file(want));
    EXPECT_EQ(str(r.at("variation_names").as_array()[k]), "snare_RR" + std::to_string(k + 1));
  }
  // The two escaped bytes are the UTF-8 cent sign. Index 2 is the third variation, as the layers
  // are counted from 1.
  EXPECT_EQ(r.at("variation_descriptions").as_array()[2], "Layer 3: Micro-Shift -3.5\xC2\xA2 & Low-Mid Warmth");

  const auto custom = post("/api/enhancer/generate-round-robin",
                           {{"filepath", in.string()}, {"output_dir", (dir_ / "rr" / "deep").string()}});
  EXPECT_TRUE(fs::is_regular_file(dir_ / "rr" / "deep" / "snare_RR4.wav"));

  const fs::path gone = dir_ / "other" / "gone.wav";
  expect_error(post("/api/enhancer/generate-round-robin", {{"filepath", gone.string()}}), "Source file not found");
  // The default output folder would sit beside the source, inside "other"; its absence shows that
  // a missing source is refused before any folder is made.
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

TEST_F(EnhancerApi, UploadSample) {
  const fs::path drop = engine().home() / "Music" / "MPC" / "Dropped_Samples";
  // The route takes the file's raw bytes as the body and its name in the query, so the request is
  // built by hand instead of through post(). A status of 200 is expected even for the empty
  // upload, whose failure is told in the JSON.
  const auto upload = [](const std::string& query, const std::string& body) {
    api::Request req;
    req.method = "POST";
    req.target = "/api/enhancer/upload-sample" + query;
    req.headers = {{"Content-Type", "application/octet-stream"}};
    req.body = body;
    const auto r = engine().request(req);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  };
  // A thousand letters are no WAV, yet the upload succeeds: the route stores the bytes without
  // requiring them to be audio.
  const auto r = upload("?filename=kick.wav", std::string(1000, 'k'));
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "filepath", "filename", "bytes_received"}));
  EXPECT_EQ(r.at("status"), "success");
  EXPECT_EQ(str(r.at("filepath")), (drop / "kick.wav").string());
  EXPECT_EQ(r.at("filename"), "kick.wav");
  EXPECT_EQ(r.at("bytes_received"), 1000);
  EXPECT_EQ(bytes(drop / "kick.wav"), std::string(1000, 'k'));

  // A second drop of the name is kept beside the first, never over it.
  const auto second = upload("?filename=kick.wav", "new");
  EXPECT_EQ(second.at("bytes_received"), 3);
  EXPECT_EQ(str(second.at("filepath")), (drop / "kick 2.wav").string());
  EXPECT_EQ(second.at("filename"), "kick 2.wav");
  EXPECT_EQ(bytes(drop / "kick 2.wav"), "new");
  EXPECT_EQ(bytes(drop / "kick.wav"), std::string(1000, 'k'));
  EXPECT_EQ(upload("", "x").at("filename"), "dropped_sample.wav");
  EXPECT_EQ(upload("?filename=" + api::url_encode("???"), "x").at("filename"), "dropped_sample 2.wav");
  // Here slashes are removed, not replaced by underscores as in format-name: "../../take.wav"
  // keeps its four dots and stays in the drop folder.
  const auto trav = upload("?filename=" + api::url_encode("../../take.wav"), "x");
  EXPECT_EQ(str(trav.at("filepath")), (drop / "....take.wav").string());
  EXPECT_EQ(upload("?filename=" + api::url_encode("Kick 01 (Hard).wav"), "x").at("filename"), "Kick 01 Hard.wav");
  expect_error(upload("?filename=empty.wav", ""), "Uploaded file is empty");
  EXPECT_FALSE(fs::exists(drop / "empty.wav"));
}

TEST_F(EnhancerApi, WaveformData) {
  const fs::path f = wav("loop.wav", 44100, 2);
  const auto points = [&](const bj::object& body) {
    const auto r = post("/api/audio/waveform-data", body);
    EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "data"}));
    return r.at("data").as_object();
  };
  const auto d = points({{"filepath", f.string()}});
  EXPECT_EQ(d.at("points").as_array().size(), 200u);
  EXPECT_EQ(keys(d), (std::vector<std::string>{"points", "transients", "duration_sec", "peak_db", "rms_db",
                                               "detected_mud_hz", "sample_rate", "channels"}));
  EXPECT_EQ(d.at("channels"), 2);
  EXPECT_NEAR(d.at("duration_sec").as_double(), 1.0, 1e-6);
  double top = 0;
  for (const auto& v : d.at("points").as_array()) {
    EXPECT_TRUE(v.as_double() >= 0 && v.as_double() <= 1);
    top = std::max(top, v.as_double());
  }
  // The fixture never goes above 0.8, so a top of exactly 1.0 shows that the points are scaled to
  // the file's own peak.
  EXPECT_EQ(top, 1.0);
  // The point count is held between 50 and 1000: 10 is raised to 50 and 5000 lowered to 1000.
  EXPECT_EQ(points({{"filepath", f.string()}, {"num_points", 10}}).at("points").as_array().size(), 50u);
  EXPECT_EQ(points({{"filepath", f.string()}, {"num_points", 5000}}).at("points").as_array().size(), 1000u);

  expect_error(post("/api/audio/waveform-data", {{"filepath", (dir_ / "nope.wav").string()}}), "Audio file not found");
  expect_error(post("/api/audio/waveform-data", {{"filepath", dir_.string()}}), "Can't read ");
  // A header with no frames is still a readable WAV, so it gets its own message instead of "Can't
  // read".
  const fs::path empty = wav("empty.wav", 0);
  expect_error(post("/api/audio/waveform-data", {{"filepath", empty.string()}}), "Audio file is empty");
  // A negative count is refused, not raised to 50. The path "x" names no file, so the 422 also
  // shows that the body is checked before the file is looked for.
  EXPECT_EQ(engine().post_json("/api/audio/waveform-data", R"({"filepath":"x","num_points":-5})").status, 422);
}

// The true peak is measured between the samples: a tone at a quarter of the
// rate, sampled 45 degrees off its crests, never shows its crest in a sample
// (every sample is 0.707 of it) and its true peak is 3 dB over its sample
// peak; a low tone's crests fall on samples, so both agree.
TEST_F(EnhancerApi, TruePeakIsMeasuredBetweenSamples) {
  // At a quarter of the rate each sample is sin(45° + n * 90°), or ±0.707 of the crest, and 20 *
  // log10(sqrt 2) is 3.01 dB. The 100 Hz tone has 441 samples a cycle, so some sample lies within
  // a quarter step of each crest and the difference is far below the tolerance.
  struct Case {
    const char* name;
    double hz, phase, true_over_sample_db;
  } cases[] = {
      {"quarter_rate.wav", 44100.0 / 4, std::numbers::pi / 4, 20 * std::log10(std::numbers::sqrt2)},
      {"low_tone.wav", 100.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    // Faded in and out over 20 ms: a tone cut off abruptly rings past its
    // crests when rebuilt, as any band-limited signal does.
    std::vector<float> x(44100);
    for (std::size_t i = 0; i < x.size(); ++i) {
      // 882 samples are 20 ms. The distance to the nearer end sets the fade: sample 0 gives 0,
      // sample 441 gives 0.5, and from 882 on the tone is at full level until the fade out.
      const double edge = std::min(static_cast<double>(std::min(i, x.size() - 1 - i)) / 882.0, 1.0);
      const double fade = 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
      x[i] = static_cast<float>(fade * 0.5 * std::sin(2 * std::numbers::pi * c.hz * static_cast<double>(i) / 44100 + c.phase));
    }
    // m is a copy, not a reference, because the reply it is taken from is gone at the end of this
    // statement.
    const auto m = post("/api/enhancer/analyze", {{"filepath", float_wav(c.name, x).string()}}).at("metrics").as_object();
    const double sample_peak = m.at("peak_db").as_double(), true_peak = m.at("true_peak_db").as_double();
    // Both tones crest at 0.5, or -6.02 dB, so both true peaks must match; for the quarter-rate
    // tone the sample peak reads about -9.03 dB.
    EXPECT_NEAR(true_peak, 20 * std::log10(0.5), 0.05) << c.name;
    EXPECT_NEAR(true_peak - sample_peak, c.true_over_sample_db, 0.05) << c.name;
  }
}

// The waveform marks where hits begin, one mark a hit: a single kick is one
// hit however many cycles its low tone rings, and four kicks are four.
TEST_F(EnhancerApi, WaveformMarksOneTransientPerHit) {
  // Adds a 0.2 s decaying sine at each start time, its pitch falling from about 145 Hz towards 55
  // Hz. Hits are summed, so they may overlap, and samples past the end of the buffer are dropped.
  const auto kicks = [](double seconds, std::vector<double> starts) {
    std::vector<float> x(static_cast<std::size_t>(seconds * 44100));
    for (double at : starts)
      for (std::size_t i = 0; i < static_cast<std::size_t>(0.2 * 44100); ++i) {
        const double t = static_cast<double>(i) / 44100;
        const std::size_t k = static_cast<std::size_t>(at * 44100) + i;
        if (k < x.size())
          x[k] += static_cast<float>(0.8 * std::exp(-t * 18) * std::sin(2 * std::numbers::pi * (55 + 90 * std::exp(-t * 40)) * t));
      }
    return x;
  };
  struct Case {
    const char* name;
    double seconds;
    std::vector<double> starts;
  } cases[] = {
      {"one_kick.wav", 0.6, {0.0}},
      {"four_hits.wav", 2.0, {0.1, 0.6, 1.1, 1.6}},
  };
  for (const auto& c : cases) {
    const auto d = post("/api/audio/waveform-data", {{"filepath", float_wav(c.name, kicks(c.seconds, c.starts)).string()}})
                       .at("data")
                       .as_object();
    const auto& marks = d.at("transients").as_array();
    // The count has to match before the loop, which uses each mark's index to read the list of
    // starts.
    ASSERT_EQ(marks.size(), c.starts.size()) << c.name << ": " << bj::serialize(marks);
    // Marks are fractions of the file's length: a hit at 0.6 s in a 2 s file is 0.3, and 0.3 * 2
    // gives back 0.6. Each may be up to 12 ms off.
    for (std::size_t i = 0; i < marks.size(); ++i)
      EXPECT_NEAR(marks[i].as_double() * c.seconds, c.starts[i], 0.012) << c.name << " hit " << i;
  }
}

}  // namespace
