// The covers' own horizontal Lanczos3 pass must give the image library's
// pixels exactly, for every size, band count and scale, whatever part of a row
// is asked for at a time.
#include "artwork/lanczos.h"

#include "unit/artwork/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Pixel content that stresses different parts of the sum: noise, full-range
// extremes that make the kernel's lobes overshoot past 0 and 255 (the
// clipping), near-flat grey (the rounding of values that sit close to
// halves), and a ramp.
vips::VImage picture(int w, int h, int bands, int kind, std::mt19937& rng) {
  pictures::init();
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * bands);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const unsigned r = rng();
    switch (kind) {
      case 0: px[i] = static_cast<std::uint8_t>(r); break;
      case 1: px[i] = (r & 1) ? 255 : 0; break;
      case 2: px[i] = static_cast<std::uint8_t>(126 + r % 5); break;
      default: px[i] = static_cast<std::uint8_t>((i / bands) * 7 + i % bands * 40); break;
    }
  }
  return vips::VImage(vips_image_new_from_memory_copy(px.data(), px.size(), w, h, bands, VIPS_FORMAT_UCHAR));
}

vips::VImage library_resize(const vips::VImage& in, double scale) {
  return in.resize(scale, vips::VImage::option()
                              ->set("kernel", VIPS_KERNEL_LANCZOS3)
                              ->set("gap", 0.0)
                              ->set("vscale", scale));
}

struct Pixels {
  int w, h, bands;
  std::string bytes;
};

Pixels pixels(const vips::VImage& img) {
  std::size_t len = 0;
  void* mem = img.write_to_memory(&len);
  Pixels out{img.width(), img.height(), img.bands(), std::string(static_cast<const char*>(mem), len)};
  g_free(mem);
  return out;
}

// Empty when both are the same picture, else where they first part.
std::string difference(const vips::VImage& ours, const vips::VImage& theirs) {
  const Pixels a = pixels(ours), b = pixels(theirs);
  if (a.w != b.w || a.h != b.h || a.bands != b.bands)
    return "size " + std::to_string(a.w) + "x" + std::to_string(a.h) + "x" + std::to_string(a.bands) + " against " +
           std::to_string(b.w) + "x" + std::to_string(b.h) + "x" + std::to_string(b.bands);
  const auto at = std::mismatch(a.bytes.begin(), a.bytes.end(), b.bytes.begin()).first - a.bytes.begin();
  if (static_cast<std::size_t>(at) == a.bytes.size()) return {};
  const long pixel = at / a.bands;
  return "first differs at x " + std::to_string(pixel % a.w) + " y " + std::to_string(pixel / a.w) + ": " +
         std::to_string(static_cast<unsigned char>(a.bytes[at])) + " against " +
         std::to_string(static_cast<unsigned char>(b.bytes[at]));
}

// The whole picture, and a window that starts part way along the rows, so
// the pass is asked for rows that do not begin at the left edge.
void expect_same(const vips::VImage& in, double scale, const std::string& what) {
  const vips::VImage theirs = library_resize(in, scale), ours = artwork::lanczos3_resize(in, scale);
  ASSERT_EQ(difference(ours, theirs), "") << what;
  if (theirs.width() > 40 && theirs.height() > 2) {
    auto window = [](const vips::VImage& img) { return img.extract_area(37, 1, img.width() - 40, img.height() - 2); };
    ASSERT_EQ(difference(window(ours), window(theirs)), "") << what << " (window)";
  }
}

}  // namespace

TEST(Lanczos, CoverSizesGiveTheLibrarysPixels) {
  std::mt19937 rng(7);
  struct Case {
    int w, h, bands, kind;
    double scale;
  };
  // The builder's cover cases (a square of side s to 1000), odd and tiny
  // sizes, long masks, and every band count.
  const Case cases[] = {{1500, 40, 3, 0, 1000.0 / 1500}, {1501, 30, 3, 1, 1000.0 / 1501}, {1001, 20, 1, 2, 1000.0 / 1001},
                        {4000, 12, 3, 3, 1000.0 / 4000}, {2999, 9, 2, 0, 1000.0 / 2999},  {1234, 15, 4, 1, 1000.0 / 1234},
                        {7, 5, 3, 0, 0.5},               {3, 3, 1, 1, 0.34},              {1, 1, 3, 0, 0.5},
                        {2000, 8, 4, 0, 0.05},           {2000, 8, 1, 1, 0.3}};
  for (const auto& c : cases)
    expect_same(picture(c.w, c.h, c.bands, c.kind, rng), c.scale,
                std::to_string(c.w) + "x" + std::to_string(c.h) + " bands " + std::to_string(c.bands) + " scale " +
                    std::to_string(c.scale));
}

TEST(Lanczos, RandomPicturesGiveTheLibrarysPixels) {
  std::mt19937 rng(20261216);
  for (int t = 0; t < 160; ++t) {
    const int w = 1 + static_cast<int>(rng() % 3000), h = 1 + static_cast<int>(rng() % 48);
    const int bands = 1 + static_cast<int>(rng() % 4), kind = static_cast<int>(rng() % 4);
    // Half the scales are a square's side to 1000, the others anything from
    // a thirtieth up to nearly one.
    const double scale = t % 2 == 0 ? 1000.0 / (1000 + rng() % 3000) : 0.033 + (rng() % 9660) / 10000.0;
    expect_same(picture(w, h, bands, kind, rng), scale,
                "case " + std::to_string(t) + ": " + std::to_string(w) + "x" + std::to_string(h) + " bands " +
                    std::to_string(bands) + " scale " + std::to_string(scale));
  }
}

TEST(Lanczos, WhatItDoesNotReduceIsTheLibrarysOwn) {
  std::mt19937 rng(3);
  // Enlarging, and samples wider than 8 bits, are the library's resize.
  expect_same(picture(300, 200, 3, 0, rng), 1.7, "enlarged");
  expect_same(picture(600, 20, 3, 0, rng).cast(VIPS_FORMAT_USHORT), 0.6, "16-bit");
  // The horizontal pass alone is the library's reduceh.
  const vips::VImage in = picture(1700, 10, 3, 1, rng);
  EXPECT_EQ(difference(artwork::lanczos3_reduce_rows(in, 1.7),
                       in.reduceh(1.7, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0))),
            "");
}
