// Scan benchmark: indexing a generated collection into a fresh library, next to
// a baseline that walks the same tree and only opens each file and reads the
// bytes the analysis needs (the header block, plus the first frames for the
// tonal categories), on the same number of threads. Then the library listing and
// statistics on a 50,000-sound library.
//
//   scan_bench [--files N | --large] [--threads 2,8] [--dir PATH]
//
// The corpus is generated once into PATH (default: a folder in /tmp) and reused
// when it is already there. Both runs read from the page cache.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio/audio_engine.h"
#include "db/library_db.h"
#include "json/writer.h"
#include "records/sample_info.h"
#include "scan_corpus.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Processor time of the whole process (all threads), user and system: a figure
// that a busy machine disturbs less than the wall clock.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool tonal_name(const std::string& path) {
  fs::path p(path);
  auto c = audio_engine::classify_category(p.filename().string(), p.parent_path().filename().string());
  return c == "Kick" || c == "Bass" || c == "Synth" || c == "Vocal";
}

// Open, read what the quick analysis needs, close; on `threads` threads.
std::uint64_t baseline(const std::string& root, unsigned threads) {
  auto files = audio_engine::list_audio_files(root);
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> bytes{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      std::vector<char> buf(8192 + 16384);
      for (;;) {
        std::size_t i = next.fetch_add(1);
        if (i >= files.size()) return;
        int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::size_t want = tonal_name(files[i]) ? buf.size() : 8192;
        ssize_t r = ::read(fd, buf.data(), want);
        if (r > 0) bytes += static_cast<std::uint64_t>(r);
        ::close(fd);
      }
    });
  for (auto& t : pool) t.join();
  return bytes;
}

records::SampleInfo synthetic(std::size_t i) {
  static const char* cats[] = {"Kick", "Snare", "Hihat", "Bass", "Vocal", "Synth", "Loop", "Percussion"};
  static const char* notes[] = {"C", "C#1", "D", "A1", "F1", "G2", ""};
  records::SampleInfo s;
  s.folder_path = "/lib/Pack " + std::to_string(i % 40);
  s.filename = "Sound " + std::to_string(i) + ".wav";
  s.filepath = *s.folder_path + "/Sub " + std::to_string(i % 7) + "/" + s.filename;
  s.category_heuristic = cats[i % 8];
  s.duration = 0.25f;
  s.bpm = 120;
  s.note = notes[i % 7];
  s.pitch_hz = 55.0f;
  s.brightness = 450.0f;
  s.peak_db = -0.5f;
  s.rms_db = -12.0f;
  s.tags = std::vector<std::string>{"Key: C", "Role: Kick", "Envelope: Tight Hit", "44kHz/16-bit"};
  s.sample_type = "one_shot";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 10000;
  std::vector<unsigned> threads = {2, 8};
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--files" && i + 1 < argc)
      count = std::stoul(argv[++i]);
    else if (a == "--large")
      count = 100000;
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--threads" && i + 1 < argc) {
      threads.clear();
      std::stringstream ss(argv[++i]);
      for (std::string t; std::getline(ss, t, ',');) threads.push_back(static_cast<unsigned>(std::stoul(t)));
    } else {
      std::fprintf(stderr, "usage: scan_bench [--files N | --large] [--threads 2,8] [--dir PATH]\n");
      return 2;
    }
  }
  if (dir.empty()) dir = fs::temp_directory_path() / ("tess-scan-bench-" + std::to_string(count));
  const fs::path root = dir / "Samples";
  const fs::path marker = dir / "corpus.done";
  std::uint64_t corpus_bytes = 0;
  if (fs::exists(marker)) {
    std::ifstream(marker) >> corpus_bytes;
    std::printf("[scan_bench] reusing corpus of %zu files in %s\n", count, root.c_str());
  } else {
    fs::remove_all(dir);
    auto t0 = Clock::now();
    auto st = corpus::generate(root, count);
    corpus_bytes = st.bytes;
    std::ofstream(marker) << corpus_bytes;
    std::printf("[scan_bench] generated %zu audio files (+%zu other), %.1f MB in %.1f s\n", st.files, st.other,
                static_cast<double>(st.bytes) / 1e6, seconds_since(t0));
  }
  const double mb = static_cast<double>(corpus_bytes) / 1e6;
  std::printf("[scan_bench] cores: %u\n", std::thread::hardware_concurrency());

  baseline(root.string(), 8);  // warm the page cache and the directory entries
  for (unsigned t : threads) {
    auto t0 = Clock::now();
    double c0 = cpu_seconds();
    std::uint64_t read = baseline(root.string(), t);
    double base_s = seconds_since(t0), base_cpu = cpu_seconds() - c0;

    db::LibraryDb lib{dir / ("bench-" + std::to_string(t) + ".db")};
    fs::remove(lib.path);
    db::create_schema(lib.path);
    t0 = Clock::now();
    c0 = cpu_seconds();
    auto res = audio_engine::scan_folder_from_checkpoint(root.string(), 0, 50, lib, t);
    double scan_s = seconds_since(t0), scan_cpu = cpu_seconds() - c0;
    if (res.write_error) std::printf("[scan_bench] write error: %s\n", res.write_error->c_str());

    std::printf(
        "[scan_bench] threads %u: baseline (walk+open+read %.1f MB) %.3f s = %.0f files/s, cpu %.3f s | add-path "
        "scan %.3f s = %.0f files/s, %.0f MB/s of corpus, cpu %.3f s | scan/baseline %.2fx wall, %.2fx cpu\n",
        t, static_cast<double>(read) / 1e6, base_s, static_cast<double>(res.total_files) / base_s, base_cpu, scan_s,
        static_cast<double>(res.samples.size()) / scan_s, mb / scan_s, scan_cpu, scan_s / base_s, scan_cpu / base_cpu);
    fs::remove(lib.path);
  }

  // A 50,000-sound library: listing and statistics.
  db::LibraryDb lib{dir / "library-50k.db"};
  fs::remove(lib.path);
  db::create_schema(lib.path);
  std::vector<records::SampleInfo> batch;
  for (std::size_t i = 0; i < 50000; ++i) {
    batch.push_back(synthetic(i));
    if (batch.size() == 5000) {
      (void)db::upsert_sounds(lib, batch);
      batch.clear();
    }
  }
  for (int f = 0; f < 40; ++f)
    (void)db::upsert_scan_checkpoint(lib, "/lib/Pack " + std::to_string(f), 1250, 1250, "", "complete");
  auto t0 = Clock::now();
  auto sounds = db::load_library_sounds(lib);
  double load_s = seconds_since(t0);
  t0 = Clock::now();
  json::Writer w(sounds->size() * 512);
  w.begin_object();
  w.member("status", "success");
  w.key("samples");
  records::write_samples(w, *sounds);
  w.end_object();
  double enc_s = seconds_since(t0);
  t0 = Clock::now();
  auto stats = db::library_stats(lib);
  double stats_s = seconds_since(t0);
  std::printf(
      "[scan_bench] 50,000-sound library: samples load %.1f ms + JSON %.1f ms (%.1f MB) | stats with 40 folders "
      "%.1f ms\n",
      load_s * 1e3, enc_s * 1e3, static_cast<double>(w.text().size()) / 1e6, stats_s * 1e3);
  (void)stats;
  fs::remove(lib.path);
  return 0;
}
