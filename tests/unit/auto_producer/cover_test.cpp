// The procedural cover's pixels and its hue colours.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>

#include "artwork/artwork.h"
#include "auto_producer/auto_producer.h"
#include "unit/sample_enhancer/fixtures.h"

namespace {

using Rgb = std::array<int, 3>;

Rgb at(const std::vector<std::uint8_t>& px, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * 1000 + static_cast<std::size_t>(x)) * 3;
  return {px[i], px[i + 1], px[i + 2]};
}

Rgb unpack(std::uint32_t c) { return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)}; }

TEST(ProceduralCover, PixelsOnTheRaster) {
  struct Case {
    const char* prompt;
    const char* name;
    const char* genre;
    int x, y;
    Rgb want;
  } cases[] = {
      {"Neon city", "", "", 0, 0, {63, 64, 67}},      // grid crossing over a quarter of the base
      {"Neon city", "", "", 500, 400, {17, 49, 59}},  // inner disc
      {"gold", "", "", 0, 0, {12, 12, 12}},
      {"gold", "", "", 500, 220, {253, 198, 67}},  // on the ring of radius 280
      {"house", "", "", 0, 0, {63, 63, 64}},
      {"", "", "lofi", 500, 382, {167, 139, 250}},      // thin ring in the first accent
      {"trap soul", "", "", 500, 382, {194, 65, 12}},   // "soul" is tried before "trap"
      {"sunset", "", "", 500, 72, {249, 115, 22}},      // top bar
      {"warehouse", "", "", 500, 927, {59, 130, 246}},  // bottom bar in the second accent
      {"grave", "", "", 500, 382, {132, 204, 22}},
      {"", "", "Trap", 500, 382, {217, 38, 38}},  // no genre row: hue of the empty name
      {"", "MPC_Expansion", "nope", 500, 382, {133, 217, 38}},
      {"", "abc", "", 500, 382, {38, 56, 217}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prompt) + "|" + c.name + "|" + c.genre);
    const auto px = auto_producer::render_cover_pixels(c.prompt, c.name, c.genre);
    ASSERT_EQ(px.size(), 3'000'000u);
    EXPECT_EQ(at(px, c.x, c.y), c.want) << c.x << "," << c.y;
    EXPECT_EQ(at(px, 500, 500), (Rgb{10, 10, 10}));
    EXPECT_EQ(at(px, 70, 70), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(px, 929, 929), (Rgb{255, 255, 255}));
  }
  // An empty prompt with the genre "lofi" takes the genre row, not the words' row.
  const auto lofi = auto_producer::render_cover_pixels("", "", "lofi");
  const auto lofi_words = auto_producer::render_cover_pixels("lofi", "", "");
  EXPECT_NE(at(lofi, 0, 0), at(lofi_words, 0, 0));
  EXPECT_EQ(lofi, auto_producer::render_cover_pixels("", "other name", "lofi"));
}

TEST(ProceduralCover, HueToColour) {
  const std::pair<float, Rgb> cases[] = {
      {0, {217, 38, 38}},   {60, {217, 217, 38}},  {120, {38, 217, 38}}, {180, {38, 217, 217}},
      {240, {38, 38, 217}}, {300, {217, 38, 217}}, {359, {217, 38, 41}}, {88, {133, 217, 38}},
  };
  for (auto [hue, want] : cases) EXPECT_EQ(unpack(auto_producer::hue_to_rgb(hue)), want) << hue;
}

TEST(ProceduralCover, SavedAsA1000SquareJpegOrAnError) {
  enhancer_test::TempDir dir;
  const auto out = dir / "deep" / "cover.png";
  ASSERT_TRUE(auto_producer::render_prompt_reactive_artwork("", "Kit", "trap", out));
  auto img = artwork::load_image_file(out);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->width(), 1000u);
  EXPECT_EQ(img->height(), 1000u);
  EXPECT_TRUE(enhancer_test::read_bytes(out).starts_with("\xFF\xD8\xFF")) << "JPEG whatever the extension";

  // A folder where the file should go cannot be written.
  std::filesystem::create_directories(dir / "taken.jpg");
  const auto r = auto_producer::render_prompt_reactive_artwork("", "Kit", "trap", dir / "taken.jpg");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to save prompt-reactive image: ")) << r.error();
}

}  // namespace

namespace {

void put32be(std::string& s, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A PNG that is little more than a header: 9000 x 9000, RGBA, 16 bits a channel (81
// megapixels, 617 MiB once decoded).
std::string huge_png_header() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr = "IHDR";
  put32be(ihdr, 9000);
  put32be(ihdr, 9000);
  ihdr += std::string("\x10\x06\x00\x00\x00", 5);
  put32be(png, 13);
  png += ihdr;
  put32be(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), ihdr.size())));
  // The first bytes of the pixel data: enough for a reader to start, far too
  // few for the picture the header claims.
  std::string rows(256, '\0');
  uLongf size = compressBound(rows.size());
  std::string idat(size, '\0');
  compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  idat = "IDAT" + idat.substr(0, size);
  put32be(png, static_cast<std::uint32_t>(size));
  png += idat;
  put32be(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(idat.data()), idat.size())));
  put32be(png, 0);
  png += "IEND";
  put32be(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("IEND"), 4)));
  return png;
}

TEST(CustomCover, APictureAboveTheDecodeBudgetIsRefusedFromItsHeader) {
  enhancer_test::TempDir dir;
  enhancer_test::write_bytes(dir / "huge.png", huge_png_header());
  const auto r = auto_producer::write_custom_cover(dir / "huge.png", dir / "cover.jpg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "picture would need 617 MiB to decode, above the 512 MiB allowed");
  EXPECT_FALSE(std::filesystem::exists(dir / "cover.jpg"));

  // A picture within the budget becomes the 1000 x 1000 cover.
  ASSERT_TRUE(auto_producer::render_prompt_reactive_artwork("", "x", "trap", dir / "small.jpg"));
  ASSERT_TRUE(auto_producer::write_custom_cover(dir / "small.jpg", dir / "cover.jpg"));
  EXPECT_EQ(artwork::load_image_file(dir / "cover.jpg")->width(), 1000u);
  EXPECT_FALSE(auto_producer::write_custom_cover(dir / "missing.png", dir / "cover2.jpg"));
}

}  // namespace
