// MPC export: a 64-zone drum expansion built from 64 byte-copyable sources
// (16-bit 44.1 kHz stereo, one second each), against `cp -r` of the same
// samples in the same run. Also the track-data writer on its own.
//
// Prints milliseconds per kit (median of the runs) and the ratio to the copy.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_wav.h"
#include "mpc_exporter/mpc_exporter.h"

namespace fs = std::filesystem;
using bench::ms;
using bench::stereo_wav;

// Writes the 64 sources once, then each run times an export, a copy of the same folder and a
// track-data write in turn, so all three meet similar machine load.
int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so the timing lists are never empty.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / fmt::format("tess-mpc-bench-{}", rd());
  const fs::path src = root / "samples";
  fs::create_directories(src);
  std::vector<records::SampleInfo> kit;
  for (int i = 0; i < 64; ++i) {
    records::SampleInfo s;
    s.filepath = (src / fmt::format("Hit {:02}.wav", i)).string();
    s.category_heuristic = i % 4 == 0 ? "Kick" : "Snare";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before anything reads it.
    std::ofstream(s.filepath, std::ios::binary) << stereo_wav(44100, 60.0 + i);
    kit.push_back(std::move(s));
  }

  std::vector<double> build, copy, track;
  for (int r = 0; r < runs; ++r) {
    const fs::path out = root / fmt::format("out{}", r);
    build.push_back(ms([&] {
      auto pkg = mpc_exporter::export_drum_kit("Bench Kit", kit, out.string(), true, "3.10");
      if (!pkg) std::fprintf(stderr, "build failed: %s\n", pkg.error().c_str());
    }));
    // A new name each run: were the folder already there, cp -r would nest the samples inside it.
    const fs::path dst = root / fmt::format("copy{}", r);
    const std::string cmd = fmt::format("cp -r '{}' '{}'", src.string(), dst.string());
    copy.push_back(bench::child_wall_ms(cmd));

    std::vector<mpc_exporter::TrackDataPad> pads;
    for (int i = 0; i < 64; ++i) {
      // Names and pads are prepared outside the timed call, so only the writer is measured.
      const std::string f = mpc_exporter::pad_sample_file_name(kit[static_cast<std::size_t>(i)].filepath, i);
      // Dropping four characters takes off an extension the length of .wav.
      pads.push_back({f.substr(0, f.size() - 4), f, "Snare"});
    }
    const fs::path kit_dir = out / "Bench Kit";
    track.push_back(ms([&] { (void)mpc_exporter::write_track_data("Bench Kit", pads, kit_dir / "Again.xtd", true); }));
  }
  const auto b = bench::spread(build), c = bench::spread(copy), t = bench::spread(track);
  // 64 files x 44,100 frames x 4 bytes = 11,289,600 bytes, the 11.3 MB printed.
  fmt::print("mpc_export 64-zone kit from 64 byte-copyable WAVs (11.3 MB), min (median) of {} runs; {}\n", runs,
             bench::load_text());
  fmt::print("  build_drum_expansion : {:8.2f} ms ({:.2f})\n", b.min, b.median);
  fmt::print("  cp -r of the samples : {:8.2f} ms ({:.2f})\n", c.min, c.median);
  fmt::print("  ratio build / cp -r  : {:8.2f}x\n", b.min / c.min);
  fmt::print("  write_track_data     : {:8.2f} ms ({:.2f}) (of the build)\n", t.min, t.median);
  // With an error code, a failed cleanup does not throw after the figures are printed.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
