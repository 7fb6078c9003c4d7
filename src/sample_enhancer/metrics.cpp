// Sample measurements and the waveform outline.
//
// The band profile and the mud search measure what each bell adds to the
// signal (bell output minus input: a band-pass of the same centre and Q) over
// one short run of the mono mix at the full rate, starting where the sound
// does. Running full-rate bells over a decimated copy instead would alias every
// tone into every band; a run from the file's start would often measure only
// silence. The cost stays bounded whatever the file's length; levels and the
// outline are single passes.
#include <algorithm>
#include <cmath>

#include "json/writer.h"
#include "records/encode.h"
#include "sample_enhancer/onsets.h"
#include "sample_enhancer/true_peak.h"
#include "sample_enhancer/sample_enhancer.h"

namespace sample_enhancer {
namespace {

struct Band {
  float low, high, centre;
};
constexpr Band kBands[8] = {
    {20, 60, 40},       {60, 200, 130},     {200, 500, 350},      {500, 1000, 750},
    {1000, 3000, 2000}, {3000, 8000, 5500}, {8000, 15000, 11500}, {15000, 20000, 17500},
};
constexpr float kMudCandidates[7] = {220, 260, 300, 340, 380, 420, 480};
constexpr float kPlus6dB = 1.4125376f;

float level_db(float v) { return v <= 0.000001f ? -96.0f : 20.0f * std::log10(v); }

constexpr std::size_t kBandFrames = 4096;
constexpr std::size_t kMudFrames = 2048;

// Sum of the squared difference between the bell's output and its input, the
// bell run from zero state over the whole run.
float added_energy(Biquad q, std::span<const float> x) {
  float acc = 0.0f;
  for (float v : x) {
    const float d = q.process(v) - v;
    acc += d * d;
  }
  return acc;
}

// Four-times oversampling for the true peak, as the broadcast loudness meters
// measure it: between every two samples the band-limited signal is rebuilt at
// three more points (a Kaiser-windowed sinc, 32 taps a phase) and the largest
// magnitude of samples and rebuilt points is the true peak. A sample peak
// misses the crest that falls between two samples (up to 3 dB for a tone at a
// quarter of the rate).
constexpr int kTruePeakHalfTaps = 16;
constexpr int kTruePeakPhases = 4;

double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

using TruePeakTaps = std::array<std::array<float, 2 * kTruePeakHalfTaps>, kTruePeakPhases - 1>;

const TruePeakTaps& true_peak_taps() {
  static const TruePeakTaps taps = [] {
    TruePeakTaps t{};
    constexpr double beta = 8.0;
    constexpr double pi = 3.14159265358979323846;
    const double norm = bessel_i0(beta);
    for (int p = 1; p < kTruePeakPhases; ++p) {
      const double frac = static_cast<double>(p) / kTruePeakPhases;
      // Tap j weighs sample m + j - (half - 1) for the point at m + frac.
      for (int j = 0; j < 2 * kTruePeakHalfTaps; ++j) {
        const double at = static_cast<double>(j - (kTruePeakHalfTaps - 1)) - frac;
        const double sinc = std::sin(pi * at) / (pi * at);
        const double r = at / kTruePeakHalfTaps;
        const double w = std::abs(r) >= 1.0 ? 0.0 : bessel_i0(beta * std::sqrt(1.0 - r * r)) / norm;
        t[p - 1][j] = static_cast<float>(sinc * w);
      }
    }
    return t;
  }();
  return taps;
}

}  // namespace

float true_peak(std::span<const float> interleaved, std::uint16_t channels) {
  const std::size_t ch = std::max<std::size_t>(channels, 1);
  const std::size_t frames = interleaved.size() / ch;
  const auto& taps = true_peak_taps();
  constexpr std::ptrdiff_t lead = kTruePeakHalfTaps - 1;
  float peak = 0.0f;
  for (std::size_t c = 0; c < ch; ++c) {
    const auto at = [&](std::ptrdiff_t f) {
      return f < 0 || f >= static_cast<std::ptrdiff_t>(frames) ? 0.0f : interleaved[static_cast<std::size_t>(f) * ch + c];
    };
    for (std::size_t m = 0; m < frames; ++m) {
      const auto mi = static_cast<std::ptrdiff_t>(m);
      peak = std::max(peak, std::fabs(at(mi)));
      const bool inside = mi >= lead && mi + kTruePeakHalfTaps < static_cast<std::ptrdiff_t>(frames);
      for (const auto& phase : taps) {
        float y = 0.0f;
        if (inside) {
          const float* x = interleaved.data() + (m - static_cast<std::size_t>(lead)) * ch + c;
          for (int j = 0; j < 2 * kTruePeakHalfTaps; ++j) y += phase[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j) * ch];
        } else {
          for (int j = 0; j < 2 * kTruePeakHalfTaps; ++j) y += phase[static_cast<std::size_t>(j)] * at(mi + j - lead);
        }
        peak = std::max(peak, std::fabs(y));
      }
    }
  }
  return peak;
}

SampleMetrics compute_metrics(std::span<const float> x, std::uint32_t sample_rate, std::uint16_t bit_depth,
                              std::uint16_t channels) {
  SampleMetrics m;
  m.sample_rate = sample_rate;
  m.bit_depth = bit_depth;
  m.channels = channels;
  const std::size_t n = x.size();
  if (n == 0) return m;  // the defaults are the empty record

  float peak = 0.0f;
  double sum = 0.0, sum_sq = 0.0;
  for (float v : x) {
    peak = std::max(peak, std::fabs(v));
    sum += static_cast<double>(v);
    sum_sq += static_cast<double>(v) * static_cast<double>(v);
  }
  m.dc_offset = static_cast<float>(sum / static_cast<double>(n));
  const auto rms = static_cast<float>(std::sqrt(sum_sq / static_cast<double>(n)));
  m.peak_db = level_db(peak);
  // Never below the sample peak, whatever the filter's rounding.
  m.true_peak_db = std::max(level_db(true_peak(x, channels)), m.peak_db);
  m.rms_db = level_db(rms);

  const float fs = static_cast<float>(sample_rate);
  const float nyq49 = 0.49f * fs;
  // Below 41 Hz of sample rate the bells have no valid centre; such a header is
  // damaged and the bands simply stay empty.
  const bool can_filter = nyq49 >= 20.0f;

  // The mono mix of whole frames. Only its peak and its first sounding run are
  // needed, so it is never held whole: any length costs a pass for the peak
  // and a copy of at most 4,096 frames.
  const std::size_t ch = std::max<std::size_t>(channels, 1);
  const std::size_t frames = n / ch;
  const float inv_ch = 1.0f / static_cast<float>(ch);
  const auto mono_at = [&](std::size_t f) {
    float s = 0.0f;
    for (std::size_t c = 0; c < ch; ++c) s += x[f * ch + c];
    return s * inv_ch;
  };
  // The band run: at most kBandFrames frames from the first frame reaching a
  // tenth of the mono peak, moved back to fit. The mud run starts at the same
  // frame, moved back to fit its own length, so it always lies inside the band
  // run.
  std::vector<float> run;
  std::span<const float> mud_run;
  if (can_filter && frames > 0) {
    float mono_peak = 0.0f;
    for (std::size_t f = 0; f < frames; ++f) mono_peak = std::max(mono_peak, std::fabs(mono_at(f)));
    std::size_t sounding = 0;
    while (sounding < frames && !(std::fabs(mono_at(sounding)) >= 0.1f * mono_peak)) ++sounding;
    const std::size_t len = std::min(kBandFrames, frames);
    const std::size_t from = std::min(sounding, frames - len);
    run.resize(len);
    for (std::size_t k = 0; k < len; ++k) run[k] = mono_at(from + k);
    const std::size_t mud_len = std::min(kMudFrames, frames);
    const std::size_t mud_from = std::min(sounding, frames - mud_len);
    mud_run = std::span<const float>(run).subspan(mud_from - from, mud_len);
  }

  std::array<float, 8> bands{};
  if (!run.empty()) {
    const float count = static_cast<float>(run.size());
    for (int b = 0; b < 8; ++b) {
      const Band& band = kBands[b];
      const float q = std::max(band.centre / std::max(band.high - band.low, 10.0f), 0.1f);
      const Biquad bell = design_peaking(fs, std::clamp(band.centre, 20.0f, nyq49), 2.0f * q, kPlus6dB);
      bands[b] = std::sqrt(added_energy(bell, run) / count);
    }
  }
  float top = 0.0f;
  for (float v : bands) top = std::max(top, v);
  if (top > 0.000001f) {
    for (float& v : bands) v = std::clamp(v / top, 0.0f, 1.0f);
  } else {
    bands.fill(0.0f);
  }
  m.spectrum_8bands = bands;

  float weighted = 0.0f, total = 0.0f;
  for (int b = 0; b < 8; ++b) {
    weighted += bands[b] * kBands[b].centre;
    total += bands[b];
  }
  m.centroid_hz = total <= 0.000001f ? 1000.0f : weighted / total;

  m.detected_mud_hz = 300.0f;
  if (!mud_run.empty()) {
    float best = 0.0f;
    for (float f : kMudCandidates) {
      const Biquad bell = design_peaking(fs, std::clamp(f, 20.0f, nyq49), 4.0f, kPlus6dB);
      const float e = added_energy(bell, mud_run);
      if (e > best) {
        best = e;
        m.detected_mud_hz = f;
      }
    }
  }

  // T counts every sample, so a stereo buffer reads as twice its duration.
  const float t = sample_rate == 0 ? 0.0f : static_cast<float>(n) / fs;
  const float c = m.centroid_hz;
  const auto& b = bands;
  if (c < 350.0f && (b[0] > 0.6f || b[1] > 0.6f))
    m.instrument = t > 0.7f ? "808" : "Kick";
  else if (c > 4000.0f && b[5] > 0.5f && b[6] > 0.5f)
    m.instrument = "Hihat";
  else if (c >= 1200.0f && c <= 3500.0f && b[5] > 0.4f)
    m.instrument = t < 0.25f && b[4] > 0.5f ? "Clap" : "Snare";
  else if (t > 0.8f && b[6] > 0.7f)
    m.instrument = "Cymbal";
  else
    m.instrument = "Percussion";

  const double denom = static_cast<double>(sample_rate) * static_cast<double>(channels);
  m.duration_sec = denom == 0.0 ? 0.0f : static_cast<float>(static_cast<double>(n) / denom);
  return m;
}

std::expected<WaveformData, std::string> waveform_data(const std::filesystem::path& path, std::uint64_t num_points) {
  auto audio = load_audio(path);
  if (!audio) return std::unexpected(audio.error());
  const std::vector<float>& x = audio->samples;
  if (x.empty()) return std::unexpected(std::string("Audio file is empty"));

  const std::size_t ch = std::max<std::size_t>(audio->channels, 1);
  const std::size_t frames = x.size() / ch;
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float s = 0.0f;
    for (std::size_t c = 0; c < ch; ++c) s += x[f * ch + c];
    mono[f] = s / static_cast<float>(ch);
  }

  WaveformData w;
  const std::size_t points = static_cast<std::size_t>(std::clamp<std::uint64_t>(num_points, 50, 1000));
  const float step = std::max(static_cast<float>(frames) / static_cast<float>(points), 1.0f);
  w.points.assign(points, 0.0f);
  for (std::size_t i = 0; i < points; ++i) {
    const auto start = static_cast<std::size_t>(std::floor(static_cast<float>(i) * step));
    if (start >= frames) continue;  // past the end: a short file gets trailing zeros
    const auto next = static_cast<std::size_t>(std::floor(static_cast<float>(i + 1) * step));
    const std::size_t end = std::max(std::min(next, frames), start + 1);
    float p = 0.0f;
    for (std::size_t k = start; k < end; ++k) p = std::max(p, std::fabs(mono[k]));
    w.points[i] = p;
  }
  float g = 0.0f;
  for (float p : w.points) g = std::max(g, p);
  if (g > 0.00001f)
    for (float& p : w.points) p = std::clamp(p / g, 0.0f, 1.0f);

  // Onsets: where the engine's hit detector finds hits begin (the same hits
  // transient detection and loop slicing cut at), as shares of the length.
  // The file is heard after silence, so a one-shot that starts on its first
  // frame has its attack there: the detector is given that silence (50 ms
  // and a window) before the file's frames.
  const float fs = static_cast<float>(audio->sample_rate);
  const std::size_t lead = static_cast<std::size_t>(0.05f * fs) + onset_hop(audio->sample_rate);
  mono.insert(mono.begin(), lead, 0.0f);
  for (const auto& hit : hit_onsets(mono, audio->sample_rate)) {
    const std::size_t at = hit.pos > lead ? static_cast<std::size_t>(hit.pos) - lead : 0;
    w.transients.push_back(static_cast<float>(at) / static_cast<float>(frames));
  }

  w.duration_sec = static_cast<float>(frames) / fs;
  const SampleMetrics m = compute_metrics(x, audio->sample_rate, audio->bit_depth, audio->channels);
  w.peak_db = m.peak_db;
  w.rms_db = m.rms_db;
  w.detected_mud_hz = m.detected_mud_hz;
  w.sample_rate = audio->sample_rate;
  w.channels = audio->channels;
  return w;
}

}  // namespace sample_enhancer
