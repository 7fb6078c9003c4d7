// Batch enhancement: 200 five-second stereo WAVs through the batch route's
// handler (names decided first, files rendered on the worker threads)
// against `xargs -P 8 sox` running six biquads (the chain's filter count for
// Modern Trap) over the same files into another folder, in the same run.
// Prints the wall time of each, min (median) of the runs, and the ratio.
//
//   enhancer_batch_bench [files] [runs]      (default: 200 files, 3 runs)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "bench_wav.h"
#include "records/enhancer_requests.h"
#include "ops/enhance_batch.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path root = fs::temp_directory_path() / ("enhancer-batch-bench-" + std::to_string(::getpid()));
  const fs::path in = root / "in";
  fs::create_directories(in);
  records::EnhancerBatchPayload req;
  for (int i = 0; i < files; ++i) {
    // Low tones read as kicks and basses, high ones as other instruments, so
    // the numbering runs per instrument as in a real batch.
    const std::string name = (i % 3 ? "hit_" : "kick_") + std::to_string(i) + ".wav";
    std::ofstream(in / name, std::ios::binary) << bench::stereo_wav(5 * 44100, i % 3 ? 900.0 + 40.0 * i : 50.0 + i % 40);
    req.filepaths.push_back((in / name).string());
  }
  const bool have_sox = std::system("sox --version > /dev/null 2>&1") == 0;
  std::vector<double> ours, sox;
  std::size_t processed = 0;
  for (int r = 0; r < runs; ++r) {
    const fs::path out = root / ("ours-" + std::to_string(r));
    req.output_dir = out.string();
    const double ms = bench::ms([&] { processed = ops::enhance_batch(req).serialize().at("processed_count").as_uint64(); });
    ours.push_back(ms);
    fs::remove_all(out);
    if (have_sox) {
      const fs::path sox_out = root / ("sox-" + std::to_string(r));
      fs::create_directories(sox_out);
      const std::string cmd = "cd '" + in.string() + "' && ls | xargs -P 8 -I{} sox -D {} '" + sox_out.string() +
                              "/{}' highpass 30 equalizer 300 1.2q -3 equalizer 3800 1.8q -1.5 bass -1.5 200 1s "
                              "equalizer 9500 1.2q 2 lowpass 19000";
      const double t = bench::child_wall_ms(cmd);
      if (t > 0) sox.push_back(t);
      fs::remove_all(sox_out);
    }
  }
  const auto o = bench::spread(ours);
  std::printf("batch enhancement of %d five-second stereo files (%zu written), min (median) of %d runs; %s\n", files,
              processed, runs, bench::load_text().c_str());
  std::printf("  batch route  %8.1f ms (%.1f)\n", o.min, o.median);
  if (!sox.empty()) {
    const auto s = bench::spread(sox);
    std::printf("  xargs -P 8 sox %6.1f ms (%.1f)\n", s.min, s.median);
    std::printf("  ratio batch / xargs -P 8 sox: %.2f (goal <= 0.5)\n", o.min / s.min);
  } else {
    std::printf("  sox not installed: no ratio\n");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  // A batch that wrote fewer files than it was given measured something else.
  if (processed != static_cast<std::size_t>(files)) {
    std::fprintf(stderr, "the batch wrote %zu of %d files\n", processed, files);
    return 1;
  }
  return 0;
}
