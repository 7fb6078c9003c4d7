// Portable kit export speed: 64 one-second 96 kHz stereo 16-bit sounds become a
// 44.1 kHz / 16-bit WAV package ("live"). Prints the export's seconds and the
// ratio against sox converting the same 64 files to 44.1 kHz / 16-bit, once
// one file after another and once with one sox per core, in the same run.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "kit_formats/kit_formats.h"

namespace fs = std::filesystem;

namespace {

void write_wav(const fs::path& p, std::uint32_t rate, std::uint16_t channels, double seconds, unsigned seed) {
  const std::size_t frames = static_cast<std::size_t>(seconds * rate);
  std::string b = "RIFF";
  const auto p32 = [&](std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<char>(v >> s));
  };
  const auto p16 = [&](std::uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  const std::uint32_t data = static_cast<std::uint32_t>(frames * channels * 2);
  b.reserve(44 + data);
  p32(36 + data);
  b += "WAVEfmt ";
  p32(16);
  p16(1);
  p16(channels);
  p32(rate);
  p32(rate * channels * 2);
  p16(static_cast<std::uint16_t>(channels * 2));
  p16(16);
  b += "data";
  p32(data);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  const double hz = 60.0 + seed * 37.0;
  for (std::size_t n = 0; n < frames; ++n) {
    const double env = std::exp(-4.0 * n / rate);
    for (std::uint16_t c = 0; c < channels; ++c) {
      const double v = env * (0.6 * std::sin(2 * 3.141592653589793 * hz * n / rate) + noise(rng));
      p16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32000))));
    }
  }
  std::ofstream(p, std::ios::binary) << b;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("kit-formats-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(root / "src");
  std::vector<std::string> paths;
  for (unsigned i = 0; i < 64; ++i) {
    const fs::path p = root / "src" / ("Sound " + std::to_string(i) + ".wav");
    write_wav(p, 96000, 2, 1.0, i);
    paths.push_back(p.string());
  }

  records::ExportRequest req;
  req.format_id = "live";
  req.kit_name = "Bench Kit";
  req.output_dir = (root / "out").string();
  req.sample_paths = paths;
  const int runs = 3;
  bench::print_load("kit_formats_bench");
  std::vector<double> export_s;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = kit_formats::export_kit(req);
    export_s.push_back(seconds_since(t0));
    if (!r) {
      std::printf("[kit_formats_bench] export failed: %s\n", r.error().c_str());
      return 1;
    }
  }
  const auto ex = bench::spread(export_s);
  const double ours = ex.min;
  std::printf(
      "[kit_formats_bench] export of 64 x 1 s 96 kHz stereo to 44.1 kHz: %.3f s (median %.3f of %d) = %.1f sounds/s\n",
      ours, ex.median, runs, 64 / ours);

  // Where the time goes, step by step on the same files.
  double t_dec = 0, t_res = 0, t_wr = 0;
  for (unsigned i = 0; i < 64; ++i) {
    auto a = std::chrono::steady_clock::now();
    const auto d = kit_formats::decode_wav(paths[i]);
    t_dec += seconds_since(a);
    a = std::chrono::steady_clock::now();
    const auto c = kit_formats::resample_to_44k(*d, false);
    t_res += seconds_since(a);
    a = std::chrono::steady_clock::now();
    (void)kit_formats::write_wav16(root / "step.wav", c);
    t_wr += seconds_since(a);
  }
  std::printf("[kit_formats_bench] steps: decode %.3f s, resample %.3f s, write %.3f s\n", t_dec, t_res, t_wr);

  if (std::system("command -v sox >/dev/null 2>&1") != 0) {
    std::printf("[kit_formats_bench] sox not installed: no comparison\n");
  } else {
    fs::create_directories(root / "sox");
    std::string list;
    for (unsigned i = 0; i < 64; ++i) list += "'" + paths[i] + "'\n";
    std::ofstream(root / "list.txt") << list;
    const auto t1 = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < 64; ++i) {
      const std::string cmd =
          "sox '" + paths[i] + "' -b 16 '" + (root / "sox" / (std::to_string(i) + ".wav")).string() + "' rate 44100";
      if (std::system(cmd.c_str()) != 0) return 1;
    }
    const double sox_seq = seconds_since(t1);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string par = "cd '" + (root / "sox").string() + "' && xargs -P " + std::to_string(cores) +
                            " -I{} sh -c 'sox \"$1\" -b 16 \"p_$(basename \"$1\")\" rate 44100' _ {} < '" +
                            (root / "list.txt").string() + "'";
    std::vector<double> par_s;
    for (int i = 0; i < runs; ++i) {
      const double t = bench::child_wall_ms(par);
      if (t < 0) return 1;
      par_s.push_back(t / 1000.0);
    }
    const double sox_par = bench::spread(par_s).min;
    std::printf("[kit_formats_bench] sox, one file after another: %.3f s; ratio sox/ours %.2f\n", sox_seq,
                sox_seq / ours);
    std::printf("[kit_formats_bench] sox, %u at a time: %.3f s (median %.3f); ratio sox/ours %.2f\n", cores, sox_par,
                bench::spread(par_s).median, sox_par / ours);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
