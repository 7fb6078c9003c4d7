// Expansion build against a plain copy of the same source folder, on three
// collections, each in one run:
//
//   engine-made kits   N kits, each a 64-zone program with its 64 one-second
//                      mono WAVs, first without pictures (against `cp -r`),
//                      then each with its own 1500 x 1500 cover picture, which
//                      the build decodes, crops, resizes and encodes;
//   mixed kits         N kits of the scan corpus's sounds (8/16/24-bit and
//                      float WAV, mono and stereo, damaged headers, files
//                      named as compressed audio, stray text) in nested
//                      folders, with a track-data program, a legacy program,
//                      both, or none, and pictures of several sizes and
//                      formats (against `cp -r`);
//   producers' folders 8N/5 kits as producers keep them: one-shots in
//                      category folders, loops, MIDI, a legacy program naming
//                      sounds in the folders below it, read-me and licence
//                      files, system clutter, and a cover photo of 800 to
//                      4032 pixels as JPEG or PNG, or none (against `cp -a`).
//
// The process's allocator is bounded as the engine bounds its own at start.
// For each, the build of all kits side by side and the copy are timed in
// interleaved pairs, so a change of load falls on both sides of a pair; the
// figure compared is the median of the pairs' ratios, printed beside its goal
// with the processor time of both sides (user and system, of every thread of
// the build and of the copying child), which a loaded machine disturbs less
// than the wall clock. One build one kit at a time checks that side by side
// gives the same expansions byte for byte.
//
// Both sides start warm: the source is in the page cache, and one copy and
// one build run untimed first, so neither pays for first use (the image
// library's start, the first touch of memory) in its figure. Each timed
// output is deleted before the next run, so every run writes into the same
// kind of free space.
//
// `--keep DIR` leaves the first run's expansions of each collection in DIR;
// `--against DIR` compares this run's expansions byte for byte with those
// another build of the engine kept there, so a change meant to make the build
// faster shows that it writes the same files. `--only NAME` measures the one
// collection of that folder name ("without covers", "with covers", "mixed
// kits", "producers folders"); `--source DIR` makes the kits in DIR, or
// takes those made there by an earlier run of the same kit count, so that a
// profile of the build is not mostly the making of the pictures.
// `--builds-only THREADS` times nothing but builds (of the collections
// measured, with that many threads, 0 for the default), so that a profiler
// attached to the run sees the build alone.
//
//   builder_bench [kits] [runs] [--keep DIR] [--against DIR] [--only NAME] [--source DIR]
//                 [--builds-only THREADS]   (default: 20 kits, 5 runs)
#include "expansion_builder/builder_job.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/memory.h"

#include "bench_picture.h"
#include "bench_stats.h"
#include "scan_corpus.h"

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

double rusage_ms(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto t = [](const timeval& v) { return static_cast<double>(v.tv_sec) * 1e3 + static_cast<double>(v.tv_usec) / 1e3; };
  return t(u.ru_utime) + t(u.ru_stime);
}
// Processor time of every thread of this process so far, user and system;
// and of the children waited for.
double cpu_ms() { return rusage_ms(RUSAGE_SELF); }
double children_cpu_ms() { return rusage_ms(RUSAGE_CHILDREN); }

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// PCM WAV of noise under a decaying envelope.
void write_wav(const fs::path& p, std::uint32_t frames, std::uint16_t channels = 1, std::uint16_t bits = 16,
               std::uint32_t rate = 44100) {
  auto put = [](std::string& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const std::uint32_t align = channels * bits / 8u, data = frames * align;
  std::string b = "RIFF";
  put(b, 36 + data, 4);
  b += "WAVEfmt ";
  put(b, 16, 4);
  put(b, 1, 2);
  put(b, channels, 2);
  put(b, rate, 4);
  put(b, rate * align, 4);
  put(b, align, 2);
  put(b, bits, 2);
  b += "data";
  put(b, data, 4);
  b.reserve(b.size() + data);
  std::mt19937 rng(frames * 7 + channels + bits);
  for (std::uint32_t i = 0; i < frames * channels; ++i) put(b, rng(), bits / 8);
  write_file(p, b);
}

void write_picture(const fs::path& p, int width, int height) {
  fs::create_directories(p.parent_path());
  const vips::VImage img = bench::test_picture(width, height);
  if (p.extension() == ".png")
    img.pngsave(p.c_str());
  else
    img.jpegsave(p.c_str(), vips::VImage::option()->set("Q", 90));
}

// A standard MIDI file of one track with a few notes.
void write_midi(const fs::path& p, int notes) {
  std::string track;
  for (int n = 0; n < notes; ++n) {
    track += std::string("\x00\x90", 2) + static_cast<char>(36 + n % 12) + '\x64';
    track += std::string("\x60\x80", 2) + static_cast<char>(36 + n % 12) + '\x00';
  }
  track += std::string("\x00\xFF\x2F\x00", 4);
  std::string b = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14) + "MTrk";
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((track.size() >> s) & 0xFF));
  write_file(p, b + track);
}

const char* kKinds[] = {"Kick", "Snare", "Hat", "Clap"};

std::string kit_name(int k) { return "Kit " + std::to_string(k + 1); }

bool write_program(const std::string& name, const std::vector<mpc_exporter::TrackDataPad>& pads, const fs::path& path) {
  const bool legacy = path.extension() == ".xpm";
  auto r = legacy ? mpc_exporter::write_legacy_drum_program(name, pads, path, "3.10")
                  : mpc_exporter::write_track_data(name, pads, path, pads.size() >= 64, "3.10");
  if (!r) std::fprintf(stderr, "cannot write the corpus: %s\n", r.error().c_str());
  return r.has_value();
}

// Kits as the engine exports them: a 64-zone program and its sample folder.
bool make_engine_kits(const fs::path& root, int kits) {
  for (int k = 0; k < kits; ++k) {
    const std::string name = kit_name(k);
    const fs::path kit = root / name;
    const fs::path samples = kit / (name + "_[TrackData]");
    std::vector<mpc_exporter::TrackDataPad> pads;
    for (int s = 0; s < 64; ++s) {
      const std::string file = std::string(kKinds[s % 4]) + " " + std::to_string(s + 1) + ".wav";
      write_wav(samples / file, 44100);
      pads.push_back({file.substr(0, file.size() - 4), file, kKinds[s % 4]});
    }
    if (!write_program(name, pads, kit / (name + ".xtd"))) return false;
  }
  return true;
}

// Every file below `folder` with one of the extensions, in name order, relative.
std::vector<fs::path> files_below(const fs::path& folder, std::string_view ext) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path().lexically_relative(folder));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<mpc_exporter::TrackDataPad> pads_of(const std::vector<fs::path>& files, std::size_t count) {
  std::vector<mpc_exporter::TrackDataPad> pads;
  for (std::size_t i = 0; i < files.size() && pads.size() < count; ++i) {
    const std::string file = files[i].filename().string();
    pads.push_back({files[i].stem().string(), file, kKinds[i % 4]});
  }
  return pads;
}

// Kits of mixed make: the scan corpus's sounds in nested folders, and by turns
// a track-data program with its sample folder and a PNG cover, a legacy
// program naming sounds in the folders below it and a large JPEG, loose
// sounds alone (the build makes their program and a cover), and both kinds of
// program with a JPEG of the size a cover is.
bool make_mixed_kits(const fs::path& root, int kits) {
  for (int k = 0; k < kits; ++k) {
    const std::string name = kit_name(k);
    const fs::path kit = root / name;
    corpus::generate(kit / "Sounds", 96, static_cast<unsigned>(k + 1));
    const auto wavs = files_below(kit, ".wav");
    const auto pads = pads_of(wavs, 16);
    switch (k % 4) {
      case 0: {
        fs::create_directories(kit / (name + "_[TrackData]"));
        for (int s = 0; s < 16; ++s)
          fs::copy_file(kit / wavs[static_cast<std::size_t>(s)],
                        kit / (name + "_[TrackData]") / wavs[static_cast<std::size_t>(s)].filename(),
                        fs::copy_options::overwrite_existing);
        if (!write_program(name, pads, kit / (name + ".xtd"))) return false;
        write_picture(kit / "cover.png", 1200, 1200);
        break;
      }
      case 1:
        if (!write_program(name, pads, kit / (name + ".xpm"))) return false;
        write_picture(kit / "Artwork.jpg", 2000 + 16 * k, 2000);
        break;
      case 2:
        break;
      default:
        fs::create_directories(kit / (name + "_[TrackData]"));
        for (int s = 0; s < 16; ++s)
          fs::copy_file(kit / wavs[static_cast<std::size_t>(s)],
                        kit / (name + "_[TrackData]") / wavs[static_cast<std::size_t>(s)].filename(),
                        fs::copy_options::overwrite_existing);
        if (!write_program(name, pads, kit / (name + ".xtd")) || !write_program(name, pads, kit / (name + ".xpm")))
          return false;
        write_picture(kit / (name + ".jpg"), 1000, 1000);
        break;
    }
  }
  return true;
}

// Kits as producers keep them.
bool make_producer_kits(const fs::path& root, int kits) {
  const char* folders[] = {"One Shots/Kicks", "One Shots/Snares", "One Shots/Hats", "One Shots/Percussion"};
  for (int k = 0; k < kits; ++k) {
    const std::string name = "Producer Kit " + std::to_string(k + 1);
    const fs::path kit = root / name;
    std::vector<fs::path> shots;
    for (int s = 0; s < 40; ++s) {
      const fs::path rel =
          fs::path(folders[s % 4]) / (name + " " + kKinds[s % 4] + " " + std::to_string(s / 4 + 1) + ".wav");
      write_wav(kit / rel, 11025u * static_cast<std::uint32_t>(1 + (s * 7 + k) % 6), 2, 24, 44100);
      shots.push_back(rel);
    }
    for (int l = 0; l < 2; ++l)
      write_wav(kit / "Loops" / (name + " Loop " + std::to_string(l + 1) + " 92 BPM.wav"), 96000, 2, 24, 48000);
    for (int m = 0; m < 3; ++m) write_midi(kit / "MIDI" / (name + " Groove " + std::to_string(m + 1) + ".mid"), 32);
    if (k % 4 != 3 && !write_program(name, pads_of(shots, 16), kit / (name + ".xpm"))) return false;
    write_file(kit / "Read Me.txt", "Thanks for downloading. Royalty free for use in your productions.\n");
    std::string licence(20000, '\0');
    std::mt19937 rng(static_cast<unsigned>(k));
    for (auto& c : licence) c = static_cast<char>(rng());
    write_file(kit / "License.pdf", "%PDF-1.4\n" + licence);
    write_file(kit / ".DS_Store", std::string(6148, '\0'));
    switch (k % 5) {
      case 0: write_picture(kit / "Cover.jpg", 3000, 3000); break;
      case 1: write_picture(kit / (name + " Artwork.png"), 2400, 1600); break;
      case 2: write_picture(kit / "cover.jpg", 800, 800); break;
      case 3: write_picture(kit / "Front.jpg", 4032, 3024); break;
      default: break;
    }
  }
  return true;
}

// Whether two folders hold the same files with the same bytes; of the
// engine's records, the same lines but the time stamps ("t" lines), which no
// two builds share.
bool same_tree(const fs::path& a, const fs::path& b) {
  auto listing = [](const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
  };
  if (!fs::is_directory(a) || !fs::is_directory(b)) return false;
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

void drop(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Reads every file below the folder, so the page cache holds it.
void read_all(const fs::path& folder) {
  std::vector<char> buf(1 << 20);
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
      }
    }
}

struct Collection {
  std::string title;     // what the kits are
  std::string keep_as;   // the folder name under --keep / --against
  fs::path source;
  std::string copy_cmd;  // "cp -r" or "cp -a"
  double goal;
  int kits;
};

struct Figures {
  bench::Spread build, copy, build_cpu, copy_cpu;
  double ratio = 0;      // median of the pairs' wall-time ratios
  double cpu_ratio = 0;  // median of the pairs' processor-time ratios
  double serial = 0;
  bool same = false;
};

// One build of every kit of `source` into `target`: wall and processor time,
// or none when the build failed.
std::optional<std::pair<double, double>> build(const fs::path& source, const fs::path& target, std::size_t threads,
                                               int kits) {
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
    std::fprintf(stderr, "the build of %s failed: %s\n", source.c_str(),
                 result ? "not every kit was built" : result.error().c_str());
    return std::nullopt;
  }
  return std::pair{ms(b0, b1), cpu};
}

std::optional<std::pair<double, double>> copy(const Collection& c, const fs::path& target) {
  const double c0 = children_cpu_ms();
  const double wall = bench::child_wall_ms(c.copy_cmd + " '" + c.source.string() + "' '" + target.string() + "'");
  if (wall < 0) return std::nullopt;
  return std::pair{wall, children_cpu_ms() - c0};
}

std::optional<Figures> measure(const Collection& c, const fs::path& work, int runs) {
  read_all(c.source);
  fs::create_directories(work);
  // Warm both sides alike: each has run once.
  if (!copy(c, work / "Warm copy") || !build(c.source, work / "Warm build", 0, c.kits)) return std::nullopt;
  drop(work / "Warm copy");
  drop(work / "Warm build");

  std::vector<double> builds, copies, build_cpus, copy_cpus, ratios, cpu_ratios;
  for (int r = 0; r < runs; ++r) {
    // The first run's expansions stay for the comparisons.
    const fs::path built = work / ("Built " + std::to_string(r)), copied = work / "Copied";
    // The pair's order alternates, so neither side always follows the other.
    std::optional<std::pair<double, double>> b, k;
    if (r % 2 == 0) {
      b = build(c.source, built, 0, c.kits);
      k = copy(c, copied);
    } else {
      k = copy(c, copied);
      b = build(c.source, built, 0, c.kits);
    }
    if (!b || !k) return std::nullopt;
    drop(copied);
    if (r > 0) drop(built);
    builds.push_back(b->first);
    build_cpus.push_back(b->second);
    copies.push_back(k->first);
    copy_cpus.push_back(k->second);
    ratios.push_back(b->first / k->first);
    cpu_ratios.push_back(b->second / std::max(k->second, 1e-3));
  }
  Figures f;
  const auto one = build(c.source, work / "Serial", 1, c.kits);
  if (!one) return std::nullopt;
  f.serial = one->first;
  f.same = same_tree(work / "Built 0", work / "Serial");
  drop(work / "Serial");
  f.build = bench::spread(builds);
  f.copy = bench::spread(copies);
  f.build_cpu = bench::spread(build_cpus);
  f.copy_cpu = bench::spread(copy_cpus);
  f.ratio = bench::median(ratios);
  f.cpu_ratio = bench::median(cpu_ratios);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the engine sets it at start, before any thread.
  platform::bound_allocator_arenas();
  std::vector<std::string> numbers;
  std::optional<fs::path> keep, against, made;
  std::optional<std::string> only;
  std::optional<std::size_t> builds_only;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if ((arg == "--keep" || arg == "--against") && a + 1 < argc)
      (arg == "--keep" ? keep : against) = fs::path(argv[++a]);
    else if (arg == "--only" && a + 1 < argc)
      only = argv[++a];
    else if (arg == "--source" && a + 1 < argc)
      made = fs::path(argv[++a]);
    else if (arg == "--builds-only" && a + 1 < argc)
      builds_only = static_cast<std::size_t>(std::max(0, std::atoi(argv[++a])));
    else
      numbers.push_back(arg);
  }
  const int kits = numbers.size() > 0 ? std::max(1, std::atoi(numbers[0].c_str())) : 20;
  const int runs = numbers.size() > 1 ? std::max(1, std::atoi(numbers[1].c_str())) : 5;
  if (VIPS_INIT(argv[0])) return 1;
  const fs::path root = fs::temp_directory_path() / ("builder-bench-" + std::to_string(::getpid()));
  // Kits made by an earlier run stay where they were made; one made for this
  // run only goes with it.
  const fs::path sources =
      made ? fs::absolute(*made) / ("kits-" + std::to_string(kits)) : root / "Source";
  const int producer_kits = std::max(1, kits * 8 / 5);
  const std::vector<Collection> collections = {
      {"engine-made kits of 64 zones and 64 samples, without cover pictures", "without covers",
       sources / "Engine", "cp -r", 1.5, kits},
      {"engine-made kits of 64 zones and 64 samples, each with a 1500 x 1500 cover picture", "with covers",
       sources / "Engine with covers", "cp -r", 2, kits},
      {"mixed kits of the scan corpus (96 sounds each, programs of both kinds or none, PNG and JPEG pictures)",
       "mixed kits", sources / "Mixed", "cp -r", 2, kits},
      {"producers' folders (one-shots in folders, loops, MIDI, a legacy program, documents, photos of 800 to 4032 "
       "pixels)",
       "producers folders", sources / "Producers", "cp -a", 2, producer_kits},
  };
  auto fail = [&] {
    drop(root);
    return 1;
  };
  if (only && std::none_of(collections.begin(), collections.end(), [&](const Collection& c) { return c.keep_as == *only; })) {
    std::fprintf(stderr, "no collection is named %s\n", only->c_str());
    return 1;
  }
  // A complete set of kits has the mark its maker leaves last.
  const fs::path whole = sources / ".made";
  if (!fs::exists(whole)) {
    drop(sources);
    if (!make_engine_kits(collections[0].source, kits)) return fail();
    fs::copy(collections[0].source, collections[1].source, fs::copy_options::recursive);
    for (int k = 0; k < kits; ++k) write_picture(collections[1].source / kit_name(k) / "cover.jpg", 1500 + k, 1500);
    if (!make_mixed_kits(collections[2].source, kits) || !make_producer_kits(collections[3].source, producer_kits))
      return fail();
    write_file(whole, "");
  }

  std::printf("expansion build against a copy of its source: warm, %d interleaved pairs each; %s\n", runs,
              bench::load_text().c_str());
  bool all_same = true;
  std::vector<std::pair<const Collection*, Figures>> results;
  for (const auto& c : collections) {
    if (only && c.keep_as != *only) continue;
    const fs::path work = root / "Work";
    if (builds_only) {
      read_all(c.source);
      std::vector<double> walls, cpus;
      for (int r = 0; r < runs; ++r) {
        const auto b = build(c.source, work / "Built", *builds_only, c.kits);
        if (!b) return fail();
        walls.push_back(b->first);
        cpus.push_back(b->second);
        drop(work);
      }
      std::printf("%d %s: build %.1f ms median (min %.1f), cpu %.1f ms, %zu threads\n", c.kits, c.title.c_str(),
                  bench::median(walls), bench::spread(walls).min, bench::median(cpus), *builds_only);
      continue;
    }
    const auto f = measure(c, work, runs);
    if (!f) return fail();
    std::printf("%d %s:\n", c.kits, c.title.c_str());
    std::printf("  build       %8.1f ms median (min %.1f)  %.2f ms per kit; cpu %.1f ms (%.1f cores busy)\n",
                f->build.median, f->build.min, f->build.median / c.kits, f->build_cpu.median,
                f->build_cpu.median / f->build.median);
    std::printf("  %-10s  %8.1f ms median (min %.1f)  %.2f ms per kit; cpu %.1f ms\n", c.copy_cmd.c_str(),
                f->copy.median, f->copy.min, f->copy.median / c.kits, f->copy_cpu.median);
    std::printf("  one by one  %8.1f ms\n", f->serial);
    std::printf("  ratio build / %s: %.2f (goal <= %g) %s; processor time %.2f\n", c.copy_cmd.c_str(), f->ratio,
                c.goal, f->ratio <= c.goal ? "met" : "NOT MET", f->cpu_ratio);
    std::printf("  same expansions side by side as one by one: %s\n", f->same ? "yes" : "NO");
    all_same = all_same && f->same;
    if (against) {
      const bool same_as = same_tree(work / "Built 0", *against / c.keep_as);
      all_same = all_same && same_as;
      std::printf("  same expansions as those in %s: %s\n", (*against / c.keep_as).c_str(), same_as ? "yes" : "NO");
    }
    if (keep) {
      std::error_code ec;
      fs::remove_all(*keep / c.keep_as, ec);
      fs::create_directories(*keep, ec);
      fs::copy(work / "Built 0", *keep / c.keep_as, fs::copy_options::recursive, ec);
      if (ec) {
        std::fprintf(stderr, "cannot keep the expansions in %s: %s\n", keep->c_str(), ec.message().c_str());
        return fail();
      }
    }
    drop(work);
    results.emplace_back(&c, *f);
  }
  std::printf("goals (median ratio of the build's wall time to the copy's):\n");
  for (const auto& [c, f] : results)
    if (c->goal == 2)
      std::printf("  %-18s %.2f x %s (goal <= 2) %s\n", c->keep_as.c_str(), f.ratio, c->copy_cmd.c_str(),
                  f.ratio <= 2 ? "met" : "NOT MET");
  std::printf("%s\n", bench::load_text().c_str());
  drop(root);
  return all_same ? 0 : 1;
}
