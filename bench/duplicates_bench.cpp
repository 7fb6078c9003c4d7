// Duplicate scan over 20,000 small WAV files of which 5% are byte copies in a
// sibling folder, timed against the least any scan must do: one stat and one
// 4 KiB read per file, in the same run. Then one hit cut out of a 60 s stereo
// loop. Prints milliseconds and the ratio; asserts nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench_wav.h"
#include "duplicate_detector/duplicate_detector.h"
#include "sample_enhancer/transients.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 20000;
  char tmpl[] = "/tmp/duplicates-bench-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const char* cats[] = {"Kick", "Snare", "Hihat", "Percussion", "Bass"};
  std::mt19937 rng(5);
  std::vector<records::SampleInfo> samples;
  samples.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path folder = root / ("pack" + std::to_string(i / 500));
    fs::create_directories(folder);
    records::SampleInfo s;
    if (i % 20 == 19) {  // every twentieth a byte copy of an earlier sound
      s = samples[rng() % samples.size()];
      const fs::path copy = root / ("copies" + std::to_string(i / 500)) / ("copy_" + s.filename);
      fs::create_directories(copy.parent_path());
      fs::copy_file(s.filepath, copy, fs::copy_options::overwrite_existing);
      s.filepath = copy.string();
      s.filename = copy.filename().string();
    } else {
      const std::size_t frames = 1000 + rng() % 3000;
      const fs::path p = folder / ("sound_" + std::to_string(i) + ".wav");
      write(p, bench::stereo_wav(frames, 40.0 + static_cast<double>(rng() % 2000)));
      s.filepath = p.string();
      s.filename = p.filename().string();
      s.category_heuristic = cats[rng() % 5];
      s.duration = static_cast<float>(frames) / 44100.0f;
      s.brightness = 200.0f + static_cast<float>(rng() % 15000);
      s.rms_db = -30.0f + static_cast<float>(rng() % 300) * 0.1f;
      s.note = (const char*[]){"C", "D", "E", "F", "G", "A", "B", ""}[rng() % 8];
    }
    samples.push_back(std::move(s));
  }

  // The floor: stat plus one 4 KiB read of every file.
  auto t0 = Clock::now();
  std::size_t bytes = 0;
  for (const auto& s : samples) {
    struct stat st {};
    ::stat(s.filepath.c_str(), &st);
    const int fd = ::open(s.filepath.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    if (fd >= 0) {
      bytes += static_cast<std::size_t>(std::max<ssize_t>(::read(fd, buf, sizeof buf), 0));
      ::close(fd);
    }
  }
  const double floor_ms = ms_since(t0);

  t0 = Clock::now();
  const auto report = duplicate_detector::find_duplicates(samples);
  const double scan_ms = ms_since(t0);
  std::printf("find_duplicates: %zu files, %llu groups, %llu duplicates: %.1f ms\n", samples.size(),
              static_cast<unsigned long long>(report.duplicate_groups_count),
              static_cast<unsigned long long>(report.total_duplicates_found), scan_ms);
  std::printf("stat + 4 KiB read per file (%zu bytes): %.1f ms; ratio %.2f\n", bytes, floor_ms, scan_ms / floor_ms);

  // A 60 s stereo loop of decaying hits every 0.25 s.
  std::string loop = bench::stereo_wav(60 * 44100, 0);
  for (std::size_t f = 0; f < 60 * 44100; ++f) {
    const std::size_t i = f % 11025;
    const double v = 20000.0 * std::exp(-static_cast<double>(i) / 1500.0) * std::sin(2 * M_PI * 60.0 * i / 44100.0);
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
    for (int c = 0; c < 2; ++c) {
      loop[44 + f * 4 + static_cast<std::size_t>(c) * 2] = static_cast<char>(s & 0xFF);
      loop[44 + f * 4 + static_cast<std::size_t>(c) * 2 + 1] = static_cast<char>(s >> 8);
    }
  }
  write(root / "long loop.wav", loop);
  std::vector<double> runs;
  for (int k = 0; k < 5; ++k) {
    t0 = Clock::now();
    const auto r =
        sample_enhancer::extract_transient(root / "long loop.wav", "kick", {}, {}, true, 0, root / "extracted");
    runs.push_back(ms_since(t0));
    if (!r) std::printf("extract failed: %s\n", r.error().c_str());
  }
  std::printf("extract_transient from a 60 s stereo loop: %.1f ms (median of 5)\n", bench::median(runs));

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
