// Pitch detection: the fundamental of a block of samples, and the pitch a whole
// sound settles on past its attack.
//
// The lowest note a kit uses sits near 30 Hz, a period of 3,200 samples at
// 96 kHz: a normalised autocorrelation over enough periods at the file's own
// rate would cost more than reading the file. So the block is first averaged
// down to a coarse rate near 5 kHz (boxes of whole samples, which also keeps
// the aliasing of hats and noise away from clear periods), where 26-1,200 Hz
// are lags of about 4 to 200. The best coarse lag is then sharpened at the
// full rate around it when it is short (a high note, where one coarse sample
// is a large part of the period). A note above what the coarse rate holds
// (a whistle, a bell, a high lead up to C8) is looked for at the full rate,
// where its period is a few samples to some tens.
//
// A constant offset in the samples is no part of the sound, but it adds to
// every lag's product and pulls the best lag off the period: each block is
// measured with its mean taken away.
//
// A hit's first moments are its click and its sweep (a kick falls from a few
// hundred hertz to its body within some tens of milliseconds): the pitch of a
// sound is read in windows from just after its loudest moment on, and the
// latest window that is still loud enough and clearly periodic answers, which
// is the note the sound settles on.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/lag_products.h"

namespace audio_engine {

namespace {

constexpr double kLowestHz = 26.0;
constexpr double kHighestHz = 1200.0;  // of the coarse search
// The highest note read at all: C8 (4,186 Hz) with a little room.
constexpr double kTopHz = 4300.0;
// The normalised correlation a period must reach to count as a clear pitch:
// noise, hats and most snares stay well below it.
constexpr double kClear = 0.6;
constexpr std::size_t kMaxCoarse = 2048;

const std::array<const char*, 12> kSharpNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Samples per coarse sample at a rate: the coarse rate stays between 5 and 10 kHz.
std::size_t coarse_factor(std::uint32_t rate) { return std::max<std::size_t>(1, rate / 5000); }

struct Found {
  double lag = 0;      // in samples of the block it was found in
  double clarity = 0;  // normalised correlation at that lag
};

// The best lag of x[0..n) in [l1, l2] by normalised autocorrelation; the
// first peak within nine tenths of the best, so that a period's multiples
// never win over the period itself.
std::optional<Found> best_lag(const float* x, std::size_t n, std::size_t l1, std::size_t l2) {
  if (l2 + 2 > n / 2 + n / 4 || l1 + 2 > l2) return std::nullopt;
  thread_local std::vector<double> suffix, r;
  thread_local std::vector<float> prod;
  suffix.resize(n + 1);
  suffix[n] = 0.0;
  for (std::size_t m = n; m-- > 0;) suffix[m] = suffix[m + 1] + static_cast<double>(x[m]) * x[m];
  const double e0 = suffix[0] - suffix[n - l2];
  if (e0 < 1e-7) return std::nullopt;
  prod.resize(l2 + 1);
  r.assign(l2 + 2, 0.0);
  detail::lag_products(x, n, l1, l2 - l1 + 1, prod.data() + l1);
  double best = 0.0;
  for (std::size_t j = l1; j <= l2; ++j) {
    const double d = std::sqrt(suffix[j] * e0);
    r[j] = d > 1e-9 ? prod[j] / d : 0.0;
    best = std::max(best, r[j]);
  }
  if (best < kClear) return std::nullopt;
  // A short period falls between coarse samples and peaks lower there:
  // it is held to a looser share of the best.
  std::size_t at = 0;
  for (std::size_t j = l1 + 1; j < l2; ++j)
    if (r[j] >= (j < 16 ? 0.78 : 0.9) * best && r[j] >= r[j - 1] && r[j] >= r[j + 1]) {
      at = j;
      break;
    }
  if (at == 0) return std::nullopt;  // the best lies on an edge of the range: no period inside it
  const double a = r[at - 1], b = r[at], c = r[at + 1];
  const double q = 2.0 * (a - 2.0 * b + c);
  const double offset = std::fabs(q) > 1e-12 ? std::clamp((a - c) / q, -0.5, 0.5) : 0.0;
  return Found{static_cast<double>(at) + offset, b};
}

// The lag near `around` (full-rate samples, +- `span`) at the full rate,
// with the same measure; none when the full rate sees no peak there. Every
// lag is summed over one overlap length, so they compare fairly; the lagged
// energies come from one running sum.
std::optional<double> sharpen(std::span<const float> s, double around, double span) {
  const std::size_t lo = static_cast<std::size_t>(std::max(2.0, std::floor(around - span)));
  const std::size_t hi = static_cast<std::size_t>(std::ceil(around + span)) + 1;
  const std::size_t n = std::min<std::size_t>(s.size(), std::max<std::size_t>(2048, 4 * hi));
  if (hi * 2 >= n) return std::nullopt;
  const float* x = s.data();
  thread_local std::vector<double> run;
  run.resize(n + 1);
  run[0] = 0.0;
  for (std::size_t k = 0; k < n; ++k) run[k + 1] = run[k] + static_cast<double>(x[k]) * x[k];
  std::array<float, 64> prod{};
  std::array<double, 64> r{};
  const std::size_t count = hi - lo + 1;
  if (count > r.size()) return std::nullopt;
  // Several lags at a time, each over its whole overlap, normalised by the
  // energies of the two stretches it multiplies.
  detail::lag_products(x, n, lo, count, prod.data());
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t j = lo + i;
    const double d = std::sqrt(run[n - j] * (run[n] - run[j]));
    r[i] = d > 1e-12 ? prod[i] / d : 0.0;
  }
  std::size_t at = 0;
  for (std::size_t i = 1; i + 1 < count; ++i)
    if (r[i] >= r[i - 1] && r[i] >= r[i + 1] && (at == 0 || r[i] > r[at])) at = i;
  if (at == 0) return std::nullopt;
  const double a = r[at - 1], b = r[at], c = r[at + 1];
  const double q = 2.0 * (a - 2.0 * b + c);
  const double offset = std::fabs(q) > 1e-12 ? std::clamp((a - c) / q, -0.5, 0.5) : 0.0;
  return static_cast<double>(lo + at) + offset;
}

// The normalised correlation of a block with itself `lag` samples on, over
// one overlap of `m` samples.
double correlation_at(std::span<const float> s, std::size_t lag, std::size_t m) {
  if (lag + m > s.size()) return 0.0;
  const float* x = s.data();
  const double e0 = detail::lag_product(x, x, m), el = detail::lag_product(x + lag, x + lag, m);
  const double d = std::sqrt(e0 * el);
  return d > 1e-12 ? detail::lag_product(s.data(), s.data() + lag, m) / d : 0.0;
}

// Whether a half or a third of the period fits as well at the full rate: a
// tone above the range (a hat's 9 kHz) repeats at every multiple of its own
// period, and the averaging can leave one of those multiples standing.
bool shorter_period_fits(std::span<const float> s, double lag) {
  for (double part : {2.0, 3.0}) {
    const auto j = static_cast<std::size_t>(std::lround(lag / part));
    if (j < 2) continue;
    const std::size_t m =
        std::min<std::size_t>(std::max<std::size_t>(1024, 8 * j), s.size() > 2 * j ? s.size() - 2 * j : 0);
    if (m < 4 * j) continue;
    if (correlation_at(s, j, m) >= 0.7) return true;
  }
  return false;
}

// The coarse signal of a block: means of `factor` samples, then each coarse
// sample with its neighbour averaged in (a second, gentler low-pass).
void coarse_of(std::span<const float> s, std::size_t factor, std::vector<float>& out) {
  const std::size_t n = std::min(kMaxCoarse, s.size() / factor);
  out.resize(n);
  const float inv = 1.0f / static_cast<float>(factor);
  float prev = 0.0f;
  for (std::size_t j = 0; j < n; ++j) {
    // Four sums side by side, so that the adds do not wait on each other.
    const float* p = s.data() + j * factor;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    std::size_t k = 0;
    for (; k + 4 <= factor; k += 4) {
      s0 += p[k];
      s1 += p[k + 1];
      s2 += p[k + 2];
      s3 += p[k + 3];
    }
    for (; k < factor; ++k) s0 += p[k];
    const float v = ((s0 + s1) + (s2 + s3)) * inv;
    out[j] = j ? 0.5f * (prev + v) : v;
    prev = v;
  }
}

struct BlockPitch {
  double hz = 0;
  double clarity = 0;
};

// A note above the coarse range, looked for at the full rate among the
// periods of kTopHz down to a little below kHighestHz. The search reads the
// block's differences from sample to sample, which keep a high note's period
// but leave a low sound under it (a kick's tail under a hat) some hundred
// times weaker: at lags of some tens of samples such a sound still
// correlates almost whole and would pass for a period.
std::optional<BlockPitch> high_pitch(std::span<const float> s, std::uint32_t rate) {
  const std::size_t n = std::min<std::size_t>(s.size(), 4097);
  if (n < 2) return std::nullopt;
  thread_local std::vector<float> d;
  d.resize(n - 1);
  const float* x = s.data();
  float* dx = d.data();
#pragma omp simd
  for (std::size_t i = 0; i < n - 1; ++i) dx[i] = x[i + 1] - x[i];
  // A little beyond the top, so that a period just inside it is a peak.
  const std::size_t l1 = std::max<std::size_t>(2, static_cast<std::size_t>(rate / (1.2 * kTopHz)));
  const std::size_t l2 = static_cast<std::size_t>(rate / (0.8 * kHighestHz)) + 1;
  auto found = best_lag(d.data(), d.size(), l1, l2);
  if (!found || shorter_period_fits(d, found->lag)) return std::nullopt;
  const double hz = static_cast<double>(rate) / found->lag;
  if (!(hz >= 0.8 * kHighestHz && hz <= kTopHz)) return std::nullopt;
  return BlockPitch{hz, found->clarity};
}

// How much of a block any search below reads.
std::size_t searched_part(std::size_t block_size, std::uint32_t rate) {
  return std::min(block_size, std::max<std::size_t>(kMaxCoarse * coarse_factor(rate), 4096));
}

// `sum`: sum_in_order of the searched part, when the caller has it; `pcm`:
// the block holds integer samples as decoded (detail::sum_of_pcm).
std::optional<BlockPitch> block_pitch(std::span<const float> block, std::uint32_t rate,
                                      std::optional<double> sum = std::nullopt, bool pcm = false) {
  if (block.size() < 512 || rate == 0) return std::nullopt;
  const std::size_t f = coarse_factor(rate);
  // The part any search below reads, with its mean taken away.
  thread_local std::vector<float> centred;
  const std::size_t part = searched_part(block.size(), rate);
  if (!sum) sum = pcm ? detail::sum_of_pcm(block.data(), part) : detail::sum_in_order(block.data(), part);
  const auto mean = static_cast<float>(*sum / static_cast<double>(part));
  if (centred.size() < part) centred.resize(part);
  // One difference a sample: lanes of any width give the same floats.
  const float* from = block.data();
  float* to = centred.data();
#pragma omp simd
  for (std::size_t i = 0; i < part; ++i) to[i] = from[i] - mean;
  const std::span<const float> s(centred.data(), part);
  const double coarse_rate = static_cast<double>(rate) / static_cast<double>(f);
  thread_local std::vector<float> coarse;
  coarse_of(s, f, coarse);
  const std::size_t l1 = std::max<std::size_t>(2, static_cast<std::size_t>(coarse_rate / kHighestHz));
  const std::size_t l2 =
      std::min<std::size_t>(static_cast<std::size_t>(coarse_rate / kLowestHz) + 1, coarse.size() / 2);
  // A sound whose energy the coarse signal mostly lost lies above what it
  // holds, and the full rate is asked first. Should it show no period there,
  // the coarse signal is read only when it holds a real part of the sound
  // (a snare's body under its rattle), not just what the averaging left of
  // a high tone.
  if (f > 1) {
    const std::size_t used = std::min(s.size(), coarse.size() * f);
    const double full = detail::lag_product(s.data(), s.data(), used) / static_cast<double>(std::max<std::size_t>(used, 1));
    const double kept =
        detail::lag_product(coarse.data(), coarse.data(), coarse.size()) / static_cast<double>(std::max<std::size_t>(coarse.size(), 1));
    if (kept < 0.5 * full) {
      if (auto high = high_pitch(s, rate)) return high;
      if (kept < 0.1 * full) return std::nullopt;
    }
  }
  auto found = best_lag(coarse.data(), coarse.size(), l1, l2);
  if (!found) return high_pitch(s, rate);
  double lag = found->lag * static_cast<double>(f);
  // One coarse sample is more than a fiftieth of a short period: sharpen it.
  if (f > 1 && found->lag < 50.0)
    if (auto fine = sharpen(s, lag, static_cast<double>(f) * 1.5)) lag = *fine;
  // A shorter period that fits as well is a note above the coarse range
  // whose multiple the coarse search saw.
  if (f > 1 && shorter_period_fits(s, lag)) return high_pitch(s, rate);
  const double hz = static_cast<double>(rate) / lag;
  if (!(hz >= kLowestHz && hz <= kHighestHz)) return std::nullopt;
  return BlockPitch{hz, found->clarity};
}

// The power of a stretch without its offset: a constant is no loudness.
// `sum` is sum_in_order of the stretch.
double mean_square(std::span<const float> s, double sum) {
  if (s.empty()) return 0.0;
  const double n = static_cast<double>(s.size()), mean = sum / n;
  return std::max(0.0, detail::lag_product(s.data(), s.data(), s.size()) / n - mean * mean);
}

}  // namespace

std::optional<Pitch> pitch_of_hz(double hz) {
  if (!(hz > 0.0) || !std::isfinite(hz)) return std::nullopt;
  const double m = std::round(12.0 * std::log2(hz / 440.0) + 69.0);
  if (m < 0 || m > 127) return std::nullopt;
  const int mi = static_cast<int>(m);
  return Pitch{static_cast<float>(hz), midi_note_name(mi)};
}

std::string midi_note_name(int midi) {
  if (midi < 0 || midi > 127) return {};
  return fmt::format("{}{}", kSharpNames[static_cast<std::size_t>(midi % 12)], midi / 12 - 1);
}

std::optional<Pitch> pitch_to_note_name(std::span<const float> s, std::uint32_t sample_rate) {
  auto p = block_pitch(s, sample_rate);
  if (!p) return std::nullopt;
  return pitch_of_hz(p->hz);
}

std::size_t pitch_head_frames(std::uint32_t sample_rate) {
  // The attack (up to 150 ms to the loudest moment, then 40 ms) and four
  // windows of 160 ms, 100 ms apart.
  return static_cast<std::size_t>(std::min<double>(0.75 * sample_rate, 1 << 20));
}

std::optional<Pitch> sound_pitch(std::span<const float> mono, std::uint32_t sample_rate, bool pcm) {
  if (sample_rate == 0 || mono.size() < 512) return std::nullopt;
  const std::size_t rate = sample_rate;
  // The loudest moment of the first 150 ms ends the attack.
  const std::size_t search = std::min(mono.size(), rate * 15 / 100);
  const float* m = mono.data();
  const float peak = detail::largest_magnitude(m, search);
  std::size_t peak_at = 0;
  while (peak_at < search && std::fabs(m[peak_at]) < peak) ++peak_at;
  const std::size_t window = rate * 16 / 100, hop = rate / 10;
  std::size_t first = peak_at + rate * 4 / 100;
  // A sound too short for a window after its attack is read whole at its end.
  if (first + window > mono.size()) first = mono.size() > window ? mono.size() - window : 0;
  std::array<std::size_t, 4> starts{};
  std::size_t windows = 0;
  for (std::size_t s = first; s + window <= mono.size() && windows < starts.size(); s += hop) starts[windows++] = s;
  if (windows == 0) starts[windows++] = first;
  // Loud enough: within 30 dB of the loudest window's level. Each window's
  // sum is kept for its pitch, which takes the same mean away.
  std::array<double, 4> level{}, sum{};
  double loudest = 0.0;
  const auto window_at = [&](std::size_t i) {
    return mono.subspan(starts[i], std::min(window, mono.size() - starts[i]));
  };
  for (std::size_t i = 0; i < windows; ++i) {
    const std::span<const float> w = window_at(i);
    sum[i] = pcm ? detail::sum_of_pcm(w.data(), w.size()) : detail::sum_in_order(w.data(), w.size());
    level[i] = mean_square(w, sum[i]);
    loudest = std::max(loudest, level[i]);
  }
  if (loudest <= 1e-10) return std::nullopt;
  // The latest window still loud enough, where the note has settled; should
  // that one hold no clear period (a tail gone to noise), the first one.
  std::size_t latest = windows;
  while (latest-- > 0 && level[latest] < loudest * 1e-3) {
  }
  if (latest >= windows) return std::nullopt;
  const auto read_at = [&](std::size_t i) {
    const std::span<const float> w = window_at(i);
    return block_pitch(w, sample_rate,
                       searched_part(w.size(), sample_rate) == w.size() ? std::optional<double>(sum[i]) : std::nullopt,
                       pcm);
  };
  auto p = read_at(latest);
  if (!p && latest > 0) p = read_at(0);
  if (!p) return std::nullopt;
  return pitch_of_hz(p->hz);
}

}  // namespace audio_engine
