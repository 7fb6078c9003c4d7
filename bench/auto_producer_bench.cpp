// Quick builder: kit assembly over a 50,000-sound library (buckets, the
// sixteen picks with one existence check per path, zones and curation; no
// polish, no export, no database), and the polish of a 64-zone kit from
// two-second sources against sox running six biquads over the same files,
// one sox per core, in the same run. Prints figures only.
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "auto_producer/auto_producer.h"
#include "bench_wav.h"
#include "kitgen/kitgen.h"

// Times auto_producer on made-up input in a temporary folder, first building kits and then
// processing their sounds. The assembly half passes a list of records to assemble_from_library and
// curates the result, for 16 pads five times and for 64 zones once. The polish half writes 64 real
// WAVs, passes them to polish_exports, then sends the same files through sox from a pool of
// threads. The sox half runs last because its ratio needs the polish time, and it is skipped when
// sox cannot be run.
extern char** environ;

namespace fs = std::filesystem;

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Takes the arguments by value because posix_spawnp wants mutable char pointers; argv points into
// these strings, which live until the child has ended. Blocks in waitpid, so each calling thread
// has one sox running at most. Gives the exit code, or -1 when the spawn fails or a signal ended
// the child.
int run_sox(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/auto-producer-bench-XXXXXX";
  // mkdtemp writes the final name over the X's, so tmpl has to be a writable array and not a
  // string literal.
  const fs::path root = mkdtemp(tmpl);

  // --- assembly ------------------------------------------------------------
  const char* words[] = {"kick", "snare", "clap", "808", "hat", "crash", "vox", "fx", "shaker", "tom"};
  std::vector<records::SampleInfo> library;
  library.reserve(50000);
  fs::create_directories(root / "lib");
  // The fields cycle with different periods, so names, categories, lengths and ratings mix. Sound
  // 21 is snare_21.wav, Percussion, 0.2 + 4 * 0.1 = 0.6 s, without a note and rated 1.
  for (int i = 0; i < 50000; ++i) {
    records::SampleInfo s;
    s.filename = std::string(words[i % 10]) + "_" + std::to_string(i) + ".wav";
    s.filepath = (root / "lib" / s.filename).string();
    s.category_heuristic = i % 3 == 0 ? "Percussion" : "";
    s.duration = 0.2f + static_cast<float>(i % 17) * 0.1f;
    s.sample_rate = 44100;
    s.channels = 1;
    s.bit_depth = 16;
    s.note = (i % 5 == 0) ? "C" : "";
    s.rating = i % 7 == 0 ? 1 : 0;
    // One byte is enough for an existence check to succeed, though it is no playable audio.
    std::ofstream(s.filepath) << 'x';
    library.push_back(std::move(s));
  }
  std::unordered_map<std::string, std::int64_t> usage;
  // Gives 1,000 sounds a usage entry; as 50 % 6 is 2, the counts run 0, 2, 4 and repeat.
  for (int i = 0; i < 50000; i += 50) usage[library[static_cast<std::size_t>(i)].filepath] = i % 6;
  records::AutoGenerateKitPayload req;
  req.genre_id = "trap";
  req.kick_style_id = "tight_puncher";
  double best = 1e9, total = 0;
  const int runs = 5;
  for (int r = 0; r < runs; ++r) {
    const auto t = std::chrono::steady_clock::now();
    auto kit = auto_producer::assemble_from_library(library, req, usage, {});
    std::vector<records::SampleInfo> zones;
    (void)kitgen::curate_kit_before_export(kit.pads, zones, kit.pool, nullptr, kit.settings.mode,
                                           kit.settings.max_duration_sec);
    // Read before kit and zones go out of scope, so freeing them is not counted.
    const double ms = ms_since(t);
    best = std::min(best, ms);
    total += ms;
  }
  std::printf(
      "[auto_producer_bench] assembly of a 16-pad kit, 50,000 sounds: best %.1f ms, mean %.1f ms (goal < 300)\n", best,
      total / runs);
  req.kit_mode = "mpce_64";
  {
    const auto t = std::chrono::steady_clock::now();
    auto kit = auto_producer::assemble_from_library(library, req, usage, {});
    auto zones = kitgen::build_quadrant_layers(kit.pads, kit.pool, nullptr);
    (void)kitgen::curate_kit_before_export(kit.pads, zones, kit.pool, nullptr, kit.settings.mode,
                                           kit.settings.max_duration_sec);
    std::printf("[auto_producer_bench] assembly with 64 zones, 50,000 sounds: %.1f ms\n", ms_since(t));
  }

  // --- polish of 64 zones ----------------------------------------------------
  fs::create_directories(root / "src");
  std::vector<records::SampleInfo> exports;
  const char* roles[] = {"Kick", "Snare", "Clap", "Bass", "Hihat", "Percussion", "Cymbal", "FX"};
  for (int i = 0; i < 64; ++i) {
    records::SampleInfo s;
    s.filename = "zone_" + std::to_string(i) + ".wav";
    s.filepath = (root / "src" / s.filename).string();
    s.category_heuristic = roles[i % 8];
    // Four zones to a pad: zones 0 to 3 are on pad 0, zone 63 on pad 15.
    s.pad_index = static_cast<std::uint64_t>(i / 4);
    // 88,200 frames at 44.1 kHz make two seconds; the tones rise from 60 Hz to 501 Hz. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // polish reads it.
    std::ofstream(s.filepath, std::ios::binary) << bench::stereo_wav(88200, 60.0 + 7.0 * i);
    exports.push_back(std::move(s));
  }
  auto work = auto_producer::make_working_folder("bench");
  if (!work) {
    std::printf("[auto_producer_bench] no working folder: %s\n", work.error().c_str());
    return 1;
  }
  const auto t = std::chrono::steady_clock::now();
  auto items = auto_producer::polish_exports(exports, "trap", "tight_puncher", work->path(), true);
  const double ours = ms_since(t);
  std::size_t polished = 0;
  // The paths began under root / "src", so one that now starts with the working folder marks a
  // polished export; the bool adds 0 or 1.
  for (const auto& s : exports) polished += s.filepath.starts_with(work->path().string());
  // hardware_concurrency may answer 0 when the count is unknown; at least one worker is needed to
  // get through the files.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("[auto_producer_bench] polish of a 64-zone kit (2 s stereo sources, %zu polished, %u cores): %.1f ms\n",
              polished, cores, ours);

  if (run_sox({"sox", "--version"}) != 0) {
    std::printf("[auto_producer_bench] sox not installed: no comparison\n");
  } else {
    fs::create_directories(root / "sox");
    std::atomic<std::size_t> next{0};
    const auto t2 = std::chrono::steady_clock::now();
    {
      // The jthreads join when this block closes, so the time below is read after the last sox has
      // ended.
      std::vector<std::jthread> pool;
      for (unsigned c = 0; c < cores; ++c)
        pool.emplace_back([&] {
          // fetch_add hands each index to one worker only, and a worker stops at its first index
          // of 64 or more.
          for (std::size_t i; (i = next.fetch_add(1)) < 64;) {
            const std::string in = (root / "src" / ("zone_" + std::to_string(i) + ".wav")).string();
            const std::string out = (root / "sox" / ("zone_" + std::to_string(i) + ".wav")).string();
            // "-b 16" stands before the output name and so sets the output's depth; the effects
            // follow it.
            run_sox({"sox",  in,     "-b",        "16",        out,    "highpass", "30",      "equalizer",
                     "290",  "1.4q", "-3.5",      "equalizer", "3800", "1q",       "-1.5",    "bass",
                     "-1.5", "200",  "equalizer", "4500",      "1q",   "1.8",      "lowpass", "18000"});
          }
        });
    }
    const double sox = ms_since(t2);
    std::printf("[auto_producer_bench] sox, six biquads, %u at a time: %.1f ms; ratio ours/sox %.2f (goal <= 1.5)\n",
                cores, sox, ours / sox);
  }
  // With an error code, a failed clean-up does not throw after the figures are printed.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;  // the working folder goes with `work`
}
