// Kit generation without the model: the whole selection road of one request
// (pool filter, candidate list and prompt, rule-based selection, slot
// assignment, 64 zones, curation, quality audit) over a generated pool, in
// milliseconds per kit, stage by stage. The export and the database are left
// out: they have benchmarks of their own.
//
//   kitgen_bench [pool size ...]      (default: 20000 50000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "bench_stats.h"
#include "kitgen/internal.h"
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
  auto pads = pad_presets::assign_samples_to_slots(std::move(selected), filtered, preset);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {20000, 50000};

  std::mt19937 rng(7);
  const auto preset = pad_presets::builtin_presets().front();
  std::size_t sink = 0;
  std::printf("kit generation without the model, one thread, median of the runs (ms per kit); %s\n",
              bench::load_text().c_str());
  std::printf("%8s %6s %8s %10s %8s %8s %8s %8s %8s %8s\n", "pool", "runs", "filter", "candidates", "select", "assign",
              "zones", "curate", "quality", "total");
  for (std::size_t n : sizes) {
    const auto library = make_pool(n, rng);
    kitgen::UsageCounts usage;
    kitgen::PathSet recent;
    for (std::size_t i = 0; i < library.size(); i += 97) usage[library[i].filepath] = static_cast<std::int64_t>(i % 5);
    for (std::size_t i = 0; i < 128 && i * 131 < library.size(); ++i) recent.insert(library[i * 131].filepath);

    const int runs = n > 30000 ? 15 : 25;
    one_kit(library, usage, recent, preset, sink);  // warm-up
    std::vector<double> f, c, s, a, z, cu, q, t;
    for (int r = 0; r < runs; ++r) {
      const auto st = one_kit(library, usage, recent, preset, sink);
      f.push_back(st.filter);
      c.push_back(st.candidates);
      s.push_back(st.select);
      a.push_back(st.assign);
      z.push_back(st.zones);
      cu.push_back(st.curate);
      q.push_back(st.quality);
      t.push_back(st.total());
    }
    std::printf("%8zu %6d %8.2f %10.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f (min total %.2f)\n", n, runs, median(f),
                median(c), median(s), median(a), median(z), median(cu), median(q), median(t), bench::spread(t).min);
  }
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
