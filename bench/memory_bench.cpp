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
//
// Then the listing under load: an engine process on a library of SOUNDS
// catalogued sounds, CLIENTS clients each fetching GET /api/library/samples
// whole, one after the other, for SECONDS; the engine's peak resident set
// (the kernel's high-water mark, VmHWM) and the reply's p50 and p99.
//
//   memory_bench --listing [sounds] [clients] [seconds]   (default 30000 50 120)
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "bench_engine.h"
#include "bench_library.h"
#include "bench_stats.h"
#include "bench_wav.h"
#include "expansion_builder/builder_job.h"
#include "mpc_exporter/mpc_exporter.h"
#include "net/http_client.h"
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

// The listing fetched whole by `clients` clients at once for `seconds`.
int listing_load(std::size_t sounds, int clients, int seconds) {
  const fs::path bin = bench::engine_beside_this();
  if (bin.empty()) {
    std::fprintf(stderr, "listing load: no tessaloop-engine beside this benchmark\n");
    return 1;
  }
  const fs::path root = fs::temp_directory_path() / ("memory-bench-listing-" + std::to_string(::getpid()));
  const fs::path home = root / "home";
  const fs::path db_file = home / ".local/share/mpc-pellucine/sound_library.db";
  fs::create_directories(db_file.parent_path());
  {
    const db::LibraryDb lib{db_file};
    db::create_schema(lib.path);
    bench::fill_library(lib, sounds);
  }
  int failures = 0;
  {
    bench::EngineProcess engine(bin, home, root);
    if (!engine.ready()) {
      std::fprintf(stderr, "listing load: the engine did not start\n");
      return 1;
    }
    const std::string url = engine.base_url() + "/api/library/samples";
    const net::HttpClient warm(std::chrono::seconds(120));
    const auto first = warm.get(url);
    const std::size_t bytes = first ? first->body.size() : 0;
    const double at_start = engine.resident_mb();

    std::vector<std::vector<double>> ms(static_cast<std::size_t>(clients));
    std::atomic<int> failed{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> pool;
    for (int c = 0; c < clients; ++c)
      pool.emplace_back([&, c] {
        try {
          const net::HttpClient http(std::chrono::seconds(300));
          while (std::chrono::steady_clock::now() < deadline) {
            const auto t0 = std::chrono::steady_clock::now();
            const auto reply = http.get(url);
            const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            // Every reply whole and the same as the first: a streamed listing
            // must not come out short or different under load.
            if (!reply || reply->status != 200 || reply->body.size() != bytes)
              ++failed;
            else
              ms[static_cast<std::size_t>(c)].push_back(t);
          }
        } catch (...) {
          ++failed;
        }
      });
    for (auto& t : pool) t.join();
    const double peak = engine.peak_resident_mb();
    const double after = engine.resident_mb();
    std::vector<double> all;
    for (const auto& m : ms) all.insert(all.end(), m.begin(), m.end());
    std::sort(all.begin(), all.end());
    const double p50 = all.empty() ? 0 : all[all.size() / 2];
    const double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    failures = failed.load();
    std::printf("listing under load: %d clients for %d s on %zu sounds (%.1f MB a reply); %s\n", clients, seconds,
                sounds, static_cast<double>(bytes) / 1e6, bench::load_text().c_str());
    std::printf("  %zu replies, p50 %.1f ms, p99 %.1f ms, %d failed\n", all.size(), p50, p99, failures);
    std::printf("  engine resident: %.1f MB before, peak %.1f MB (goal <= 500), %.1f MB after; peak / one reply %.1f\n",
                at_start, peak, after, bytes ? peak * 1e6 / static_cast<double>(bytes) : 0.0);
    if (!first || bytes == 0) failures += 1;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool unbounded = false;
  bool listing = false;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unbounded") == 0)
      unbounded = true;
    else if (std::strcmp(argv[i], "--listing") == 0)
      listing = true;
    else
      numbers.push_back(std::max(1, std::atoi(argv[i])));
  }
  if (listing)
    return listing_load(numbers.size() > 0 ? static_cast<std::size_t>(numbers[0]) : 30000,
                        numbers.size() > 1 ? numbers[1] : 50, numbers.size() > 2 ? numbers[2] : 120);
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
