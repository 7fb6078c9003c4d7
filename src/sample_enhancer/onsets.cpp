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

}  // namespace sample_enhancer
