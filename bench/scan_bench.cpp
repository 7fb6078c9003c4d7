// Scan benchmark: indexing a generated collection into a fresh library, next to
// two baselines that walk the same tree on the same number of threads: one
// opens each file and reads only its header block (plus the first frames for
// the tonal categories), the other reads each file whole. The scan measures
// the levels of every sample, so reading the files whole is the floor it is
// held against. Figures are files per second, the minimum and the median of
// several runs, at 1, 2 and 8 threads, with the scaling against one thread.
// Then the last scan's records stored again by one writer alone: the part of
// the scan that more threads cannot share.
// Then the library listing and statistics on a 50,000-sound library, and the
// numpy reference: the files' levels measured by a Python script with numpy.
//
//   scan_bench [--files N | --large] [--threads 1,2,8] [--runs N] [--dir PATH]
//              [--scan-only | --writer-only | --rescan | --http] [--http-files N]
//              [--one-shots] [--dump FILE [--root FOLDER]]
//
// --scan-only runs only the scans (no baselines, no writer or listing figures),
// --writer-only one scan and then only the writer alone, for a profiler,
// --rescan one scan into a library and then rescans of the unchanged folder
// (as the rescan route runs them) against `find` stating every file of the
// tree, with whether the stored rows are the same afterwards, --http only the
// library scan over HTTP: the headless engine started on a loopback port and
// its add-path route timed on a corpus of --http-files files (2,000 unless
// given; also part of the default run), against the numpy references on the
// same files (levels in one process, and an indexer of levels, brightness and
// pitch in as many processes as the scan has threads), once on the bench's
// corpus and once on one-shots of one to two seconds (the sounds on which
// every measure runs in full).
// --one-shots makes the main corpus such one-shots instead of the mixed one.
// --dump writes every stored column, feature, timbre value and detail figure
// of every file, floats as their bits, after a scan of the corpus (or of
// FOLDER, such as a folder of recorded kits): two builds that measure alike
// write the same file, so `cmp` of their dumps shows any drift.
//
// The corpus is generated once into PATH (default: a folder in /tmp) and reused
// when it is already there. Every run reads from the page cache.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/lag_products.h"
#include "audio/pcm_levels.h"
#include "audio/spectrum.h"
#include "bench_engine.h"
#include "bench_library.h"
#include "bench_stats.h"
#include "db/library_db.h"
#include "json/writer.h"
#include "records/sample_info.h"
#include "scan_corpus.h"
#include "server/library_handlers.h"
#include "sound_identity/sound_identity.h"
#include "state/app_state.h"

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

// The widest vector code the measures take on this processor: the figures
// of a processor without 256- or 512-bit vectors are not those of one with
// them, so a run says which it had.
void print_kernels() {
  namespace ad = audio_engine::detail;
  const auto levels = ad::level_kernels_here().back();
  const auto lags = ad::lag_kernels_here().back();
  std::printf("[scan_bench] vector code here: levels %s, pitch products %s\n",
              levels == ad::LevelKernel::wide   ? "512-bit"
              : levels == ad::LevelKernel::avx2 ? "256-bit"
                                                : "plain",
              lags == ad::LagKernel::fused_wide ? "512-bit"
              : lags == ad::LagKernel::fused    ? "256-bit"
                                                : "one lag at a time");
}

bool tonal_name(const std::string& path) {
  fs::path p(path);
  using sound_identity::Family;
  const Family f =
      sound_identity::identify(p.filename().string(), p.parent_path().filename().string(), nullptr).family;
  return f == Family::Kick || f == Family::Bass || f == Family::Tonal || f == Family::Vocal;
}

// Walk and sort on `threads` threads as the scan does, then open each file,
// read what the quick analysis needs (or the whole file) and close, on the
// same threads. Returns the bytes read.
std::uint64_t baseline(const std::string& root, unsigned threads, bool whole) {
  auto files = audio_engine::list_audio_files(root, threads);
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> bytes{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      std::vector<char> buf(whole ? 1 << 16 : 8192 + 16384);
      std::uint64_t mine = 0;
      for (;;) {
        std::size_t i = next.fetch_add(1);
        if (i >= files.size()) break;
        int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (whole) {
          for (ssize_t r; (r = ::read(fd, buf.data(), buf.size())) > 0;) mine += static_cast<std::uint64_t>(r);
        } else {
          std::size_t want = tonal_name(files[i]) ? buf.size() : 8192;
          ssize_t r = ::read(fd, buf.data(), want);
          if (r > 0) mine += static_cast<std::uint64_t>(r);
        }
        ::close(fd);
      }
      bytes += mine;
    });
  for (auto& t : pool) t.join();
  return bytes;
}

// The numpy references, one script: the same WAV files read whole and
//  - `levels`: their peak and RMS computed with numpy, in one Python process
//    (what a quick script would do);
//  - `index N`: what an indexer written with numpy computes of each, in N
//    processes: peak and RMS, the brightness (the centroid of a Hann-windowed
//    2,048-sample frame at the onset) and the pitch (autocorrelation by FFT of
//    the first 0.75 s, the best lag between 30 Hz and 2 kHz). It measures less
//    than the scan does (no envelope, no timbre, no identity), so the scan's
//    lead over it is, if anything, understated.
// The seconds it took and how many files it measured; none when python3 or
// numpy is not installed.
constexpr const char* kNumpyReference = R"py(
import struct, sys, time
import numpy as np

def decode(p):
    try:
        with open(p, 'rb') as f:
            b = f.read()
    except OSError:
        return None
    if b[:4] != b'RIFF' or b[8:12] != b'WAVE':
        return None
    i, fmt, data = 12, None, None
    while i + 8 <= len(b):
        cid, size = b[i:i + 4], struct.unpack('<I', b[i + 4:i + 8])[0]
        if cid == b'fmt ':
            fmt = b[i + 8:i + 8 + size]
        elif cid == b'data':
            data = b[i + 8:i + 8 + size]
            break
        i += 8 + size + (size & 1)
    if fmt is None or data is None or len(fmt) < 16:
        return None
    code, ch, rate = struct.unpack('<HHI', fmt[:8])
    bits = struct.unpack('<H', fmt[14:16])[0]
    if code == 0xFFFE and len(fmt) >= 26:
        code = struct.unpack('<H', fmt[24:26])[0]
    w = bits // 8
    if w == 0 or ch == 0:
        return None
    d = data[:len(data) // (w * ch) * (w * ch)]
    if code == 3 and bits == 32:
        x = np.frombuffer(d, '<f4').astype(np.float64)
    elif code == 3 and bits == 64:
        x = np.frombuffer(d, '<f8')
    elif bits == 8:
        x = (np.frombuffer(d, np.uint8).astype(np.float64) - 128) / 128
    elif bits == 16:
        x = np.frombuffer(d, '<i2') / 32768.0
    elif bits == 24:
        a = np.frombuffer(d, np.uint8).reshape(-1, 3).astype(np.int32)
        v = a[:, 0] | (a[:, 1] << 8) | (a[:, 2] << 16)
        x = np.where(v & 0x800000, v - 0x1000000, v) / 8388608.0
    elif bits == 32:
        x = np.frombuffer(d, '<i4') / 2147483648.0
    else:
        return None
    if x.size == 0:
        return None
    return x, ch, rate

def levels(x):
    peak = 20 * np.log10(max(np.abs(x).max(), 1e-3))
    rms = 20 * np.log10(max(np.sqrt(np.mean(x * x)), 1e-4))
    return peak, rms

def index(p):
    got = decode(p)
    if got is None:
        return None
    x, ch, rate = got
    peak, rms = levels(x)
    mono = x[::ch]
    look = np.abs(mono[:8192])
    onset = int(np.argmax(look >= 0.1 * look.max()))
    frame = mono[onset:onset + 2048]
    power = np.abs(np.fft.rfft(frame * np.hanning(frame.size), 2048)) ** 2
    hz = np.fft.rfftfreq(2048, 1.0 / rate)
    centroid = float((hz * power).sum() / max(power.sum(), 1e-20))
    head = mono[:int(0.75 * rate)]
    head = head - head.mean()
    n = 1 << int(np.ceil(np.log2(2 * head.size)))
    ac = np.fft.irfft(np.abs(np.fft.rfft(head, n)) ** 2)[:head.size]
    lo, hi = int(rate / 2000), min(int(rate / 30), head.size - 1)
    pitch = 0.0
    if hi > lo and ac[0] > 0:
        lag = lo + int(np.argmax(ac[lo:hi]))
        if ac[lag] > 0.3 * ac[0]:
            pitch = rate / lag
    return peak, rms, centroid, pitch

if __name__ == '__main__':
    files = [l.rstrip('\n') for l in open(sys.argv[1], encoding='utf-8', errors='surrogateescape')]
    t0 = time.perf_counter()
    n = 0
    if sys.argv[2] == 'levels':
        for p in files:
            got = decode(p)
            if got is not None:
                levels(got[0])
                n += 1
    else:
        from multiprocessing import Pool
        with Pool(int(sys.argv[3])) as pool:
            n = sum(1 for r in pool.imap_unordered(index, files, chunksize=16) if r is not None)
    print(time.perf_counter() - t0, n)
)py";

struct NumpyRun {
  double seconds = 0;
  std::size_t files = 0;
};

// `processes` 0: the levels in one process; else the indexer in that many.
std::optional<NumpyRun> numpy_reference(const std::string& root, const fs::path& scratch, unsigned processes = 0) {
  // The first Python on the path may be another installation than the
  // system's, which is where Debian's numpy lives.
  std::string python;
  for (const char* p : {"python3", "/usr/bin/python3"})
    if (std::system((std::string(p) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0) {
      python = p;
      break;
    }
  if (python.empty()) return std::nullopt;
  const fs::path list = scratch / "numpy-files.txt", script = scratch / "numpy-reference.py";
  {
    std::ofstream out(list);
    for (const auto& f : audio_engine::list_audio_files(root, 8)) out << f << '\n';
    std::ofstream(script) << kNumpyReference;
  }
  const std::string mode = processes == 0 ? "levels" : "index " + std::to_string(processes);
  const std::string cmd = python + " '" + script.string() + "' '" + list.string() + "' " + mode + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  NumpyRun r;
  const int got = std::fscanf(p, "%lf %zu", &r.seconds, &r.files);
  ::pclose(p);
  if (got != 2 || r.files == 0) return std::nullopt;
  return r;
}

std::string fmt_kernel(audio_engine::detail::LagKernel k) {
  using audio_engine::detail::LagKernel;
  return k == LagKernel::fused        ? "eight lags at a time"
         : k == LagKernel::fused_wide ? "eight lags at a time in 512-bit vectors"
                                      : "one lag at a time";
}

// The part of a scan that no thread count shares out: the same records
// stored into a fresh library by one writer, in the scan's batches of 50
// with a thousand files per transaction, as when the analysis is ahead. The
// whole figure runs from the writer's start to its close; the close (folding
// the log into the file) is also given apart.
void writer_alone(const std::vector<records::SampleInfo>& scanned, const fs::path& dir, const std::string& folder,
                  int runs) {
  std::vector<double> all_ms, close_ms;
  for (int r = 0; r < runs; ++r) {
    db::LibraryDb lib{dir / "writer.db"};
    fs::remove(lib.path);
    db::create_schema(lib.path);
    const auto t0 = Clock::now();
    Clock::time_point t1;
    {
      db::ScanWriter writer(lib, folder);
      const std::size_t n = scanned.size();
      std::vector<db::ScanBatch> batches;
      for (std::size_t b = 0; b < n; b += 1000) {
        batches.clear();
        for (std::size_t s0 = b; s0 < std::min(n, b + 1000); s0 += 50) {
          const std::size_t s1 = std::min(n, s0 + 50);
          batches.push_back({std::span<const records::SampleInfo>(scanned.data() + s0, s1 - s0),
                             static_cast<std::int64_t>(s1), static_cast<std::int64_t>(n), scanned[s1 - 1].filepath});
        }
        if (auto stored = writer.store(batches, "in_progress"); !stored)
          std::printf("[scan_bench] write error: %s\n", stored.error().message.c_str());
      }
      t1 = Clock::now();
    }
    all_ms.push_back(seconds_since(t0) * 1e3);
    close_ms.push_back(seconds_since(t1) * 1e3);
    fs::remove(lib.path);
  }
  std::printf("[scan_bench] writer alone, %zu records, closed: %s; of which the close %s\n", scanned.size(),
              bench::ms_text(bench::spread(all_ms)).c_str(), bench::ms_text(bench::spread(close_ms)).c_str());
}

// Every stored row as text, in row order: what a rescan must leave as it was
// (the time of the last scan aside).
std::string stored_rows(const db::LibraryDb& lib) {
  std::string out;
  if (auto rows = db::load_library_sounds(lib)) {
    json::Writer w(rows->size() * 512);
    records::write_samples(w, *rows);
    out = w.take();
  }
  return out;
}

// One scan of the corpus into a library, then rescans of the unchanged tree
// on the same library, against `find` stating each file of the same tree.
void rescan_figures(const fs::path& root, const fs::path& dir, int runs) {
  db::LibraryDb lib{dir / "rescan.db"};
  fs::remove(lib.path);
  db::create_schema(lib.path);
  const auto first_scan = bench::time_runs(1, [&] {
    (void)audio_engine::scan_folder_from_checkpoint(root.string(), 0, 50, lib, 0);
  });
  const std::string before = stored_rows(lib);
  // The tree's files are all older than the settling time of a stamp once the
  // corpus was made a few seconds ago; a fresh corpus waits for it.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  (void)audio_engine::scan_folder_from_checkpoint(root.string(), 0, 50, lib, 0);
  // The library file and its log as they stand: an unchanged rescan leaves
  // both alone.
  auto file_state = [&] {
    std::string out;
    for (const fs::path& p : {lib.path, fs::path(lib.path.string() + "-wal")}) {
      std::error_code ec;
      const auto size = fs::file_size(p, ec);
      const auto when = fs::last_write_time(p, ec);
      // The log's size only: it comes and goes, empty, with the connections.
      out += std::to_string(ec ? 0 : size);
      if (p == lib.path) out += "@" + std::to_string(ec ? 0 : when.time_since_epoch().count());
      out += " ";
    }
    return out;
  };
  (void)stored_rows(lib);  // the second scan's log settled into the file
  const std::string file_before = file_state();
  std::vector<double> rescans, finds;
  std::uint64_t unchanged = 0, analysed = 0;
  for (int r = 0; r < std::max(runs, 3); ++r) {
    const auto t0 = Clock::now();
    auto res = audio_engine::scan_folder_from_checkpoint(root.string(), 0, 50, lib, 0);
    rescans.push_back(seconds_since(t0) * 1e3);
    unchanged = res.unchanged;
    analysed = res.samples.size();
    finds.push_back(bench::child_wall_ms("find '" + root.string() + "' -type f -printf '%s %T@\\n' > /dev/null"));
  }
  const bool untouched = file_state() == file_before;
  const bool same = stored_rows(lib) == before;
  const auto rs = bench::spread(rescans), fd = bench::spread(finds);
  std::printf(
      "[scan_bench] rescan of an unchanged folder (%llu files unchanged, %llu read again); first scan %.1f ms\n"
      "  rescan         %s\n"
      "  find stat walk %s\n"
      "  rescan / find %.2fx (goal <= 1.3) | stored rows the same: %s | library file untouched: %s\n",
      static_cast<unsigned long long>(unchanged), static_cast<unsigned long long>(analysed), first_scan.min,
      bench::ms_text(rs).c_str(), bench::ms_text(fd).c_str(), rs.min / fd.min, same ? "yes" : "NO",
      untouched ? "yes" : "NO");
  fs::remove(lib.path);
}

// ---- every measured value, for comparing two builds -------------------------

// A float's bits, so that two dumps compare equal only when every value is
// the same to the last bit.
std::string bits(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}
std::string bits(const std::optional<float>& v) { return v ? bits(*v) : std::string("none"); }

// Writes to `out`, file by file in list order: every column the scan stored
// for it (the ids and the times of the scan aside; reals as their bits), what
// the identity reads of it (the features and the timbre), and the full
// analysis the sound's detail view shows. Two builds that measure alike write
// the same bytes.
bool dump_measures(const fs::path& root, const fs::path& dir, const fs::path& out_path) {
  db::LibraryDb lib{dir / "dump.db"};
  fs::remove(lib.path);
  db::create_schema(lib.path);
  (void)audio_engine::scan_folder_from_checkpoint(root.string(), 0, 50, lib, 8);
  std::ofstream out(out_path, std::ios::binary);
  std::size_t rows = 0;
  {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(lib.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM sounds ORDER BY filepath", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      out << "row";
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const std::string name = sqlite3_column_name(st, c);
        if (name == "id" || name == "created_at" || name == "last_scanned_at") continue;
        out << ' ' << name << '=';
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_NULL: out << "null"; break;
          case SQLITE_INTEGER: out << sqlite3_column_int64(st, c); break;
          case SQLITE_FLOAT: out << bits(sqlite3_column_double(st, c)); break;
          default: out << '"' << reinterpret_cast<const char*>(sqlite3_column_text(st, c)) << '"';
        }
      }
      out << '\n';
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  fs::remove(lib.path);
  const auto files = audio_engine::list_audio_files(root.string(), 8);
  for (const auto& f : files) {
    out << "file " << f << '\n';
    if (auto m = audio_engine::detail::measure_for_identity(f)) {
      const auto& x = m->features;
      out << "  features " << bits(x.duration) << ' ' << bits(x.peak_db) << ' ' << bits(x.rms_db) << ' '
          << bits(x.ac_rms_db) << ' ' << bits(x.pitch_hz) << ' ' << bits(x.brightness_hz) << ' ' << bits(x.flatness)
          << ' ' << bits(x.zero_crossing_rate) << ' ' << bits(x.attack_ms) << ' ' << bits(x.decay_ms) << ' '
          << x.bpm << ' ' << bits(x.body_flatness) << ' ' << bits(x.body_brightness_hz) << ' ' << bits(x.fall_ms)
          << ' ' << bits(x.centroid_ms);
      for (const auto* share : {&x.band_share, &x.body_band_share}) {
        out << " |";
        if (*share)
          for (float v : **share) out << ' ' << bits(v);
      }
      out << "\n  timbre";
      for (float v : m->timbre) out << ' ' << bits(v);
      out << '\n';
    } else {
      out << "  not measured\n";
    }
    const auto d = audio_engine::analyze_detail(f);
    out << "  detail " << boost::json::serialize(d.serialize()) << '\n';
  }
  std::printf("[scan_bench] dumped %zu stored rows and %zu files' measures to %s\n", rows, files.size(),
              out_path.c_str());
  return true;
}

// ---- the library scan over HTTP ---------------------------------------------


std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The library scan as the library view starts it: POST add-path on a corpus
// of `count` files to an engine with an empty library, the reply waited for,
// then the statistics route asked until it lists the folder's scan as
// complete, as a client confirms it. Each run starts from a wiped library.
// Against the numpy reference on the same files. The corpus is the bench's
// own (short one-shots and loops) or, with `one_shots`, one-shots of one to
// two seconds, on which every measure of a one-shot runs in full.
enum class Corpus { mixed, one_shots };

const char* corpus_name(Corpus c) { return c == Corpus::one_shots ? "one-shots of 1-2 s" : "short files and loops"; }

corpus::Stats make_corpus(Corpus c, const fs::path& root, std::size_t count) {
  return c == Corpus::one_shots ? corpus::generate_one_shots(root, count) : corpus::generate(root, count);
}

void http_figures(const fs::path& dir, std::size_t count, int runs, Corpus kind) {
  const fs::path root =
      dir / ((kind == Corpus::one_shots ? "http-one-shots-" : "http-") + std::to_string(count)) / "Samples";
  if (!fs::exists(root.parent_path() / "corpus.done")) {
    fs::remove_all(root.parent_path());
    make_corpus(kind, root, count);
    std::ofstream(root.parent_path() / "corpus.done") << count;
  }
  std::uint64_t corpus_bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) corpus_bytes += e.file_size();
  const fs::path engine_bin = bench::engine_beside_this();
  if (engine_bin.empty()) {
    std::printf("[scan_bench] library scan over HTTP skipped: no tessaloop-engine beside the benchmark\n");
    return;
  }
  const fs::path home = dir / "http-home";
  fs::remove_all(home);
  std::vector<double> ms;
  std::size_t found = 0;
  bool ok = true;
  {
    bench::EngineProcess engine(engine_bin, home);
    if (!engine.ready()) {
      std::printf("[scan_bench] library scan over HTTP skipped: the engine did not start\n");
      return;
    }
    baseline(root.string(), 8, true);  // the same warm cache as the other figures
    const std::string body = "{\"folder_path\":" + json_text(root.string()) + "}";
    const std::string done = "\"path\":" + json_text(root.string());
    for (int r = 0; r < runs && ok; ++r) {
      if (engine.request("POST", "/api/library/wipe").first != 200) ok = false;
      const auto t0 = Clock::now();
      const auto [status, reply] = engine.request("POST", "/api/library/add-path", body);
      bool complete = false;
      for (int poll = 0; status == 200 && poll < 1000 && !complete; ++poll) {
        const auto stats = engine.request("GET", "/api/library/stats").second;
        const std::size_t at = stats.find(done);
        complete = at != std::string::npos && stats.find("\"complete\"", at) != std::string::npos;
        if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ms.push_back(seconds_since(t0) * 1e3);
      if (status != 200 || !complete) {
        std::printf("[scan_bench] library scan over HTTP failed: status %d, %s\n", status, reply.substr(0, 200).c_str());
        ok = false;
      }
      const std::size_t f = reply.find("\"files_found\":");
      if (f != std::string::npos) found = std::strtoul(reply.c_str() + f + 14, nullptr, 10);
    }
  }
  fs::remove_all(home);
  if (!ok) return;
  const auto sp = bench::spread(ms);
  const double fps = static_cast<double>(count) / (sp.min / 1e3);
  std::printf("[scan_bench] library scan over HTTP (add-path, then the statistics route), %zu %s (%zu sounds found, %.1f MB): %s, %.0f files/s\n",
              count, corpus_name(kind), found, static_cast<double>(corpus_bytes) / 1e6, bench::ms_text(sp).c_str(), fps);
  if (auto np = numpy_reference(root.string(), dir)) {
    const double np_fps = static_cast<double>(np->files) / np->seconds;
    std::printf("[scan_bench] numpy peak and RMS, one process, on the same %zu files: %.0f files/s; library scan over HTTP / it: %.1fx faster\n",
                count, np_fps, fps / np_fps);
    // The indexer on as many processes as the engine's scan has threads.
    const unsigned processes = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    if (auto ix = numpy_reference(root.string(), dir, processes)) {
      const double ix_fps = static_cast<double>(ix->files) / ix->seconds;
      std::printf("[scan_bench] numpy indexer (levels, brightness, pitch), %u processes, on the same %zu files: %.0f files/s; "
                  "library scan over HTTP / it: %.1fx faster%s\n",
                  processes, count, ix_fps, fps / ix_fps, kind == Corpus::one_shots ? " (goal >= 20)" : "");
    }
  } else {
    std::printf("[scan_bench] numpy reference skipped: python3 with numpy is not installed\n");
  }
}


// GET /api/library/samples over HTTP on libraries of several sizes, against
// the sqlite3 tool writing the same rows as JSON: the cost of a row should
// not depend on how many rows the library holds.
void listing_figures(const fs::path& dir, const std::vector<std::size_t>& sizes, int runs) {
  const fs::path engine_bin = bench::engine_beside_this();
  if (engine_bin.empty()) {
    std::printf("[scan_bench] listing skipped: no tessaloop-engine beside the benchmark\n");
    return;
  }
  double first_per_row = 0;
  for (const std::size_t n : sizes) {
    const fs::path home = dir / ("listing-home-" + std::to_string(n));
    fs::remove_all(home);
    const db::LibraryDb lib{home / ".local/share/mpc-pellucine/sound_library.db"};
    fs::create_directories(lib.path.parent_path());
    db::create_schema(lib.path);
    bench::fill_library(lib, n);
    std::vector<double> http_ms, tool_ms;
    std::size_t rows = 0, bytes = 0;
    {
      bench::EngineProcess engine(engine_bin, home);
      if (!engine.ready()) {
        std::printf("[scan_bench] listing skipped: the engine did not start\n");
        return;
      }
      for (int r = 0; r < std::max(runs, 3); ++r) {
        std::string body;
        http_ms.push_back(bench::ms([&] { body = engine.request("GET", "/api/library/samples").second; }));
        bytes = body.size();
        rows = 0;
        for (std::size_t at = 0; (at = body.find("\"filepath\":", at)) != std::string::npos; ++at) ++rows;
        // The same number of rows, as the sqlite3 tool writes them.
        tool_ms.push_back(bench::child_wall_ms("sqlite3 -json '" + lib.path.string() +
                                               "' 'SELECT * FROM sounds WHERE rating >= 0 AND unreadable IS NOT 1 "
                                               "ORDER BY id DESC LIMIT " + std::to_string(rows) + "' > /dev/null"));
      }
    }
    fs::remove_all(home);
    const auto h = bench::spread(http_ms), t = bench::spread(tool_ms);
    const double per_row = rows ? h.min * 1e3 / static_cast<double>(rows) : 0;
    if (first_per_row == 0) first_per_row = per_row;
    std::printf(
        "[scan_bench] listing of %zu sounds: %zu rows, %.1f MB, %s = %.2f us a row (%.2fx the first size; goal flat) | "
        "sqlite3 -json %s | listing / sqlite3 %.2fx (goal <= 1)\n",
        n, rows, static_cast<double>(bytes) / 1e6, bench::ms_text(h).c_str(), per_row,
        first_per_row > 0 ? per_row / first_per_row : 0.0, bench::ms_text(t).c_str(), t.min > 0 ? h.min / t.min : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 10000;
  std::vector<unsigned> threads = {1, 2, 8};
  int runs = 3;
  fs::path dir;
  bool scan_only = false, writer_only = false, rescan = false, http_only = false;
  Corpus kind = Corpus::mixed;
  fs::path dump_to, dump_root;
  std::size_t http_files = 2000;
  std::vector<std::size_t> listing_sizes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--files" && i + 1 < argc)
      count = std::stoul(argv[++i]);
    else if (a == "--large")
      count = 100000;
    else if (a == "--scan-only")
      scan_only = true;
    else if (a == "--writer-only")
      writer_only = true;
    else if (a == "--rescan")
      rescan = true;
    else if (a == "--http")
      http_only = true;
    else if (a == "--one-shots")
      kind = Corpus::one_shots;
    else if (a == "--dump" && i + 1 < argc)
      dump_to = argv[++i];
    else if (a == "--root" && i + 1 < argc)
      dump_root = argv[++i];
    else if (a == "--listing" && i + 1 < argc) {
      std::stringstream ss(argv[++i]);
      for (std::string t; std::getline(ss, t, ',');) listing_sizes.push_back(std::stoul(t));
    } else if (a == "--http-files" && i + 1 < argc)
      http_files = std::max<std::size_t>(1, std::stoul(argv[++i]));
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::stoi(argv[++i]));
    else if (a == "--threads" && i + 1 < argc) {
      threads.clear();
      std::stringstream ss(argv[++i]);
      for (std::string t; std::getline(ss, t, ',');) threads.push_back(static_cast<unsigned>(std::stoul(t)));
    } else {
      std::fprintf(stderr,
                   "usage: scan_bench [--files N | --large] [--threads 1,2,8] [--runs N] [--dir PATH] [--scan-only | "
                   "--writer-only | --rescan | --http | --listing 5000,20000,50000,100000] [--http-files N] "
                   "[--one-shots] [--dump FILE [--root FOLDER]]\n");
      return 2;
    }
  }
  if (dir.empty())
    dir = fs::temp_directory_path() /
          ((kind == Corpus::one_shots ? "tess-scan-bench-one-shots-" : "tess-scan-bench-") + std::to_string(count));
  if (!listing_sizes.empty()) {
    fs::create_directories(dir);
    bench::print_load("scan_bench");
    listing_figures(dir, listing_sizes, runs);
    return 0;
  }
  if (http_only) {
    fs::create_directories(dir);
    bench::print_load("scan_bench");
    http_figures(dir, http_files, runs, Corpus::mixed);
    http_figures(dir, http_files, runs, Corpus::one_shots);
    return 0;
  }
  if (!dump_to.empty() && !dump_root.empty()) {
    fs::create_directories(dir);
    return dump_measures(dump_root, dir, dump_to) ? 0 : 1;
  }
  const fs::path root = dir / "Samples";
  const fs::path marker = dir / "corpus.done";
  if (fs::exists(marker)) {
    std::printf("[scan_bench] reusing corpus of %zu files in %s\n", count, root.c_str());
  } else {
    fs::remove_all(dir);
    auto t0 = Clock::now();
    auto st = make_corpus(kind, root, count);
    std::ofstream(marker) << st.bytes;
    std::printf("[scan_bench] generated %zu audio files (+%zu other), %.1f MB in %.1f s\n", st.files, st.other,
                static_cast<double>(st.bytes) / 1e6, seconds_since(t0));
  }
  if (!dump_to.empty()) return dump_measures(root, dir, dump_to) ? 0 : 1;
  bench::print_load("scan_bench");
  print_kernels();
  if (writer_only) {
    // One scan for the records, then only the writer, for a profiler.
    db::LibraryDb lib{dir / "bench-records.db"};
    fs::remove(lib.path);
    db::create_schema(lib.path);
    auto res = audio_engine::scan_folder_from_checkpoint(root.string(), 0, 50, lib, 0);
    fs::remove(lib.path);
    writer_alone(res.samples, dir, root.string(), runs);
    return 0;
  }
  if (rescan) {
    rescan_figures(root, dir, runs);
    return 0;
  }
  if (scan_only) {
    for (unsigned t : threads) {
      std::vector<double> scan_s;
      for (int r = 0; r < runs; ++r) {
        db::LibraryDb lib{dir / ("bench-" + std::to_string(t) + ".db")};
        fs::remove(lib.path);
        db::create_schema(lib.path);
        const auto t0 = Clock::now();
        (void)audio_engine::scan_folder_from_checkpoint(root.string(), 0, 50, lib, t);
        scan_s.push_back(seconds_since(t0) * 1e3);
        fs::remove(lib.path);
      }
      std::printf("[scan_bench] scan only, threads %u: %s\n", t, bench::ms_text(bench::spread(scan_s)).c_str());
    }
    return 0;
  }

  baseline(root.string(), 8, true);  // warm the page cache and the directory entries
  struct Row {
    unsigned threads;
    double header_fps, whole_fps, scan_fps;
  };
  std::vector<Row> rows;
  std::vector<records::SampleInfo> scanned;  // the last scan's records, for the writer alone
  std::vector<std::uint8_t> scanned_unreadable;
  for (unsigned t : threads) {
    std::uint64_t header_bytes = 0, whole_bytes = 0;
    std::vector<double> header_s, whole_s, scan_s, scan_cpu;
    std::size_t files = 0, stored = 0;
    for (int r = 0; r < runs; ++r) {
      auto t0 = Clock::now();
      header_bytes = baseline(root.string(), t, false);
      header_s.push_back(seconds_since(t0));
      t0 = Clock::now();
      whole_bytes = baseline(root.string(), t, true);
      whole_s.push_back(seconds_since(t0));

      db::LibraryDb lib{dir / ("bench-" + std::to_string(t) + ".db")};
      fs::remove(lib.path);
      db::create_schema(lib.path);
      t0 = Clock::now();
      double c0 = cpu_seconds();
      auto res = audio_engine::scan_folder_from_checkpoint(root.string(), 0, 50, lib, t);
      scan_s.push_back(seconds_since(t0));
      scan_cpu.push_back(cpu_seconds() - c0);
      if (res.write_error) std::printf("[scan_bench] write error: %s\n", res.write_error->c_str());
      files = res.total_files;
      stored = res.samples.size();
      scanned = std::move(res.samples);
      scanned_unreadable = std::move(res.unreadable);
      fs::remove(lib.path);
    }
    const auto h = bench::spread(header_s), w = bench::spread(whole_s), sc = bench::spread(scan_s);
    const double n = static_cast<double>(files);
    std::printf(
        "[scan_bench] threads %u, %zu files (%zu stored), min (median) of %d runs:\n"
        "  baseline, bytes the analysis reads (%.1f MB): %.0f files/s (%.0f)\n"
        "  baseline, whole files (%.1f MB):              %.0f files/s (%.0f)\n"
        "  add-path scan:                                %.0f files/s (%.0f), cpu %.3f s\n"
        "  scan / analysis-bytes baseline %.2fx, scan / whole-file baseline %.2fx (time; goal <= 2.5)\n",
        t, files, stored, runs, static_cast<double>(header_bytes) / 1e6, n / h.min, n / h.median,
        static_cast<double>(whole_bytes) / 1e6, n / w.min, n / w.median, n / sc.min, n / sc.median,
        bench::median(scan_cpu), sc.min / h.min, sc.min / w.min);
    rows.push_back({t, n / h.min, n / w.min, n / sc.min});
  }
  // What the pitch and brightness measures add to a scan: every decoded
  // one-shot (a loop has no pitch read) times one measure of a 0.4 s decaying
  // tone from its start, as the scan reads it, against the whole-file
  // baseline at one thread. The tone is 16-bit samples as the WAV reader
  // decodes them, which the scan tells the measure it holds: arbitrary floats
  // would be summed one after the other, a cost no integer file pays.
  if (!scanned.empty() && !rows.empty()) {
    std::size_t measured = 0;
    for (std::size_t i = 0; i < scanned.size(); ++i) {
      const bool decoded = i >= scanned_unreadable.size() || !scanned_unreadable[i];
      if (decoded && scanned[i].category_heuristic != "Loop") ++measured;
    }
    std::vector<float> tone(17640);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<float>(
          std::round(32767.0 * 0.7 * std::exp(-4.0 * i / 44100.0) * std::sin(2 * M_PI * 130.0 * i / 44100.0)) /
          32768.0);
    const auto pitch = bench::time_runs(std::max(runs, 200), [&] {
      (void)audio_engine::sound_pitch(std::span<const float>(tone.data(), tone.size()), 44100, true);
    });
    const double cpu_ms = static_cast<double>(measured) * pitch.min;
    const Row& first = rows.front();
    const double whole_ms = static_cast<double>(scanned.size()) / first.whole_fps * 1e3;
    std::printf(
        "[scan_bench] pitch measure: %zu of %zu files measured, %.1f us each, %.1f ms of processor time in all = "
        "%.2fx the whole-file baseline at %u thread(s)\n",
        measured, scanned.size(), pitch.min * 1e3, cpu_ms, cpu_ms / whole_ms, first.threads);
  }
  bench::print_load("scan_bench");  // again after the scans: the machine may have changed meanwhile
  // The reference is timed once after the scans, on the same warm cache.
  if (auto np = numpy_reference(root.string(), dir)) {
    const double np_fps = static_cast<double>(np->files) / np->seconds;
    std::printf("[scan_bench] numpy reference, one process, peak and RMS of %zu WAV files read whole: %.0f files/s\n",
                np->files, np_fps);
    for (const Row& r : rows)
      std::printf("[scan_bench] scan at %u threads / numpy reference: %.1fx faster\n", r.threads,
                  r.scan_fps / np_fps);
  } else {
    std::printf("[scan_bench] numpy reference skipped: python3 with numpy is not installed\n");
  }
  http_figures(dir, http_files, runs, Corpus::mixed);
  http_figures(dir, http_files, runs, Corpus::one_shots);
  if (!rows.empty()) {
    const Row& one = rows.front();
    for (const Row& r : rows)
      if (r.threads != one.threads)
        std::printf(
            "[scan_bench] scaling %u vs %u threads: scan %.2fx, analysis-bytes baseline %.2fx, whole-file baseline "
            "%.2fx\n",
            r.threads, one.threads, r.scan_fps / one.scan_fps, r.header_fps / one.header_fps,
            r.whole_fps / one.whole_fps);
  }

  // The pitch detector's products, the larger part of analysing a tonal
  // sound: one lag at a time and the way the detector computes them here.
  {
    std::vector<float> x(2048);
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = static_cast<float>(0.6 * std::sin(0.0157 * static_cast<double>(i)) + 0.1 * std::sin(0.91 * i));
    std::vector<float> out(1024);
    std::string line;
    for (const auto kernel : audio_engine::detail::lag_kernels_here()) {
      const auto s = bench::time_runs(std::max(runs, 50), [&] {
        audio_engine::detail::lag_products_with(kernel, x.data(), x.size(), 110, 915, out.data());
      });
      char buf[96];
      std::snprintf(buf, sizeof buf, "%s%s %.1f us (median %.1f)", line.empty() ? "" : ", ", fmt_kernel(kernel).c_str(),
                    s.min * 1e3, s.median * 1e3);
      line += buf;
    }
    std::printf("[scan_bench] pitch detector products, 2048 frames at 44.1 kHz (915 lags), %d runs: %s\n",
                std::max(runs, 50), line.c_str());
  }

  if (!scanned.empty()) writer_alone(scanned, dir, root.string(), runs);

  // A 50,000-sound library: listing and statistics.
  db::LibraryDb lib{dir / "library-50k.db"};
  fs::remove(lib.path);
  db::create_schema(lib.path);
  bench::fill_library(lib, 50000);
  // GET /api/library/samples as the handler answers it (rows streamed into the
  // reply), next to the gathered road: the records loaded, then written.
  AppState app;
  app.db = std::make_shared<db::LibraryDb>(lib);
  std::string streamed;
  const auto handler = bench::time_runs(runs, [&] {
    auto reply = server::handle_library_samples(app);
    streamed = std::move(reply.body);
    if (reply.produce)
      (void)reply.produce([&](std::string_view piece) {
        streamed.append(piece);
        return true;
      });
  });
  const auto load = bench::time_runs(runs, [&] { (void)db::load_library_sounds(lib); });
  const auto sounds = db::load_library_sounds(lib);
  std::string gathered;
  const auto enc = bench::time_runs(runs, [&] {
    json::Writer w(sounds->size() * 512);
    w.begin_object();
    w.member("status", "success");
    w.key("samples");
    records::write_samples(w, *sounds);
    // The reply's closing counts: a library of 50,000 is listed whole.
    const auto n = static_cast<std::int64_t>(sounds->size());
    w.member("listed", n);
    w.member("total", n);
    w.member("truncated", false);
    w.end_object();
    gathered = w.take();
  });
  const auto stats = bench::time_runs(runs, [&] { (void)db::library_stats(lib); });
  std::printf(
      "[scan_bench] 50,000-sound library: GET /api/library/samples %s (%.1f MB) | gathered: load %s + JSON %s | "
      "same bytes: %s | stats with 40 folders %s\n",
      bench::ms_text(handler).c_str(), static_cast<double>(streamed.size()) / 1e6, bench::ms_text(load).c_str(),
      bench::ms_text(enc).c_str(), streamed == gathered ? "yes" : "NO", bench::ms_text(stats).c_str());
  fs::remove(lib.path);
  return 0;
}
