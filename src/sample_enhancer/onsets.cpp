// The shared onset form: one pass over the mono mix.
#include "sample_enhancer/onsets.h"

#include <algorithm>
#include <cmath>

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

std::vector<HitOnset> hit_onsets(std::span<const float> mono, std::uint32_t sample_rate) {
  const RiseEnvelope env = rise_envelope(mono, sample_rate);
  const auto& d = env.rise;
  const auto& r = env.rms;
  const std::size_t before = std::max<std::size_t>(1, (sample_rate / 20 + env.hop - 1) / env.hop);  // 50 ms
  std::vector<HitOnset> out;
  for (std::size_t k = 1; k + 1 < d.size(); ++k) {
    if (!(d[k] > d[k - 1] && d[k] > 0.002f && d[k] >= d[k + 1])) continue;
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

}  // namespace sample_enhancer
