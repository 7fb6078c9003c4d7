// Drive sync: a 64-zone kit (64 one-second stereo samples) synced onto a
// temporary drive folder, against `cp -r` of the same kit in the same run;
// also the sync onto a drive that already holds the kit.
//
// Prints milliseconds (median of the runs) and the ratios to the copy.
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_wav.h"
#include "drives/drives.h"
#include "kitgen/shared_services.h"
#include "mpc_exporter/mpc_exporter.h"

namespace fs = std::filesystem;

// The optional argument sets the number of runs; text that atoi reads as 0, or a negative number,
// becomes 1, so each list of times has at least one entry.
int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / fmt::format("tess-drives-bench-{}", rd());
  const fs::path src = root / "samples";
  fs::create_directories(src);
  std::vector<records::SampleInfo> samples;
  for (int i = 0; i < 64; ++i) {
    records::SampleInfo s;
    s.filepath = (src / fmt::format("Hit {:02}.wav", i)).string();
    // Every fourth sample is a kick, which gives 16 kicks and 48 snares.
    s.category_heuristic = i % 4 == 0 ? "Kick" : "Snare";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the export below needs it. The second value runs from 60 to 123, one for each sample.
    std::ofstream(s.filepath, std::ios::binary) << bench::stereo_wav(44100, 60.0 + i);
    samples.push_back(std::move(s));
  }
  auto pkg = mpc_exporter::export_drum_kit("Bench Kit", samples, (root / "kits").string(), true, "3.10");
  if (!pkg) {
    std::fprintf(stderr, "the kit could not be built: %s\n", pkg.error().c_str());
    return 1;
  }
  // Built from the output folder and kit name passed to the export, so these must change together.
  const fs::path kit = root / "kits" / "Bench Kit";

  std::vector<double> sync, again, copy, plain;
  for (int r = 0; r < runs; ++r) {
    // A new folder for each run, so that the first sync never meets files of an earlier one.
    const fs::path drive = root / fmt::format("drive{}", r);
    fs::create_directories(drive);
    auto once = [&] {
      const auto reply = drives::sync_to_drive(kit.string(), drive.string(), std::nullopt);
      if (!reply) std::fprintf(stderr, "the sync failed: %s\n", reply.error().c_str());
    };
    // The order matters: this call fills the empty drive, and the next repeats the same sync on
    // the drive it left behind.
    sync.push_back(bench::ms(once));
    again.push_back(bench::ms(once));
    plain.push_back(bench::ms([&] { (void)kitgen::copy_dir_all(kit, root / fmt::format("plain{}", r)); }));
    // The target must not exist yet, because cp -r would then put the kit inside it. The quotes
    // keep the space in the kit's name within one argument.
    const std::string cmd = fmt::format("cp -r '{}' '{}'", kit.string(), (root / fmt::format("copy{}", r)).string());
    copy.push_back(bench::child_wall_ms(cmd));
  }
  const auto s = bench::spread(sync), a = bench::spread(again), c = bench::spread(copy), p = bench::spread(plain);
  fmt::print("drive sync of a 64-zone kit (64 one-second stereo WAVs), min (median) of {} runs; {}\n", runs,
             bench::load_text());
  fmt::print("  sync onto an empty drive   : {:8.2f} ms ({:.2f})\n", s.min, s.median);
  fmt::print("  sync onto the same drive   : {:8.2f} ms ({:.2f})\n", a.min, a.median);
  fmt::print("  the folder copy alone      : {:8.2f} ms ({:.2f})\n", p.min, p.median);
  fmt::print("  cp -r of the kit           : {:8.2f} ms ({:.2f})\n", c.min, c.median);
  // Ratios compare the fastest runs, not the medians: 26 ms against 20 ms gives 1.30.
  fmt::print("  ratio sync / cp -r         : {:8.2f}x (goal <= 1.3)\n", s.min / c.min);
  fmt::print("  ratio second sync / cp -r  : {:8.2f}x\n", a.min / c.min);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
