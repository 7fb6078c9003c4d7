// Engine memory across repeated builds: the process starts as the engine
// does (app::prepare_process), then the expansion builder runs through its
// start route again and again on the same source, as a producer converting
// pack after pack would. After each build the resident set size is read from
// /proc/self/status; the line to watch is the last build against the first.
//
//   memory_bench [builds] [kits]      (default: 8 builds of 20 kits)
//   memory_bench --unbounded ...      the allocator left as glibc starts it
//                                     (for comparison; the trim after each
//                                     build still runs, as it is the route's)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_stats.h"
#include "bench_wav.h"
#include "expansion_builder/builder_job.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/memory.h"
#include "server/builder_handlers.h"
#include "state/app_state.h"

namespace {

namespace fs = std::filesystem;

double rss_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1.0;
}

// Kits of 64 one-second stereo zones, each with its track data.
void write_source(const fs::path& source, int kits) {
  const char* kinds[] = {"Kick", "Snare", "Hat", "Clap"};
  for (int k = 0; k < kits; ++k) {
    const std::string name = "Pack Kit " + std::to_string(k + 1);
    const fs::path samples = source / name / (name + "_[TrackData]");
    fs::create_directories(samples);
    std::vector<mpc_exporter::TrackDataPad> pads;
    for (int s = 0; s < 64; ++s) {
      const std::string file = std::string(kinds[s % 4]) + " " + std::to_string(s + 1) + ".wav";
      std::ofstream(samples / file, std::ios::binary) << bench::stereo_wav(44100, 55.0 + 7.0 * s);
      pads.push_back({file.substr(0, file.size() - 4), file, kinds[s % 4]});
    }
    if (auto r = mpc_exporter::write_track_data(name, pads, source / name / (name + ".xtd"), true, "3.10"); !r) {
      std::fprintf(stderr, "cannot write the corpus: %s\n", r.error().c_str());
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool unbounded = false;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unbounded") == 0)
      unbounded = true;
    else
      numbers.push_back(std::max(1, std::atoi(argv[i])));
  }
  const int builds = numbers.size() > 0 ? numbers[0] : 8;
  const int kits = numbers.size() > 1 ? numbers[1] : 20;
  if (!unbounded) app::prepare_process();

  const fs::path root = fs::temp_directory_path() / ("memory-bench-" + std::to_string(::getpid()));
  const fs::path source = root / "Source";
  write_source(source, kits);

  AppState st;
  st.builder_job = std::make_shared<expansion_builder::BuilderJob>();
  std::printf("engine memory over %d builds of %d kits (%s arenas); %s\n", builds, kits,
              unbounded ? "glibc's default" : std::to_string(platform::allocator_arena_limit()).c_str(),
              bench::load_text().c_str());
  const double at_start = rss_mb();
  std::vector<double> after;
  for (int b = 0; b < builds; ++b) {
    records::BuildOptions options;
    options.source = source.string();
    options.target = (root / ("Built " + std::to_string(b))).string();
    options.artwork_choice = "generate";
    const auto t0 = std::chrono::steady_clock::now();
    (void)server::handle_builder_start(st, options);
    // The route answers at once; the build runs on its own thread, which
    // trims the allocator after it has marked the job finished.
    while (expansion_builder::build_status(*st.builder_job).is_running)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    after.push_back(rss_mb());
    std::printf("  build %d: %.0f ms, resident %.1f MB\n", b + 1, ms, after.back());
    std::error_code ec;
    fs::remove_all(options.target, ec);
  }
  std::printf("  resident at start %.1f MB; after build 1 %.1f MB, after build %d %.1f MB: ratio %.2f (goal <= 1.3)\n",
              at_start, after.front(), builds, after.back(), after.back() / after.front());
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
