// The image clients' own parts: Base64 as servers send it, and the picture
// steps on pictures made with ImageMagick, read back by pixel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "artwork/artwork.h"
#include "auto_producer/auto_producer.h"

namespace {

namespace fs = std::filesystem;

TEST(Base64, DecodesAsServersSendIt) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases{
      {"QUJD", "ABC"},
      {"QU\nJD", "ABC"},
      {"QU\r\nJ D", "ABC"},
      {"QUJD=QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ", "A"},          // the 4 bits left over are dropped
      {"Q", ""},            // 6 bits make no byte
      {"Q\tU-J_D", "ABC"},  // tab, minus and underscore are skipped
      {"-_:,\t\x80\xff", ""},
      {"", ""},
      {"+/+/", "\xfb\xff\xbf"},
      // A data-URL header is not recognised: its letters and its "/" are
      // decoded with the rest.
      {"data:image/png;base64,QUJD", "\x75\xab\x5a\x8a\x66\xa0\x7b\xfa\x67\x81\xb6\xac\x7b\xae\x10\x50\x90"},
  };
  for (const auto& c : cases) EXPECT_EQ(auto_producer::decode_base64(c.in), c.out) << c.in;
}

class PictureSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/picture-steps-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string sh(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
  }
  std::vector<std::uint8_t> make(const std::string& args) {
    const fs::path p = dir / "in.png";
    sh("/usr/bin/convert " + args + " '" + p.string() + "'");
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  // The picture steps as the clients run them, written at `name`.
  fs::path cover(const std::vector<std::uint8_t>& png, const std::string& name = "out.jpg") {
    auto jpeg = auto_producer::cover_jpeg_from_bytes(png);
    EXPECT_TRUE(jpeg.has_value()) << jpeg.error();
    const fs::path out = dir / name;
    if (jpeg) {
      EXPECT_TRUE(artwork::write_file_replacing(out, *jpeg).has_value());
    }
    return out;
  }
  std::string info(const fs::path& p, const std::string& format) {
    return sh("identify -format '" + format + "' '" + p.string() + "'");
  }
  // "r g b" at a pixel, 0..255.
  std::string pixel(const fs::path& p, int x, int y) {
    const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    return sh("/usr/bin/convert '" + p.string() + "' -format '%[fx:int(255*" + at + ".r+0.5)] %[fx:int(255*" + at +
              ".g+0.5)] %[fx:int(255*" + at + ".b+0.5)]' info:");
  }
  static int channel(const std::string& rgb, int i) {
    std::istringstream in(rgb);
    int v[3] = {-1, -1, -1};
    in >> v[0] >> v[1] >> v[2];
    return v[i];
  }

  fs::path dir;
};

TEST_F(PictureSteps, TheCentredSquareIsCut) {
  // 512 x 768: red 128 rows, green 512, blue 128. Cut at top 128, the cover
  // is green from its first row to its last.
  const auto tall = cover(make("-size 512x128 xc:red -size 512x512 xc:lime -size 512x128 xc:blue -append"));
  EXPECT_EQ(info(tall, "%w %h %m %Q"), "1000 1000 JPEG 75");
  for (auto [x, y] : {std::pair{500, 0}, std::pair{500, 999}, std::pair{0, 500}}) {
    const std::string px = pixel(tall, x, y);
    EXPECT_LT(channel(px, 0), 40) << x << "," << y << " " << px;
    EXPECT_GT(channel(px, 1), 215) << x << "," << y << " " << px;
    EXPECT_LT(channel(px, 2), 40) << x << "," << y << " " << px;
  }
  // 513 x 512: cut at left 0, so the red first column is in and the blue
  // last column is out.
  const auto wide = cover(make("-size 1x512 xc:red -size 511x512 xc:lime -size 1x512 xc:blue +append"));
  EXPECT_GT(channel(pixel(wide, 0, 500), 0), 150) << pixel(wide, 0, 500);
  EXPECT_LT(channel(pixel(wide, 999, 500), 2), 40) << pixel(wide, 999, 500);
}

TEST_F(PictureSteps, SampleFormatsBecomeEightBitWithoutBlending) {
  struct Case {
    std::string make, colourspace;
    int green;  // of the pixel in the centre
  };
  const std::vector<Case> cases{
      // Half-transparent green keeps its own green: blending would give 100
      // over black or 228 over white.
      {"-size 64x64 'xc:rgba(0,200,0,0.5)' -define png:color-type=6", "sRGB", 200},
      {"-size 64x64 -depth 16 'xc:rgb(0,200,0)'", "sRGB", 200},
      {"-size 64x64 xc:gray50 -colorspace Gray -define png:color-type=0", "Gray", 128},
      {"-size 64x64 -depth 16 xc:gray50 -colorspace Gray -define png:color-type=0", "Gray", 128},
      {"-size 64x64 'xc:graya(50%,0.3)' -colorspace Gray -define png:color-type=4", "Gray", 128},
  };
  for (const auto& c : cases) {
    const auto out = cover(make(c.make));
    EXPECT_EQ(info(out, "%m %[colorspace] %[channels]"),
              "JPEG " + c.colourspace + " " + (c.colourspace == "Gray" ? "gray" : "srgb"))
        << c.make;
    EXPECT_NEAR(channel(pixel(out, 500, 500), 1), c.green, 3) << c.make;
  }
}

TEST_F(PictureSteps, APngNameGetsJpegBytes) {
  const auto out = cover(make("-size 40x40 xc:red"), "cover.png");
  EXPECT_EQ(info(out, "%m %w"), "JPEG 1000");
}

TEST_F(PictureSteps, WhatIsNoPictureFailsToLoad) {
  for (const std::string& bytes :
       {std::string(), std::string("<html>Not Found</html>"), std::string("\x89PNG\r\n\x1a\n")}) {
    const std::vector<std::uint8_t> v(bytes.begin(), bytes.end());
    const auto r = auto_producer::cover_jpeg_from_bytes(v);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Failed to load image: ")) << r.error();
  }
}

TEST_F(PictureSteps, AHeaderClaimingTooMuchIsRefusedBeforeDecoding) {
  // A PNG claiming 20000 x 20000 16-bit RGBA (3 GiB) with one short data
  // chunk: the refusal comes from the claim, before any pixel is inflated.
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&](std::vector<std::uint8_t> typed) {
    const auto n = static_cast<std::uint32_t>(typed.size() - 4);
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(n >> shift));
    const uLong crc = ::crc32(0, typed.data(), static_cast<uInt>(typed.size()));
    png.insert(png.end(), typed.begin(), typed.end());
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(crc >> shift));
  };
  chunk({'I', 'H', 'D', 'R', 0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 16, 6, 0, 0, 0});
  chunk({'I', 'D', 'A', 'T', 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk({'I', 'E', 'N', 'D'});
  const auto r = auto_producer::cover_jpeg_from_bytes(png);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Failed to load image: picture would need ")) << r.error();
}

}  // namespace
