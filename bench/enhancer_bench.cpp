// The enhancement chain on the file a UI slider re-renders on every move: a
// 30 s stereo 44.1 kHz loop through every vibe preset (and every stage on,
// one section off, one channel of it alone), on one core. Prints ms
// per file, the real-time factor and MB/s of float samples, plus the WAV write
// and the metrics pass, and sox running a comparable filter cascade on the
// same file for scale, timed by the child's wall clock. Each figure is the
// minimum and the median of five repetitions; the load average heads the run.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "sample_enhancer/sample_enhancer.h"

namespace se = sample_enhancer;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = 30 * kRate;

const std::vector<float>& loop() {
  static const std::vector<float> x = [] {
    std::vector<float> v(kFrames * 2);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (std::size_t i = 0; i < kFrames; ++i) {
      const float t = static_cast<float>(i % (kRate / 2)) / kRate;  // a hit every half second
      const float hit = 0.7f * std::exp(-t * 14.0f) * std::sin(2.0f * std::numbers::pi_v<float> * 55.0f * t) +
                        0.2f * std::exp(-t * 60.0f) * d(rng) + 0.02f * d(rng);
      v[2 * i] = hit;
      v[2 * i + 1] = 0.9f * hit + 0.01f * d(rng);
    }
    return v;
  }();
  return x;
}

// Five repetitions, reported as their minimum, median and spread.
void repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(loop().size() * sizeof(float)));
  state.counters["audio_s_per_s"] =
      benchmark::Counter(30.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void render(benchmark::State& state, const se::EnhancerParams& p) {
  for (auto _ : state) {
    auto out = se::process_buffer(loop(), kRate, 2, p);
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}

void BM_ProcessBuffer(benchmark::State& state, const char* vibe) { render(state, se::preset_for_vibe(vibe)); }
BENCHMARK_CAPTURE(BM_ProcessBuffer, modern_trap, "Modern Trap")->Apply(repeated);
BENCHMARK_CAPTURE(BM_ProcessBuffer, pop, "Pop")->Apply(repeated);
BENCHMARK_CAPTURE(BM_ProcessBuffer, lofi, "Lo-fi")->Apply(repeated);
BENCHMARK_CAPTURE(BM_ProcessBuffer, club, "Club")->Apply(repeated);

// Beyond the presets: every stage on (the wow and the mono-sub filter too),
// one section off (the chain's general path), and one channel.
se::EnhancerParams every_stage() {
  auto p = se::preset_for_vibe("Lo-fi");
  p.strict_mono_sub = true;
  p.harmonic_odd_even = -0.3f;  // the tanh curve
  return p;
}
void BM_ProcessBufferEveryStage(benchmark::State& state) { render(state, every_stage()); }
BENCHMARK(BM_ProcessBufferEveryStage)->Apply(repeated);

void BM_ProcessBufferNoMudCut(benchmark::State& state) {
  auto p = se::preset_for_vibe("Pop");
  p.mud_cut_db = 0;
  render(state, p);
}
BENCHMARK(BM_ProcessBufferNoMudCut)->Apply(repeated);

void BM_ProcessChannelLofi(benchmark::State& state) {
  const auto p = se::preset_for_vibe("Lo-fi");
  static const std::vector<float> left = [] {
    std::vector<float> l(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) l[i] = loop()[2 * i];
    return l;
  }();
  for (auto _ : state) {
    auto out = se::process_channel(left, kRate, p);
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}
BENCHMARK(BM_ProcessChannelLofi)->Apply(repeated);

void BM_ComputeMetrics(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(se::compute_metrics(loop(), kRate, 16, 2));
  report(state);
}
BENCHMARK(BM_ComputeMetrics)->Apply(repeated);

void BM_SaveWav16(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "enhancer_bench_out.wav";
  for (auto _ : state) benchmark::DoNotOptimize(se::save_wav(path, loop(), kRate, 16, 2));
  std::filesystem::remove(path);
  report(state);
}
BENCHMARK(BM_SaveWav16)->Apply(repeated);

void BM_EnhanceFile(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto in = dir / "enhancer_bench_in.wav";
  (void)se::save_wav(in, loop(), kRate, 16, 2);
  const auto p = se::preset_for_vibe("Modern Trap");
  for (auto _ : state) benchmark::DoNotOptimize(se::enhance_file(in, dir / "enhancer_bench_enh.wav", p));
  std::filesystem::remove(in);
  std::filesystem::remove(dir / "enhancer_bench_enh.wav");
  report(state);
}
BENCHMARK(BM_EnhanceFile)->Apply(repeated);

// sox with six biquads (the chain's filter count for Modern Trap) on the same
// file, reading and writing 16-bit WAV: an outside reference for scale.
void BM_SoxSixBiquads(benchmark::State& state) {
  if (std::system("sox --version > /dev/null 2>&1") != 0) {
    state.SkipWithError("sox not installed");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path();
  const auto in = dir / "enhancer_bench_sox_in.wav";
  (void)se::save_wav(in, loop(), kRate, 16, 2);
  const std::string cmd = "sox -D '" + in.string() + "' '" + (dir / "enhancer_bench_sox_out.wav").string() +
                          "' highpass 30 equalizer 300 1.2q -3 equalizer 3800 1.8q -1.5 bass -1.5 200 1s "
                          "equalizer 9500 1.2q 2 lowpass 19000";
  // The child does the work: its wall time is the figure, not this process's
  // processor time, which is nearly nothing while it waits.
  for (auto _ : state) {
    const double ms = bench::child_wall_ms(cmd);
    if (ms < 0) {
      state.SkipWithError("sox failed");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
  }
  std::filesystem::remove(in);
  std::filesystem::remove(dir / "enhancer_bench_sox_out.wav");
  report(state);
}
BENCHMARK(BM_SoxSixBiquads)->Apply(repeated)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("load", bench::load_text());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
