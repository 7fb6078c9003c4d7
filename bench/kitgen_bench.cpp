// Kit generation without the model, in two parts.
//
// The request as the server runs it: a library of catalogued sounds
// (the SQLite file and a real short WAV file behind every row, generated once
// under /tmp and reused), an engine process started on it, and POST
// /api/generate with the library as the pool and a model server that is not
// there, so the rule-based choice makes every kit; milliseconds per request
// over HTTP on loopback, and the same road called in this process. Beside it
// the least such a request can cost: the sqlite3 command-line tool picking 64
// random rows of the same table and cp copying their 64 files to a fresh
// folder (and the same done in this process with SQLite's C interface).
//
// The in-memory selection road of one request (pool filter, candidate list
// and prompt, rule-based selection, slot assignment, 64 zones, curation,
// quality audit) over a generated pool, in milliseconds per kit, stage by
// stage, without the database, the disk or the export.
//
//   kitgen_bench [--library N ...] [--runs R] [pool size ...]
//                (default: libraries of 5000, 20000, 50000 and 100000, each
//                 measured and then set beside the smallest and beside the
//                 sqlite3 pick; 10 runs; pools of 20000 50000; --library 0
//                 leaves the request out)
//   kitgen_bench --load SECONDS [--clients N] [--library N]
//                (only the load: N clients, default 50, for SECONDS against one
//                 engine, mixing listing, play, generate and swap; it fails
//                 when any request fails)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "bench_engine.h"
#include "bench_stats.h"
#include "bench_wav.h"
#include "db/library_db.h"
#include "kitgen/internal.h"
#include "kitgen/kit_editing.h"
#include "net/http_client.h"
#include "ops/generate_kit.h"
#include "pad_presets/pad_presets.h"

namespace {

using records::SampleInfo;
using Clock = std::chrono::steady_clock;

struct Kind {
  const char* category;
  const char* stems[4];
  float min_s, max_s;
};

const Kind kKinds[] = {
    {"Kick", {"kick", "kick_punchy", "bd_hard", "kick_sub"}, 0.2f, 1.2f},
    {"Snare", {"snare", "snare_crack", "rim_snare", "snare_ghost"}, 0.15f, 0.9f},
    {"Hihat", {"hihat_closed", "hh_tight", "hihat_open", "hat_sizzle"}, 0.05f, 1.5f},
    {"Bass", {"808_long", "bass_sub", "808_dist", "reese_bass"}, 0.5f, 4.0f},
    {"Percussion", {"shaker", "conga_hit", "clap_tight", "tom_low"}, 0.1f, 1.0f},
    {"Percussion", {"cowbell", "crash_cymbal", "ride_bell", "perc_wood"}, 0.2f, 3.0f},
    {"Vocal", {"vocal_chop", "vox_shout", "vocal_adlib", "chant"}, 0.3f, 5.0f},
    {"Synth", {"synth_stab", "lead_pluck", "chord_hit", "keys_soft"}, 0.3f, 4.0f},
    {"Loop", {"drum_loop", "perc_loop", "break_stem", "top_loop"}, 2.0f, 16.0f},
};
const char* kNotes[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "", "Unknown"};
const char* kPacks[] = {"Dusty Boom Bap Vol 1", "Trap Essentials", "Lo-Fi Keys", "Drill Kit", "Afro House"};

std::vector<SampleInfo> make_pool(std::size_t n, std::mt19937& rng) {
  std::vector<SampleInfo> pool;
  pool.reserve(n);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const Kind& k = kKinds[i % std::size(kKinds)];
    SampleInfo s;
    const std::string pack = kPacks[rng() % std::size(kPacks)];
    s.folder_path = "/home/me/Samples/" + pack;
    s.filename = std::string(k.stems[rng() % 4]) + "_" + std::to_string(i) + ".wav";
    s.filepath = *s.folder_path + "/" + k.category + "/" + s.filename;
    s.category_heuristic = k.category;
    s.duration = k.min_s + (k.max_s - k.min_s) * u(rng);
    s.sample_rate = 44100;
    s.channels = 2;
    s.bit_depth = 16;
    s.bpm = k.category == std::string("Loop") ? 80 + static_cast<std::uint32_t>(rng() % 80) : 0;
    s.note = kNotes[rng() % std::size(kNotes)];
    if (rng() % 3) s.pitch_hz = 30.0f + 400.0f * u(rng);
    s.brightness = 200.0f + 9000.0f * u(rng);
    s.peak_db = -24.0f * u(rng);
    s.rms_db = s.peak_db - 10.0f;
    s.rating = static_cast<std::int32_t>(rng() % 7) - 1;
    if (k.category == std::string("Loop")) s.sample_type = "loop";
    pool.push_back(std::move(s));
  }
  return pool;
}

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Stages {
  double filter = 0, candidates = 0, select = 0, assign = 0, zones = 0, curate = 0, quality = 0;
  double total() const { return filter + candidates + select + assign + zones + curate + quality; }
};

// One request's road, the model left out (its candidate list and prompt are
// still built, as they would be for the model).
Stages one_kit(const std::vector<SampleInfo>& library, const kitgen::UsageCounts& usage, const kitgen::PathSet& recent,
               const records::PadTopographyPreset& preset, std::size_t& sink) {
  Stages st;
  auto t0 = Clock::now();
  std::vector<SampleInfo> pool = library;  // the road owns its pool (the library read hands it over)
  auto t_copy = Clock::now();
  const auto settings = records::CurationSettings::from_request(std::nullopt, std::nullopt, false);
  auto text = kitgen::detail::PoolText::of(pool);
  const auto keep = kitgen::detail::curation_keep_positions(pool, text, settings.mode, settings.max_duration_sec, false,
                                                            false, "standard");
  std::vector<SampleInfo> filtered;
  if (keep.size() == pool.size()) {
    filtered = std::move(pool);
  } else {
    filtered.reserve(keep.size());
    for (auto i : keep) filtered.push_back(std::move(pool[i]));
    text = text.take(keep);
  }
  auto t1 = Clock::now();
  const auto cands = kitgen::detail::score_llm_candidates(filtered, text, "Dusty Boom Bap", "standard", &recent);
  const auto prompt = kitgen::build_kit_prompt(filtered, cands, "Dusty Boom Bap", "standard", true);
  sink += prompt.size();
  auto t2 = Clock::now();
  const auto sel = kitgen::detail::select_kit_without_llm(filtered, text, "Dusty Boom Bap", "standard", usage, recent);
  auto t3 = Clock::now();
  std::vector<SampleInfo> selected;
  for (auto p : sel.positions) selected.push_back(filtered[p]);
  auto pads =
      pad_presets::assign_samples_to_slots(std::move(selected), filtered, preset, {text.filename, text.category});
  auto t4 = Clock::now();
  const auto index = kitgen::CategoryIndex::of(filtered);
  auto zones = kitgen::detail::build_quadrant_layers(pads, filtered, text, index, &preset);
  auto t5 = Clock::now();
  const auto report = kitgen::detail::curate_kit_before_export(pads, zones, filtered, text, index, &preset,
                                                               settings.mode, settings.max_duration_sec);
  auto t6 = Clock::now();
  const auto quality = audio_engine::kit_quality_report(pads);
  auto t7 = Clock::now();
  sink += zones.size() + report.actions.size() + quality.tonal_total;
  st.filter = ms(t_copy, t1);
  st.candidates = ms(t1, t2);
  st.select = ms(t2, t3);
  st.assign = ms(t3, t4);
  st.zones = ms(t4, t5);
  st.curate = ms(t5, t6);
  st.quality = ms(t6, t7);
  (void)t0;
  return st;
}

using bench::median;

// --- the request over a real library ----------------------------------------------

namespace fs = std::filesystem;

// A 16-bit 44.1 kHz mono WAV of `frames` frames: a decaying tone with noise.
std::string mono_wav(std::size_t frames, std::mt19937& rng) {
  std::string data;
  data.reserve(frames * 2);
  std::normal_distribution<float> noise(0.0f, 0.2f);
  for (std::size_t f = 0; f < frames; ++f) {
    const float env = std::exp(-5.0f * static_cast<float>(f) / 44100.0f);
    const float x = env * (0.6f * std::sin(0.03f * static_cast<float>(f)) + noise(rng));
    bench::put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 30000.0f)));
  }
  return bench::mono16_wav(44100, data);
}

// Lengths are rounded to a few dozen real files (50 ms steps up to 2 s, half
// seconds above), and every library file is a hard link to the real file of
// its length: 50,000 files on disk, each a regular file of its own name that
// reads back what the catalogue says, without 50,000 files' worth of data.
float rounded_length(float seconds) {
  if (seconds <= 2.0f) return std::max(0.05f, std::round(seconds * 20.0f) / 20.0f);
  return std::round(seconds * 2.0f) / 2.0f;
}

constexpr const char* kLayout = "kitgen bench library 1";

struct BenchLibrary {
  fs::path root, home, db_file;
};

// The library of `n` sounds under /tmp, made on first use and reused while its
// marker says it is complete.
BenchLibrary bench_library(std::size_t n) {
  BenchLibrary b;
  b.root = fs::temp_directory_path() / ("tess-kitgen-bench-" + std::to_string(n));
  b.home = b.root / "home";
  b.db_file = b.home / ".local/share/mpc-pellucine/sound_library.db";
  {
    std::ifstream marker(b.root / "ready");
    std::string line;
    if (std::getline(marker, line) && line == kLayout && fs::exists(b.db_file)) return b;
  }
  std::error_code ec;
  fs::remove_all(b.root, ec);
  fs::create_directories(b.db_file.parent_path());
  std::printf("making the library of %zu sounds in %s (once) ...\n", n, b.root.c_str());
  std::fflush(stdout);
  std::mt19937 rng(11);
  std::map<int, fs::path> real;  // length in milliseconds -> its one real file
  const db::LibraryDb lib{b.db_file};
  db::create_schema(lib.path);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  static const char* kTags[] = {"Key: C", "Role: Hit", "Envelope: Tight Hit", "44kHz/16-bit"};
  std::vector<SampleInfo> batch;
  for (std::size_t i = 0; i < n; ++i) {
    const Kind& k = kKinds[i % std::size(kKinds)];
    SampleInfo s;
    const fs::path folder = b.root / "Samples" / kPacks[rng() % std::size(kPacks)];
    s.folder_path = folder.string();
    s.filename = std::string(k.stems[rng() % 4]) + "_" + std::to_string(i) + ".wav";
    const fs::path file = folder / k.category / s.filename;
    s.filepath = file.string();
    s.category_heuristic = k.category;
    s.duration = rounded_length(k.min_s + (k.max_s - k.min_s) * u(rng));
    const int ms = static_cast<int>(std::lround(s.duration * 1000.0f));
    auto [it, fresh] = real.try_emplace(ms, b.root / "real" / (std::to_string(ms) + ".wav"));
    if (fresh) {
      fs::create_directories(it->second.parent_path());
      const std::string bytes = mono_wav(static_cast<std::size_t>(ms) * 441 / 10, rng);
      std::ofstream(it->second, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::create_directories(file.parent_path(), ec);
    fs::create_hard_link(it->second, file, ec);
    if (ec) {
      std::fprintf(stderr, "cannot link %s: %s\n", file.c_str(), ec.message().c_str());
      std::exit(1);
    }
    s.sample_rate = 44100;
    s.channels = 1;
    s.bit_depth = 16;
    s.bpm = k.category == std::string("Loop") ? 80 + static_cast<std::uint32_t>(rng() % 80) : 0;
    s.note = kNotes[rng() % std::size(kNotes)];
    if (rng() % 3) s.pitch_hz = 30.0f + 400.0f * u(rng);
    s.brightness = 200.0f + 9000.0f * u(rng);
    s.peak_db = -24.0f * u(rng);
    s.rms_db = s.peak_db - 10.0f;
    s.rating = rng() % 50 == 0 ? -1 : static_cast<std::int32_t>(rng() % 3);
    s.tags = std::vector<std::string>(std::begin(kTags), std::end(kTags));
    s.sample_type = k.category == std::string("Loop") ? "loop" : "one_shot";
    batch.push_back(std::move(s));
    if (batch.size() == 5000 || i + 1 == n) {
      if (!db::upsert_sounds(lib, batch)) {
        std::fprintf(stderr, "could not fill the library\n");
        std::exit(1);
      }
      batch.clear();
    }
  }
  std::ofstream(b.root / "ready") << kLayout << "\n";
  return b;
}

std::string generate_body(const fs::path& out) {
  boost::json::object o;
  o["model_name"] = "none";
  o["base_url"] = "http://127.0.0.1:9";  // nothing listens there
  o["output_dir"] = out.string();
  o["use_library"] = true;
  return boost::json::serialize(o);
}

// The reply's failure, or empty for a complete kit.
std::string failure_of(const std::string& body) {
  boost::system::error_code ec;
  const auto v = boost::json::parse(body, ec);
  if (ec || !v.is_object()) return "not JSON: " + body.substr(0, 200);
  if (const auto* st = v.as_object().if_contains("status"); st && *st == "complete") return {};
  return body.substr(0, 300);
}

// The least a request that picks 64 sounds and writes them can do, in this
// process: SQLite's C interface picking 64 random rows, and the 64 files
// copied to a fresh folder.
double pick_and_copy_in_process(const fs::path& db_file, const fs::path& dest) {
  return bench::ms([&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT filepath FROM sounds ORDER BY random() LIMIT 64", -1, &st, nullptr);
    std::vector<std::string> paths;
    while (sqlite3_step(st) == SQLITE_ROW)
      paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    fs::create_directories(dest);
    for (const auto& p : paths) fs::copy_file(p, dest / fs::path(p).filename(), fs::copy_options::overwrite_existing);
  });
}

// The medians one library size gave: the request (over HTTP when the engine
// ran, else the road in this process) and the sqlite3 pick + cp baseline.
struct RequestFigures {
  std::size_t n = 0;
  double ours = 0, tool = 0;
};

RequestFigures library_request(std::size_t n, int runs) {
  const BenchLibrary b = bench_library(n);
  const db::LibraryDb lib{b.db_file};
  (void)db::clear_kit_history(lib);  // every run of the benchmark starts from no history
  const fs::path out = b.root / "out";
  std::error_code ec;
  fs::remove_all(out, ec);

  std::printf("\nthe generate request on a library of %zu sounds (real files), min (median) of %d runs; %s\n", n, runs,
              bench::load_text().c_str());
  // Over HTTP, through the engine as it runs, with the library's home as its
  // HOME and its working folder in the library's root.
  std::vector<double> http_ms;
  if (const fs::path bin = bench::engine_beside_this(); !bin.empty()) {
    bench::EngineProcess engine(bin, b.home, b.root);
    const net::HttpClient http(std::chrono::seconds(120));
    const std::string base = engine.base_url();
    if (!engine.ready()) std::fprintf(stderr, "the engine did not start\n");
    for (int r = 0; engine.ready() && r <= runs; ++r) {
      const fs::path dir = out / ("http " + std::to_string(r));
      const std::string body = generate_body(dir);
      std::expected<net::HttpResult, std::string> reply;
      const double t = bench::ms([&] { reply = http.post(base + "/api/generate", body, "application/json"); });
      const std::string failure = reply ? failure_of(reply->body) : reply.error();
      if (!failure.empty()) {
        std::fprintf(stderr, "generate failed: %s\n", failure.c_str());
        break;
      }
      if (r > 0) http_ms.push_back(t);  // the first warms the engine's caches
      fs::remove_all(dir, ec);
    }
  } else {
    std::printf("  (no engine binary beside this one: the request over HTTP is left out)\n");
  }

  // The same road called in this process.
  std::vector<double> call_ms;
  {
    const net::HttpClient http(std::chrono::seconds(120));
    pad_presets::PadPresetStore presets;
    kitgen::RecentSampleRing ring;
    for (int r = 0; r <= runs; ++r) {
      kitgen::seed_thread_random(static_cast<std::uint32_t>(r));
      records::GenerateRequest req;
      req.model_name = "none";
      req.base_url = "http://127.0.0.1:9";
      const fs::path dir = out / ("call " + std::to_string(r));
      req.output_dir = dir.string();
      req.use_library = true;
      boost::json::object reply;
      const double t = bench::ms([&] { reply = records::serialize(ops::generate_kit({lib, http, presets, ring}, req)); });
      if (const auto failure = failure_of(boost::json::serialize(reply)); !failure.empty()) {
        std::fprintf(stderr, "generate failed: %s\n", failure.c_str());
        break;
      }
      if (r > 0) call_ms.push_back(t);
      fs::remove_all(dir, ec);
    }
  }

  // The baselines.
  std::vector<double> tool_ms, capi_ms;
  for (int r = 0; r < runs; ++r) {
    const fs::path dest = out / ("pick " + std::to_string(r));
    fs::create_directories(dest);
    const std::string cmd = "sqlite3 '" + b.db_file.string() +
                            "' 'SELECT filepath FROM sounds ORDER BY random() LIMIT 64' | xargs -d '\\n' cp -t '" +
                            dest.string() + "'";
    const double t = bench::child_wall_ms(cmd);
    if (t > 0) tool_ms.push_back(t);
    fs::remove_all(dest, ec);
    capi_ms.push_back(pick_and_copy_in_process(b.db_file, dest));
    fs::remove_all(dest, ec);
  }
  fs::remove_all(out, ec);

  const auto hs = bench::spread(http_ms), cs = bench::spread(call_ms), ts = bench::spread(tool_ms),
             as = bench::spread(capi_ms);
  if (!http_ms.empty()) std::printf("  POST /api/generate over HTTP     %8.1f ms (%.1f)\n", hs.min, hs.median);
  if (!call_ms.empty()) std::printf("  the same road in this process    %8.1f ms (%.1f)\n", cs.min, cs.median);
  if (!tool_ms.empty()) std::printf("  sqlite3 pick of 64 rows + cp     %8.1f ms (%.1f)\n", ts.min, ts.median);
  std::printf("  SQLite C interface pick + copy   %8.1f ms (%.1f), in this process\n", as.min, as.median);
  const double ours = !http_ms.empty() ? hs.min : cs.min;
  if (!tool_ms.empty() && ours > 0)
    std::printf("  ratio generate / sqlite3 pick + copy: %.2f (goal <= 3)%s\n", ours / ts.min,
                http_ms.empty() ? " (the road in this process)" : "");
  if (ours > 0) std::printf("  ratio generate / in-process pick + copy: %.2f\n", ours / as.min);
  return {n, !http_ms.empty() ? hs.median : cs.median, tool_ms.empty() ? 0.0 : ts.median};
}

// Whether generation stays flat as the library grows: one engine on each
// size at once, their requests taken in turn (one to each engine, then the
// next round), so that whatever else the machine does falls on every size
// alike. Each size's median beside the smallest size's, the median of the
// rounds' own ratios, and each size's median beside its sqlite3 pick + cp.
void print_growth(const std::vector<RequestFigures>& figures, int runs) {
  if (figures.size() < 2) return;
  const fs::path bin = bench::engine_beside_this();
  if (bin.empty()) return;
  struct Side {
    std::size_t n = 0;
    double tool = 0;
    BenchLibrary b;
    std::unique_ptr<bench::EngineProcess> engine;
    std::vector<double> ms;
  };
  std::vector<Side> sides;
  for (const auto& f : figures) {
    Side s{f.n, f.tool, bench_library(f.n), nullptr, {}};
    (void)db::clear_kit_history(db::LibraryDb{s.b.db_file});
    s.engine = std::make_unique<bench::EngineProcess>(bin, s.b.home, s.b.root);
    if (!s.engine->ready()) {
      std::fprintf(stderr, "the engine on %zu sounds did not start\n", f.n);
      return;
    }
    sides.push_back(std::move(s));
  }
  const net::HttpClient http(std::chrono::seconds(120));
  std::error_code ec;
  for (int r = 0; r <= runs; ++r) {
    for (Side& s : sides) {
      const fs::path dir = s.b.root / "out" / ("growth " + std::to_string(r));
      std::expected<net::HttpResult, std::string> reply;
      const double t = bench::ms([&] {
        reply = http.post(s.engine->base_url() + "/api/generate", generate_body(dir), "application/json");
      });
      if (const std::string failure = reply ? failure_of(reply->body) : reply.error(); !failure.empty()) {
        std::fprintf(stderr, "generate failed on %zu sounds: %s\n", s.n, failure.c_str());
        return;
      }
      if (r > 0) s.ms.push_back(t);  // the first warms the engine's caches
      fs::remove_all(dir, ec);
    }
  }
  const Side& base = sides.front();
  const double base_median = median(base.ms);
  std::printf("\ngeneration by rule as the library grows, over HTTP, %d rounds taken in turn (medians); %s\n", runs,
              bench::load_text().c_str());
  for (const Side& s : sides) {
    std::vector<double> pairs;
    for (std::size_t i = 0; i < s.ms.size() && i < base.ms.size(); ++i) pairs.push_back(s.ms[i] / base.ms[i]);
    const double m = median(s.ms);
    std::printf("  %7zu sounds  %8.1f ms  ratio to %zu: %.2f, of the rounds' ratios %.2f%s", s.n, m, base.n,
                base_median > 0 ? m / base_median : 0.0, median(pairs),
                s.n == 100000 && base.n == 5000 ? " (goal <= 1.3)" : "");
    if (s.tool > 0)
      std::printf("  ratio to sqlite3 pick + cp: %.2f%s", m / s.tool, s.n == 50000 ? " (goal <= 3)" : "");
    std::printf("\n");
  }
}

// --- many clients at once -----------------------------------------------------

// A path as one query value: everything but unreserved characters escaped.
std::string query_value(std::string_view v) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : v) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// `clients` threads for `seconds` against one engine on the library, each
// going round listing the library, playing a sound, generating a kit into a
// folder of its own and swapping a pad of its last kit. Every request must
// answer 200, a generate a complete kit and a swap the kit's pads; anything
// else is an error, counted and the first few printed. Returns the errors.
std::size_t load_run(std::size_t n, int seconds, int clients) {
  const BenchLibrary b = bench_library(n);
  std::vector<std::string> paths;
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(b.db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT filepath FROM sounds", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  const fs::path out = b.root / "load";
  std::error_code ec;
  fs::remove_all(out, ec);
  const fs::path bin = bench::engine_beside_this();
  if (bin.empty() || paths.empty()) {
    std::fprintf(stderr, "load: no engine binary beside this one, or an empty library\n");
    return 1;
  }
  bench::EngineProcess engine(bin, b.home, b.root);
  if (!engine.ready()) {
    std::fprintf(stderr, "load: the engine did not start\n");
    return 1;
  }
  const std::string base = engine.base_url();

  static const char* kRoutes[] = {"GET /api/library/samples", "GET /api/play", "POST /api/generate",
                                  "POST /api/swap-pad"};
  struct Client {
    std::vector<double> ms[4];
    std::vector<std::string> errors;
    std::size_t error_count = 0;
  };
  std::vector<Client> done(static_cast<std::size_t>(clients));
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> pool;
  for (int c = 0; c < clients; ++c)
    pool.emplace_back([&, c] {
      Client& me = done[static_cast<std::size_t>(c)];
      auto fail = [&](int route, const std::string& what) {
        ++me.error_count;
        if (me.errors.size() < 3) me.errors.push_back(std::string(kRoutes[route]) + ": " + what.substr(0, 300));
      };
      try {
        const net::HttpClient http(std::chrono::seconds(120));
        std::mt19937 rng(static_cast<std::uint32_t>(c + 1));
        const fs::path mine = out / ("client " + std::to_string(c));
        boost::json::value kit;  // the last generate's reply
        for (int step = c; Clock::now() < deadline; ++step) {
          const int route = step % 4;
          std::expected<net::HttpResult, std::string> reply;
          const auto t0 = Clock::now();
          if (route == 0) {
            reply = http.get(base + "/api/library/samples");
          } else if (route == 1) {
            reply = http.get(base + "/api/play?filepath=" + query_value(paths[rng() % paths.size()]));
          } else if (route == 2) {
            reply = http.post(base + "/api/generate", generate_body(mine), "application/json");
          } else {
            if (!kit.is_object()) continue;  // no kit of its own yet
            const auto& k = kit.as_object();
            boost::json::object body;
            body["current_samples"] = k.at("selected_samples");
            body["quadrant_samples"] = k.at("quadrant_samples");
            body["pad_index"] = rng() % 16;
            body["use_library"] = true;
            body["kit_name"] = k.at("kit_name");
            body["output_dir"] = mine.string();
            body["kit_mode"] = "standard";
            reply = http.post(base + "/api/swap-pad", boost::json::serialize(body), "application/json");
          }
          me.ms[route].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          if (!reply) {
            fail(route, reply.error());
            continue;
          }
          if (reply->status != 200) {
            fail(route, "HTTP " + std::to_string(reply->status) + " " + reply->body);
            continue;
          }
          if (route == 2) {
            if (const auto f = failure_of(reply->body); !f.empty()) {
              fail(route, f);
              continue;
            }
            kit = boost::json::parse(reply->body);
          } else if (route == 3) {
            boost::system::error_code jec;
            const auto v = boost::json::parse(reply->body, jec);
            const auto* o = !jec && v.is_object() ? &v.as_object() : nullptr;
            const auto* pads = o ? o->if_contains("selected_samples") : nullptr;
            if (!pads || !pads->is_array() || pads->as_array().size() != 16 || o->contains("error"))
              fail(route, reply->body);
          }
        }
      } catch (const std::exception& e) {
        fail(0, std::string("client stopped: ") + e.what());
      } catch (...) {
        fail(0, "client stopped");
      }
    });
  for (auto& t : pool) t.join();
  const double peak = engine.peak_resident_mb();
  // What the engine keeps once the clients have gone: it should hand the
  // load's memory back within a minute of idling.
  const double after_load = engine.resident_mb();
  const auto idle_start = Clock::now();
  double idle_mb = after_load;
  double idle_s = 0;
  constexpr double kIdleGoalMb = 300;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    idle_mb = engine.resident_mb();
    idle_s = std::chrono::duration<double>(Clock::now() - idle_start).count();
    if ((idle_mb <= kIdleGoalMb && idle_s >= 8) || idle_s >= 60) break;
  }
  const bool engine_ok = engine.stop();
  fs::remove_all(out, ec);

  std::printf("load: %d clients for %d s on a library of %zu sounds, listing, playing, generating and swapping; %s\n",
              clients, seconds, n, bench::load_text().c_str());
  std::size_t errors = 0;
  for (int r = 0; r < 4; ++r) {
    std::vector<double> all;
    for (const auto& c : done) all.insert(all.end(), c.ms[r].begin(), c.ms[r].end());
    std::sort(all.begin(), all.end());
    const double p50 = all.empty() ? 0 : all[all.size() / 2];
    const double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    std::printf("  %-26s %7zu requests, p50 %8.1f ms, p99 %8.1f ms\n", kRoutes[r], all.size(), p50, p99);
  }
  for (const auto& c : done) {
    errors += c.error_count;
    for (const auto& e : c.errors) std::printf("  error: %s\n", e.c_str());
  }
  if (!engine_ok) ++errors;
  std::printf("  resident: peak %.1f MB under the load (goal <= 500), %.1f MB after it, %.1f MB after %.0f s idle "
              "(goal <= %.0f MB within 60 s: %s)\n",
              peak, after_load, idle_mb, idle_s, kIdleGoalMb, idle_mb <= kIdleGoalMb ? "met" : "missed");
  std::printf("  errors: %zu%s\n", errors, engine_ok ? "" : " (the engine did not end on its own signal)");
  return errors;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  std::vector<std::size_t> libraries;
  int runs = 10;
  int load_seconds = 0, clients = 50;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc)
      load_seconds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--clients") == 0 && i + 1 < argc)
      clients = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc)
      libraries.push_back(static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10)));
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      sizes.push_back(static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)));
  }
  if (load_seconds > 0) {
    const std::size_t library = libraries.empty() || libraries.front() == 0 ? 50000 : libraries.front();
    return load_run(library, load_seconds, clients) == 0 ? 0 : 1;
  }
  if (libraries.empty()) libraries = {5000, 20000, 50000, 100000};
  if (sizes.empty()) sizes = {20000, 50000};

  std::mt19937 rng(7);
  const auto preset = pad_presets::builtin_presets().front();
  std::size_t sink = 0;
  std::printf("kit generation without the model, one thread, median of the runs (ms per kit); %s\n",
              bench::load_text().c_str());
  std::printf("%8s %6s %8s %10s %8s %8s %8s %8s %8s %8s\n", "pool", "runs", "filter", "candidates", "select", "assign",
              "zones", "curate", "quality", "total");
  for (std::size_t n : sizes) {
    const auto pool = make_pool(n, rng);
    kitgen::UsageCounts usage;
    kitgen::PathSet recent;
    for (std::size_t i = 0; i < pool.size(); i += 97) usage[pool[i].filepath] = static_cast<std::int64_t>(i % 5);
    for (std::size_t i = 0; i < 128 && i * 131 < pool.size(); ++i) recent.insert(pool[i * 131].filepath);

    const int kits = n > 30000 ? 15 : 25;
    one_kit(pool, usage, recent, preset, sink);  // warm-up
    std::vector<double> f, c, s, a, z, cu, q, t;
    for (int r = 0; r < kits; ++r) {
      const auto st = one_kit(pool, usage, recent, preset, sink);
      f.push_back(st.filter);
      c.push_back(st.candidates);
      s.push_back(st.select);
      a.push_back(st.assign);
      z.push_back(st.zones);
      cu.push_back(st.curate);
      q.push_back(st.quality);
      t.push_back(st.total());
    }
    std::printf("%8zu %6d %8.2f %10.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f (min total %.2f)\n", n, kits, median(f),
                median(c), median(s), median(a), median(z), median(cu), median(q), median(t), bench::spread(t).min);
  }
  std::printf("(checksum %zu)\n", sink);
  std::vector<RequestFigures> figures;
  for (std::size_t library : libraries)
    if (library > 0) figures.push_back(library_request(library, runs));
  print_growth(figures, runs);
  return 0;
}
