// The full analysis of one sound over HTTP for every format the library
// indexes: files made by sox (and an MP3 encoded through libsndfile) are
// measured by the engine and compared with what sox itself reports.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <boost/json.hpp>
#include <cmath>
#include <memory>
#include <regex>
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

class AnalyzeDetailApi : public testing::Test {
 protected:
  static inline std::unique_ptr<api::Engine> engine;
  static inline fs::path dir;

  static void SetUpTestSuite() {
    engine = std::make_unique<api::Engine>();
    dir = engine->root() / "Sounds";
    fs::create_directories(dir);
  }
  static void TearDownTestSuite() { engine.reset(); }

  static api::Response analyze(const fs::path& p) {
    return engine->post_json("/api/analyze-detail", bj::serialize(bj::object{{"filepath", p.string()}}));
  }
  // sox with its arguments; the test stops on a failed run.
  static void sox(std::vector<std::string> args) {
    args.insert(args.begin(), "sox");
    const auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.out;
  }
  static double sox_stat(const fs::path& p, const std::string& label) {
    const auto r = run({"sox", p.string(), "-n", "stats"});
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.out, m, std::regex(label + R"(\s+(-?[0-9.]+))"))) << r.out;
    return m.empty() ? NAN : std::stod(m[1]);
  }
};

// Two partials with a decay and a different level per channel, so that peak
// and RMS are not tied to each other and a channel mixed up shows.
void write_source(const fs::path& p, std::uint32_t rate, int channels, double seconds) {
  std::vector<float> x;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c)
      x.push_back(static_cast<float>((0.7 - 0.2 * c) * std::exp(-2 * t) *
                                     (0.6 * std::sin(2 * M_PI * 110 * t) + 0.3 * std::sin(2 * M_PI * 1234 * t))));
  }
  write_file(p, pcm_wav(x, static_cast<std::uint16_t>(channels), rate, 24));
}

TEST_F(AnalyzeDetailApi, EveryIndexedFormatIsMeasuredLikeSoxMeasuresIt) {
  struct Case {
    std::string name;
    std::vector<std::string> sox_out;  // output options before the file
    std::uint32_t rate;
    int channels;
    int bits;
  };
  // Three channels put frames across the reader's block bounds.
  const Case cases[] = {{"Bass Tone.wav", {"-b", "16"}, 44100, 2, 16},
                        {"Bass Tone.aif", {"-b", "16"}, 44100, 2, 16},
                        {"Bass Tone.aiff", {"-b", "24"}, 48000, 1, 24},
                        {"Bass Tone.flac", {"-b", "24"}, 48000, 2, 24},
                        {"Bass Three.flac", {"-b", "16"}, 44100, 3, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir / ("source " + c.name + ".wav");
    write_source(source, c.rate, c.channels, 1.5);
    std::vector<std::string> args = {source.string()};
    args.insert(args.end(), c.sox_out.begin(), c.sox_out.end());
    args.push_back((dir / c.name).string());
    sox(args);

    const auto r = analyze(dir / c.name);
    ASSERT_EQ(r.status, 200) << r.body;
    const bj::value body = r.json();
    const auto& d = body.at("detail").as_object();
    EXPECT_EQ(d.at("sample_rate"), c.rate);
    EXPECT_EQ(d.at("channels"), c.channels);
    EXPECT_EQ(d.at("bit_depth"), c.bits);
    EXPECT_NEAR(d.at("duration").as_double(), 1.5, 1e-4);
    EXPECT_NEAR(d.at("peak_db").as_double(), sox_stat(dir / c.name, "Pk lev dB"), 0.2);
    EXPECT_NEAR(d.at("rms_db").as_double(), sox_stat(dir / c.name, "RMS lev dB"), 0.2);
    // A decaying sound: the envelope falls from its start to its end.
    const auto& w = d.at("waveform").as_array();
    ASSERT_EQ(w.size(), 64u);
    EXPECT_GT(w.front().as_double(), 2 * w.back().as_double());
    // The channels differ only in level (0.7, 0.5, 0.3): a little side
    // signal, measured; a mono file has no width at all.
    if (c.channels >= 2) {
      EXPECT_GT(d.at("stereo_width").as_double(), 0.02);
      EXPECT_LT(d.at("stereo_width").as_double(), 0.2);
    } else {
      EXPECT_TRUE(d.at("stereo_width").is_null());
    }
    // The bass's pitch is heard, not taken from the category: 110 Hz is A2.
    EXPECT_EQ(d.at("note"), "A2");
  }
}

TEST_F(AnalyzeDetailApi, AnMp3IsDecodedAndMeasured) {
  // sox here writes no MP3; libsndfile's encoder does.
  const fs::path source = dir / "source mp3.wav", mp3 = dir / "Loop Tone.mp3";
  write_source(source, 44100, 2, 2.0);
  SF_INFO in_info{};
  SNDFILE* in = sf_open(source.c_str(), SFM_READ, &in_info);
  ASSERT_NE(in, nullptr);
  std::vector<float> x(static_cast<std::size_t>(in_info.frames * in_info.channels));
  sf_readf_float(in, x.data(), in_info.frames);
  sf_close(in);
  SF_INFO out_info{};
  out_info.samplerate = 44100;
  out_info.channels = 2;
  out_info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* out = sf_open(mp3.c_str(), SFM_WRITE, &out_info);
  ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
  sf_writef_float(out, x.data(), in_info.frames);
  sf_close(out);

  const auto r = analyze(mp3);
  ASSERT_EQ(r.status, 200) << r.body;
  const bj::value body = r.json();
  const auto& d = body.at("detail").as_object();
  EXPECT_EQ(d.at("sample_rate"), 44100);
  EXPECT_EQ(d.at("channels"), 2);
  // The encoder pads the start and end a little; the levels are the source's.
  EXPECT_NEAR(d.at("duration").as_double(), 2.0, 0.1);
  EXPECT_NEAR(d.at("rms_db").as_double(), sox_stat(source, "RMS lev dB"), 0.3);
  EXPECT_NEAR(d.at("peak_db").as_double(), sox_stat(source, "Pk lev dB"), 0.5);
}

TEST_F(AnalyzeDetailApi, OnlyTheFirstThirtySecondsOfAnAiffAreMeasured) {
  // A quiet 30 s and a full-scale ending: measured whole, the peak would be 0 dB.
  const fs::path quiet = dir / "quiet.wav", loud = dir / "loud.wav", take = dir / "Long Take.aif";
  sox({"-n", "-r", "8000", "-b", "16", "-c", "1", quiet.string(), "synth", "30", "sine", "100", "vol", "0.25"});
  sox({"-n", "-r", "8000", "-b", "16", "-c", "1", loud.string(), "synth", "10", "square", "100"});
  sox({quiet.string(), loud.string(), take.string()});
  const auto r = analyze(take);
  ASSERT_EQ(r.status, 200) << r.body;
  const bj::value body = r.json();
  const auto& d = body.at("detail").as_object();
  EXPECT_NEAR(d.at("duration").as_double(), 40.0, 1e-3);
  EXPECT_EQ(d.at("analyzed_seconds").as_double(), 30.0);
  EXPECT_NEAR(d.at("peak_db").as_double(), sox_stat(quiet, "Pk lev dB"), 0.2);
  EXPECT_NEAR(d.at("rms_db").as_double(), sox_stat(quiet, "RMS lev dB"), 0.2);
}

TEST_F(AnalyzeDetailApi, AFileNothingDecodesIsRefusedWithItsName) {
  write_text(dir / "broken.wav", "RIFF but not really a sound");
  write_file(dir / "Noise.mp3", Bytes(5000, 0xFF));
  write_text(dir / "notes.aif", "FORM? no");
  write_file(dir / "empty.flac", {});
  fs::create_directories(dir / "Kicks.wav");
  for (const char* name : {"broken.wav", "Noise.mp3", "notes.aif", "empty.flac", "Kicks.wav"}) {
    SCOPED_TRACE(name);
    const auto r = analyze(dir / name);
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body, bj::serialize(
                          bj::object{{"status", "error"}, {"detail", std::string("Could not decode ") + name + "."}}));
  }
  // Not there at all is still the missing file, not a decoding failure.
  const auto missing = analyze(dir / "gone.wav");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"File not found"})");
}

}  // namespace
