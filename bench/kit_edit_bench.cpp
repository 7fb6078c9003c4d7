// Kit editing: what the user waits for after each click on a generated kit.
//
//   - pad swap and zone swap over a library of 50,000 sounds (the category
//     reads, the candidate scoring, the zone rebuild; no export), milliseconds
//     per swap, beside the whole library's read and the read of the largest
//     category alone; and a zone swap whose groups hold nothing, so that its
//     last resort reads the whole library;
//   - the same swaps writing the kit folder again, as the routes do when the
//     request names the kit: every library path is a link to a real one-second
//     stereo WAV, the kit is exported once, and each swap writes its changed
//     pad or zone and the track data; beside it sqlite3 picking one row of the
//     category and cp copying one file, the least a swap that writes one file
//     can do;
//   - kit download's archive: a 64-zone kit folder of one-second stereo WAVs
//     packed into a zip, MB per second, against `zip -1` (the same deflate
//     level), `zip` at its default level and Python's zipfile packing the same
//     folder in the same run.
//
//   kit_edit_bench [library size]      (default: 50000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "db/library_db.h"
#include "json/writer.h"
#include "kitgen/kit_editing.h"
#include "ops/swap.h"
#include "mpc_exporter/mpc_exporter.h"

namespace {

namespace fs = std::filesystem;
using records::SampleInfo;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

const char* kCategories[] = {"Kick", "Snare", "Hihat", "Bass", "Percussion", "Percussion", "Vocal", "Synth"};
const char* kNotes[] = {"C", "D#", "F", "G", "A#", "", "Unknown"};

std::vector<SampleInfo> make_library(const fs::path& base, std::size_t n, std::mt19937& rng) {
  std::vector<SampleInfo> v;
  v.reserve(n);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (std::size_t i = 0; i < n; ++i) {
    SampleInfo s;
    s.category_heuristic = kCategories[i % std::size(kCategories)];
    s.filename = s.category_heuristic + "_" + std::to_string(i) + (i % 5 ? "_soft.wav" : "_rim.wav");
    s.filepath = (base / ("Pack " + std::to_string(i % 40)) / s.filename).string();
    s.duration = 0.1f + 3.0f * u(rng);
    s.sample_rate = 44100;
    s.channels = 2;
    s.bit_depth = 16;
    s.note = kNotes[rng() % std::size(kNotes)];
    if (rng() % 2) s.pitch_hz = 40.0f + 300.0f * u(rng);
    s.brightness = 9000.0f * u(rng);
    s.peak_db = -20.0f * u(rng);
    s.rating = static_cast<int>(rng() % 3);
    v.push_back(std::move(s));
  }
  return v;
}

void write_wav(const fs::path& p, std::mt19937& rng) {
  const std::uint32_t frames = 44100, rate = 44100;
  std::string b = "RIFF";
  auto put32 = [&](std::uint32_t x) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(x >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t x) {
    b.push_back(static_cast<char>(x));
    b.push_back(static_cast<char>(x >> 8));
  };
  put32(36 + frames * 4);
  b += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(2);
  put32(rate);
  put32(rate * 4);
  put16(4);
  put16(16);
  b += "data";
  put32(frames * 4);
  // A decaying noisy tone: compresses about as poorly as real drum hits.
  std::normal_distribution<float> noise(0.0f, 0.3f);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float env = std::exp(-4.0f * static_cast<float>(i) / rate);
    const float x = env * (0.5f * std::sin(0.05f * static_cast<float>(i)) + noise(rng));
    const auto v = static_cast<std::int16_t>(std::max(-1.0f, std::min(1.0f, x)) * 32000.0f);
    put16(static_cast<std::uint16_t>(v));
    put16(static_cast<std::uint16_t>(v));
  }
  std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

double folder_mb(const fs::path& dir) {
  std::uintmax_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) n += e.file_size();
  return static_cast<double>(n) / 1e6;
}

// Round r's pad swap of a 64-zone kit from the library: pad r % 16.
records::SwapPadRequest pad_swap(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& zones, int r) {
  records::SwapPadRequest req;
  req.current_samples = pads;
  req.pad_index = static_cast<std::uint64_t>(r % 16);
  req.use_library = true;
  req.quadrant_samples = zones;
  req.kit_mode = "mpce_64";
  return req;
}

// Round r's zone swap: zone r % 4 of pad r % 16.
records::SwapQuadrantRequest zone_swap(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& zones,
                                       int r) {
  records::SwapQuadrantRequest zq;
  zq.pad_index = static_cast<std::uint64_t>(r % 16);
  zq.quadrant_index = static_cast<std::uint64_t>(r % 4);
  zq.current_samples = pads;
  zq.quadrant_samples = zones;
  zq.use_library = true;
  return zq;
}

// The swaps again, now writing the kit folder each time.
void swaps_with_export(const fs::path& root, const db::LibraryDb& lib, const std::vector<SampleInfo>& sounds,
                       const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& zones, std::mt19937& rng) {
  // One real file per category, every library path a hard link to it: the
  // swaps find their sources without 50,000 files' worth of data.
  std::map<std::string, fs::path> real;
  for (const auto& s : sounds) {
    auto [it, fresh] = real.try_emplace(s.category_heuristic, root / ("real " + s.category_heuristic + ".wav"));
    if (fresh) write_wav(it->second, rng);
    std::error_code ec;
    fs::create_directories(fs::path(s.filepath).parent_path(), ec);
    fs::create_hard_link(it->second, s.filepath, ec);
  }
  const fs::path out = root / "Kits";
  const std::string out_text = out.string();
  // The kit's records say what their files hold, as the library's would.
  std::vector<SampleInfo> kit = zones;
  for (auto& z : kit) z.duration = 1.0f;
  kitgen::RecentSampleRing ring;
  const kitgen::KitEditServices svc{lib, ring};
  const int rounds = 10;
  std::vector<double> pad_ms, zone_ms, pick_copy_ms;
  for (int r = 0; r < rounds; ++r) {
    // The kit as generation left it, then one swap of each kind on it.
    const mpc_exporter::DrumExpansionOptions as_generated{
        .kit_name = "Bench Swap", .output_dir = out_text, .is_64_zone = true, .max_sample_sec = 2.0f,
        .strict_trim = true};
    auto first = mpc_exporter::build_drum_expansion(kit, as_generated);
    if (!first) {
      std::fprintf(stderr, "could not export the kit\n");
      return;
    }
    auto built = std::move(first->samples);
    kitgen::seed_thread_random(static_cast<std::uint32_t>(r));
    records::SwapPadRequest req = pad_swap(pads, built, r);
    req.kit_name = "Bench Swap";
    req.output_dir = out.string();
    auto a = Clock::now();
    auto reply = records::serialize(ops::swap_pad(svc, std::move(req)));
    pad_ms.push_back(ms(a, Clock::now()));
    if (reply.if_contains("error")) std::fprintf(stderr, "pad swap: %s\n", json::serialize(reply).c_str());

    if (auto again = mpc_exporter::build_drum_expansion(kit, as_generated)) built = std::move(again->samples);
    records::SwapQuadrantRequest zq = zone_swap(pads, built, r);
    zq.kit_name = "Bench Swap";
    zq.output_dir = out.string();
    a = Clock::now();
    reply = records::serialize(ops::swap_zones(lib, std::move(zq)));
    zone_ms.push_back(ms(a, Clock::now()));
    if (reply.if_contains("error")) std::fprintf(stderr, "zone swap: %s\n", json::serialize(reply).c_str());

    const std::string cmd = "f=$(sqlite3 '" + lib.path.string() +
                            "' \"SELECT filepath FROM sounds WHERE category_heuristic = 'Snare' ORDER BY random() "
                            "LIMIT 1\") && cp \"$f\" '" + (root / "picked.wav").string() + "'";
    const double t = bench::child_wall_ms(cmd);
    if (t > 0) pick_copy_ms.push_back(t);
  }
  const auto ps = bench::spread(pad_ms), zs = bench::spread(zone_ms);
  std::printf("  writing the kit folder, min (median) of %d swaps:\n", rounds);
  std::printf("  pad swap   %8.1f ms (%.1f) per swap\n", ps.min, ps.median);
  std::printf("  zone swap  %8.1f ms (%.1f) per swap\n", zs.min, zs.median);
  if (!pick_copy_ms.empty()) {
    const auto pc = bench::spread(pick_copy_ms);
    std::printf("  sqlite3 pick + cp of one file %8.1f ms (%.1f): pad swap %.2fx, zone swap %.2fx (goal <= 2.5)\n",
                pc.min, pc.median, ps.min / pc.min, zs.min / pc.min);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  std::mt19937 rng(7);
  char tmpl[] = "/tmp/tess-kitedit-bench-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);

  // --- swaps over the library ---
  db::LibraryDb lib{root / "sound_library.db"};
  db::create_schema(lib.path);
  const auto sounds = make_library(root / "Samples", n, rng);
  if (!db::upsert_sounds(lib, sounds)) {
    std::fprintf(stderr, "could not fill the library\n");
    return 1;
  }
  std::vector<SampleInfo> pads(sounds.begin(), sounds.begin() + 16);
  std::vector<SampleInfo> zones;
  for (std::size_t i = 0; i < 64; ++i) zones.push_back(sounds[16 + i]);
  kitgen::RecentSampleRing ring;
  const kitgen::KitEditServices svc{lib, ring};

  const int rounds = 20;
  std::vector<double> pad_ms, zone_ms, last_resort_ms;
  for (int r = 0; r < rounds; ++r) {
    // The same choices on every run of the benchmark.
    kitgen::seed_thread_random(static_cast<std::uint32_t>(r));
    records::SwapPadRequest req = pad_swap(pads, zones, r);
    auto a = Clock::now();
    auto reply = records::serialize(ops::swap_pad(svc, std::move(req)));
    pad_ms.push_back(ms(a, Clock::now()));
    if (reply.if_contains("status") == nullptr) std::fprintf(stderr, "pad swap without candidate\n");

    records::SwapQuadrantRequest zq = zone_swap(pads, zones, r);
    a = Clock::now();
    records::serialize(ops::swap_zones(lib, std::move(zq)));
    zone_ms.push_back(ms(a, Clock::now()));

    // A pad of a category the library does not hold: no group to search.
    records::SwapQuadrantRequest far;
    far.pad_index = 0;
    far.quadrant_index = 1 + static_cast<std::uint64_t>(r % 3);
    far.current_samples = pads;
    far.quadrant_samples = zones;
    for (std::size_t q = 0; q < 4; ++q) far.quadrant_samples[q].category_heuristic = "Foley";
    far.use_library = true;
    a = Clock::now();
    records::serialize(ops::swap_zones(lib, std::move(far)));
    last_resort_ms.push_back(ms(a, Clock::now()));
  }
  // The whole library read on its own: the part of a swap that does not
  // depend on the candidate rule.
  std::vector<double> load_ms;
  for (int r = 0; r < rounds; ++r) {
    const auto a = Clock::now();
    auto all = db::load_library_sounds(lib);
    load_ms.push_back(ms(a, Clock::now()));
    if (!all || all->size() != n) std::fprintf(stderr, "library read failed\n");
  }
  // What a swap reads at most in the usual case: the largest category
  // (Percussion, a quarter of the library) through the index.
  std::vector<double> category_ms;
  std::size_t category_size = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto a = Clock::now();
    db::LibrarySnapshot snap(lib);
    auto rows = snap.category_sounds("Percussion");
    category_ms.push_back(ms(a, Clock::now()));
    if (!rows) std::fprintf(stderr, "category read failed\n");
    category_size = rows ? rows->size() : 0;
  }
  const auto ps = bench::spread(pad_ms), zs = bench::spread(zone_ms), fs_ = bench::spread(last_resort_ms),
             ls = bench::spread(load_ms), cs = bench::spread(category_ms);
  std::printf("library of %zu sounds, min (median) of %d swaps; %s\n", n, rounds, bench::load_text().c_str());
  std::printf("  pad swap   %8.1f ms (%.1f) per swap\n", ps.min, ps.median);
  std::printf("  zone swap  %8.1f ms (%.1f) per swap\n", zs.min, zs.median);
  std::printf("  zone swap, last resort over the whole library %8.1f ms (%.1f)\n", fs_.min, fs_.median);
  std::printf("  library read alone %8.1f ms (%.1f): pad swap %.2fx, zone swap %.2fx of it\n", ls.min, ls.median,
              ps.min / ls.min, zs.min / ls.min);
  std::printf("  largest category read alone (%zu sounds) %8.1f ms (%.1f): pad swap %.2fx, zone swap %.2fx of it\n",
              category_size, cs.min, cs.median, ps.min / cs.min, zs.min / cs.min);

  swaps_with_export(root, lib, sounds, pads, zones, rng);

  // --- the download archive ---
  const std::string name = "Bench Kit";
  const fs::path kit = root / name;
  fs::create_directories(kit / (name + "_[TrackData]"));
  for (int i = 0; i < 64; ++i) {
    char f[32];
    std::snprintf(f, sizeof f, "%03d_hit.wav", i + 1);
    write_wav(kit / (name + "_[TrackData]") / f, rng);
  }
  std::ofstream(kit / "Expansion.xml") << "<expansion/>";
  const double mb = folder_mb(kit);

  const int zips = 5;
  std::vector<double> ours_runs;
  for (int i = 0; i < zips; ++i) {
    const auto a = Clock::now();
    if (!kitgen::write_folder_zip(root, name, root / "ours.zip")) {
      std::fprintf(stderr, "zip failed\n");
      return 1;
    }
    ours_runs.push_back(ms(a, Clock::now()));
  }
  const double ours = bench::spread(ours_runs).min;
  std::printf("kit archive: %.1f MB in 65 files, min of %d runs\n", mb, zips);
  std::printf("  in process   %8.1f ms  %7.1f MB/s  (%.1f MB written)\n", ours, mb / (ours / 1000.0),
              static_cast<double>(fs::file_size(root / "ours.zip")) / 1e6);

  const std::string cd = "cd '" + root.string() + "' && ";
  struct Other {
    const char* label;
    std::string cmd;
    std::vector<double> runs;
  };
  Other others[] = {
      {"zip -1", cd + "rm -f z1.zip && zip -1 -r -q z1.zip 'Bench Kit' >/dev/null 2>&1", {}},
      {"zip", cd + "rm -f z6.zip && zip -r -q z6.zip 'Bench Kit' >/dev/null 2>&1", {}},
      {"python", cd + "python3 -c \"import shutil; shutil.make_archive('py', 'zip', '.', 'Bench Kit')\"", {}},
  };
  for (int i = 0; i < zips; ++i)
    for (auto& o : others) o.runs.push_back(bench::child_wall_ms(o.cmd));
  for (const auto& o : others) {
    const double t = bench::spread(o.runs).min;
    if (t <= 0) continue;  // the tool is missing
    std::printf("  %-12s %8.1f ms  %7.1f MB/s  ratio %.2f\n", o.label, t, mb / (t / 1000.0), t / ours);
  }

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
