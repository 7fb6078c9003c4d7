// The shared onset form: one pass over the mono mix.
#include "sample_enhancer/onsets.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

namespace sample_enhancer {

std::vector<float> mono_mix(std::span<const float> interleaved, std::uint16_t channels) {
  const std::size_t ch = channels == 0 ? 1 : channels;
  const std::size_t frames = interleaved.size() / ch;
  std::vector<float> m(frames);
  if (ch == 1) {
    std::copy_n(interleaved.begin(), frames, m.begin());
    return m;
  }
  const float inv = static_cast<float>(ch);
  for (std::size_t f = 0; f < frames; ++f) {
    float s = 0;
    for (std::size_t c = 0; c < ch; ++c) s += interleaved[f * ch + c];
    m[f] = s / inv;
  }
  return m;
}

std::size_t onset_hop(std::uint32_t sample_rate) {
  return static_cast<std::size_t>(std::floor(std::max(0.005 * sample_rate, 16.0)));
}

RiseEnvelope rise_envelope(std::span<const float> mono, std::uint32_t sample_rate) {
  RiseEnvelope env;
  env.hop = onset_hop(sample_rate);
  const std::size_t windows = mono.size() / env.hop;
  env.rms.resize(windows);
  env.rise.resize(windows);
  float prev = 0;
  for (std::size_t j = 0; j < windows; ++j) {
    double sum = 0;
    for (std::size_t i = j * env.hop, e = i + env.hop; i < e; ++i) sum += static_cast<double>(mono[i]) * mono[i];
    const float r = static_cast<float>(std::sqrt(sum / static_cast<double>(env.hop)));
    env.rms[j] = r;
    env.rise[j] = r > prev ? r - prev : 0.0f;
    prev = r;
  }
  return env;
}

namespace {

// The hits seen in one signal by its loudness rises (hit_onsets). With
// `lasting`, a rise must keep a third of its loudness in one of the two
// windows after it: a click where a sound stops abruptly fills the high band
// for a sample or two, a hit for many milliseconds.
std::vector<HitOnset> rise_onsets(std::span<const float> mono, std::uint32_t sample_rate, bool lasting) {
  const RiseEnvelope env = rise_envelope(mono, sample_rate);
  const auto& d = env.rise;
  const auto& r = env.rms;
  const std::size_t before = std::max<std::size_t>(1, (sample_rate / 20 + env.hop - 1) / env.hop);  // 50 ms
  std::vector<HitOnset> out;
  for (std::size_t k = 1; k + 1 < d.size(); ++k) {
    if (!(d[k] > d[k - 1] && d[k] > 0.002f && d[k] >= d[k + 1])) continue;
    if (lasting && 3.0f * std::max(r[k + 1], k + 2 < r.size() ? r[k + 2] : 0.0f) < r[k]) continue;
    std::size_t start = k;
    while (start > 0 && d[start - 1] > 0.002f) --start;
    float prior = 0.0f;
    for (std::size_t j = start > before ? start - before : 0; j < start; ++j) prior = std::max(prior, r[j]);
    float peak = 0.0f;
    for (std::size_t j = start; j < std::min(d.size(), k + 3); ++j) peak = std::max(peak, r[j]);
    if (peak <= 1.25f * prior) continue;
    // Where the hit begins: the sample before the first one of the rise that
    // is louder, or changes faster from the sample before, than anything of
    // the 20 ms (a cycle of a low kick) before the run. The run of rising
    // windows can begin on a ripple of the sound the hit lands on; the hit
    // itself begins where that sound is exceeded. A hit about as loud as the
    // tail under it (a kick on a kick's tail) exceeds it only once the two
    // meet in phase, but its attack moves faster than the slow tail at once.
    // The walk begins a window before the run: a hit that lands on a loud
    // tail often lifts its first window's loudness too little to count as a
    // rise, so the run begins a window into the hit, and the 20 ms before it
    // would hold the hit's own attack as what it must exceed.
    const std::size_t run = start * env.hop;
    const std::size_t from = start > 0 ? run - env.hop : run;
    const std::size_t look = std::min<std::size_t>(from, sample_rate / 50);
    float loudest = 0.0f, steepest = 0.0f;
    for (std::size_t i = from - look; i < from; ++i) {
      loudest = std::max(loudest, std::fabs(mono[i]));
      if (i > 0) steepest = std::max(steepest, std::fabs(mono[i] - mono[i - 1]));
    }
    const float above = std::max(loudest, 0.001f), faster = std::max(steepest, 0.001f);
    std::size_t pos = from;
    const std::size_t until = std::min(mono.size(), (k + 1) * env.hop);
    while (pos < until && std::fabs(mono[pos]) <= above && (pos == 0 || std::fabs(mono[pos] - mono[pos - 1]) <= faster))
      ++pos;
    // The hit begins at the sample before the first that stands out; at the
    // run's or the walk's first frame when that one does (a hit from silence
    // on a window's edge begins on it), at the run's when none does.
    if (pos == until || pos == from)
      pos = run;
    else if (pos != run)
      --pos;
    out.push_back({pos, d[k]});
  }
  return out;
}

// The part of the signal above about 2 kHz: two RBJ high-pass sections in a
// row (Q 0.707), 24 dB an octave, so a kick's tail (50-150 Hz) is left about
// 60 dB down while a hi-hat or a snare's rattle passes whole.
std::vector<float> high_band(std::span<const float> x, std::uint32_t fs) {
  const double f0 = std::min(2000.0, 0.45 * fs);
  const double w = 2.0 * 3.14159265358979323846 * f0 / std::max<std::uint32_t>(fs, 1);
  const double alpha = std::sin(w) / (2.0 * 0.7071067811865476);
  const double cw = std::cos(w);
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0;
  const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
  std::vector<float> y(x.begin(), x.end());
  for (int pass = 0; pass < 2; ++pass) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& v : y) {
      const double in = v;
      const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = in;
      y2 = y1;
      y1 = out;
      v = static_cast<float>(out);
    }
  }
  return y;
}

// Each measure's strengths as shares of its strongest, so that the two
// measures rank their hits on one scale.
void relative_strengths(std::vector<HitOnset>& hits) {
  float top = 0.0f;
  for (const auto& h : hits) top = std::max(top, h.strength);
  if (top > 0.0f)
    for (auto& h : hits) h.strength /= top;
}

}  // namespace

std::vector<HitOnset> hit_onsets(std::span<const float> mono, std::uint32_t sample_rate) {
  std::vector<HitOnset> all = rise_onsets(mono, sample_rate, false);
  std::vector<HitOnset> high = rise_onsets(high_band(mono, sample_rate), sample_rate, true);
  relative_strengths(all);
  relative_strengths(high);
  all.insert(all.end(), high.begin(), high.end());
  std::ranges::stable_sort(all, [](const HitOnset& a, const HitOnset& b) { return a.pos < b.pos; });
  // The two measures see most hits both; what they see within 25 ms is one
  // hit, placed where the measure that sees it more strongly places it (a
  // ripple of a kick's tail just before a hat is not where the hat begins).
  const std::uint64_t same = sample_rate / 40;
  std::vector<HitOnset> out;
  for (const HitOnset& h : all) {
    if (!out.empty() && h.pos - out.back().pos < same) {
      if (h.strength > out.back().strength) out.back() = h;
      continue;
    }
    out.push_back(h);
  }
  return out;
}

namespace {

float db_of(double amplitude) { return static_cast<float>(20.0 * std::log10(std::max(amplitude, 1e-6))); }

double rms_of(std::span<const float> x) {
  if (x.empty()) return 0.0;
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

// The power spectrum of one Hann-windowed stretch, zero-padded to `n` bins'
// worth of frames (n even).
std::vector<double> power_spectrum(std::span<const float> x, std::size_t n) {
  struct Free {
    void operator()(kiss_fftr_state* c) const { kiss_fftr_free(c); }
  };
  std::unique_ptr<kiss_fftr_state, Free> cfg(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr));
  std::vector<kiss_fft_scalar> in(n, 0.0f);
  const std::size_t len = std::min(x.size(), n);
  for (std::size_t i = 0; i < len; ++i) {
    const double w =
        len > 1 ? 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(len - 1))
                : 1.0;
    in[i] = static_cast<kiss_fft_scalar>(x[i] * w);
  }
  std::vector<kiss_fft_cpx> bins(n / 2 + 1);
  kiss_fftr(cfg.get(), in.data(), bins.data());
  std::vector<double> p(bins.size());
  for (std::size_t k = 0; k < bins.size(); ++k)
    p[k] = static_cast<double>(bins[k].r) * bins[k].r + static_cast<double>(bins[k].i) * bins[k].i;
  return p;
}

// Frames of the spectrum stretch: the power of two that first reaches 40 ms
// (2,048 at 44.1 and 48 kHz).
std::size_t spectrum_frames(std::uint32_t fs) {
  std::size_t n = 1024;
  while (n < 8192 && static_cast<double>(n) < 0.04 * fs) n *= 2;
  return n;
}

}  // namespace

std::optional<audio_engine::Pitch> hit_body_pitch(std::span<const float> hit, std::uint32_t fs) {
  const std::size_t n = hit.size();
  if (n < 512 || fs == 0) return std::nullopt;
  const std::size_t search = std::min<std::size_t>(n, fs * 15 / 100);
  std::size_t peak_at = 0;
  for (std::size_t i = 1; i < search; ++i)
    if (std::fabs(hit[i]) > std::fabs(hit[peak_at])) peak_at = i;
  const std::size_t body = peak_at + fs * 4 / 100;
  const std::size_t win = fs * 8 / 100, step = win / 2;
  if (body + step > n) return audio_engine::sound_pitch(hit, fs);
  const double settled = rms_of(hit.subspan(body, std::min(win, n - body)));
  for (std::size_t end = n; end >= body + step; end -= step) {
    const std::size_t start = std::max(body, end > win ? end - win : 0);
    const auto w = hit.subspan(start, end - start);
    if (rms_of(w) >= 0.1 * settled)
      if (auto p = audio_engine::pitch_to_note_name(w, fs)) return p;
    if (start == body || end < step) break;
  }
  return audio_engine::sound_pitch(hit, fs);
}

std::size_t hit_own_frames(std::span<const float> mono, std::uint32_t sample_rate, std::size_t at, std::size_t end) {
  end = std::min(end, mono.size());
  if (at >= end) return 0;
  const std::size_t block = std::max<std::size_t>(sample_rate / 100, 1);  // 10 ms
  // The level of what sounds just before the hit: the tail it lands on.
  const double under = at >= block ? rms_of(mono.subspan(at - block, block)) : 0.0;
  const auto seg = mono.subspan(at, end - at);
  double peak = 0.0;
  for (float v : seg) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  const std::size_t keep = std::min(seg.size(), static_cast<std::size_t>(sample_rate / 50));  // 20 ms
  std::size_t own = seg.size();
  for (std::size_t i = keep; i < seg.size(); i += block) {
    const auto b = seg.subspan(i, std::min(block, seg.size() - i));
    float top = 0.0f;
    for (float v : b) top = std::max(top, std::fabs(v));
    if (top < 0.01 * peak || rms_of(b) < 1.5 * under) {
      own = i;
      break;
    }
  }
  return own;
}

sound_identity::Features hit_features(std::span<const float> mono, std::uint32_t fs, std::size_t at, std::size_t end) {
  sound_identity::Features f;
  end = std::min(end, mono.size());
  if (at >= end || fs == 0) return f;
  const std::size_t own = hit_own_frames(mono, fs, at, end);
  const auto seg = mono.subspan(at, own);
  double peak = 0.0, sum = 0.0, sq = 0.0;
  std::size_t peak_at = 0, crossings = 0;
  for (std::size_t i = 0; i < seg.size(); ++i) {
    const double v = seg[i];
    if (std::fabs(v) > peak) peak = std::fabs(v), peak_at = i;
    sum += v;
    sq += v * v;
    if (i > 0 && (seg[i] < 0.0f) != (seg[i - 1] < 0.0f)) ++crossings;
  }
  const double n = static_cast<double>(seg.size());
  f.duration = static_cast<float>(n / fs);
  f.peak_db = db_of(peak);
  f.rms_db = db_of(std::sqrt(sq / n));
  f.ac_rms_db = db_of(std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n))));
  f.zero_crossing_rate = seg.size() > 1 ? static_cast<float>(crossings) / static_cast<float>(seg.size() - 1) : 0.0f;
  std::size_t onset = 0;
  while (onset < seg.size() && std::fabs(seg[onset]) < 0.1 * peak) ++onset;
  std::size_t full = onset;
  while (full < seg.size() && std::fabs(seg[full]) < 0.9 * peak) ++full;
  f.attack_ms = static_cast<float>(1000.0 * static_cast<double>(full - onset) / fs);
  std::size_t last = peak_at;
  for (std::size_t i = peak_at; i < seg.size(); ++i)
    if (std::fabs(seg[i]) >= 0.01 * peak) last = i;
  f.decay_ms = static_cast<float>(1000.0 * static_cast<double>(last - peak_at) / fs);
  if (auto p = hit_body_pitch(seg, fs)) f.pitch_hz = p->hz;

  // What the hit adds: its first stretch's power less that of the stretch
  // just before it, bin by bin.
  const std::size_t frames = spectrum_frames(fs);
  const std::size_t len = std::min(frames, end - at);
  std::vector<double> added = power_spectrum(mono.subspan(at, len), frames);
  if (at >= len) {
    const std::vector<double> before = power_spectrum(mono.subspan(at - len, len), frames);
    std::vector<double> rest(added.size());
    double kept = 0.0;
    for (std::size_t k = 0; k < added.size(); ++k) kept += rest[k] = std::max(0.0, added[k] - before[k]);
    // A hit quieter than what it lands on adds nothing measurable: then its
    // stretch is read as it is.
    if (kept > 1e-12) added = std::move(rest);
  }
  const double bin_hz = static_cast<double>(fs) / static_cast<double>(frames);
  std::array<double, 6> band{};
  constexpr std::array<double, 7> edges = {20, 60, 250, 500, 2000, 6000, 20000};
  double total = 0.0, weighted = 0.0, log_sum = 0.0;
  std::size_t counted = 0;
  for (std::size_t k = 1; k < added.size(); ++k) {
    const double hz = static_cast<double>(k) * bin_hz;
    if (hz < edges.front() || hz >= edges.back()) continue;
    std::size_t b = 0;
    while (b + 1 < band.size() && hz >= edges[b + 1]) ++b;
    band[b] += added[k];
    total += added[k];
    weighted += added[k] * hz;
    ++counted;
  }
  if (total > 1e-12) {
    std::array<float, 6> share{};
    for (std::size_t b = 0; b < band.size(); ++b) share[b] = static_cast<float>(band[b] / total);
    f.band_share = share;
    f.brightness_hz = static_cast<float>(weighted / total);
    // A bin the subtraction emptied counts as a trace, not as minus infinity.
    const double floor = 1e-9 * total;
    for (std::size_t k = 1; k < added.size(); ++k) {
      const double hz = static_cast<double>(k) * bin_hz;
      if (hz >= edges.front() && hz < edges.back()) log_sum += std::log(std::max(added[k], floor));
    }
    f.flatness =
        static_cast<float>(std::exp(log_sum / static_cast<double>(counted)) / (total / static_cast<double>(counted)));
  }
  return f;
}

sound_identity::Identity hit_identity(std::span<const float> mono, std::uint32_t sample_rate, std::size_t at,
                                      std::size_t end) {
  end = std::min(end, mono.size());
  if (at >= end || sample_rate == 0) return sound_identity::identify("", "", nullptr);
  // What the hit adds over the tail it lands on.
  const sound_identity::Features f = hit_features(mono, sample_rate, at, end);
  sound_identity::Identity adds = sound_identity::identify("", "", &f);
  // A hit that stands 20 dB or more clear of what sounds before it is also
  // measured as the one-shot it is, by the rule that types the library's
  // sounds, and the two readings' probabilities are multiplied: the slice's
  // own answer overrules the coarse one where it is much surer. On a louder
  // tail the slice would carry that tail into every figure: then what it
  // adds decides alone.
  const std::size_t block = std::max<std::size_t>(1, sample_rate / 50);  // 20 ms
  const double under = at >= block ? rms_of(mono.subspan(at - block, block)) : 0.0;
  const double level = rms_of(mono.subspan(at, std::min(block, end - at)));
  if (under >= 0.1 * level || adds.confidence <= 0.0f) return adds;
  const sound_identity::Identity own = audio_engine::identify_samples(mono.subspan(at, end - at), sample_rate);
  double sum = 0.0;
  sound_identity::Probabilities p{};
  for (std::size_t k = 0; k < p.size(); ++k) sum += p[k] = own.probability[k] * adds.probability[k];
  if (sum <= 0.0) return adds;
  for (float& v : p) v = static_cast<float>(v / sum);
  const std::size_t top = static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());
  sound_identity::Identity both;
  both.family = static_cast<sound_identity::Family>(top);
  both.probability = p;
  both.confidence = p[top];
  if (both.family == own.family) both.perc_type = own.perc_type;
  return both;
}

std::string hit_type(std::span<const float> mono, std::uint32_t sample_rate, std::size_t at, std::size_t end) {
  return sound_identity::stored_as(hit_identity(mono, sample_rate, at, end)).category;
}

}  // namespace sample_enhancer
