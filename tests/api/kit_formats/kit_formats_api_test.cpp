// The kit-format routes against the real engine: the catalogue, export and
// import through HTTP, the decoder's refusals, and concurrent imports.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/sound_magic.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

// Boost.JSON keeps members in the order they were parsed, so comparing this list checks the order
// of a reply's members as well as their names.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> out;
  for (const auto& kv : o) out.emplace_back(kv.key());
  return out;
}

// A 16-bit PCM WAV file of interleaved samples.
void write_pcm16(const fs::path& p, std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& s) {
  std::string b = "RIFF";
  // Low byte first, as WAV stores its numbers whatever machine runs the test.
  const auto p32 = [&](std::uint32_t v) {
    for (int sh = 0; sh < 32; sh += 8) b.push_back(static_cast<char>(v >> sh));
  };
  const auto p16 = [&](std::uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  // The RIFF size leaves out its own 8-byte header: 36 is "WAVE" (4), the fmt chunk (8 + 16) and
  // the data chunk's header (8). 4800 mono samples give 36 + 9600 = 9636.
  p32(36 + static_cast<std::uint32_t>(s.size() * 2));
  b += "WAVEfmt ";
  p32(16);
  p16(1);
  p16(channels);
  p32(rate);
  p32(rate * channels * 2);
  // Bytes per frame: 2 for mono, 4 for stereo.
  p16(static_cast<std::uint16_t>(channels * 2));
  p16(16);
  b += "data";
  p32(static_cast<std::uint32_t>(s.size() * 2));
  for (const auto v : s) p16(static_cast<std::uint16_t>(v));
  // An ofstream does not create missing folders. The temporary stream below closes at the end of
  // its statement, so the file is complete on return.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << b;
}

// A mono sine peaking near 9000 that advances 0.03 radians a sample, so its pitch follows the
// rate. 0.2 s at 22050 Hz makes 4410 samples.
void write_wav(const fs::path& p, std::uint32_t rate, double seconds) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t n = 0; n < s.size(); ++n) s[n] = static_cast<std::int16_t>(9000 * std::sin(n * 0.03));
  write_pcm16(p, rate, 1, s);
}

// One engine serves the whole suite and its files outlive each test, so tests that write sounds do
// so in folders of their own under root().
class KitFormatsApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = std::make_unique<api::Engine>(); }
  static void TearDownTestSuite() { engine_.reset(); }
  const api::Engine& e() const { return *engine_; }
  static std::unique_ptr<api::Engine> engine_;
};
// Null until SetUpTestSuite runs, so e() is for use inside tests only.
std::unique_ptr<api::Engine> KitFormatsApi::engine_;

}  // namespace

TEST_F(KitFormatsApi, CatalogueListsSixteenEntries) {
  const auto r = e().get("/api/kit-formats?ignored=1");
  ASSERT_EQ(r.status, 200);
  const auto j = r.json().as_object();
  EXPECT_EQ(keys(j), (std::vector<std::string>{"status", "formats"}));
  const auto& formats = j.at("formats").as_array();
  ASSERT_EQ(formats.size(), 16u);
  EXPECT_EQ(formats.front().at("id"), "mpc");
  EXPECT_EQ(formats.back().at("id"), "beatmaker");
  EXPECT_EQ(keys(formats.front().as_object()),
            (std::vector<std::string>{"id", "name", "group", "kind", "delivery", "instructions", "reference",
                                      "max_sample_seconds"}));
  // Pins one entry by its place in the catalogue, so reordering the formats breaks this line too.
  EXPECT_EQ(formats.at(3).at("max_sample_seconds"), 12);
}

TEST_F(KitFormatsApi, ExportThenImportRoundTrip) {
  const fs::path src = e().root() / "src";
  // Neither source is at 44.1 kHz. This test follows names and paths; stored samples are compared
  // in the three-trip test below.
  write_wav(src / "Kick.wav", 48000, 0.3);
  write_wav(src / "Hat.wav", 22050, 0.2);
  bj::object req{{"format_id", "live"},
                 {"kit_name", "Api Kit"},
                 {"output_dir", (e().root() / "out").string()},
                 {"sample_paths", bj::array{(src / "Kick.wav").string(), (src / "Hat.wav").string()}},
                 {"unknown", true}};
  const auto ex = e().post_json("/api/kit-formats/export", bj::serialize(req));
  ASSERT_EQ(ex.status, 200);
  const auto ej = ex.json().as_object();
  // HTTP 200 alone proves nothing here, since a failed export also answers 200 and tells of it in
  // the body.
  ASSERT_EQ(ej.at("status"), "success") << ex.body;
  EXPECT_EQ(keys(ej), (std::vector<std::string>{"status", "output_folder", "format_id", "delivery", "native_preset",
                                                "sample_count", "instructions", "files"}));
  const std::string kit(ej.at("output_folder").as_string());
  EXPECT_EQ(kit, (e().root() / "out" / "Api Kit - live").string());

  const auto im =
      e().post_json("/api/kit-formats/import", bj::serialize(bj::object{{"source_dir", kit}, {"extra", "ignored"}}));
  ASSERT_EQ(im.status, 200);
  const auto ij = im.json().as_object();
  EXPECT_EQ(keys(ij), (std::vector<std::string>{"status", "kit_name", "format_id", "sample_paths"}));
  EXPECT_EQ(ij.at("kit_name"), "Api Kit");
  EXPECT_EQ(ij.at("format_id"), "live");
  // The numbers follow the order of the request: Kick stays 001 although Hat sorts first.
  // fs::canonical throws for a missing path, so this also proves that both sounds were written.
  EXPECT_EQ(ij.at("sample_paths"), (bj::array{fs::canonical(kit + "/Samples/001_Kick.wav").string(),
                                              fs::canonical(kit + "/Samples/002_Hat.wav").string()}));
}

TEST_F(KitFormatsApi, FailuresAreStatusErrorWithHttp200AndDecodingRefusalsAreNot) {
  // The catalogue's id is "mpc"; the capitals make this one unknown, so ids must match in case.
  auto r = e().post_json("/api/kit-formats/export", R"({"format_id":"MPC","kit_name":"K","sample_paths":["x"]})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"error","message":"Unknown kit format."})");
  r = e().post_json("/api/kit-formats/import", R"({"source_dir":"/nonexistent/kit"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"error","message":"No such file or directory"})");
  // A pad's name with a NUL inside is missing, reported whole; never the
  // sample that the part before the NUL names.
  const fs::path nul_kit = e().root() / "nul-kit";
  // This file must exist: were the name cut at its NUL, the import would find a.wav and succeed
  // instead of reporting it missing.
  write_wav(nul_kit / "Samples" / "a.wav", 48000, 0.1);
  std::ofstream(nul_kit / "kit.json") << R"({"pads":[{"file":"Samples/a.wav\u0000.txt"}]})";
  r = e().post_json("/api/kit-formats/import", bj::serialize(bj::object{{"source_dir", nul_kit.string()}}));
  EXPECT_EQ(r.body, R"({"status":"error","message":"Missing sample: Samples/a.wav\u0000.txt"})");
  // Valid JSON without source_dir is refused with 422, and that reply carries no "status" member.
  r = e().post_json("/api/kit-formats/import", "{}");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body.find("\"status\""), std::string::npos) << r.body;
  r = e().post_json("/api/kit-formats/export",
                    R"({"format_id":"live","kit_name":"K","output_dir":null,"sample_paths":[]})");
  EXPECT_EQ(r.status, 422);
}

TEST_F(KitFormatsApi, TwoImportsAtTheSameTimeBothFinish) {
  const fs::path a = e().root() / "many-a", b = e().root() / "many-b";
  // The files spread over seven subfolders, 15 in the first two and 14 in the rest, so finding all
  // 100 means searching below the top folder.
  for (int i = 0; i < 100; ++i) {
    fs::create_directories(a / std::to_string(i % 7));
    std::ofstream(a / std::to_string(i % 7) / (std::to_string(i) + ".wav")) << "x";
  }
  for (int i = 0; i < 10; ++i) {
    fs::create_directories(b);
    std::ofstream(b / (std::to_string(i) + ".aif")) << "x";
  }
  // Each thread writes only its own response, and the main thread reads them after both joins.
  api::Response ra, rb;
  std::thread ta([&] {
    ra = e().post_json("/api/kit-formats/import", bj::serialize(bj::object{{"source_dir", a.string()}}));
  });
  std::thread tb([&] {
    rb = e().post_json("/api/kit-formats/import", bj::serialize(bj::object{{"source_dir", b.string()}}));
  });
  // Both joins come before the first ASSERT, which may return early: destroying a thread that is
  // still joinable ends the program.
  ta.join();
  tb.join();
  ASSERT_EQ(ra.status, 200);
  ASSERT_EQ(rb.status, 200);
  // The unequal counts, 100 and 10, would show one import's files turning up in the other's reply.
  EXPECT_EQ(ra.json().at("sample_paths").as_array().size(), 100u);
  EXPECT_EQ(rb.json().at("sample_paths").as_array().size(), 10u);
}

namespace {

// A file that cannot be opened gives an empty string, which stored_samples turns into nullopt
// through its size check.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // The cast to unsigned char matters: a signed byte of 0x80 or more would extend its sign over
  // the higher bits. Bytes 78 56 34 12 give 0x12345678.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::uint32_t be32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The 16-bit samples a WAV ("data") or AIFF ("SSND") file stores, in the
// file's order; nothing when neither chunk is found.
std::optional<std::vector<std::int16_t>> stored_samples(const fs::path& p) {
  const std::string b = file_bytes(p);
  // Twelve bytes hold the container's id, its size and its form type; the first chunk starts right
  // after them.
  if (b.size() < 12) return std::nullopt;
  const bool wav = b.compare(0, 4, "RIFF") == 0;
  if (!wav && b.compare(0, 4, "FORM") != 0) return std::nullopt;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t len = wav ? le32(b, at + 4) : be32(b, at + 4);
    const std::string id = b.substr(at, 4);
    if (id == (wav ? "data" : "SSND")) {
      // SSND opens with a 4-byte offset and a 4-byte block size, and its sound starts that offset
      // beyond them. With offset 0 that is at + 16, against at + 8 in a WAV.
      const std::size_t from = at + 8 + (wav ? 0 : 8 + be32(b, at + 8));
      // The chunk's length counts those 8 bytes too, so the end is measured from at + 8, and held
      // to the file's real size.
      const std::size_t to = std::min(b.size(), at + 8 + std::size_t{len});
      std::vector<std::int16_t> s;
      for (std::size_t i = from; i + 1 < to; i += 2) {
        // WAV stores the low byte first and AIFF the high byte. 00 80 in a WAV and 80 00 in an
        // AIFF both give -32768.
        const auto lo = static_cast<unsigned char>(b[wav ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(b[wav ? i + 1 : i]);
        s.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(hi << 8 | lo)));
      }
      return s;
    }
    // Chunks are padded to an even length that the size field does not count: a chunk of 5 bytes
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + len + (len & 1);
  }
  return std::nullopt;
}

}  // namespace

// A sound already at 44.1 kHz and 16 bits is the kit's as it is: three trips
// out to a portable kit and back leave every stored sample, full scale
// included, as it was.
TEST_F(KitFormatsApi, ConformingSoundSurvivesThreeRoundTripsSampleForSample) {
  struct Case {
    const char* format;
    std::uint16_t channels;
  };
  for (const Case c : {Case{"live", 2}, Case{"op1", 1}, Case{"mpc", 2}}) {
    SCOPED_TRACE(c.format);
    const fs::path src = e().root() / "trip" / c.format / "Full Scale.wav";
    std::vector<std::int16_t> samples;
    // A fifth of a second per channel. Sample 0 is 32767, as 97 is tested first, and sample 89 is
    // -32768. Both steps are odd, so in stereo the peaks fall on either channel.
    for (std::size_t n = 0; n < 8820u * c.channels; ++n)
      samples.push_back(n % 97 == 0   ? 32767
                        : n % 89 == 0 ? -32768
                                      : static_cast<std::int16_t>(30000 * std::sin(n * 0.011)));
    write_pcm16(src, 44100, c.channels, samples);
    bj::array paths{src.string()};
    for (int trip = 1; trip <= 3; ++trip) {
      SCOPED_TRACE("trip " + std::to_string(trip));
      // The trip number in the kit name tells each trip's export from the last one's, which is its
      // source from the second trip on.
      const auto ex = e().post_json(
          "/api/kit-formats/export",
          bj::serialize(bj::object{{"format_id", c.format},
                                   {"kit_name", "Trip " + std::to_string(trip)},
                                   {"output_dir", (e().root() / "trip" / c.format / "out").string()},
                                   {"sample_paths", paths}}));
      ASSERT_EQ(ex.status, 200);
      const auto ej = ex.json().as_object();
      ASSERT_EQ(ej.at("status"), "success") << ex.body;
      const std::string kit(ej.at("output_folder").as_string());
      testsound::expect_extensions_match_bytes(kit);
      const auto im = e().post_json("/api/kit-formats/import", bj::serialize(bj::object{{"source_dir", kit}}));
      ASSERT_EQ(im.status, 200);
      const auto ij = im.json().as_object();
      ASSERT_EQ(ij.at("status"), "success") << im.body;
      // The imported path feeds the next export, so a small loss in any trip would carry on into
      // the later ones.
      paths = ij.at("sample_paths").as_array();
      ASSERT_EQ(paths.size(), 1u);
      const auto got = stored_samples(std::string(paths[0].as_string()));
      ASSERT_TRUE(got.has_value()) << paths[0];
      // Equal sizes are required first, because the loop below indexes both lists by the same i.
      ASSERT_EQ(got->size(), samples.size());
      // Counting the differences gives one failure with a total instead of one for every changed
      // sample.
      std::size_t changed = 0;
      for (std::size_t i = 0; i < samples.size(); ++i) changed += (*got)[i] != samples[i];
      EXPECT_EQ(changed, 0u);
    }
  }
}
