// Portable kit export speed, against sox converting the same files to
// 44.1 kHz / 16-bit in the same run:
//   - 64 one-second 96 kHz stereo 16-bit sounds to a WAV package ("live"),
//     against sox one file after another and one sox per core;
//   - 6 sounds of 87 s at 192 kHz stereo (just under the 64 MiB a sound may
//     have) to the same package, against one sox per core, with the peak
//     memory of one export in a fresh process beside the largest sox.
// Every exported file is hashed and compared with the digests recorded from
// an earlier build: a faster exporter must write the same bytes.
//
//   kit_formats_bench [--runs N] [--quick]
// --quick makes the long sounds 2 s each (a smoke run); its digests are not
// recorded, so only the short set is checked then.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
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

std::string hex(const unsigned char* d, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

// One SHA-256 over every file of the kit folder, in name order: each file's
// relative name, a NUL, and the digest of its bytes. The engine's record of
// the folder is left out: it holds the files' times, which differ every run.
std::string kit_digest(const fs::path& kit) {
  std::map<std::string, fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kit))
    if (e.is_regular_file() && e.path().filename() != ".tessaloop-files")
      files[fs::relative(e.path(), kit).string()] = e.path();
  crypto_hash_sha256_state all;
  crypto_hash_sha256_init(&all);
  for (const auto& [name, path] : files) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    const std::string bytes = s.str();
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    crypto_hash_sha256_update(&all, reinterpret_cast<const unsigned char*>(name.c_str()), name.size() + 1);
    crypto_hash_sha256_update(&all, d, sizeof d);
  }
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&all, d);
  return hex(d, sizeof d);
}

// Digests of the packages as the whole-buffer exporter wrote them.
const std::map<std::string, std::string> kRecorded = {
    {"short live", "b3468bcd3bde169510b8d53cf1e0812a093cb7c6863cb9ffc7e823684a8e067b"},
    {"short op1", "e7cda3d075c1ad47ed0836ce42b6d13be7c318eed9ef09983e57b2bcf57860d1"},
    {"long live", "f21fae480cf5d8dc6fc7aa3a90233aabe5f790a885e7c577d662d2585a712ca4"},
};

// Compares the kit's digest with the recorded one; false on a difference.
bool check_output(const std::string& label, const fs::path& kit) {
  const std::string got = kit_digest(kit);
  const auto it = kRecorded.find(label);
  if (it == kRecorded.end()) {
    std::printf("[kit_formats_bench] %s output: %s (no recorded digest)\n", label.c_str(), got.c_str());
    return true;
  }
  const bool same = it->second == got;
  std::printf("[kit_formats_bench] %s output %s the recorded files (%s)\n", label.c_str(),
              same ? "matches" : "DIFFERS FROM", got.c_str());
  return same;
}

records::ExportRequest request(const std::string& format, const fs::path& out, const std::vector<std::string>& paths) {
  records::ExportRequest req;
  req.format_id = format;
  req.kit_name = "Bench Kit";
  req.output_dir = out.string();
  req.sample_paths = paths;
  return req;
}

// Exports into a fresh folder; the kit folder, or an empty path after printing the failure.
fs::path export_once(const records::ExportRequest& req, double* seconds = nullptr) {
  std::error_code ec;
  fs::remove_all(req.output_dir, ec);
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = kit_formats::export_kit(req);
  if (seconds) *seconds = seconds_since(t0);
  if (!r) {
    std::printf("[kit_formats_bench] export failed: %s\n", r.error().c_str());
    return {};
  }
  return fs::path(r->output_folder);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return 0;
}

// This program run again as `--export-child FORMAT OUT PATH...`: one export
// in a fresh process, which prints its resident memory before the export and
// its peak, in KiB. A forked child would inherit this process's pages.
int export_child(int argc, char** argv) {
  if (argc < 5) return 2;
  const long before = status_kib("VmRSS");
  const auto req = request(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  if (export_once(req).empty()) return 1;
  std::printf("%ld %ld\n", before, status_kib("VmHWM"));
  return 0;
}

// Peak resident memory of one export in a fresh process, in MiB, and that
// process's resident memory before the export; {-1, -1} when it fails.
std::pair<double, double> export_peak_mib(const records::ExportRequest& req) {
  std::string cmd = "'" + fs::read_symlink("/proc/self/exe").string() + "' --export-child " + req.format_id + " '" +
                    req.output_dir + "'";
  for (const auto& p : req.sample_paths) cmd += " '" + p + "'";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return {-1, -1};
  long before = -1, peak = -1;
  const bool got = std::fscanf(f, "%ld %ld", &before, &peak) == 2;
  if (::pclose(f) != 0 || !got) return {-1, -1};
  return {peak / 1024.0, before / 1024.0};
}

// The largest resident size of one sox process in MiB, from GNU time around
// each sox of one more parallel run; -1 when GNU time is not installed.
double largest_sox_mib(const fs::path& dir, const fs::path& list, unsigned cores) {
  if (std::system("test -x /usr/bin/time") != 0) return -1;
  const fs::path log = dir / "peaks.txt";
  const std::string cmd = "cd '" + dir.string() + "' && xargs -P " + std::to_string(cores) +
                          " -I{} sh -c '/usr/bin/time -a -o peaks.txt -f %M sox \"$1\" -b 16 \"p_$(basename "
                          "\"$1\")\" rate 44100' _ {} < '" +
                          list.string() + "'";
  if (bench::child_wall_ms(cmd) < 0) return -1;
  std::ifstream f(log);
  long kib = 0, v = 0;
  while (f >> v) kib = std::max(kib, v);
  return kib / 1024.0;
}

std::string xargs_sox(const fs::path& dir, const fs::path& list, unsigned cores) {
  return "cd '" + dir.string() + "' && xargs -P " + std::to_string(cores) +
         " -I{} sh -c 'sox \"$1\" -b 16 \"p_$(basename \"$1\")\" rate 44100' _ {} < '" + list.string() + "'";
}

std::vector<std::string> make_sources(const fs::path& dir, const std::string& stem, unsigned count, std::uint32_t rate,
                                      double seconds, const fs::path& list) {
  fs::create_directories(dir);
  std::vector<std::string> paths;
  std::string text;
  for (unsigned i = 0; i < count; ++i) {
    const fs::path p = dir / (stem + " " + std::to_string(i) + ".wav");
    write_wav(p, rate, 2, seconds, i);
    paths.push_back(p.string());
    text += "'" + p.string() + "'\n";
  }
  std::ofstream(list) << text;
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--export-child") == 0) return export_child(argc, argv);
  int runs = 3;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
  }
  if (sodium_init() < 0) return 1;
  const fs::path root = fs::temp_directory_path() / ("kit-formats-bench-" + std::to_string(std::random_device{}()));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const bool have_sox = std::system("command -v sox >/dev/null 2>&1") == 0;
  bool same = true;
  bench::print_load("kit_formats_bench");

  // --- 64 short sounds.
  const auto paths = make_sources(root / "src", "Sound", 64, 96000, 1.0, root / "list.txt");
  const auto req = request("live", root / "out", paths);
  std::vector<double> export_s;
  for (int i = 0; i < runs; ++i) {
    double s = 0;
    const fs::path kit = export_once(req, &s);
    if (kit.empty()) return 1;
    export_s.push_back(s);
    if (i == 0) same &= check_output("short live", kit);
  }
  {
    const fs::path kit = export_once(request("op1", root / "out-op1", paths));
    if (kit.empty()) return 1;
    same &= check_output("short op1", kit);
  }
  const auto ex = bench::spread(export_s);
  const double ours = ex.min;
  std::printf(
      "[kit_formats_bench] export of 64 x 1 s 96 kHz stereo to 44.1 kHz: %.3f s (median %.3f of %d) = %.1f sounds/s\n",
      ours, ex.median, runs, 64 / ours);

  // The same files one whole sound at a time (decode, resample, write: the
  // single-sound conversion; the export above cuts sounds into pieces).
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
  std::printf("[kit_formats_bench] one whole sound at a time: decode %.3f s, resample %.3f s, write %.3f s\n", t_dec,
              t_res, t_wr);

  if (!have_sox) {
    std::printf("[kit_formats_bench] sox not installed: no comparison\n");
  } else {
    fs::create_directories(root / "sox");
    const auto t1 = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < 64; ++i) {
      const std::string cmd =
          "sox '" + paths[i] + "' -b 16 '" + (root / "sox" / (std::to_string(i) + ".wav")).string() + "' rate 44100";
      if (std::system(cmd.c_str()) != 0) return 1;
    }
    const double sox_seq = seconds_since(t1);
    std::vector<double> par_s;
    for (int i = 0; i < runs; ++i) {
      const double t = bench::child_wall_ms(xargs_sox(root / "sox", root / "list.txt", cores));
      if (t < 0) return 1;
      par_s.push_back(t / 1000.0);
    }
    const double sox_par = bench::spread(par_s).min;
    std::printf("[kit_formats_bench] sox, one file after another: %.3f s; ratio sox/ours %.2f\n", sox_seq,
                sox_seq / ours);
    std::printf("[kit_formats_bench] sox, %u at a time: %.3f s (median %.3f); ratio sox/ours %.2f\n", cores, sox_par,
                bench::spread(par_s).median, sox_par / ours);
  }

  // --- 6 long sounds.
  const double long_seconds = quick ? 2.0 : 87.0;
  const auto long_paths = make_sources(root / "long", "Long", 6, 192000, long_seconds, root / "long-list.txt");
  const auto long_req = request("live", root / "out-long", long_paths);
  std::vector<double> long_s;
  for (int i = 0; i < runs; ++i) {
    double s = 0;
    const fs::path kit = export_once(long_req, &s);
    if (kit.empty()) return 1;
    long_s.push_back(s);
    if (i == 0 && !quick) same &= check_output("long live", kit);
  }
  const auto lx = bench::spread(long_s);
  bench::print_load("kit_formats_bench");
  bench::Spread sox_long;
  double sox_mib = 0;
  if (have_sox) {
    fs::create_directories(root / "sox-long");
    std::vector<double> par_s;
    for (int i = 0; i < runs; ++i) {
      const double t = bench::child_wall_ms(xargs_sox(root / "sox-long", root / "long-list.txt", cores));
      if (t < 0) return 1;
      par_s.push_back(t / 1000.0);
    }
    sox_long = bench::spread(par_s);
    sox_mib = largest_sox_mib(root / "sox-long", root / "long-list.txt", cores);
  }
  const auto [peak, before] = export_peak_mib(long_req);
  std::printf(
      "[kit_formats_bench] export of 6 x %.0f s 192 kHz stereo to 44.1 kHz: %.3f s (median %.3f of %d); peak "
      "memory %.0f MiB (%.0f MiB before the export)\n",
      long_seconds, lx.min, lx.median, runs, peak, before);
  if (have_sox)
    std::printf(
        "[kit_formats_bench] sox, %u at a time: %.3f s (median %.3f), largest sox process %.0f MiB; ratio "
        "ours/sox %.2f\n",
        cores, sox_long.min, sox_long.median, sox_mib, lx.min / sox_long.min);

  std::error_code ec;
  fs::remove_all(root, ec);
  if (!same) std::printf("[kit_formats_bench] the exporter's output changed\n");
  return same ? 0 : 1;
}
