// The kit-format routes against the real engine: the catalogue, export and
// import through HTTP, the decoder's refusals, and concurrent imports.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> out;
  for (const auto& kv : o) out.emplace_back(kv.key());
  return out;
}

void write_wav(const fs::path& p, std::uint32_t rate, double seconds) {
  const std::size_t frames = static_cast<std::size_t>(seconds * rate);
  std::string b = "RIFF";
  const auto p32 = [&](std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<char>(v >> s));
  };
  const auto p16 = [&](std::uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  p32(36 + static_cast<std::uint32_t>(frames * 2));
  b += "WAVEfmt ";
  p32(16);
  p16(1);
  p16(1);
  p32(rate);
  p32(rate * 2);
  p16(2);
  p16(16);
  b += "data";
  p32(static_cast<std::uint32_t>(frames * 2));
  for (std::size_t n = 0; n < frames; ++n)
    p16(static_cast<std::uint16_t>(static_cast<std::int16_t>(9000 * std::sin(n * 0.03))));
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << b;
}

class KitFormatsApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = std::make_unique<api::Engine>(); }
  static void TearDownTestSuite() { engine_.reset(); }
  const api::Engine& e() const { return *engine_; }
  static std::unique_ptr<api::Engine> engine_;
};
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
  EXPECT_EQ(formats.at(3).at("max_sample_seconds"), 12);
}

TEST_F(KitFormatsApi, ExportThenImportRoundTrip) {
  const fs::path src = e().root() / "src";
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
  EXPECT_EQ(ij.at("sample_paths"), (bj::array{fs::canonical(kit + "/Samples/001_Kick.wav").string(),
                                              fs::canonical(kit + "/Samples/002_Hat.wav").string()}));
}

TEST_F(KitFormatsApi, FailuresAreStatusErrorWithHttp200AndDecodingRefusalsAreNot) {
  auto r = e().post_json("/api/kit-formats/export", R"({"format_id":"MPC","kit_name":"K","sample_paths":["x"]})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"error","message":"Unknown kit format."})");
  r = e().post_json("/api/kit-formats/import", R"({"source_dir":"/nonexistent/kit"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"error","message":"No such file or directory"})");
  // A pad's name with a NUL inside is missing, reported whole; never the
  // sample that the part before the NUL names.
  const fs::path nul_kit = e().root() / "nul-kit";
  write_wav(nul_kit / "Samples" / "a.wav", 48000, 0.1);
  std::ofstream(nul_kit / "kit.json") << R"({"pads":[{"file":"Samples/a.wav\u0000.txt"}]})";
  r = e().post_json("/api/kit-formats/import", bj::serialize(bj::object{{"source_dir", nul_kit.string()}}));
  EXPECT_EQ(r.body, R"({"status":"error","message":"Missing sample: Samples/a.wav\u0000.txt"})");
  r = e().post_json("/api/kit-formats/import", "{}");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body.find("\"status\""), std::string::npos) << r.body;
  r = e().post_json("/api/kit-formats/export",
                    R"({"format_id":"live","kit_name":"K","output_dir":null,"sample_paths":[]})");
  EXPECT_EQ(r.status, 422);
}

TEST_F(KitFormatsApi, TwoImportsAtTheSameTimeBothFinish) {
  const fs::path a = e().root() / "many-a", b = e().root() / "many-b";
  for (int i = 0; i < 100; ++i) {
    fs::create_directories(a / std::to_string(i % 7));
    std::ofstream(a / std::to_string(i % 7) / (std::to_string(i) + ".wav")) << "x";
  }
  for (int i = 0; i < 10; ++i) {
    fs::create_directories(b);
    std::ofstream(b / (std::to_string(i) + ".aif")) << "x";
  }
  api::Response ra, rb;
  std::thread ta([&] {
    ra = e().post_json("/api/kit-formats/import", bj::serialize(bj::object{{"source_dir", a.string()}}));
  });
  std::thread tb([&] {
    rb = e().post_json("/api/kit-formats/import", bj::serialize(bj::object{{"source_dir", b.string()}}));
  });
  ta.join();
  tb.join();
  ASSERT_EQ(ra.status, 200);
  ASSERT_EQ(rb.status, 200);
  EXPECT_EQ(ra.json().at("sample_paths").as_array().size(), 100u);
  EXPECT_EQ(rb.json().at("sample_paths").as_array().size(), 10u);
}
