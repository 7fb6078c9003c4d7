// Duplicate scan over 20,000 small WAV files of which 5% are byte copies in a
// sibling folder, timed against the least any scan must do: one stat and one
// 4 KiB read per file, in the same run. Then the resident memory of a scan of
// 50,000 similar one-shots (tones of about a second whose lengths and notes
// agree with many others, so that nearly every sound's start is traced),
// beside its goal of 300 MB. Then one hit cut out of a 60 s stereo loop.
// Prints milliseconds, megabytes and the ratios; asserts nothing.
//
// usage: duplicates_bench [FILES] [SIMILAR]
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// A field of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 when unreadable.
double status_mb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0.0;
}

// A 16-bit 8 kHz mono WAV of a decaying tone with a little noise.
std::string one_shot_wav(std::size_t frames, double freq, std::mt19937& rng) {
  std::string data;
  data.reserve(frames * 2);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / 8000.0;
    const double v = 20000.0 * std::exp(-t * 3.0) * (std::sin(2.0 * M_PI * freq * t) + 0.05 * u(rng));
    bench::put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0)))));
  }
  return bench::mono16_wav(8000, data);
}

// The resident memory of one scan of `count` similar one-shots: above what the
// process held before it, and the peak, against the goal.
void similar_one_shots(const fs::path& root, std::size_t count) {
  std::mt19937 rng(9);
  std::vector<records::SampleInfo> samples;
  samples.reserve(count);
  static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path folder = root / ("similar" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    const std::size_t frames = 7000 + rng() % 1600;  // 0.875-1.075 s
    records::SampleInfo s;
    s.filepath = (folder / fmt::format("one_shot_{}.wav", i)).string();
    s.filename = fs::path(s.filepath).filename().string();
    s.category_heuristic = "Percussion";
    s.duration = static_cast<float>(frames) / 8000.0f;
    s.note = fmt::format("{}{}", names[rng() % 12], 1 + rng() % 6);
    write(s.filepath, one_shot_wav(frames, 60.0 + static_cast<double>(rng() % 1500), rng));
    samples.push_back(std::move(s));
  }
  const double before = status_mb("VmRSS");
  // Resets the peak so that VmHWM shows this scan's own.
  std::ofstream("/proc/self/clear_refs") << "5";
  const auto t0 = Clock::now();
  const auto report = duplicate_detector::find_duplicates(samples);
  const double ms = ms_since(t0);
  const double peak = status_mb("VmHWM");
  std::printf("find_duplicates of %zu similar one-shots: %llu groups, %.1f ms\n", count,
              static_cast<unsigned long long>(report.duplicate_groups_count), ms);
  std::printf("resident: %.1f MB before the scan, %.1f MB at its peak (%.1f MB for the scan); goal < 300 MB%s\n",
              before, peak, peak - before, count == 50000 ? "" : " at 50,000 (scale it)");
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 20000;
  const std::size_t similar = argc > 2 ? std::stoul(argv[2]) : 50000;
  char tmpl[] = "/tmp/duplicates-bench-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  // First, while the process holds nothing else.
  similar_one_shots(root / "similar", similar);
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
