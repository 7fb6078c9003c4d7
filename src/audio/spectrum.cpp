// Spectral figures, zero crossings, attack and stereo width of the samples the
// full analysis reads. The spectrum goes through KissFFT's real transform.
#include "audio/spectrum.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace audio_engine::detail {

namespace {

constexpr int kFrame = 8192;

struct FftDeleter {
  void operator()(kiss_fftr_state* c) const { kiss_fftr_free(c); }
};

}  // namespace

Spectrum spectrum_of(std::span<const float> mono, std::uint32_t sample_rate) {
  Spectrum out;
  if (mono.empty() || sample_rate == 0) return out;
  std::unique_ptr<kiss_fftr_state, FftDeleter> cfg(kiss_fftr_alloc(kFrame, 0, nullptr, nullptr));
  if (!cfg) return out;
  const std::size_t bins = kFrame / 2 + 1;
  std::vector<double> power(bins, 0.0);
  std::vector<float> in(kFrame);
  std::vector<kiss_fft_cpx> frame_bins(bins);
  const std::size_t n = mono.size();
  const std::size_t hop = kFrame / 2;
  // The Hann window of a frame of `len` samples; every frame but a short first
  // one has the full length, so its window is worked out once.
  auto hann = [](std::size_t len, std::vector<double>& w) {
    const double denom = len > 1 ? static_cast<double>(len - 1) : 1.0;
    w.resize(len);
    for (std::size_t i = 0; i < len; ++i) w[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / denom);
  };
  std::vector<double> window;
  for (std::size_t start = 0; start < n; start += hop) {
    const std::size_t len = std::min<std::size_t>(kFrame, n - start);
    // The last frames of a longer signal are covered by the frame before.
    if (start > 0 && len < static_cast<std::size_t>(kFrame)) break;
    if (window.size() != len) hann(len, window);
    for (std::size_t i = 0; i < len; ++i) in[i] = static_cast<float>(mono[start + i] * window[i]);
    std::fill(in.begin() + static_cast<std::ptrdiff_t>(len), in.end(), 0.0f);
    kiss_fftr(cfg.get(), in.data(), frame_bins.data());
    for (std::size_t k = 0; k < bins; ++k)
      power[k] += static_cast<double>(frame_bins[k].r) * frame_bins[k].r + static_cast<double>(frame_bins[k].i) * frame_bins[k].i;
  }
  const double bin_hz = static_cast<double>(sample_rate) / kFrame;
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
  return out;
}

float zero_crossing_rate(std::span<const float> mono) {
  if (mono.size() < 2) return 0.0f;
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < mono.size(); ++i)
    if ((mono[i - 1] < 0.0f) != (mono[i] < 0.0f)) ++crossings;
  return static_cast<float>(static_cast<double>(crossings) / static_cast<double>(mono.size() - 1));
}

float attack_ms(std::span<const float> amplitude, std::uint32_t sample_rate) {
  if (amplitude.empty() || sample_rate == 0) return 0.0f;
  const float peak = *std::max_element(amplitude.begin(), amplitude.end());
  if (peak <= 0.0f) return 0.0f;
  std::size_t onset = 0;
  while (amplitude[onset] < 0.1f * peak) ++onset;
  std::size_t top = onset;
  while (amplitude[top] < 0.9f * peak) ++top;
  return static_cast<float>(1000.0 * static_cast<double>(top - onset) / sample_rate);
}

float stereo_width(double mid_energy, double side_energy) {
  const double sum = mid_energy + side_energy;
  if (sum <= 1e-12) return 0.0f;
  return static_cast<float>(std::clamp(2.0 * side_energy / sum, 0.0, 1.0));
}

}  // namespace audio_engine::detail
