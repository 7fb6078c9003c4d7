// Cover crop: a 6000 x 4000 JPEG photo decoded, its centred square cut and
// resampled to 1000 x 1000 with Lanczos3 and written as JPEG quality 75,
// against ImageMagick's `convert` doing the same centre crop and Lanczos resize
// in the same run. Prints milliseconds (best of the runs) and the ratio.
//
//   artwork_bench [runs]      (default: 5)
#include "artwork/artwork.h"

#include "bench_picture.h"
#include "bench_stats.h"

#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path root = fs::temp_directory_path() / ("artwork-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const fs::path photo = root / "photo.jpg";
  {
    VIPS_INIT("artwork-bench");
    bench::test_picture(6000, 4000).jpegsave(photo.c_str(), vips::VImage::option()->set("Q", 90));
  }

  const char* convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    const auto a0 = Clock::now();
    auto pic = artwork::load_image_file(photo);
    if (!pic) {
      std::fprintf(stderr, "load failed: %s\n", pic.error().c_str());
      return 1;
    }
    auto w = artwork::write_jpeg(root / "ours.jpg", artwork::crop_square_1000(*pic, std::nullopt));
    const auto a1 = Clock::now();
    if (!w) return 1;
    ours.push_back(ms(a0, a1));

    const std::string cmd = std::string(convert) + " '" + photo.string() +
                            "' -gravity center -crop 4000x4000+0+0 +repage -filter Lanczos -resize 1000x1000 "
                            "-quality 75 '" + (root / "theirs.jpg").string() + "'";
    const auto c0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    const auto c1 = Clock::now();
    if (rc != 0) {
      std::fprintf(stderr, "convert failed\n");
      return 1;
    }
    theirs.push_back(ms(c0, c1));
  }
  const auto o = bench::spread(ours), t = bench::spread(theirs);
  std::printf("cover crop: 6000 x 4000 JPEG to 1000 x 1000 quality 75, min (median) of %d runs; %s\n", runs,
              bench::load_text().c_str());
  std::printf("  artwork   %8.1f ms (%.1f)\n", o.min, o.median);
  std::printf("  convert   %8.1f ms (%.1f)\n", t.min, t.median);
  std::printf("  ratio artwork / convert: %.2f (goal < 1)\n", o.min / t.min);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
