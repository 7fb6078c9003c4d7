// What a produced kit or pack says of its cover, against the real engine: for
// every picture that cannot be used (none chosen, a damaged one, a missing
// path, one of 120 megapixels) and for "none", every path of the reply is on
// disk, Expansion.xml names a cover that decodes or names none, and the reply
// says why the cover is not the one asked for. Covers are decoded whole with
// ImageMagick, which fails on a truncated file.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "api/auto_producer/quick_library.h"
#include "api/harness.h"
#include "api/post_ok.h"
#include "api/tool_run.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::run;

std::string S(const bj::value& v) { return v.is_string() ? std::string(v.as_string()) : bj::serialize(v); }

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The file the <img> of a folder's Expansion.xml names, or none.
std::optional<std::string> named_cover(const fs::path& folder) {
  const std::string xml = bytes_of(folder / "Expansion.xml");
  EXPECT_FALSE(xml.empty()) << folder;
  const auto open = xml.find("<img>"), close = xml.find("</img>");
  if (open == std::string::npos) return std::nullopt;
  EXPECT_NE(close, std::string::npos) << xml;
  return xml.substr(open + 5, close - open - 5);
}

// Width and height of a picture decoded to its last pixel, or why not.
std::string decoded(const fs::path& p) {
  const auto whole = run({"/usr/bin/convert", "-regard-warnings", p.string(), "rgb:/dev/null"});
  if (whole.code != 0) return "undecodable: " + whole.out;
  return run({"identify", "-format", "%wx%h", p.string()}, {.input = "", .with_stderr = false}).out;
}

std::vector<std::string> pictures_on_top(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".png" || ext == ".webp"))
      out.push_back(e.path().filename().string());
  }
  return out;
}

// Every path a kit record names is there; the legacy program is named only
// when written (a 3.10 kit has none).
void expect_paths_exist(const bj::object& kit) {
  for (const char* key : {"output_folder", "xtd_path", "artwork_path"}) {
    const std::string p = S(kit.at(key));
    if (key == std::string("artwork_path") && p.empty()) continue;
    EXPECT_TRUE(fs::exists(p)) << key << ": " << p;
  }
  EXPECT_EQ(kit.at("xpm_path"), "");
  for (const auto& s : kit.at("samples").as_array())
    EXPECT_TRUE(fs::exists(S(s.at("filepath")))) << S(s.at("filepath"));
}

class CoverOutcomesApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine({{"SD_WEBUI_URL", "http://127.0.0.1:9"},
                              {"COMFYUI_URL", "http://127.0.0.1:9"},
                              {"LOCAL_IMAGE_API_URL", "http://127.0.0.1:9"}});
    quicklib::add_library(*engine, engine->root() / "Samples");
    pics = new fs::path(engine->root() / "pictures");
    fs::create_directories(*pics);
    const fs::path& p = *pics;
    ASSERT_EQ(run({"/usr/bin/convert", "-size", "400x300", "gradient:red-blue", (p / "whole.jpg").string()}).code, 0);
    // A JPEG cut off half way: its header reads, its pixels do not.
    const std::string whole = bytes_of(p / "whole.jpg");
    std::ofstream(p / "truncated.jpg", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(p / "corrupt.png") << "these are not the bytes of a picture";
    // A real PNG of 12000 x 10000 flat pixels (120 megapixels), a few hundred
    // kilobytes once compressed.
    const auto huge = run({"python3", "-c",
                           "import struct,sys,zlib\n"
                           "w,h=12000,10000\n"
                           "def chunk(t,d):\n"
                           "  return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
                           "c=zlib.compressobj(1)\n"
                           "row=b'\\x00'+b'\\x40\\x80\\xc0'*w\n"
                           "data=b''.join(c.compress(row) for _ in range(h))+c.flush()\n"
                           "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack("
                           "'>IIBBBBB',w,h,8,2,0,0,0))+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n",
                           (p / "huge.png").string()});
    ASSERT_EQ(huge.code, 0) << huge.out;
    // A kit folder of the producer's with its own cover, which the engine
    // cannot read.
    fs::create_directories(p / "Their Kit");
    std::ofstream(p / "Their Kit" / "art.webp", std::ios::binary) << std::string("RIFF\x24\0\0\0WEBPVP8 ", 16);
  }
  static void TearDownTestSuite() {
    delete engine;
    delete pics;
  }
  static fs::path out_dir() {
    static int n = 0;
    return engine->root() / ("out" + std::to_string(++n));
  }

  static api::Engine* engine;
  static fs::path* pics;
};
api::Engine* CoverOutcomesApi::engine = nullptr;
fs::path* CoverOutcomesApi::pics = nullptr;

struct Case {
  const char* name;
  std::optional<std::string> picture;  // file under the pictures folder, or a path that is not there
  std::optional<std::string> choice;
  std::vector<std::string> said;       // in the note, in order of appearance
};

std::vector<Case> refused_pictures() {
  return {
      {"none chosen", std::nullopt, "custom", {"No picture was chosen for the cover."}},
      {"none asked for", std::nullopt, "none", {"No cover was asked for."}},
      {"corrupt", "corrupt.png", "procedural", {"corrupt.png was not used as the", "cover: "}},
      {"truncated", "truncated.jpg", std::nullopt, {"truncated.jpg was not used as the", "cover: "}},
      {"missing", "gone/nowhere.png", "none", {"gone/nowhere.png was not used as the", "not found"}},
      {"huge", "huge.png", std::nullopt, {"huge.png was not used as the", "100 megapixels"}},
      {"their kit's own cover", "Their Kit/art.webp", "custom", {"art.webp was not used as the", "cover: "}},
  };
}

void expect_said(const std::string& note, const Case& c) {
  std::size_t at = 0;
  for (const auto& part : c.said) {
    const auto found = note.find(part, at);
    EXPECT_NE(found, std::string::npos) << c.name << ": \"" << part << "\" in " << note;
    if (found != std::string::npos) at = found + part.size();
  }
}

TEST_F(CoverOutcomesApi, AKitWhosePictureCannotBeUsedKeepsThePlaceholderAndSaysWhy) {
  const std::string their_cover = bytes_of(*pics / "Their Kit" / "art.webp");
  const std::string truncated = bytes_of(*pics / "truncated.jpg");
  for (const Case& c : refused_pictures()) {
    SCOPED_TRACE(c.name);
    bj::object body{{"genre_id", "trap"}, {"kick_style_id", "x"}, {"polish_samples", false},
                    {"output_dir", out_dir().string()}};
    if (c.picture) body["custom_image_path"] = (*pics / *c.picture).string();
    if (c.choice) body["artwork_choice"] = *c.choice;
    const auto r = api::post_ok(*engine, "/api/auto/generate-kit", body);
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    const auto& kit = r.at("kit").as_object();
    expect_paths_exist(kit);
    const fs::path folder(S(kit.at("output_folder")));
    // The builder's placeholder is what the kit has, named by Expansion.xml
    // and the reply, whole, and the note gives its measured size.
    const auto named = named_cover(folder);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(S(kit.at("artwork_path")), (folder / *named).string());
    EXPECT_EQ(decoded(folder / *named), "800x800");
    EXPECT_EQ(pictures_on_top(folder), std::vector<std::string>{*named});
    const std::string note = S(kit.at("artwork_note"));
    expect_said(note, c);
    EXPECT_NE(note.find("The kit keeps the plain 800 \u00d7 800 placeholder cover"), std::string::npos) << note;
  }
  // The pictures that could not be read are left as they were.
  EXPECT_EQ(bytes_of(*pics / "Their Kit" / "art.webp"), their_cover);
  EXPECT_EQ(bytes_of(*pics / "truncated.jpg"), truncated);

  // A picture that reads is the cover, with nothing to say.
  const auto ok = api::post_ok(*engine, "/api/auto/generate-kit",
                               {{"genre_id", "trap"}, {"kick_style_id", "x"}, {"polish_samples", false},
                                {"artwork_choice", "none"}, {"custom_image_path", (*pics / "whole.jpg").string()},
                                {"output_dir", out_dir().string()}});
  const auto& kit = ok.at("kit").as_object();
  expect_paths_exist(kit);
  EXPECT_EQ(decoded(S(kit.at("artwork_path"))), "1000x1000");
  EXPECT_EQ(kit.at("artwork_note"), "");
}

TEST_F(CoverOutcomesApi, APackWithoutAUsablePictureNamesOnlyTheCoverItHas) {
  for (const Case& c : refused_pictures()) {
    SCOPED_TRACE(c.name);
    bj::object body{{"pack_name", "Cover Pack"}, {"genre_id", "trap"}, {"kick_style_id", "x"}, {"kit_count", 2},
                    {"output_dir", out_dir().string()}};
    if (c.picture) body["custom_image_path"] = (*pics / *c.picture).string();
    if (c.choice) body["artwork_choice"] = *c.choice;
    const auto r = api::post_ok(*engine, "/api/auto/batch-produce-pack", body);
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    const fs::path pack(S(r.at("pack_folder")));
    const std::string note = S(r.at("artwork_note"));
    expect_said(note, c);
    // "none" and "custom" forbid the placeholder: the pack has no cover and
    // says so; otherwise it has the placeholder, whole.
    const bool forbidden = c.choice == "none" || c.choice == "custom";
    const auto named = named_cover(pack);
    if (forbidden) {
      EXPECT_FALSE(named.has_value()) << *named;
      EXPECT_EQ(r.at("artwork_path"), "");
      EXPECT_TRUE(pictures_on_top(pack).empty());
      EXPECT_TRUE(note.ends_with("The pack has no cover, and its Expansion.xml names none.")) << note;
    } else {
      ASSERT_TRUE(named.has_value());
      EXPECT_EQ(S(r.at("artwork_path")), (pack / *named).string());
      EXPECT_EQ(decoded(pack / *named), "800x800");
      EXPECT_NE(note.find("The pack has the plain 800 \u00d7 800 placeholder cover."), std::string::npos) << note;
    }
    const auto& kits = r.at("kits").as_array();
    ASSERT_EQ(kits.size(), 2u);
    for (const auto& k : kits) {
      expect_paths_exist(k.as_object());
      EXPECT_EQ(k.at("artwork_path"), r.at("artwork_path"));
      EXPECT_EQ(k.at("artwork_note"), r.at("artwork_note"));
      EXPECT_TRUE(pictures_on_top(S(k.at("output_folder"))).empty());
    }
  }

  // A picture that reads is the pack's cover.
  const auto ok = api::post_ok(*engine, "/api/auto/batch-produce-pack",
                               {{"pack_name", "Good Cover"}, {"genre_id", "trap"}, {"kick_style_id", "x"},
                                {"kit_count", 1}, {"artwork_choice", "custom"},
                                {"custom_image_path", (*pics / "whole.jpg").string()},
                                {"output_dir", out_dir().string()}});
  const fs::path pack(S(ok.at("pack_folder")));
  const auto named = named_cover(pack);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(S(ok.at("artwork_path")), (pack / *named).string());
  EXPECT_EQ(decoded(pack / *named), "1000x1000");
  EXPECT_EQ(ok.at("artwork_note"), "");
}

}  // namespace
