// Server covers: the picture steps the image clients run on a server's reply
// (a 1024 x 1024 PNG in memory decoded, its centred square resampled to
// 1000 x 1000 with Lanczos3, encoded as JPEG quality 75), against ImageMagick's
// `convert` doing the same to the same bytes on its standard input in the same
// run. Prints milliseconds (min and median of the runs) and the ratio.
//
//   cover_bench [runs]      (default: 7)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <vips/vips8>

#include "auto_producer/auto_producer.h"
#include "bench_picture.h"
#include "bench_stats.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path root = fs::temp_directory_path() / ("cover-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  std::vector<std::uint8_t> png;
  {
    VIPS_INIT("cover-bench");
    void* buf = nullptr;
    std::size_t len = 0;
    bench::test_picture(1024, 1024)
        .write_to_buffer(".png", &buf, &len);
    png.assign(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    g_free(buf);
  }
  const fs::path input = root / "reply.png";
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

  bool ok = true;
  const auto ours = bench::time_runs(runs, [&] {
    auto jpeg = auto_producer::cover_jpeg_from_bytes(png);
    if (!jpeg) {
      std::fprintf(stderr, "picture steps failed: %s\n", jpeg.error().c_str());
      ok = false;
    }
  });
  const char* convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  const std::string cmd = std::string(convert) +
                          " png:- -gravity center -crop 1024x1024+0+0 +repage -filter Lanczos -resize 1000x1000 "
                          "-quality 75 jpg:- < '" +
                          input.string() + "' > /dev/null";
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(bench::child_wall_ms(cmd));
  const auto theirs = bench::spread(t);
  if (!ok || *std::min_element(t.begin(), t.end()) < 0) return 1;

  std::printf("server cover: 1024 x 1024 PNG from memory to 1000 x 1000 JPEG quality 75, min (median) of %d runs; %s\n",
              runs, bench::load_text().c_str());
  std::printf("  picture steps %8.1f ms (%.1f)\n", ours.min, ours.median);
  std::printf("  convert       %8.1f ms (%.1f)\n", theirs.min, theirs.median);
  std::printf("  ratio ours / convert: %.2f (goal <= 1)\n", ours.min / theirs.min);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
