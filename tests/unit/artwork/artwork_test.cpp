// The cover crop on real pictures: where the square lands, upright loading by
// EXIF orientation, colour types, content before extension, and the refusals.
#include "artwork/artwork.h"
#include "artwork/previews.h"
#include "ownership/ownership.h"
#include "platform/home_fake.h"

#include "unit/artwork/pictures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using artwork::CropSquare;
using artwork::Square;

struct Temp {
  fs::path path;
  Temp() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("tess-artwork-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~Temp() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(CropSquare, MovesIntoThePictureAndNeverRefuses) {
  struct Case {
    std::uint32_t w, h;
    std::optional<CropSquare> crop;
    Square want;
  };
  const Case cases[] = {
      {1200, 800, std::nullopt, {200, 0, 800}},
      {1201, 800, std::nullopt, {200, 0, 800}},  // the half pixel is dropped
      {800, 1201, std::nullopt, {0, 200, 800}},
      {1000, 800, CropSquare{5000, 5000, 300}, {700, 500, 300}},
      {1000, 800, CropSquare{100, 100, 5000}, {100, 0, 800}},
      {1000, 800, CropSquare{10, 20, 0}, {10, 20, 1}},
      {1, 1, CropSquare{3, 3, 3}, {0, 0, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(artwork::square_for(c.w, c.h, c.crop), c.want) << c.w << "x" << c.h;
}

TEST(CropSquare, CutsBeforeResamplingToExactlyAThousand) {
  Temp t;
  // Left half black, right half white: a crop inside the white half is white.
  pictures::init();
  vips::VImage black = vips::VImage::black(300, 200).cast(VIPS_FORMAT_UCHAR);
  vips::VImage white = (vips::VImage::black(300, 200) + 255).cast(VIPS_FORMAT_UCHAR);
  vips::VImage img = black.join(white, VIPS_DIRECTION_HORIZONTAL).bandjoin({black.join(white, VIPS_DIRECTION_HORIZONTAL), black.join(white, VIPS_DIRECTION_HORIZONTAL)});
  pictures::save(img.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)), t.path / "half.png", ".png");
  auto pic = artwork::load_image_file(t.path / "half.png");
  ASSERT_TRUE(pic) << pic.error();
  const auto white_square = artwork::crop_square_1000(*pic, CropSquare{400, 0, 150});
  ASSERT_EQ(white_square.rgb.size(), 3'000'000u);
  EXPECT_EQ(white_square.width, 1000u);
  EXPECT_EQ(white_square.rgb[0], 255);
  EXPECT_EQ(white_square.rgb[2'999'999], 255);
  const auto one_pixel = artwork::crop_square_1000(*pic, CropSquare{10, 10, 0});
  EXPECT_EQ(one_pixel.height, 1000u);
  EXPECT_EQ(one_pixel.rgb[1'500'000], 0);  // a flat black square
  EXPECT_EQ(one_pixel.rgb[2'999'999], 0);

  const auto kept = artwork::centred_square(*pic, 1000);  // a small square keeps its size
  EXPECT_EQ(kept.width, 200u);
  EXPECT_EQ(kept.height, 200u);
}

TEST(Loaders, UprightColourTypesAndContentBeforeExtension) {
  Temp t;
  // Stored 40 x 30 with orientation 6 (turn 90 degrees clockwise): upright 30 x 40.
  pictures::save(pictures::gradient(40, 30, 3), t.path / "sideways.jpg", ".jpg", 6);
  auto upright = artwork::load_image_file(t.path / "sideways.jpg");
  ASSERT_TRUE(upright) << upright.error();
  EXPECT_EQ(upright->width(), 30u);
  EXPECT_EQ(upright->height(), 40u);

  pictures::save(pictures::gradient(64, 48, 2), t.path / "grey.png", ".png");
  auto grey = artwork::load_image_file(t.path / "grey.png");
  ASSERT_TRUE(grey) << grey.error();
  const auto cover = artwork::crop_square_1000(*grey, std::nullopt);
  ASSERT_EQ(cover.rgb.size(), 3'000'000u);
  for (std::size_t i : {0u, 1'234'567u * 3u / 3u * 0u + 300'000u, 2'999'997u}) {
    EXPECT_EQ(cover.rgb[i], cover.rgb[i + 1]);
    EXPECT_EQ(cover.rgb[i], cover.rgb[i + 2]);
  }

  // PNG bytes under a .jpg name: content wins for the loaders, the extension
  // for the builder's decoder choice.
  pictures::save(pictures::gradient(20, 10, 3), t.path / "png.jpg", ".png");
  auto by_content = artwork::load_image_file(t.path / "png.jpg");
  ASSERT_TRUE(by_content) << by_content.error();
  EXPECT_EQ(by_content->width(), 20u);
  EXPECT_FALSE(artwork::load_image_by_extension(t.path / "png.jpg"));
  const auto bytes = bytes_of(t.path / "png.jpg");
  EXPECT_TRUE(artwork::load_image_bytes(bytes));
}

TEST(Loaders, RefuseWhatIsNoPictureOrTooLarge) {
  Temp t;
  std::ofstream(t.path / "photo.jpg") << "just some text, not a picture";
  EXPECT_FALSE(artwork::load_image_file(t.path / "photo.jpg"));
  const std::string text = "plain words";
  EXPECT_FALSE(artwork::load_image_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  auto missing = artwork::load_image_file(t.path / "nothing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(artwork::load_image_file(t.path));  // a folder

  // 20000 x 20000 claimed by the header alone: refused before any pixel.
  const std::string huge = pictures::huge_png_header(20000, 20000);
  std::ofstream(t.path / "huge.png", std::ios::binary) << huge;
  auto refused = artwork::load_image_file(t.path / "huge.png");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("100 megapixels"), std::string::npos) << refused.error();
}

TEST(Covers, WrittenWholeThroughATemporaryFile) {
  Temp t;
  artwork::RgbPicture pic{1000, 1000, std::vector<std::uint8_t>(3'000'000, 90)};
  ASSERT_TRUE(artwork::write_jpeg(t.path / "cover.jpg", pic));
  const auto info = pictures::info(t.path / "cover.jpg");
  EXPECT_EQ(info.width, 1000);
  EXPECT_EQ(info.bands, 3);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.path)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind

  fs::create_directories(t.path / "taken.jpg" / "inside");
  auto failed = artwork::write_jpeg(t.path / "taken.jpg", pic);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("taken.jpg"), std::string::npos);  // the error names the file
}

// A cover write cut off half way (here by the file-size limit, which ends the
// writing process as a kill would) leaves only a hidden file that the sweep
// knows as an unfinished write and removes once its writer has ended; the
// earlier cover is whole.
TEST(Covers, AWriteCutOffLeavesOnlyWhatTheSweepRemoves) {
  Temp t;
  const fs::path cover = t.path / "cover.jpg";
  ASSERT_TRUE(artwork::write_file_replacing(cover, "earlier cover"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)artwork::write_file_replacing(cover, std::string(1 << 20, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not cut off";
  std::vector<std::string> others;
  for (const auto& e : fs::directory_iterator(t.path))
    if (e.path() != cover) others.push_back(e.path().filename().string());
  ASSERT_EQ(others.size(), 1u);
  EXPECT_TRUE(ownership::is_write_leftover(others[0])) << others[0];
  ownership::sweep_write_leftovers(t.path);
  EXPECT_FALSE(fs::exists(t.path / others[0]));
  std::ifstream in(cover, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier cover");
}

TEST(PreviewCache, CacheFolderElsePrivateTemporaryFolder) {
  Temp t;
  platform::ScopedEnv env;
  env.home(t.path.string());
  EXPECT_EQ(artwork::preview_cache_dir(), t.path / ".cache/mpc-pellucine/preview_cache");
  EXPECT_TRUE(fs::is_directory(t.path / ".cache/mpc-pellucine/preview_cache"));
  env.set("XDG_CACHE_HOME", (t.path / "xdg-cache").string());
  EXPECT_EQ(artwork::preview_cache_dir(), t.path / "xdg-cache/mpc-pellucine/preview_cache");
  env.set("XDG_CACHE_HOME", "relative");
  EXPECT_EQ(artwork::preview_cache_dir(), t.path / ".cache/mpc-pellucine/preview_cache");
  env.unset("XDG_CACHE_HOME");
  env.unset("HOME");
  const fs::path priv = artwork::preview_cache_dir();
  EXPECT_EQ(priv.parent_path(), fs::temp_directory_path());
  EXPECT_EQ(fs::status(priv).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(PreviewCache, NamesTakenInTheSameMillisecondGetACounter) {
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  Temp t;
  setenv("HOME", t.path.c_str(), 1);
  // Far faster than a millisecond apiece: most share their millisecond.
  std::set<fs::path> names;
  for (int i = 0; i < 50; ++i) {
    const fs::path p = artwork::reserve_preview_path("artwork_gen");
    EXPECT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_TRUE(p.filename().string().starts_with("artwork_gen_")) << p;
    EXPECT_EQ(p.extension(), ".jpg");
    names.insert(p);
  }
  EXPECT_EQ(names.size(), 50u);
  if (old) setenv("HOME", saved.c_str(), 1);
}

}  // namespace

// The builder's one-pass cover gives the very bytes of decoding, cutting and
// encoding step by step, for every kind of picture and both size rules.
TEST(Covers, OnePassSquareJpegIsTheStepByStepOne) {
  Temp t;
  struct Case {
    const char* name;
    int w, h, bands;
    const char* format;
    int orientation;
  };
  const Case cases[] = {{"big.jpg", 1500, 1400, 3, ".jpg", 1},   {"small.jpg", 800, 900, 3, ".jpg", 1},
                        {"turned.jpg", 1200, 1100, 3, ".jpg", 6}, {"alpha.png", 1100, 1300, 4, ".png", 1},
                        {"grey.png", 700, 700, 2, ".png", 1},     {"tiny.png", 3, 5, 1, ".png", 1},
                        {"grey.jpg", 1500, 1200, 1, ".jpg", 1},   {"grey turned.jpg", 1300, 1100, 1, ".jpg", 8},
                        {"small grey.jpg", 900, 950, 1, ".jpg", 1}};
  for (const auto& c : cases) {
    const fs::path p = t.path / c.name;
    pictures::save(pictures::gradient(c.w, c.h, c.bands), p, c.format, c.orientation);
    for (const std::uint32_t keep : {0u, 1000u}) {
      auto src = artwork::load_image_by_extension(p);
      ASSERT_TRUE(src) << c.name;
      const auto stepwise = artwork::encode_jpeg(artwork::centred_square(*src, keep));
      const auto one_pass = artwork::square_jpeg_by_extension(p, keep);
      ASSERT_TRUE(stepwise && one_pass) << c.name;
      EXPECT_TRUE(one_pass->bytes == *stepwise) << c.name << " keep " << keep;
      EXPECT_EQ(one_pass->side, artwork::centred_square(*src, keep).width) << c.name;
    }
  }
  // What cannot be read says why, as the loader does.
  pictures::save(pictures::gradient(20, 20, 3), t.path / "png named.jpg", ".png");
  EXPECT_FALSE(artwork::square_jpeg_by_extension(t.path / "png named.jpg", 0));
  EXPECT_FALSE(artwork::square_jpeg_by_extension(t.path / "none.jpg", 0));
}

// A large JPEG is decoded at a fraction of its size before the Lanczos3
// pass: the cover is the same square at the same size and in the same
// format, and its pixels stay within a level or two of decoding it whole.
// The picture's colour runs across it, so a square cut anywhere but at the
// centre of the upright picture differs by far more.
TEST(Covers, ALargeJpegDecodedReducedGivesTheSameSquare) {
  Temp t;
  auto ramps = [](int w, int h, int bands) {
    pictures::init();
    const vips::VImage xy = vips::VImage::xyz(w, h);
    const vips::VImage r = xy[0] * (255.0 / w), g = xy[1] * (255.0 / h);
    vips::VImage img = bands == 1 ? (r + g) / 2 : vips::VImage::bandjoin({r, g, (r + g) / 2});
    return img.cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation",
                                          bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB))
        .copy_memory();
  };
  auto decoded = [](const std::string& jpeg) {
    return vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "").cast(VIPS_FORMAT_DOUBLE);
  };
  struct Case {
    const char* name;
    int w, h, bands, orientation;
  };
  // A half, a quarter, turned upright by its orientation, grey; the last
  // stays just below twice the cover's side and is decoded whole.
  const Case cases[] = {{"half.jpg", 2600, 2100, 3, 1},   {"quarter.jpg", 4300, 4100, 3, 1},
                        {"turned.jpg", 2100, 2700, 3, 6}, {"grey.jpg", 2300, 2050, 1, 1},
                        {"whole.jpg", 2300, 1999, 3, 1}};
  for (const auto& c : cases) {
    const fs::path p = t.path / c.name;
    pictures::save(ramps(c.w, c.h, c.bands), p, ".jpg", c.orientation);
    auto src = artwork::load_image_by_extension(p);
    ASSERT_TRUE(src) << c.name;
    const auto whole = artwork::encode_jpeg(artwork::centred_square(*src, 1000));
    const auto cover = artwork::square_jpeg_by_extension(p, 1000);
    ASSERT_TRUE(whole && cover) << c.name;
    EXPECT_EQ(cover->side, 1000u) << c.name;
    const vips::VImage a = decoded(cover->bytes), b = decoded(*whole);
    ASSERT_EQ(a.width(), 1000) << c.name;
    ASSERT_EQ(a.height(), 1000) << c.name;
    EXPECT_EQ(a.bands(), 3) << c.name;
    EXPECT_LT((a - b).abs().avg(), 1.5) << c.name;
    if (c.h == 1999) {
      EXPECT_TRUE(cover->bytes == *whole) << c.name;
    }
  }
}

// A picture drawn row by row as the encoder takes it is the very JPEG of the
// whole picture: sizes that end part way through a band of rows or a block,
// a single pixel, and a row source that fails, which is said, not written.
TEST(Covers, RowsDrawnAsEncodedAreTheWholePicturesJpeg) {
  struct Case {
    std::uint32_t w, h;
  };
  const Case cases[] = {{1000, 1000}, {999, 1001}, {17, 15}, {16, 16}, {1, 1}, {33, 2}};
  for (const auto& c : cases) {
    artwork::RgbPicture whole{c.w, c.h, {}};
    whole.rgb.resize(static_cast<std::size_t>(c.w) * c.h * 3);
    std::mt19937 rng(c.w * 31 + c.h);
    for (auto& v : whole.rgb) v = static_cast<std::uint8_t>(rng() % 64 + (&v - whole.rgb.data()) % 192);
    std::set<std::uint32_t> drawn;
    const auto rows = artwork::encode_jpeg_rows(c.w, c.h, [&](std::uint32_t from, std::uint32_t to, std::uint8_t* out) {
      for (std::uint32_t y = from; y < to; ++y) EXPECT_TRUE(drawn.insert(y).second) << "row " << y << " drawn twice";
      std::copy_n(whole.rgb.data() + static_cast<std::size_t>(from) * c.w * 3,
                  static_cast<std::size_t>(to - from) * c.w * 3, out);
    });
    const auto at_once = artwork::encode_jpeg(whole);
    ASSERT_TRUE(rows && at_once) << c.w << " x " << c.h;
    EXPECT_TRUE(*rows == *at_once) << c.w << " x " << c.h;
    EXPECT_EQ(drawn.size(), c.h) << c.w << " x " << c.h;
  }
  const auto failed = artwork::encode_jpeg_rows(40, 40, [](std::uint32_t from, std::uint32_t, std::uint8_t*) {
    if (from > 0) throw std::runtime_error("no row");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the picture's rows could not be drawn");
  EXPECT_FALSE(artwork::encode_jpeg_rows(0, 10, [](std::uint32_t, std::uint32_t, std::uint8_t*) {}));
}
