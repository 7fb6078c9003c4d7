// Kit polishing: a 64-zone kit of 80 one-second 16-bit stereo sounds (16 pads
// and 64 zones, all distinct) polished into its sample folder, against sox
// running the chain's six filters over the same files one after another in the
// same run. Also compute_metrics of a 30 s stereo buffer, whose band and mud
// analysis must not grow with the length.
//
// Prints milliseconds per kit (median of the runs), the ratio to sox, and
// microseconds per metrics call. The optional argument is the number of runs.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_wav.h"
#include "records/enhancer_requests.h"
#include "sample_enhancer/sample_enhancer.h"
#include "ops/polish_kit.h"

namespace fs = std::filesystem;
using bench::median;
using bench::ms;
using bench::stereo_wav;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / fmt::format("tess-polish-bench-{}", rd());
  const fs::path src = root / "sources";
  const fs::path kit = root / "Bench Kit";
  fs::create_directories(src);
  fs::create_directories(kit);

  records::PolishKitRequest req;
  req.kit_dir = kit.string();
  req.kit_name = "Bench Kit";
  req.quadrant_samples.emplace();
  std::vector<std::string> files;
  for (int i = 0; i < 80; ++i) {
    records::SampleInfo s;
    s.filepath = (src / fmt::format("Hit {:02}.wav", i)).string();
    s.category_heuristic = i % 4 == 0 ? "Kick" : "Snare";
    std::ofstream(s.filepath, std::ios::binary) << stereo_wav(44100, 50.0 + 7 * i);
    files.push_back(s.filepath);
    (i < 16 ? req.samples : *req.quadrant_samples).push_back(std::move(s));
  }

  const bool have_sox = std::system("sox --version > /dev/null 2>&1") == 0;
  const std::string filters =
      "highpass 30 equalizer 300 1.2q -3 equalizer 3800 1.8q -1.5 bass -1.5 200 1s equalizer 9500 1.2q 2 "
      "lowpass 19000";
  std::vector<double> polish_ms, sox_ms;
  for (int r = 0; r < runs; ++r) {
    polish_ms.push_back(ms([&] { (void)ops::polish_kit(req).serialize(); }));
    if (have_sox)
      sox_ms.push_back(ms([&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
          const std::string cmd =
              fmt::format("sox -D '{}' '{}' {}", files[i], (root / fmt::format("sox_{}.wav", i)).string(), filters);
          (void)std::system(cmd.c_str());
        }
      }));
  }
  const double p = median(polish_ms);
  fmt::print("polish-kit, 64 zones (80 x 1 s stereo): {:.1f} ms per kit\n", p);
  if (have_sox) {
    const double s = median(sox_ms);
    fmt::print("sox, six filters over the same 80 files in turn: {:.1f} ms\n", s);
    fmt::print("ratio polish / sox: {:.2f}\n", p / s);
  } else {
    fmt::print("sox not installed: no ratio\n");
  }

  // compute_metrics of 30 s of stereo audio.
  std::vector<float> x(30 * 44100 * 2);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  for (float& v : x) v = d(rng);
  std::vector<double> metric_us;
  for (int r = 0; r < std::max(runs, 9); ++r)
    metric_us.push_back(1000.0 * ms([&] {
                          auto m = sample_enhancer::compute_metrics(x, 44100, 16, 2);
                          if (m.instrument.empty()) std::abort();
                        }));
  fmt::print("compute_metrics, 30 s stereo: {:.0f} us\n", median(metric_us));

  std::error_code ec;
  fs::remove_all(root, ec);
}
