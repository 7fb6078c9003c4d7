// Spectral figures, zero crossings, attack and stereo width of the samples the
// full analysis reads. The spectrum goes through KissFFT's real transform.
#include "audio/spectrum.h"

#include <kiss_fftr.h>
#include <soxr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/lag_products.h"

namespace audio_engine::detail {

namespace {

constexpr int kFrame = 8192;

int onset_frame_length(std::uint32_t sample_rate) {
  return std::min(8192, 2048 * static_cast<int>((sample_rate + 47999) / 48000));
}

// The timbre bands' edges: kTimbreBands bands evenly spaced in log
// frequency from 30 Hz to 16 kHz.
const std::array<double, kTimbreBands + 1>& timbre_edges() {
  static const std::array<double, kTimbreBands + 1> edges = [] {
    std::array<double, kTimbreBands + 1> e{};
    for (std::size_t i = 0; i < e.size(); ++i)
      e[i] = 30.0 * std::pow(16000.0 / 30.0, static_cast<double>(i) / static_cast<double>(kTimbreBands));
    return e;
  }();
  return edges;
}

// Adds a bin's power to its timbre band; `b` walks up with the frequency.
inline void add_to_band(double f, double p, std::size_t& b, BandPowers& bands) {
  static const std::array<double, kTimbreBands + 1>& e = timbre_edges();
  if (f < e.front() || f >= e.back()) return;
  while (b + 1 < kTimbreBands && f >= e[b + 1]) ++b;
  bands[b] += p;
}

// What std::max_element finds, in lanes: the first value stands unless a
// larger one follows, so a value that is not a number counts only in first
// place (every comparison with it is false). Any lane order gives the same
// largest number, so the wider builds are chosen at load time where the
// processor has them, with enough lanes that no maximum waits on the last.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
float largest_in_order(std::span<const float> v) {
  const float first = v.front();
  if (std::isnan(first)) return first;
  constexpr std::size_t kLanes = 64;
  float lane[kLanes];
  for (float& l : lane) l = first;
  const float* x = v.data();
  std::size_t k = 0;
  for (; k + kLanes <= v.size(); k += kLanes)
#pragma omp simd
    for (std::size_t j = 0; j < kLanes; ++j) lane[j] = x[k + j] > lane[j] ? x[k + j] : lane[j];
  float best = first;
  for (float l : lane) best = l > best ? l : best;
  for (; k < v.size(); ++k) best = x[k] > best ? x[k] : best;
  return best;
}

// How many neighbours of x[0..n) differ in being below zero: a count, the
// same in lanes of any width (an unsigned count a lane, in runs short enough
// that none can overflow).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
std::size_t
sign_changes(const float* m, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t from = 1; from < n;) {
    const std::size_t to = std::min(n, from + (std::size_t{1} << 30));
    std::uint32_t run = 0;
#pragma omp simd reduction(+ : run)
    for (std::size_t i = from; i < to; ++i) run += static_cast<std::uint32_t>((m[i - 1] < 0.0f) != (m[i] < 0.0f));
    total += run;
    from = to;
  }
  return total;
}

// The Hann-windowed frame: one product of a float and a double and one
// rounding a sample, the same floats in lanes of any width (no sum, so no
// product can fuse with one).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void windowed(const float* from, const double* w, std::size_t len, float* in) {
#pragma omp simd
  for (std::size_t i = 0; i < len; ++i) in[i] = static_cast<float>(from[i] * w[i]);
}

// Milliseconds from the onset (the first frame whose magnitude is a tenth of
// `peak`, the largest magnitude) to the first frame at nine tenths of it.
float attack_from_peak(std::span<const float> values, float peak, std::uint32_t sample_rate) {
  if (peak <= 0.0f) return 0.0f;
  std::size_t onset = 0;
  while (std::fabs(values[onset]) < 0.1f * peak) ++onset;
  std::size_t top = onset;
  while (std::fabs(values[top]) < 0.9f * peak) ++top;
  return static_cast<float>(1000.0 * static_cast<double>(top - onset) / sample_rate);
}

// How much the strongest bin between 40 Hz and 5 kHz stands above the mean of
// those bins (dB), and its frequency (log Hz): a tuned drum or a rim's ring
// holds one, a snare's rattle or a clap's noise none.
void tone_peak(const std::vector<double>& power, double bin_hz, float& crest_db, float& log_hz) {
  const std::size_t lo = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(40.0 / bin_hz)));
  const std::size_t hi = std::min(power.size(), static_cast<std::size_t>(5000.0 / bin_hz) + 1);
  double sum = 0.0, best = 0.0;
  std::size_t at = lo;
  for (std::size_t k = lo; k < hi; ++k) {
    sum += power[k];
    if (power[k] > best) best = power[k], at = k;
  }
  if (hi <= lo || sum <= 0.0) {
    crest_db = 0.0f;
    log_hz = 0.0f;
    return;
  }
  crest_db = static_cast<float>(10.0 * std::log10(best * static_cast<double>(hi - lo) / sum));
  log_hz = static_cast<float>(std::log(static_cast<double>(at) * bin_hz));
}

struct FftDeleter {
  void operator()(kiss_fftr_state* c) const { kiss_fftr_free(c); }
};

}  // namespace

Spectrum spectrum_of(std::span<const float> mono, std::uint32_t sample_rate) {
  return spectrum_frames(mono, sample_rate, kFrame);
}

Spectrum spectrum_frames(std::span<const float> mono, std::uint32_t sample_rate, std::size_t frame,
                         std::vector<BandPowers>* frame_bands) {
  Spectrum out;
  const int flen = static_cast<int>(frame);
  if (mono.empty() || sample_rate == 0 || flen < 2) return out;
  // The plan, the window, the buffers and each bin's timbre band of the last
  // frame length (and rate) asked on this thread: a sound's few frames cost
  // no allocation and no cosine.
  struct BandMap {
    std::uint32_t rate = 0;
    std::array<std::size_t, kTimbreBands + 1> first{};
  };
  struct Plan {
    int len = 0;
    std::uint32_t band_rate = 0;
    std::vector<BandMap> band_maps;  // of this frame length
    std::unique_ptr<kiss_fftr_state, FftDeleter> cfg;
    std::vector<double> window;
    std::vector<double> power, frame_power;
    std::vector<float> in;
    std::vector<kiss_fft_cpx> bins;
    // The bins of each timbre band: band b holds bins first[b] to first[b + 1] - 1.
    std::array<std::size_t, kTimbreBands + 1> first{};
  };
  thread_local Plan plan;
  const std::size_t bins = flen / 2 + 1;
  if (plan.len != flen) {
    plan.cfg.reset(kiss_fftr_alloc(flen, 0, nullptr, nullptr));
    plan.len = plan.cfg ? flen : 0;
    plan.window.clear();
    plan.band_rate = 0;
    plan.band_maps.clear();
    plan.in.resize(static_cast<std::size_t>(flen));
    plan.bins.resize(bins);
    plan.frame_power.resize(bins);
  }
  kiss_fftr_state* const cfg = plan.cfg.get();
  if (!cfg) return out;
  if (frame_bands && plan.band_rate != sample_rate) {
    // The bins of each band at this rate, worked out once per rate: a
    // folder that mixes 44.1 and 48 kHz files asks for both in turn.
    const auto known = std::find_if(plan.band_maps.begin(), plan.band_maps.end(),
                                    [&](const BandMap& m) { return m.rate == sample_rate; });
    if (known != plan.band_maps.end()) {
      plan.first = known->first;
    } else {
      // The bins add_to_band puts in each band, walking up as it does: bands
      // follow each other without a gap, as the bins do.
      const double hz = static_cast<double>(sample_rate) / flen;
      const auto& e = timbre_edges();
      const auto band_of = [&](std::size_t k) -> int {
        const double f = static_cast<double>(k) * hz;
        if (f < e.front() || f >= e.back()) return -1;
        std::size_t b = 0;
        while (b + 1 < kTimbreBands && f >= e[b + 1]) ++b;
        return static_cast<int>(b);
      };
      // The bins inside the bands lie between lo and hi; a band may hold none.
      std::size_t lo = 1;
      while (lo < bins && band_of(lo) < 0) ++lo;
      std::size_t hi = lo;
      while (hi < bins && band_of(hi) >= 0) ++hi;
      std::size_t k = lo;
      for (std::size_t band = 0; band < kTimbreBands; ++band) {
        while (k < hi && band_of(k) < static_cast<int>(band)) ++k;
        plan.first[band] = k;
      }
      plan.first[kTimbreBands] = hi;
      if (plan.band_maps.size() >= 8) plan.band_maps.clear();
      plan.band_maps.push_back({sample_rate, plan.first});
    }
    plan.band_rate = sample_rate;
  }
  std::vector<double>& power = plan.power;
  power.assign(bins, 0.0);
  float* const in = plan.in.data();
  kiss_fft_cpx* const frame_bins = plan.bins.data();
  const std::size_t n = mono.size();
  const std::size_t hop = flen / 2;
  // The Hann window of a frame of `len` samples; every frame but a short first
  // one has the full length, so its window is worked out once.
  auto hann = [](std::size_t len, std::vector<double>& w) {
    const double denom = len > 1 ? static_cast<double>(len - 1) : 1.0;
    w.resize(len);
    for (std::size_t i = 0; i < len; ++i) w[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / denom);
  };
  // The full frame's window stays worked out when a short signal's comes
  // between.
  thread_local std::vector<double> short_window;
  for (std::size_t start = 0; start < n; start += hop) {
    const std::size_t len = std::min<std::size_t>(flen, n - start);
    // The last frames of a longer signal are covered by the frame before.
    if (start > 0 && len < static_cast<std::size_t>(flen)) break;
    std::vector<double>& window = len == static_cast<std::size_t>(flen) ? plan.window : short_window;
    if (window.size() != len) hann(len, window);
    windowed(mono.data() + start, window.data(), len, in);
    std::fill(in + len, in + flen, 0.0f);
    if (flen == 2048)
      real_fft_2048(in, &frame_bins[0].r);
    else
      kiss_fftr(cfg, in, frame_bins);
    // Each bin's power once, for the mean spectrum and the frame's bands.
    double* const p = plan.frame_power.data();
    bin_powers(&frame_bins[0].r, bins, p);
    double* const sum = power.data();
#pragma omp simd
    for (std::size_t k = 0; k < bins; ++k) sum[k] += p[k];
    if (frame_bands) {
      // Each band's sum in a register, bin after bin as before: a sum kept
      // in the array would wait on its own store at every bin.
      BandPowers bands{};
      for (std::size_t band = 0; band < kTimbreBands; ++band) {
        double sum = 0.0;
        for (std::size_t k = plan.first[band]; k < plan.first[band + 1]; ++k) sum += p[k];
        bands[band] = sum;
      }
      frame_bands->push_back(bands);
    }
  }
  const double bin_hz = static_cast<double>(sample_rate) / flen;
  double total = 0, weighted = 0, log_sum = 0;
  std::size_t counted = 0;
  std::array<double, 6> band{};
  for (std::size_t k = 1; k < bins; ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    if (f < kBandEdges.front() || f > kBandEdges.back()) continue;
    const double p = power[k];
    total += p;
    weighted += f * p;
    log_sum += std::log(p + 1e-20);
    ++counted;
    std::size_t b = 0;
    while (b + 1 < band.size() && f >= kBandEdges[b + 1]) ++b;
    band[b] += p;
  }
  if (total <= 1e-12 || counted == 0) return out;
  for (std::size_t b = 0; b < band.size(); ++b) out.band_pct[b] = static_cast<float>(100.0 * band[b] / total);
  const double centroid = weighted / total;
  out.centroid_hz = static_cast<float>(centroid);
  double spread = 0, running = 0;
  bool rolled = false;
  for (std::size_t k = 1; k < bins; ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    if (f < kBandEdges.front() || f > kBandEdges.back()) continue;
    spread += (f - centroid) * (f - centroid) * power[k];
    running += power[k];
    if (!rolled && running >= 0.85 * total) {
      out.rolloff_hz = static_cast<float>(f);
      rolled = true;
    }
  }
  out.bandwidth_hz = static_cast<float>(std::sqrt(spread / total));
  const double arith = total / static_cast<double>(counted);
  out.flatness = static_cast<float>(std::clamp(std::exp(log_sum / static_cast<double>(counted)) / arith, 0.0, 1.0));
  if (frame_bands) tone_peak(power, bin_hz, out.crest_db, out.peak_log_hz);
  return out;
}

float zero_crossing_rate(std::span<const float> mono) {
  if (mono.size() < 2) return 0.0f;
  // Counted without a branch, in lanes: a sign that changes at random (noise)
  // would cost a mispredicted jump a sample.
  const std::size_t crossings = sign_changes(mono.data(), mono.size());
  return static_cast<float>(static_cast<double>(crossings) / static_cast<double>(mono.size() - 1));
}

float attack_ms(std::span<const float> amplitude, std::uint32_t sample_rate) {
  if (amplitude.empty() || sample_rate == 0) return 0.0f;
  return attack_from_peak(amplitude, largest_in_order(amplitude), sample_rate);
}

float stereo_width(double mid_energy, double side_energy) {
  const double sum = mid_energy + side_energy;
  if (sum <= 1e-12) return 0.0f;
  return static_cast<float>(std::clamp(2.0 * side_energy / sum, 0.0, 1.0));
}

std::size_t onset_centroid_frames(std::uint32_t sample_rate) {
  return 5 * static_cast<std::size_t>(onset_frame_length(sample_rate));
}

namespace {

// What of the onset frame is measured: its centroid alone (the stored
// brightness), the figures the identity reads, or those and the timbre's.
enum class OnsetWant { centroid, figures, timbre };

OnsetSpectrum onset_frame(std::span<const float> mono, std::uint32_t sample_rate, OnsetWant want) {
  const bool with_timbre = want == OnsetWant::timbre, figures = want != OnsetWant::centroid;
  OnsetSpectrum out;
  if (mono.empty() || sample_rate == 0) return out;
  const int len = onset_frame_length(sample_rate);
  struct Plan {
    int len = 0;
    std::unique_ptr<kiss_fftr_state, FftDeleter> cfg;
    std::vector<float> window, in;
    std::vector<kiss_fft_cpx> bins;
  };
  thread_local Plan plan;
  if (plan.len != len) {
    plan.cfg.reset(kiss_fftr_alloc(len, 0, nullptr, nullptr));
    if (!plan.cfg) return out;
    plan.len = len;
    plan.window.resize(static_cast<std::size_t>(len));
    for (int i = 0; i < len; ++i) plan.window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (len - 1)));
    plan.in.resize(static_cast<std::size_t>(len));
    plan.bins.resize(static_cast<std::size_t>(len / 2 + 1));
  }
  // The onset within the first four frames' worth: the loudest moment of a
  // hit lies there, and the rest of a long sound need not be looked at.
  const std::size_t look = std::min<std::size_t>(mono.size(), 4 * static_cast<std::size_t>(len));
  const float* m = mono.data();
  const float peak = detail::largest_magnitude(m, look);
  if (peak <= 0.0f) return out;
  std::size_t start = 0;
  while (start < look && std::fabs(m[start]) < 0.1f * peak) ++start;
  const std::size_t have = std::min<std::size_t>(static_cast<std::size_t>(len), mono.size() - start);
  // One product a sample: lanes of any width give the same floats.
  const float* from = m + start;
  const float* w = plan.window.data();
  float* in = plan.in.data();
#pragma omp simd
  for (std::size_t i = 0; i < have; ++i) in[i] = from[i] * w[i];
  std::fill(plan.in.begin() + static_cast<std::ptrdiff_t>(have), plan.in.end(), 0.0f);
  if (len == 2048)
    real_fft_2048(plan.in.data(), &plan.bins[0].r);
  else
    kiss_fftr(plan.cfg.get(), plan.in.data(), plan.bins.data());
  const double bin_hz = static_cast<double>(sample_rate) / len;
  double total = 0.0, weighted = 0.0, log_sum = 0.0;
  std::size_t counted = 0;
  std::array<double, 6> band{};
  std::size_t b = 0, tb = 0;
  thread_local std::vector<double> power, bin_power;
  if (with_timbre) power.assign(plan.bins.size(), 0.0);
  bin_power.resize(plan.bins.size());
  bin_powers(&plan.bins[0].r, plan.bins.size(), bin_power.data());
  for (std::size_t k = 1; k < plan.bins.size(); ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    const double p = bin_power[k];
    if (with_timbre) add_to_band(f, p, tb, out.bands);
    if (f < kBandEdges.front() || f > kBandEdges.back()) continue;
    if (with_timbre) power[k] = p;
    total += p;
    weighted += f * p;
    if (!figures) continue;
    log_sum += std::log(p + 1e-20);
    ++counted;
    while (b + 1 < band.size() && f >= kBandEdges[b + 1]) ++b;
    band[b] += p;
  }
  // Not a number (a file of non-finite samples) is no brightness either.
  const double c = total > 1e-12 ? weighted / total : 0.0;
  if (!std::isfinite(c) || total <= 1e-12) return out;
  out.centroid_hz = static_cast<float>(c);
  if (!figures) return out;
  for (std::size_t i = 0; i < band.size(); ++i) out.band_share[i] = static_cast<float>(band[i] / total);
  const double arith = total / static_cast<double>(counted);
  const double flat = std::exp(log_sum / static_cast<double>(counted)) / arith;
  out.flatness = std::isfinite(flat) ? static_cast<float>(std::clamp(flat, 0.0, 1.0)) : 0.0f;
  double running = 0.0;
  for (std::size_t k = 1; with_timbre && k < power.size(); ++k) {
    running += power[k];
    if (running >= 0.85 * total) {
      out.rolloff_hz = static_cast<float>(static_cast<double>(k) * bin_hz);
      break;
    }
  }
  if (with_timbre) tone_peak(power, bin_hz, out.crest_db, out.peak_log_hz);
  out.measured = true;
  return out;
}

}  // namespace

float onset_centroid_hz(std::span<const float> mono, std::uint32_t sample_rate) {
  return onset_frame(mono, sample_rate, OnsetWant::centroid).centroid_hz;
}

OnsetSpectrum onset_spectrum(std::span<const float> mono, std::uint32_t sample_rate, bool with_timbre) {
  return onset_frame(mono, sample_rate, with_timbre ? OnsetWant::timbre : OnsetWant::figures);
}

namespace {

// Each band's share of the energy, in dB; a band that holds nothing reads
// -100 dB.
std::array<float, kTimbreBands> log_shares(const BandPowers& bands) {
  double total = 0.0;
  for (double p : bands) total += p;
  std::array<float, kTimbreBands> out{};
  for (std::size_t i = 0; i < kTimbreBands; ++i)
    out[i] = static_cast<float>(10.0 * std::log10(total > 0.0 ? bands[i] / total + 1e-10 : 1e-10));
  return out;
}

// Coefficients 1..kTimbreCepstra of the DCT-II of the log band shares.
void put_cepstrum(std::vector<float>& out, const std::array<float, kTimbreBands>& logs) {
  // The cosines, worked out once.
  static const auto cosines = [] {
    std::array<std::array<double, kTimbreBands>, kTimbreCepstra + 1> t{};
    for (std::size_t c = 1; c <= kTimbreCepstra; ++c)
      for (std::size_t i = 0; i < kTimbreBands; ++i)
        t[c][i] = std::cos(M_PI * static_cast<double>(c) * (static_cast<double>(i) + 0.5) /
                           static_cast<double>(kTimbreBands));
    return t;
  }();
  for (std::size_t c = 1; c <= kTimbreCepstra; ++c) {
    double sum = 0.0;
    for (std::size_t i = 0; i < kTimbreBands; ++i) sum += logs[i] * cosines[c][i];
    out.push_back(static_cast<float>(sum / static_cast<double>(kTimbreBands)));
  }
}

double db_ratio(double a, double b) { return 10.0 * std::log10((a + 1e-20) / (b + 1e-20)); }

// Everything of the timbre but the levels after the loudest moment, which
// put_envelope appends.
void put_timbre(std::vector<float>& t, const OnsetSpectrum& onset, const Spectrum& body,
                const std::vector<BandPowers>& frames) {
  BandPowers mean{};
  for (const BandPowers& fr : frames)
    for (std::size_t i = 0; i < kTimbreBands; ++i) mean[i] += fr[i] / static_cast<double>(frames.size());
  const auto onset_logs = log_shares(onset.bands), body_logs = log_shares(mean);
  t.reserve(kTimbreCount);
  put_cepstrum(t, onset_logs);
  put_cepstrum(t, body_logs);
  t.insert(t.end(), onset_logs.begin(), onset_logs.end());
  t.insert(t.end(), body_logs.begin(), body_logs.end());
  t.push_back(std::log(std::max(onset.rolloff_hz, 1.0f)));
  t.push_back(std::log(std::max(body.rolloff_hz, 1.0f)));
  double onset_total = 0.0, body_total = 0.0;
  for (std::size_t i = 0; i < kTimbreBands; ++i) onset_total += onset.bands[i], body_total += mean[i];
  t.push_back(static_cast<float>(std::clamp(db_ratio(body_total, onset_total), -100.0, 40.0)));
  // The band edges nearest 250 Hz and 4 kHz.
  const auto& e = timbre_edges();
  const auto edge_index = [&](double hz) {
    std::size_t i = 0;
    while (i + 1 < e.size() && e[i + 1] <= hz) ++i;
    return i;
  };
  const std::size_t low_end = edge_index(250.0), high_start = edge_index(4000.0);
  const auto part = [&](const BandPowers& fr, std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += fr[i];
    return s;
  };
  const BandPowers& first = frames.front();
  const BandPowers& last = frames.back();
  t.push_back(static_cast<float>(std::clamp(db_ratio(part(last, 0, low_end), part(first, 0, low_end)), -100.0, 40.0)));
  t.push_back(static_cast<float>(
      std::clamp(db_ratio(part(last, high_start, kTimbreBands), part(first, high_start, kTimbreBands)), -100.0, 40.0)));
}

void put_envelope(std::vector<float>& t, const std::vector<double>& blocks, std::size_t loudest, std::size_t step,
                  std::uint32_t sample_rate) {
  const double top = blocks[loudest];
  for (double ms : {25.0, 50.0, 100.0, 200.0, 400.0, 800.0}) {
    const std::size_t b = loudest + static_cast<std::size_t>(std::lround(ms * sample_rate / 1000.0 / step));
    const double level = b < blocks.size() && top > 0.0 ? db_ratio(blocks[b], top) : -80.0;
    t.push_back(static_cast<float>(std::clamp(level, -80.0, 0.0)));
  }
}

// The power-weighted mean band of a frame's timbre bands (0 to 15), and
// their flatness: the geometric over the arithmetic mean of each band's power
// per hertz, 1 for white noise, near 0 for energy in one band.
std::pair<float, float> band_centroid_flatness(const BandPowers& fr) {
  const auto& e = timbre_edges();
  double total = 0.0, weighted = 0.0, density = 0.0, log_density = 0.0;
  for (std::size_t i = 0; i < kTimbreBands; ++i) {
    total += fr[i];
    weighted += static_cast<double>(i) * fr[i];
    const double d = fr[i] / (e[i + 1] - e[i]);
    density += d;
    log_density += std::log(d + 1e-30);
  }
  if (total <= 0.0) return {0.0f, 0.0f};
  const double n = static_cast<double>(kTimbreBands);
  return {static_cast<float>(weighted / total),
          static_cast<float>(std::clamp(std::exp(log_density / n) / (density / n), 0.0, 1.0))};
}

// What the band figures leave out, appended after put_envelope's levels:
//  - the first 100 ms from the onset in blocks of 1 ms (the energy of the
//    second difference, which keeps a clap's or a hat's noise and drops a
//    kick's or a tom's low tone, whose cycles would read as bursts; each
//    block smoothed with its neighbours, dB against the loudest): how many
//    bursts the first 60 ms hold (a level that rises 6 dB again after falling
//    6 dB starts another, if it comes within 20 dB of the loudest), the
//    largest such rise, the milliseconds from the first burst to the last,
//    when the loudest block comes (log of 1 + ms), the first block's level
//    and the levels 3, 6, 12 and 20 ms after the loudest: a clap's several
//    bursts against a snare's one hit, a shaker's soft rise against a hat's
//    click;
//  - from the loudest 5 ms block on, the log of 1 + the milliseconds until
//    the energy stays 20, 30 and 50 dB under it, and the levels 1.2 and
//    1.6 s after it (-80 when gone or past the head): a cymbal's long ring
//    against an open hat's;
//  - the band centroid and flatness (band_centroid_flatness) of the body's
//    first and last frames: how the noise of a cymbal or hat changes colour;
//  - the tone peak of the onset frame and of the body (crest dB, log Hz).
void put_shape(std::vector<float>& t, const OnsetSpectrum& onset, const Spectrum& body,
               const std::vector<BandPowers>& frames, std::span<const float> centred, float top,
               const std::vector<double>& blocks, std::size_t loudest, std::size_t step, std::uint32_t sample_rate) {
  constexpr std::size_t kFine = 100, kBurstSpan = 60;
  const std::size_t ms = std::max<std::size_t>(1, sample_rate / 1000);
  std::size_t onset_at = 0;
  while (onset_at < centred.size() && std::fabs(centred[onset_at]) < 0.1f * top) ++onset_at;
  std::array<double, kFine> raw{};
  const auto second_difference = [&](std::size_t i) {
    return static_cast<double>(centred[i]) - 2.0 * centred[i - 1] + centred[i - 2];
  };
  for (std::size_t k = 0; k < kFine;) {
    const std::size_t from = std::min(centred.size(), onset_at + k * ms);
    if (k + 4 <= kFine && from >= 2 && from + 4 * ms <= centred.size()) {
      // Four whole blocks side by side, each summed in its own order: four
      // sums that do not wait on each other.
      double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
      for (std::size_t i = from; i < from + ms; ++i) {
        const double d0 = second_difference(i), d1 = second_difference(i + ms), d2 = second_difference(i + 2 * ms),
                     d3 = second_difference(i + 3 * ms);
        e0 += d0 * d0;
        e1 += d1 * d1;
        e2 += d2 * d2;
        e3 += d3 * d3;
      }
      raw[k] = e0;
      raw[k + 1] = e1;
      raw[k + 2] = e2;
      raw[k + 3] = e3;
      k += 4;
      continue;
    }
    const std::size_t to = std::min(centred.size(), from + ms);
    double e = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 2); i < to; ++i) {
      const double d = second_difference(i);
      e += d * d;
    }
    raw[k] = e;
    ++k;
  }
  std::array<double, kFine> level{};
  double loudest_fine = 0.0;
  for (std::size_t k = 0; k < kFine; ++k) {
    const double before = raw[k > 0 ? k - 1 : k], after = raw[k + 1 < kFine ? k + 1 : k];
    level[k] = 0.25 * before + 0.5 * raw[k] + 0.25 * after;
    loudest_fine = std::max(loudest_fine, level[k]);
  }
  std::size_t peak = 0;
  for (std::size_t k = 0; k < kFine; ++k) {
    if (level[k] > level[peak]) peak = k;
  }
  for (double& v : level) v = std::clamp(db_ratio(v, loudest_fine), -80.0, 0.0);
  // Bursts: a rise of 6 dB after a fall of 6 dB.
  int bursts = 1;
  bool rising = true;
  double high = level[0], low = level[0], rise = 0.0;
  std::size_t first_burst = 0, last_burst = 0, burst_at = 0;
  for (std::size_t k = 1; k < kBurstSpan; ++k) {
    const double v = level[k];
    if (rising) {
      if (v >= high) high = v, burst_at = k;
      if (v <= high - 6.0) {
        rising = false;
        low = v;
        last_burst = burst_at;
        if (bursts == 1) first_burst = burst_at;
      }
    } else {
      low = std::min(low, v);
      rise = std::max(rise, v - low);
      if (v >= low + 6.0 && v >= -20.0) {
        ++bursts;
        rising = true;
        high = v;
        burst_at = k;
      }
    }
  }
  if (rising && bursts > 1) last_burst = burst_at;
  t.push_back(static_cast<float>(bursts));
  t.push_back(static_cast<float>(rise));
  t.push_back(static_cast<float>(last_burst - std::min(first_burst, last_burst)));
  t.push_back(static_cast<float>(std::log1p(static_cast<double>(peak))));
  t.push_back(static_cast<float>(level[0]));
  for (std::size_t after : {3, 6, 12, 20})
    t.push_back(static_cast<float>(peak + after < kFine ? level[peak + after] : -80.0));
  // How long the ring lasts, in 5 ms blocks.
  const double top_energy = blocks[loudest];
  for (double db : {20.0, 30.0, 50.0}) {
    const double floor = top_energy * std::pow(10.0, -db / 10.0);
    std::size_t last = loudest;
    for (std::size_t b = blocks.size(); b-- > loudest;)
      if (blocks[b] >= floor) {
        last = b;
        break;
      }
    t.push_back(static_cast<float>(
        std::log1p(1000.0 * static_cast<double>((last - loudest) * step) / static_cast<double>(sample_rate))));
  }
  for (double later : {1200.0, 1600.0}) {
    const std::size_t b = loudest + static_cast<std::size_t>(std::lround(later * sample_rate / 1000.0 / step));
    const double v = b < blocks.size() && top_energy > 0.0 ? db_ratio(blocks[b], top_energy) : -80.0;
    t.push_back(static_cast<float>(std::clamp(v, -80.0, 0.0)));
  }
  for (const BandPowers* fr : {&frames.front(), &frames.back()}) {
    const auto [centroid, flatness] = band_centroid_flatness(*fr);
    t.push_back(centroid);
    t.push_back(flatness);
  }
  t.push_back(onset.crest_db);
  t.push_back(onset.peak_log_hz);
  t.push_back(body.crest_db);
  t.push_back(body.peak_log_hz);
}

// How clearly one stretch of 2,048 samples (46 ms at the analysis rate)
// repeats itself, and at what frequency: the highest peak of its normalised
// autocorrelation between 40 Hz and 5 kHz, past the lag where it first turns
// negative, divided by the window's own (a steady tone reads 1, noise near
// 0). The first lag within a tenth of the best wins, so a harmonic tone reads
// its fundamental rather than an octave under it. {0, 0} for silence.
std::pair<float, float> clarity_of(std::span<const float> x, std::uint32_t sample_rate) {
  constexpr int kLen = 2048, kPadded = 4096;
  struct Plan {
    std::unique_ptr<kiss_fftr_state, FftDeleter> fwd, inv;
    std::vector<float> window, in, r, window_r;
    std::vector<kiss_fft_cpx> bins;
  };
  thread_local Plan plan;
  const auto autocorrelation = [&](std::vector<float>& out) {
    kiss_fftr(plan.fwd.get(), plan.in.data(), plan.bins.data());
    for (auto& b : plan.bins) b = {b.r * b.r + b.i * b.i, 0.0f};
    out.resize(kPadded);
    kiss_fftri(plan.inv.get(), plan.bins.data(), out.data());
  };
  if (!plan.fwd) {
    plan.fwd.reset(kiss_fftr_alloc(kPadded, 0, nullptr, nullptr));
    plan.inv.reset(kiss_fftr_alloc(kPadded, 1, nullptr, nullptr));
    if (!plan.fwd || !plan.inv) {
      plan.fwd.reset();
      return {0.0f, 0.0f};
    }
    plan.window.resize(kLen);
    for (int i = 0; i < kLen; ++i)
      plan.window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (kLen - 1)));
    plan.in.assign(kPadded, 0.0f);
    plan.bins.resize(kPadded / 2 + 1);
    std::copy(plan.window.begin(), plan.window.end(), plan.in.begin());
    autocorrelation(plan.window_r);
  }
  if (x.size() < static_cast<std::size_t>(kLen)) return {0.0f, 0.0f};
  std::fill(plan.in.begin(), plan.in.end(), 0.0f);
  for (int i = 0; i < kLen; ++i) plan.in[i] = x[static_cast<std::size_t>(i)] * plan.window[i];
  autocorrelation(plan.r);
  const std::vector<float>& r = plan.r;
  if (!(r[0] > 1e-20f)) return {0.0f, 0.0f};
  const int lo = std::max(2, static_cast<int>(sample_rate / 5000)), hi = static_cast<int>(sample_rate / 40);
  int first_negative = 1;
  while (first_negative < hi && r[first_negative] > 0.0f) ++first_negative;
  std::vector<float> norm(static_cast<std::size_t>(hi + 2), 0.0f);
  float best = 0.0f;
  for (int l = std::max(lo, first_negative); l <= hi + 1; ++l) {
    norm[l] = (r[l] / r[0]) / (plan.window_r[l] / plan.window_r[0]);
    if (l <= hi) best = std::max(best, norm[l]);
  }
  if (best <= 0.0f) return {0.0f, 0.0f};
  for (int l = std::max(lo, first_negative); l <= hi; ++l) {
    if (norm[l] < 0.9f * best || norm[l] < norm[l - 1] || norm[l] < norm[l + 1]) continue;
    // The peak between lags, on the parabola through it and its neighbours.
    const double a = norm[l - 1], b = norm[l], c = norm[l + 1];
    const double d = a - 2.0 * b + c;
    const double shift = std::fabs(d) > 1e-12 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
    return {std::min(norm[l], 1.0f), static_cast<float>(sample_rate / (l + shift))};
  }
  return {std::min(best, 1.0f), 0.0f};
}

// The gate's figures (sound_identity/timbre.h reads them by these places),
// appended last, from the head at the analysis rate:
//  - how clearly the sound repeats (clarity_of) at 50, 150, 350 and 700 ms
//    after its onset, 0 where the level has fallen 40 dB or the head ends;
//  - how far apart, in semitones, the frequencies of the clear stretches
//    (at least 0.5) lie, and how far the last lies above the first: a held
//    note keeps its pitch, a riser sweeps up, a drum's body barely moves;
//  - how many hits the head holds: each rise of 9 dB in 10 ms blocks over
//    the least of the 50 ms before it, to within 15 dB of the loudest block
//    (a drum's ringing tail beats and rises too, but far under its hit),
//    80 ms or more after the last counted one;
//  - the log of 1 + the milliseconds from the onset to the loudest 5 ms
//    block: a drum is loudest at once, a swell or a riser late;
//  - the level 400 ms after the onset, dB under the loudest block (-80 when
//    gone or past the head): a held note barely falls, a drum's ring does.
//    From the onset, not the loudest block: a steady tone's loudest block
//    may lie anywhere in it.
void put_gate(std::vector<float>& t, std::span<const float> centred, float top, const std::vector<double>& blocks,
              std::size_t loudest, std::size_t step, std::uint32_t sample_rate) {
  std::size_t onset_at = 0;
  while (onset_at < centred.size() && std::fabs(centred[onset_at]) < 0.1f * top) ++onset_at;
  const double top_energy = blocks[loudest];
  std::vector<float> clear_hz;
  for (double ms : {50.0, 150.0, 350.0, 700.0}) {
    const std::size_t at = onset_at + static_cast<std::size_t>(ms * sample_rate / 1000.0);
    const std::size_t block = at / step;
    float clarity = 0.0f;
    if (at < centred.size() && block < blocks.size() && blocks[block] >= top_energy * 1e-4) {
      const auto [c, hz] = clarity_of(centred.subspan(at), sample_rate);
      clarity = c;
      if (c >= 0.5f && hz > 0.0f) clear_hz.push_back(hz);
    }
    t.push_back(clarity);
  }
  float spread = 0.0f, climb = 0.0f;
  if (clear_hz.size() >= 2) {
    const auto [lo, hi] = std::minmax_element(clear_hz.begin(), clear_hz.end());
    spread = static_cast<float>(12.0 * std::log2(*hi / *lo));
    climb = static_cast<float>(12.0 * std::log2(clear_hz.back() / clear_hz.front()));
  }
  t.push_back(std::min(spread, 48.0f));
  t.push_back(std::clamp(climb, -48.0f, 48.0f));
  int hits = 0;
  std::size_t last_hit = 0;
  const std::size_t per10 = 2, refractory = 8, look_back = 5;
  std::vector<double> ten;
  for (std::size_t b = 0; b + 1 < blocks.size(); b += per10) ten.push_back(blocks[b] + blocks[b + 1]);
  double loudest10 = 0.0;
  for (double e : ten) loudest10 = std::max(loudest10, e);
  for (std::size_t k = 0; k < ten.size(); ++k) {
    if (ten[k] < loudest10 * 0.0316) continue;
    double least = ten[k];
    for (std::size_t j = k >= look_back ? k - look_back : 0; j < k; ++j) least = std::min(least, ten[j]);
    const bool first = hits == 0;
    if ((first || ten[k] >= 8.0 * least) && (first || k >= last_hit + refractory)) {
      ++hits;
      last_hit = k;
    }
  }
  t.push_back(static_cast<float>(std::min(hits, 16)));
  const std::size_t onset_block = onset_at / step;
  const double late_ms =
      loudest > onset_block ? 1000.0 * static_cast<double>((loudest - onset_block) * step) / sample_rate : 0.0;
  t.push_back(static_cast<float>(std::log1p(late_ms)));
  const std::size_t held = onset_block + static_cast<std::size_t>(std::lround(0.4 * sample_rate / step));
  const double held_db = held < blocks.size() && top_energy > 0.0 ? db_ratio(blocks[held], top_energy) : -80.0;
  t.push_back(static_cast<float>(std::clamp(held_db, -80.0, 0.0)));
  if (t.size() != kTimbreCount) t.clear();  // a figure left out: no timbre rather than a shifted one
}

}  // namespace

std::size_t identity_head_frames(std::uint32_t sample_rate) { return 2 * static_cast<std::size_t>(sample_rate); }

bool to_analysis_rate(std::span<const float> head, std::uint32_t sample_rate, std::vector<float>& out) {
  out.clear();
  if (head.empty() || sample_rate == 0) return false;
  const double ratio = static_cast<double>(kAnalysisRate) / sample_rate;
  out.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(head.size()) * ratio)) + 1);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // Medium quality: its pass band reaches past the 16 kHz the timbre bands
  // end at, at a fraction of the high qualities' cost.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
  std::size_t used = 0, made = 0;
  const soxr_error_t err = soxr_oneshot(sample_rate, kAnalysisRate, 1, head.data(), head.size(), &used, out.data(),
                                        out.size(), &made, &io, &quality, nullptr);
  if (err) {
    out.clear();
    return false;
  }
  out.resize(made);
  return !out.empty();
}

namespace {

// The samples without their offset, one difference a sample (the same
// floats in lanes of any width); whether any is not a number.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
bool centre(const float* head, std::size_t n, float offset, float* centred) {
  std::uint32_t not_a_number = 0;
#pragma omp simd reduction(| : not_a_number)
  for (std::size_t k = 0; k < n; ++k) {
    const float v = head[k] - offset;
    centred[k] = v;
    not_a_number |= static_cast<std::uint32_t>(v != v);
  }
  return not_a_number != 0;
}

}  // namespace

void head_blocks_in_one_pass(std::span<const float> head, float offset, std::size_t step, float* centred,
                             std::vector<double>& blocks, std::vector<float>& tops) {
  // The magnitudes, which the pass writes as it always has.
  thread_local std::vector<float> amplitude;
  if (amplitude.size() < head.size()) amplitude.resize(head.size());
  for (std::size_t i = 0; i < head.size(); i += step) {
    const std::size_t to = std::min(head.size(), i + step);
    const float* h = head.data();
    float* c = centred;
    float* a = amplitude.data();
    float e = 0.0f, top_here = 0.0f;
#pragma omp simd reduction(+ : e) reduction(max : top_here)
    for (std::size_t k = i; k < to; ++k) {
      const float v = h[k] - offset;
      c[k] = v;
      const float m = std::fabs(v);
      a[k] = m;
      e += v * v;
      top_here = top_here > m ? top_here : m;
    }
    blocks.push_back(static_cast<double>(e));
    tops.push_back(top_here);
  }
}

namespace {

#if defined(__SSE2__)
// Each 5 ms block's energy and largest magnitude, of samples that are all
// numbers. The energy is summed as the one-pass loop in identity_features
// sums it, built for SSE2: four float sums a block, element k of the block
// to sum k % 4, over its whole groups of four; the last elements into the
// first sum, one after the other; then the four sums added in order to 0.
// Four blocks go side by side, so that no sum waits on the one before it.
// The largest magnitude of numbers is the same in any order.
void block_levels(const float* centred, std::size_t n, std::size_t step, std::vector<double>& blocks,
                  std::vector<float>& tops) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const auto finish = [&](const float* c, std::size_t len, __m128 sums, __m128 most) {
    alignas(16) float lane[4], top[4];
    _mm_store_ps(lane, sums);
    _mm_store_ps(top, most);
    float m = std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
    for (std::size_t k = len / 4 * 4; k < len; ++k) {
      lane[0] += c[k] * c[k];
      m = std::max(m, std::fabs(c[k]));
    }
    const float e = (((0.0f + lane[0]) + lane[1]) + lane[2]) + lane[3];
    blocks.push_back(static_cast<double>(e));
    tops.push_back(std::max(m, 0.0f));
  };
  const std::size_t groups = step >= 4 ? step / 4 : 0;
  std::size_t i = 0;
  for (; i + 4 * step <= n; i += 4 * step) {
    __m128 e0 = _mm_setzero_ps(), e1 = e0, e2 = e0, e3 = e0, m0 = e0, m1 = e0, m2 = e0, m3 = e0;
    const float *c0 = centred + i, *c1 = c0 + step, *c2 = c1 + step, *c3 = c2 + step;
    for (std::size_t q = 0; q < 4 * groups; q += 4) {
      const __m128 v0 = _mm_loadu_ps(c0 + q), v1 = _mm_loadu_ps(c1 + q), v2 = _mm_loadu_ps(c2 + q),
                   v3 = _mm_loadu_ps(c3 + q);
      e0 = _mm_add_ps(e0, _mm_mul_ps(v0, v0));
      e1 = _mm_add_ps(e1, _mm_mul_ps(v1, v1));
      e2 = _mm_add_ps(e2, _mm_mul_ps(v2, v2));
      e3 = _mm_add_ps(e3, _mm_mul_ps(v3, v3));
      m0 = _mm_max_ps(m0, _mm_and_ps(v0, magnitude));
      m1 = _mm_max_ps(m1, _mm_and_ps(v1, magnitude));
      m2 = _mm_max_ps(m2, _mm_and_ps(v2, magnitude));
      m3 = _mm_max_ps(m3, _mm_and_ps(v3, magnitude));
    }
    finish(c0, step, e0, m0);
    finish(c1, step, e1, m1);
    finish(c2, step, e2, m2);
    finish(c3, step, e3, m3);
  }
  for (; i < n; i += step) {
    const std::size_t len = std::min(step, n - i);
    __m128 e = _mm_setzero_ps(), m = e;
    // A block of three or fewer goes into the first sum alone.
    for (std::size_t q = 0; len >= 4 && q + 4 <= len; q += 4) {
      const __m128 v = _mm_loadu_ps(centred + i + q);
      e = _mm_add_ps(e, _mm_mul_ps(v, v));
      m = _mm_max_ps(m, _mm_and_ps(v, magnitude));
    }
    finish(centred + i, len, e, m);
  }
}
#endif

}  // namespace

void head_blocks(std::span<const float> head, float offset, std::size_t step, float* centred,
                 std::vector<double>& blocks, std::vector<float>& tops) {
#if defined(__SSE2__)
  if (!centre(head.data(), head.size(), offset, centred)) {
    block_levels(centred, head.size(), step, blocks, tops);
    return;
  }
#endif
  // A value that is not a number: where it lands in the lanes decides what
  // the blocks hold.
  head_blocks_in_one_pass(head, offset, step, centred, blocks, tops);
}

sound_identity::Features identity_features(std::span<const float> head, std::uint32_t sample_rate,
                                           const WholeSound& whole, std::vector<float>* timbre,
                                           sound_identity::Needs needs) {
  if (timbre) timbre->clear();
  using sound_identity::Needs;
  if (needs != Needs::everything) timbre = nullptr;
  sound_identity::Features f;
  f.duration = whole.duration;
  f.peak_db = whole.peak_db;
  f.rms_db = whole.rms_db;
  f.pitch_hz = whole.pitch_hz;
  if (head.empty() || sample_rate == 0) {
    // A file without samples is silence.
    if (whole.duration <= 0.0f) f.ac_rms_db = -120.0f;
    return f;
  }
  const double sum = whole.pcm_head ? sum_of_pcm(head.data(), head.size()) : sum_in_order(head.data(), head.size());
  const float offset = static_cast<float>(sum / static_cast<double>(head.size()));
  // Kept per thread at the largest size asked, so that a head longer than
  // the last costs no clearing of memory that is written next anyway.
  thread_local std::vector<float> centred_buf;
  if (centred_buf.size() < head.size()) centred_buf.resize(head.size());
  const std::span<float> centred(centred_buf.data(), head.size());
  // In blocks of 5 ms: the samples without the offset, their magnitudes, and
  // each block's energy and largest magnitude.
  const std::size_t step = std::max<std::size_t>(1, sample_rate / 200);
  const std::size_t window = 10 * step;
  thread_local std::vector<double> blocks;
  thread_local std::vector<float> block_top;
  blocks.clear();
  block_top.clear();
  head_blocks(head, offset, step, centred.data(), blocks, block_top);
  // The loudest 50 ms: how loud the sound gets once any constant offset is
  // taken out.
  double loudest = 0.0, running = 0.0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    running += blocks[b];
    if (b >= 10) running -= blocks[b - 10];
    loudest = std::max(loudest, running);
  }
  const double ms = loudest / static_cast<double>(std::min(window, head.size()));
  f.ac_rms_db = ms > 1e-12 ? static_cast<float>(10.0 * std::log10(ms)) : -120.0f;
  // Audibility reads the levels alone; a note needs a pitch to be shown.
  if (needs == Needs::levels || (needs == Needs::note && !f.pitch_hz)) return f;
  // What decides the family is measured at one rate: frames, blocks and
  // bins then span the same seconds and Hz whatever rate the file was
  // written at, and a zero crossing per sample means the same thing. The
  // level audibility reads stays the file's own.
  if (needs == Needs::everything && sample_rate != kAnalysisRate) {
    thread_local std::vector<float> resampled;
    if (to_analysis_rate(head, sample_rate, resampled)) {
      WholeSound at_rate = whole;
      at_rate.pcm_head = false;
      const float own_level = *f.ac_rms_db;
      f = identity_features(resampled, kAnalysisRate, at_rate, timbre, needs);
      f.ac_rms_db = own_level;
      return f;
    }
  }

  const OnsetSpectrum spectrum = onset_spectrum(centred, sample_rate, timbre != nullptr);
  f.brightness_hz = spectrum.centroid_hz;
  f.flatness = spectrum.flatness;
  if (spectrum.measured) f.band_share = spectrum.band_share;
  // The body: the onset frame's length on from where it ended, four times.
  Spectrum body;
  thread_local std::vector<BandPowers> frames;
  frames.clear();
  {
    const std::size_t len = static_cast<std::size_t>(onset_frame_length(sample_rate));
    const float onset_peak = *std::max_element(block_top.begin(), block_top.end());
    std::size_t start = 0;
    while (start < centred.size() && std::fabs(centred[start]) < 0.1f * onset_peak) ++start;
    start += len;
    if (start + len / 4 < centred.size() && (needs == Needs::everything || sound_identity::note_turns_on_body(f))) {
      const std::size_t end = std::min(centred.size(), start + 4 * len);
      body = spectrum_frames(std::span<const float>(centred).subspan(start, end - start), sample_rate, len,
                             timbre ? &frames : nullptr);
      if (body.centroid_hz > 0.0f) {
        std::array<float, 6> share{};
        for (std::size_t i = 0; i < share.size(); ++i) share[i] = body.band_pct[i] / 100.0f;
        f.body_band_share = share;
        f.body_flatness = body.flatness;
        f.body_brightness_hz = body.centroid_hz;
        if (timbre && spectrum.measured && !frames.empty()) put_timbre(*timbre, spectrum, body, frames);
      }
    }
  }
  // The rest is read only by the measured rule, when the name says nothing.
  if (needs != Needs::everything) return f;
  // How fast the level falls, and when the energy lies, in blocks of 5 ms.
  {
    std::size_t loudest_block = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b)
      if (blocks[b] > blocks[loudest_block]) loudest_block = b;
    if (timbre && !timbre->empty()) {
      put_envelope(*timbre, blocks, loudest_block, step, sample_rate);
      const float top = *std::max_element(block_top.begin(), block_top.end());
      put_shape(*timbre, spectrum, body, frames, centred, top, blocks, loudest_block, step, sample_rate);
      put_gate(*timbre, centred, top, blocks, loudest_block, step, sample_rate);
    }
    const double top_energy = blocks.empty() ? 0.0 : blocks[loudest_block];
    if (top_energy > 0.0) {
      std::size_t fall = loudest_block;
      while (fall + 1 < blocks.size() && blocks[fall + 1] >= top_energy * 0.01) ++fall;
      f.fall_ms = static_cast<float>(1000.0 * static_cast<double>((fall + 1 - loudest_block) * step) / sample_rate);
      std::size_t first = 0;
      while (first < blocks.size() && blocks[first] < top_energy * 0.01) ++first;
      double weight = 0.0, when = 0.0;
      for (std::size_t b = first; b < blocks.size(); ++b) {
        weight += blocks[b];
        when += blocks[b] * static_cast<double>(b - first);
      }
      f.centroid_ms = static_cast<float>(1000.0 * (when / weight) * static_cast<double>(step) / sample_rate);
    }
  }
  // attack_ms over the head: the largest magnitude is the loudest block's,
  // unless a value is not a number (a block's energy shows it), which only
  // the order the values come in places.
  const bool not_a_number = std::any_of(blocks.begin(), blocks.end(), [](double e) { return std::isnan(e); });
  float largest = 0.0f;
  if (not_a_number) {
    std::vector<float> magnitudes(centred.size());
    for (std::size_t k = 0; k < centred.size(); ++k) magnitudes[k] = std::fabs(centred[k]);
    largest = largest_in_order(magnitudes);
  } else {
    largest = *std::max_element(block_top.begin(), block_top.end());
  }
  f.attack_ms = attack_from_peak(centred, largest, sample_rate);
  // decay_ms over the block maxima already at hand.
  const auto loudest_top = std::max_element(block_top.begin(), block_top.end());
  const float top = *loudest_top;
  if (top > 0.0f) {
    const std::size_t from = static_cast<std::size_t>(loudest_top - block_top.begin());
    std::size_t last = from;
    for (std::size_t b = block_top.size(); b-- > from;)
      if (block_top[b] >= top * 0.01f) {
        last = b;
        break;
      }
    f.decay_ms = static_cast<float>(1000.0 * static_cast<double>((last + 1 - from) * step) / sample_rate);
  }
  // The zero crossings of the part that sounds: a hit's trailing silence or
  // noise floor says nothing of its tone.
  if (top > 0.0f) {
    std::size_t onset = 0;
    while (std::fabs(centred[onset]) < 0.1f * top) ++onset;
    const std::size_t rings =
        static_cast<std::size_t>(static_cast<double>(f.decay_ms) * sample_rate / 1000.0) + onset + 1;
    const std::size_t end = std::min(head.size(), std::max(rings, onset + 2));
    f.zero_crossing_rate = zero_crossing_rate(std::span<const float>(centred).subspan(onset, end - onset));
  }
  return f;
}

float decay_ms(std::span<const float> amplitude, std::uint32_t sample_rate) {
  if (amplitude.empty() || sample_rate == 0) return 0.0f;
  const std::size_t block = std::max<std::size_t>(1, sample_rate / 200);
  std::vector<float> env;
  env.reserve(amplitude.size() / block + 1);
  for (std::size_t i = 0; i < amplitude.size(); i += block) {
    float m = 0.0f;
    for (std::size_t k = i; k < std::min(amplitude.size(), i + block); ++k) m = std::max(m, amplitude[k]);
    env.push_back(m);
  }
  const auto loudest = std::max_element(env.begin(), env.end());
  if (*loudest <= 0.0f) return 0.0f;
  const float floor = *loudest * 0.01f;
  std::size_t last = static_cast<std::size_t>(loudest - env.begin());
  for (std::size_t i = env.size(); i-- > last;)
    if (env[i] >= floor) {
      last = i;
      break;
    }
  // The block the level was last heard in counts whole.
  const double frames = static_cast<double>((last + 1 - static_cast<std::size_t>(loudest - env.begin())) * block);
  return static_cast<float>(1000.0 * frames / sample_rate);
}

}  // namespace audio_engine::detail
