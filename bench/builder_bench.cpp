// Expansion build: 20 kits, each a 64-zone program with its 64 one-second mono
// WAVs, built into expansions by the batch job (copy, normalise, browser names,
// program rewrite, cover, Expansion.xml, tidy), against `cp -r` of the same
// source folder in the same run. Prints milliseconds per kit and the ratio,
// for kits built side by side and one at a time, and checks that both give
// the same expansions byte for byte. Then the same kits each with their own
// 1500 x 1500 cover picture, which the build decodes, crops, resizes and
// encodes as the expansion's cover, against `cp -r` of that source.
//
// Both sides start warm: the source is in the page cache, and one copy and
// one build run untimed first, so neither pays for first use (the image
// library's start, the first touch of memory) in its figure. Each timed
// output is deleted before the next run, so every run writes into the same
// kind of free space. The minimum of the runs is the figure compared.
//
// `--keep DIR` leaves the first run's expansions (with and without covers) in
// DIR; `--against DIR` compares this run's expansions byte for byte with those
// another build of the engine kept there, so a change meant to make the build
// faster shows that it writes the same files.
//
//   builder_bench [kits] [runs] [--keep DIR] [--against DIR]   (default: 20 kits, 5 runs)
#include "expansion_builder/builder_job.h"
#include "mpc_exporter/mpc_exporter.h"

#include "bench_picture.h"
#include "bench_stats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Processor time of every thread of this process so far, user and system.
double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto t = [](const timeval& v) { return static_cast<double>(v.tv_sec) * 1e3 + static_cast<double>(v.tv_usec) / 1e3; };
  return t(u.ru_utime) + t(u.ru_stime);
}

void write_wav(const fs::path& p, std::uint32_t frames) {
  auto put = [](std::string& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string b = "RIFF";
  put(b, 36 + frames * 2, 4);
  b += "WAVEfmt ";
  put(b, 16, 4);
  put(b, 1, 2);
  put(b, 1, 2);
  put(b, 44100, 4);
  put(b, 88200, 4);
  put(b, 2, 2);
  put(b, 16, 2);
  b += "data";
  put(b, frames * 2, 4);
  std::mt19937 rng(frames);
  for (std::uint32_t i = 0; i < frames; ++i) put(b, rng() & 0xFFFF, 2);
  std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

// Whether two folders hold the same files with the same bytes; of the
// engine's records, the same lines but the time stamps ("t" lines), which no
// two builds share.
bool same_tree(const fs::path& a, const fs::path& b) {
  auto listing = [](const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto files = listing(a);
  if (files != listing(b)) return false;
  auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string all(std::istreambuf_iterator<char>(in), {});
    if (p.filename() != ".tessaloop-files") return all;
    std::string kept;
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("t ")) kept += line + "\n";
    return kept;
  };
  for (const auto& f : files)
    if (fs::is_regular_file(a / f) && bytes(a / f) != bytes(b / f)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> numbers;
  std::optional<fs::path> keep, against;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if ((arg == "--keep" || arg == "--against") && a + 1 < argc)
      (arg == "--keep" ? keep : against) = fs::path(argv[++a]);
    else
      numbers.push_back(arg);
  }
  const int kits = numbers.size() > 0 ? std::max(1, std::atoi(numbers[0].c_str())) : 20;
  const int runs = numbers.size() > 1 ? std::max(1, std::atoi(numbers[1].c_str())) : 5;
  if (VIPS_INIT(argv[0])) return 1;
  const fs::path root = fs::temp_directory_path() / ("builder-bench-" + std::to_string(::getpid()));
  const fs::path plain = root / "Source", covered = root / "Source with covers";
  const char* kinds[] = {"Kick", "Snare", "Hat", "Clap"};
  for (int k = 0; k < kits; ++k) {
    const std::string name = "Kit " + std::to_string(k + 1);
    const fs::path kit = plain / name;
    const fs::path samples = kit / (name + "_[TrackData]");
    fs::create_directories(samples);
    std::vector<mpc_exporter::TrackDataPad> pads;
    for (int s = 0; s < 64; ++s) {
      const std::string file = std::string(kinds[s % 4]) + " " + std::to_string(s + 1) + ".wav";
      write_wav(samples / file, 44100);
      pads.push_back({file.substr(0, file.size() - 4), file, kinds[s % 4]});
    }
    if (auto r = mpc_exporter::write_track_data(name, pads, kit / (name + ".xtd"), true, "3.10"); !r) {
      std::fprintf(stderr, "cannot write the corpus: %s\n", r.error().c_str());
      return 1;
    }
  }
  fs::copy(plain, covered, fs::copy_options::recursive);
  for (int k = 0; k < kits; ++k)
    bench::test_picture(1500 + k, 1500).jpegsave(
        (covered / ("Kit " + std::to_string(k + 1)) / "cover.jpg").c_str(),
        vips::VImage::option()->set("Q", 90));

  // The processor time of the side-by-side build whose wall time is the
  // figure compared, so a change shows whether it saved work or only
  // spread it over more cores.
  double cpu_of_fastest = 0, fastest = -1;
  auto build = [&](const fs::path& source, const fs::path& target, std::size_t threads) -> double {
    expansion_builder::BuilderJob job;
    job.threads = threads;
    records::BuildOptions options;
    options.source = source.string();
    options.target = target.string();
    options.artwork_choice = "generate";
    const double c0 = cpu_ms();
    const auto b0 = Clock::now();
    auto result = expansion_builder::run_build(job, options);
    const auto b1 = Clock::now();
    const double cpu = cpu_ms() - c0;
    if (!result || result->built_count != static_cast<std::uint64_t>(kits)) {
      std::fprintf(stderr, "the build failed: %s\n", result ? "not every kit was built" : result.error().c_str());
      return -1;
    }
    if (threads == 0 && (fastest < 0 || ms(b0, b1) < fastest)) fastest = ms(b0, b1), cpu_of_fastest = cpu;
    return ms(b0, b1);
  };
  auto copy = [&](const fs::path& source, const fs::path& target) {
    return bench::child_wall_ms("cp -r '" + source.string() + "' '" + target.string() + "'");
  };
  auto drop = [](const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
  };

  bool all_same = true;
  std::printf("expansion build: %d kits of 64 zones and 64 samples, warm, min (median) of %d runs; %s\n", kits, runs,
              bench::load_text().c_str());
  for (const bool with_covers : {false, true}) {
    const fs::path source = with_covers ? covered : plain;
    const std::string tag = with_covers ? "covers " : "";
    // Warm both sides alike: the page cache holds every source file, and
    // each side has run once.
    (void)std::system(("cat '" + source.string() + "'/*/* '" + source.string() + "'/*/*/* > /dev/null 2>&1").c_str());
    if (copy(source, root / "Warm copy") < 0 || build(source, root / "Warm build", 0) < 0) return 1;
    drop(root / "Warm copy");
    drop(root / "Warm build");

    std::vector<double> builds, serial, copies;
    fastest = -1;
    for (int r = 0; r < runs; ++r) {
      // The first run's expansions stay for the comparison below.
      const fs::path built = root / (tag + "Built " + std::to_string(r)),
                     one = root / (tag + "Serial " + std::to_string(r)),
                     copied = root / (tag + "Copied " + std::to_string(r));
      const double b = build(source, built, 0);
      if (b < 0) return 1;
      builds.push_back(b);
      if (r > 0) drop(built);
      const double o = build(source, one, 1);
      if (o < 0) return 1;
      serial.push_back(o);
      if (r > 0) drop(one);
      const double c = copy(source, copied);
      if (c < 0) return 1;
      copies.push_back(c);
      drop(copied);
    }
    const bool same = same_tree(root / (tag + "Built 0"), root / (tag + "Serial 0"));
    all_same = all_same && same;

    const auto b = bench::spread(builds), one = bench::spread(serial), c = bench::spread(copies);
    std::printf("%s\n", with_covers ? "with a 1500 x 1500 cover picture in every kit:" : "without cover pictures:");
    std::printf("  build       %8.1f ms (%.1f)  (%.2f ms per kit)\n", b.min, b.median, b.min / kits);
    std::printf("  build cpu   %8.1f ms of processor time in the fastest build (%.1f cores busy)\n", cpu_of_fastest,
                cpu_of_fastest / b.min);
    std::printf("  one by one  %8.1f ms (%.1f)  (%.2f ms per kit)\n", one.min, one.median, one.min / kits);
    std::printf("  cp -r       %8.1f ms (%.1f)  (%.2f ms per kit)\n", c.min, c.median, c.min / kits);
    std::printf("  ratio build / cp -r: %.2f (goal <= %s); one by one / cp -r: %.2f\n", b.min / c.min,
                with_covers ? "2" : "1.5", one.min / c.min);
    std::printf("  same expansions side by side as one by one: %s\n", same ? "yes" : "NO");
    const std::string kept = with_covers ? "with covers" : "without covers";
    if (against) {
      const bool same_as = same_tree(root / (tag + "Built 0"), *against / kept);
      all_same = all_same && same_as;
      std::printf("  same expansions as those in %s: %s\n", (*against / kept).c_str(), same_as ? "yes" : "NO");
    }
    if (keep) {
      std::error_code ec;
      fs::remove_all(*keep / kept, ec);
      fs::create_directories(*keep, ec);
      fs::copy(root / (tag + "Built 0"), *keep / kept, fs::copy_options::recursive, ec);
      if (ec) {
        std::fprintf(stderr, "cannot keep the expansions in %s: %s\n", keep->c_str(), ec.message().c_str());
        return 1;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return all_same ? 0 : 1;
}
