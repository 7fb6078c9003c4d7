// The loudness-rise form that finds where hits begin in a drum loop: the mono
// mix cut into short windows, the RMS of each window, and how much each window
// rose above the one before it. Transient detection cuts at the strong rises;
// loop slicing reads the same rises to place its slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sample_enhancer {

// The mono mix of interleaved frames: each frame's samples summed and divided
// by the channel count (0 counts as 1). An incomplete last frame is dropped.
std::vector<float> mono_mix(std::span<const float> interleaved, std::uint16_t channels);

// Window length in frames: floor(max(0.005 * fs, 16)), 220 at 44.1 kHz.
std::size_t onset_hop(std::uint32_t sample_rate);

struct RiseEnvelope {
  std::size_t hop = 0;      // frames per window
  std::vector<float> rms;   // r[j]: RMS of the mono samples of window j
  std::vector<float> rise;  // d[j] = r[j] - r[j-1] when positive, else 0 (r[-1] = 0)
};

// floor(frames / hop) whole windows; a trailing part shorter than a window is
// not measured. Never fails; fewer frames than one window give no windows.
RiseEnvelope rise_envelope(std::span<const float> mono, std::uint32_t sample_rate);

}  // namespace sample_enhancer
