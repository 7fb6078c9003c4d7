// The procedural cover's pixels and its hue colours.
#include <gtest/gtest.h>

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
