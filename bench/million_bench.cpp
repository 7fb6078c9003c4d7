// Large-library benchmark: a library of up to a million tiny sounds in nested
// folders, indexed and used through the engine as it runs (the headless
// engine on a loopback port, spoken to over HTTP). At each size (100,000 and
// 1,000,000 unless given):
//   - the first scan (add-path on a wiped library), then the scan again
//     (add-path of the same unchanged folder) and the rescan of the unchanged
//     library (the rescan route), per file, against `find` stating every
//     file of the same tree;
//   - the library listing (GET /api/library/samples) per row listed;
//   - a kit generated from the whole library (POST /api/generate, rules
//     only: no language model answers), per kit;
//   - the agent's listing (mpc_list_library_sounds through POST /api/mcp):
//     its first page, the last page found by offset and the last found by key;
//   - the engine's peak resident memory (VmHWM from /proc) in the scan, in
//     the rescans and in the listings.
// Then the figures of the largest size against the smallest: the cost per file
// or per row should not grow with the library. Figures only, no pass or fail.
//
//   million_bench [--sizes 100000,1000000] [--runs N] [--dir PATH] [--keep]
//
// The corpus is a few distinct tiny WAV files, each written once and then
// hard-linked under every name, so a million sounds cost directory entries,
// not data. Before it is made, the free space of PATH is checked; when it is
// short, the sizes are scaled down to what fits and the bench says so. The
// corpus is removed at the end unless --keep is given (then it is reused).
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_engine.h"
#include "bench_stats.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 16-bit mono WAV of 50 ms at 44.1 kHz: a decaying tone at `hz`, with
// `noise` of white noise mixed in (a hat when the tone is absent).
std::string tiny_wav(double hz, double noise, unsigned seed) {
  constexpr std::uint32_t rate = 44100, frames = rate / 20;
  std::string data;
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    state = state * 1664525u + 1013904223u;
    const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    const double v = std::exp(-40.0 * t) * (0.7 * std::sin(2 * M_PI * hz * t) + noise * white);
    put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000))));
  }
  std::string b = "RIFF";
  put32(b, static_cast<std::uint32_t>(36 + data.size()));
  b += "WAVEfmt ";
  put32(b, 16);
  put16(b, 1);
  put16(b, 1);
  put32(b, rate);
  put32(b, rate * 2);
  put16(b, 2);
  put16(b, 16);
  b += "data";
  put32(b, static_cast<std::uint32_t>(data.size()));
  return b + data;
}

struct Kind {
  const char* name;
  double hz, noise;
};
constexpr Kind kKinds[] = {{"Kick", 55, 0.05}, {"Snare", 190, 0.6}, {"Hat", 0, 0.8}, {"Tom", 120, 0.1},
                           {"Bass", 82, 0.0},  {"Perc", 700, 0.3},  {"Clap", 0, 0.9}, {"Lead", 440, 0.0}};
constexpr std::size_t kPerFolder = 500;    // files in each leaf folder
constexpr std::size_t kFoldersPerPack = 20;  // leaf folders in each pack

// Links to one file: a file system holds a limited number per file (65,000
// on ext4), so a new copy of the originals is made every so many sounds.
constexpr std::size_t kLinksPerCopy = 40000;

// `count` sounds under root: root/Pack P/Kit K/<Kind> N.wav, each a hard link
// to one of the distinct files in root's sibling "originals". False when the
// file system refused (the message says why).
bool make_corpus(const fs::path& root, std::size_t count) {
  const fs::path originals = root.parent_path() / "originals";
  fs::create_directories(originals);
  std::vector<std::string> wavs;
  for (std::size_t k = 0; k < std::size(kKinds); ++k)
    wavs.push_back(tiny_wav(kKinds[k].hz, kKinds[k].noise, static_cast<unsigned>(k)));
  std::vector<fs::path> sources;
  std::string folder;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kLinksPerCopy == 0) {
      sources.clear();
      for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        const fs::path p = originals / (std::string(kKinds[k].name) + " " + std::to_string(i / kLinksPerCopy) + ".wav");
        std::ofstream(p, std::ios::binary) << wavs[k];
        // The scan keeps no stamp for a file changed in the last seconds (a
        // coarse clock could hide a second change in the same tick), so a
        // corpus scanned right after it is made would be read again by the
        // "unchanged" scans. Dated an hour back, it is unchanged from the start.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
        sources.push_back(p);
      }
    }
    if (i % kPerFolder == 0) {
      const std::size_t leaf = i / kPerFolder;
      folder = (root / ("Pack " + std::to_string(leaf / kFoldersPerPack)) / ("Kit " + std::to_string(leaf % kFoldersPerPack)))
                   .string();
      fs::create_directories(folder);
    }
    const std::size_t k = i % std::size(kKinds);
    const std::string name = folder + "/" + kKinds[k].name + " " + std::to_string(i) + ".wav";
    if (::link(sources[k].c_str(), name.c_str()) != 0 && errno != EEXIST) {
      std::printf("[million_bench] could not link %s: %s\n", name.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

// Free bytes where the corpus goes (its nearest existing folder).
std::uint64_t free_bytes(fs::path p) {
  while (!p.empty() && !fs::exists(p)) p = p.parent_path();
  struct statvfs v {};
  if (::statvfs(p.c_str(), &v) != 0) return 0;
  return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

// What a sound costs on disk: its directory entry (a name of about 30 bytes
// in a block of entries), its row in the library and the row's indexes,
// with room to spare.
constexpr std::uint64_t kBytesPerSound = 2048;

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The engine's peak resident memory in MB (VmHWM), 0 when it has ended.
// reset_peak starts the peak again from what the engine holds now.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }
double peak_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

struct Figures {
  std::size_t size = 0;
  double find_ms = 0, scan_ms = 0, again_ms = 0, rescan_ms = 0, list_ms = 0, generate_ms = 0;
  std::size_t listed = 0;
  double first_ms = 0, last_offset_ms = 0, last_key_ms = 0;
  double scan_peak_mb = 0, rescan_peak_mb = 0, listing_peak_mb = 0;
  bool ok = false;
};

// The number after `"key":` in a reply, or none.
std::optional<double> number_after(const std::string& body, const std::string& key) {
  const std::size_t at = body.find("\"" + key + "\":");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(body.c_str() + at + key.size() + 3, nullptr);
}

std::string mcp_page(const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mpc_list_library_sounds","arguments":)" +
         arguments + "}}";
}

Figures measure(const fs::path& engine_bin, const fs::path& root, const fs::path& home, std::size_t size, int runs) {
  Figures f;
  f.size = size;
  std::vector<double> finds;
  for (int r = 0; r < runs; ++r)
    finds.push_back(bench::child_wall_ms("find '" + root.string() + "' -type f -printf '%s %T@\\n' > /dev/null"));
  f.find_ms = bench::spread(finds).min;
  fs::remove_all(home);
  bench::EngineProcess engine(engine_bin, home);
  if (!engine.ready()) {
    std::printf("[million_bench] %zu sounds: the engine did not start\n", size);
    return f;
  }
  // One scan: it writes the library the rest reads.
  const std::string body = "{\"folder_path\":" + json_text(root.string()) + "}";
  auto t0 = Clock::now();
  const auto [status, reply] = engine.request("POST", "/api/library/add-path", body);
  f.scan_ms = ms_since(t0);
  const auto found = number_after(reply, "files_found");
  if (status != 200 || !found || static_cast<std::size_t>(*found) != size) {
    std::printf("[million_bench] %zu sounds: the scan failed: status %d, %s\n", size, status, reply.substr(0, 200).c_str());
    return f;
  }
  const auto pid = static_cast<pid_t>(engine.pid());
  f.scan_peak_mb = peak_mb(pid);
  reset_peak(pid);
  std::vector<double> agains, rescans, lists;
  for (int r = 0; r < runs; ++r) {
    t0 = Clock::now();
    const auto [st, ab] = engine.request("POST", "/api/library/add-path", body);
    agains.push_back(ms_since(t0));
    const auto again = number_after(ab, "files_found");
    if (st != 200 || !again || static_cast<std::size_t>(*again) != size) {
      std::printf("[million_bench] %zu sounds: the scan again failed: status %d, %s\n", size, st, ab.substr(0, 200).c_str());
      return f;
    }
  }
  for (int r = 0; r < runs; ++r) {
    t0 = Clock::now();
    const auto [st, rb] = engine.request("POST", "/api/library/rescan", "{}");
    rescans.push_back(ms_since(t0));
    const auto again = number_after(rb, "total_found");
    if (st != 200 || !again || static_cast<std::size_t>(*again) != size) {
      std::printf("[million_bench] %zu sounds: the rescan failed: status %d, %s\n", size, st, rb.substr(0, 200).c_str());
      return f;
    }
  }
  f.rescan_peak_mb = peak_mb(pid);
  reset_peak(pid);
  for (int r = 0; r < runs; ++r) {
    t0 = Clock::now();
    const auto [st, lb] = engine.request("GET", "/api/library/samples");
    lists.push_back(ms_since(t0));
    const auto listed = number_after(lb, "listed");
    if (st != 200 || !listed) {
      std::printf("[million_bench] %zu sounds: the listing failed: status %d\n", size, st);
      return f;
    }
    f.listed = static_cast<std::size_t>(*listed);
  }
  // Kits from the whole library, each into a folder of its own; the first
  // warms the engine's caches and is not counted.
  std::vector<double> generates;
  for (int r = 0; r <= runs; ++r) {
    const fs::path out = home / "kits" / std::to_string(r);
    const std::string gen = "{\"model_name\":\"none\",\"base_url\":\"http://127.0.0.1:9\",\"use_library\":true,"
                            "\"output_dir\":" + json_text(out.string()) + "}";
    t0 = Clock::now();
    const auto [st, gb] = engine.request("POST", "/api/generate", gen);
    const double ms = ms_since(t0);
    if (st != 200 || gb.find("\"status\":\"complete\"") == std::string::npos) {
      std::printf("[million_bench] %zu sounds: a generate failed: status %d, %s\n", size, st, gb.substr(0, 200).c_str());
      return f;
    }
    if (r > 0) generates.push_back(ms);
    fs::remove_all(out);
  }
  // Pages of 100, newest first: the rows were stored from id 1, so the last
  // page lies at offset size - 100, and below key 101.
  std::vector<double> first, by_offset, by_key;
  const auto page_ms = [&](const std::string& args) {
    const auto t = Clock::now();
    const auto [st, pb] = engine.request("POST", "/api/mcp", mcp_page(args));
    const double ms = ms_since(t);
    return st == 200 && pb.find("\"isError\":true") == std::string::npos ? ms : -1.0;
  };
  // Interleaved, so that a busy moment weighs on all three alike.
  for (int r = 0; r < 3 * runs + 2; ++r) {
    first.push_back(page_ms(R"({"limit":100})"));
    by_offset.push_back(page_ms(R"({"limit":100,"offset":)" + std::to_string(size - 100) + "}"));
    by_key.push_back(page_ms(R"({"limit":100,"after":101})"));
  }
  for (const auto* v : {&first, &by_offset, &by_key})
    if (std::find(v->begin(), v->end(), -1.0) != v->end()) {
      std::printf("[million_bench] %zu sounds: a page of the agent's listing failed\n", size);
      return f;
    }
  f.again_ms = bench::spread(agains).min;
  f.rescan_ms = bench::spread(rescans).min;
  f.list_ms = bench::spread(lists).min;
  f.generate_ms = bench::median(generates);
  f.first_ms = bench::median(first);
  f.last_offset_ms = bench::median(by_offset);
  f.last_key_ms = bench::median(by_key);
  f.listing_peak_mb = peak_mb(pid);
  f.ok = true;
  return f;
}

void print(const Figures& f) {
  const double n = static_cast<double>(f.size);
  const double find_us = f.find_ms * 1e3 / n;
  std::printf(
      "[million_bench] %zu sounds: find %.2f us/file | first scan %.1f s, %.2f us/file (%.1fx find) | unchanged: "
      "scan again %.2f us/file (%.2fx find; goal <= 1.3), rescan %.2f us/file (%.2fx find; goal <= 1.3) | listing "
      "%zu rows, %.3f us/row | generate %.1f ms a kit | agent pages of 100: first %.2f ms, last by offset %.2f ms "
      "(%.2fx), last by key %.2f ms (%.2fx; goal <= 1.3) | engine peak RSS (goal <= 300 MB): first scan %.0f MB, "
      "unchanged scans %.0f MB, listings and kits %.0f MB\n",
      f.size, find_us, f.scan_ms / 1e3, f.scan_ms * 1e3 / n, f.scan_ms / f.find_ms, f.again_ms * 1e3 / n,
      f.again_ms / f.find_ms, f.rescan_ms * 1e3 / n, f.rescan_ms / f.find_ms, f.listed,
      f.listed ? f.list_ms * 1e3 / static_cast<double>(f.listed) : 0.0, f.generate_ms, f.first_ms, f.last_offset_ms,
      f.last_offset_ms / f.first_ms, f.last_key_ms, f.last_key_ms / f.first_ms, f.scan_peak_mb, f.rescan_peak_mb,
      f.listing_peak_mb);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {100000, 1000000};
  int runs = 3;
  fs::path dir = fs::temp_directory_path() / "tess-million-bench";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      for (std::string s = argv[++i]; !s.empty();) {
        const std::size_t comma = s.find(',');
        sizes.push_back(std::max<std::size_t>(200, std::stoul(s.substr(0, comma))));
        s = comma == std::string::npos ? "" : s.substr(comma + 1);
      }
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: million_bench [--sizes 100000,1000000] [--runs N] [--dir PATH] [--keep]\n");
      return 2;
    }
  }
  std::sort(sizes.begin(), sizes.end());
  const fs::path engine_bin = bench::engine_beside_this();
  if (engine_bin.empty()) {
    std::printf("[million_bench] skipped: no tessaloop-engine beside the benchmark\n");
    return 0;
  }
  // Each size has its own tree and its library: both must fit.
  std::uint64_t need = 0;
  for (std::size_t s : sizes) need += s * kBytesPerSound;
  const std::uint64_t room = free_bytes(dir);
  if (need > room) {
    const double scale = static_cast<double>(room) / static_cast<double>(need);
    for (auto& s : sizes) s = std::max<std::size_t>(200, static_cast<std::size_t>(static_cast<double>(s) * scale));
    std::printf("[million_bench] %.1f GB free where the corpus goes, %.1f GB wanted: sizes scaled by %.2f\n",
                static_cast<double>(room) / 1e9, static_cast<double>(need) / 1e9, scale);
  }
  bench::print_load("million_bench");
  std::vector<Figures> all;
  for (std::size_t size : sizes) {
    const fs::path base = dir / ("sounds-" + std::to_string(size));
    const fs::path root = base / "Samples";
    if (!fs::exists(base / "corpus.done")) {
      fs::remove_all(base);
      const auto t0 = Clock::now();
      if (!make_corpus(root, size)) return 1;
      std::ofstream(base / "corpus.done") << size;
      std::printf("[million_bench] %zu sounds linked in %.1f s\n", size, ms_since(t0) / 1e3);
    }
    Figures f = measure(engine_bin, root, dir / "home", size, runs);
    fs::remove_all(dir / "home");
    if (!keep) fs::remove_all(base);
    if (!f.ok) return 1;
    print(f);
    all.push_back(f);
  }
  if (!keep) fs::remove_all(dir);
  if (all.size() >= 2) {
    const Figures &a = all.front(), &b = all.back();
    const auto per = [](double ms, std::size_t n) { return ms / static_cast<double>(std::max<std::size_t>(n, 1)); };
    std::printf(
        "[million_bench] %zu against %zu sounds, cost per file (or row, or kit) relative to find's: first scan "
        "%.2fx, scan again %.2fx, rescan %.2fx; listing per row %.2fx (goal <= 1.3); generate per kit %.2fx (goal "
        "<= 1.3); agent's first page %.2fx (goal <= 1.3); agent's last page by key / first page %.2fx at %zu (goal "
        "<= 1.3)\n",
        b.size, a.size, (b.scan_ms / b.find_ms) / (a.scan_ms / a.find_ms), (b.again_ms / b.find_ms) / (a.again_ms / a.find_ms),
        (b.rescan_ms / b.find_ms) / (a.rescan_ms / a.find_ms), per(b.list_ms, b.listed) / per(a.list_ms, a.listed),
        b.generate_ms / a.generate_ms, b.first_ms / a.first_ms, b.last_key_ms / b.first_ms, b.size);
  }
  bench::print_load("million_bench");
  return 0;
}
