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
#include <cstring>
#include <vector>

#include "json/writer.h"
#include "records/encode.h"
#include "sample_enhancer/onsets.h"
#include "sample_enhancer/sample_enhancer.h"
#include "sample_enhancer/true_peak.h"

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

namespace {

// Sixteen rebuilt points of one phase side by side: lane i sums, in tap
// order, exactly the products the point at m + i sums, so every point is the
// same float as when it is formed alone; two vectors of eight and three
// phases give six independent chains, where one point alone is a chain of 32
// dependent adds.
typedef float Lanes __attribute__((vector_size(32)));

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
float block_peak(const float* b, const TruePeakTaps& taps, float peak) {
  Lanes y[kTruePeakPhases - 1][2] = {};
  for (int j = 0; j < 2 * kTruePeakHalfTaps; ++j) {
    Lanes lo, hi;
    std::memcpy(&lo, b + j, sizeof lo);
    std::memcpy(&hi, b + j + 8, sizeof hi);
    for (int p = 0; p < kTruePeakPhases - 1; ++p) {
      y[p][0] += taps[p][j] * lo;
      y[p][1] += taps[p][j] * hi;
    }
  }
  for (int p = 0; p < kTruePeakPhases - 1; ++p)
    for (int h = 0; h < 2; ++h)
      for (int i = 0; i < 8; ++i) peak = std::max(peak, std::fabs(y[p][h][i]));
  return peak;
}

}  // namespace

float true_peak(std::span<const float> interleaved, std::uint16_t channels) {
  const std::size_t ch = std::max<std::size_t>(channels, 1);
  const std::size_t frames = interleaved.size() / ch;
  const auto& taps = true_peak_taps();
  constexpr std::size_t lead = kTruePeakHalfTaps - 1;
  constexpr std::size_t span = 2 * kTruePeakHalfTaps;
  constexpr std::size_t block = 16;
  // The samples themselves first: with the peak known, a block of rebuilt
  // points that cannot reach it is never formed.
  float peak = 0.0f;
  for (std::size_t k = 0; k < frames * ch; ++k) peak = std::max(peak, std::fabs(interleaved[k]));
  if (frames == 0) return peak;

  // A rebuilt point is at most the sum of its taps' magnitudes times the
  // largest sample under them; the float sum of 32 products stays within a
  // few parts in a million of that, so the margin keeps every skipped block
  // below the peak and the maximum is the one every point would give.
  double widest = 0.0;
  for (const auto& phase : taps) {
    double sum = 0.0;
    for (const float t : phase) sum += std::fabs(static_cast<double>(t));
    widest = std::max(widest, sum);
  }
  const auto reach = static_cast<float>(widest * 1.0001);

  // One channel at a time, its samples in a row with zeros around them (a
  // point near either end weighs the zeros the frames beyond it hold), and
  // the largest magnitude of each run of 16.
  const std::size_t padded = lead + frames + span + block;
  std::vector<float> b(padded, 0.0f);
  std::vector<float> run_max((padded + block - 1) / block + 3, 0.0f);
  for (std::size_t c = 0; c < ch; ++c) {
    for (std::size_t f = 0; f < frames; ++f) b[lead + f] = interleaved[f * ch + c];
    std::fill(run_max.begin(), run_max.end(), 0.0f);
    for (std::size_t k = 0; k < padded; ++k) run_max[k / block] = std::max(run_max[k / block], std::fabs(b[k]));
    std::size_t m = 0;
    for (; m + block <= frames; m += block) {
      // The points m .. m+15 read b[m .. m+46]: three runs of 16.
      const std::size_t r = m / block;
      const float under = std::max({run_max[r], run_max[r + 1], run_max[r + 2]});
      if (under * reach <= peak) continue;
      peak = block_peak(b.data() + m, taps, peak);
    }
    for (; m < frames; ++m)
      for (const auto& phase : taps) {
        float y = 0.0f;
        for (std::size_t j = 0; j < span; ++j) y += phase[j] * b[m + j];
        peak = std::max(peak, std::fabs(y));
      }
  }
  return peak;
}

FileLevels written_levels(const std::filesystem::path& file, const SampleMetrics& before) {
  // Decoded whole and measured as the tool measured the floats: the same
  // figures, of the samples the file holds.
  const auto audio = load_audio(file);
  if (!audio) return {before.peak_db, before.rms_db};
  const SampleMetrics m = compute_metrics(audio->samples, audio->sample_rate, audio->bit_depth, audio->channels);
  return {m.peak_db, m.rms_db};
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
