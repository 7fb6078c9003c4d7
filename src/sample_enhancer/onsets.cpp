// The shared onset form: one pass over the mono mix.
#include "sample_enhancer/onsets.h"

#include <algorithm>
#include <cmath>
#include <string_view>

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
    // is louder than anything of the 20 ms (a cycle of a low kick) before the
    // run. The run of rising windows can begin on a ripple of the sound the
    // hit lands on; the hit itself begins where that sound is exceeded.
    const std::size_t from = start * env.hop;
    const std::size_t look = std::min<std::size_t>(from, sample_rate / 50);
    float loudest = 0.0f;
    for (std::size_t i = from - look; i < from; ++i) loudest = std::max(loudest, std::fabs(mono[i]));
    const float above = std::max(loudest, 0.001f);
    std::size_t pos = from;
    const std::size_t until = std::min(mono.size(), (k + 1) * env.hop);
    while (pos < until && std::fabs(mono[pos]) <= above) ++pos;
    if (pos == until || pos == from) pos = from;
    else --pos;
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

std::string_view hit_type(std::span<const float> mono, std::uint32_t sample_rate, std::size_t at, std::size_t end) {
  end = std::min(end, mono.size());
  if (at >= end) return "Percussion";
  const std::size_t span = std::max<std::size_t>(sample_rate * 3 / 100, 1);  // 30 ms
  const std::size_t before = at > span ? at - span : 0;
  const std::size_t after = std::min(end, at + span);
  // The bands of the stretch from `before` to `after`: a two-pole low-pass at
  // 250 Hz for the body of a kick (its sweep too), high_band for air and
  // rattle. The filters start a little earlier so that they have settled at
  // `before`.
  const std::size_t lead = std::min(before, static_cast<std::size_t>(sample_rate / 20));
  const auto piece = mono.subspan(before - lead, after - before + lead);
  const std::vector<float> high = high_band(piece, sample_rate);
  const float a = 1.0f - std::exp(-2.0f * 3.14159265f * 250.0f / static_cast<float>(std::max<std::uint32_t>(sample_rate, 1)));
  struct Bands {
    double all = 0, low = 0, high = 0;
  };
  Bands pre, post;
  float y1 = 0, y2 = 0;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    y1 += a * (piece[i] - y1);
    y2 += a * (y1 - y2);
    if (i < lead) continue;
    Bands& b = i < lead + (at - before) ? pre : post;
    b.all += static_cast<double>(piece[i]) * piece[i];
    b.low += static_cast<double>(y2) * y2;
    b.high += static_cast<double>(high[i]) * high[i];
  }
  // What the hit brings: each band's mean power after its start less what was
  // already sounding before it (the tail it lands on).
  const double n_pre = static_cast<double>(std::max<std::size_t>(at - before, 1));
  const double n_post = static_cast<double>(std::max<std::size_t>(after - at, 1));
  auto added = [&](double p, double q) { return std::max(0.0, p / n_post - (at > before ? q / n_pre : 0.0)); };
  const double all = added(post.all, pre.all), low = added(post.low, pre.low), hi = added(post.high, pre.high);
  const double total = std::max(all, low + hi);
  if (!(total > 1e-9)) return "Percussion";
  const double low_share = low / total, high_share = hi / total;
  if (low_share >= 0.6) return "Kick";
  if (high_share >= 0.95) return "Hihat";
  if (high_share >= 0.25) return "Snare";
  return "Percussion";
}

}  // namespace sample_enhancer
