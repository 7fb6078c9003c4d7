// The loudness-rise form that finds where hits begin in a drum loop: the mono
// mix (and its band above 2 kHz) cut into short windows, the RMS of each
// window, and how much each window rose above the one before it. Transient
// detection cuts at the strong rises; loop slicing reads the same rises to
// place its slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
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
// The same rises are measured a second time on the band above 2 kHz, where a
// hi-hat that lands on a kick's tail rises clearly although the whole mix
// barely does (there a rise must last: the click of a sound that stops is no
// hit). A hit either measure sees is a hit; seen by both within 25 ms, it is
// placed by the measure that sees it more strongly. Strengths are shares
// (0-1] of the strongest rise of the measure that saw the hit.
std::vector<HitOnset> hit_onsets(std::span<const float> mono, std::uint32_t sample_rate);

// The kind of the hit that begins at frame `at` of a mono signal (and sounds
// until `end` at most): "Kick", "Hihat", "Snare" or "Percussion", from the
// energy it adds in its first 30 ms over the 30 ms before it, in the band
// below about 250 Hz (a kick and its sweep) and the band above 2 kHz. A kick
// adds mostly lows (60 % or more), a hi-hat almost only highs (95 % or more:
// plain white noise keeps a tenth below 2 kHz and is a snare), a snare's
// rattle a good part of highs (25 % or more) beside its body; the rest is
// percussion. A hat that lands on a kick's tail adds highs only, whatever the
// tail holds.
std::string_view hit_type(std::span<const float> mono, std::uint32_t sample_rate, std::size_t at, std::size_t end);

}  // namespace sample_enhancer
