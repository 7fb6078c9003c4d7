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

struct HitOnset {
  std::uint64_t pos = 0;  // frame where the hit begins
  float strength = 0;     // the rise of its steepest window
};

// The hits of a mono signal in time order: every window that rises more than
// its predecessor did, more than 0.002 and at least as much as its successor,
// and whose loudness climbs clearly (by a quarter) above the 50 ms before its
// rise. The 5 ms windows follow the single cycles of a low kick, and those
// ripples rise too without being a new hit. A hit's position is where its
// rise begins: within the run of rising windows that ends at its steepest,
// the sample before the first one louder than anything of the 20 ms before the
// run (the run's first frame when none is), so a cut there falls at the
// attack, never a window or two into it.
std::vector<HitOnset> hit_onsets(std::span<const float> mono, std::uint32_t sample_rate);

}  // namespace sample_enhancer
