// The loudness-rise form that finds where hits begin in a drum loop: the mono
// mix (and its band above 2 kHz) cut into short windows, the RMS of each
// window, and how much each window rose above the one before it. Transient
// detection cuts at the strong rises; loop slicing reads the same rises to
// place its slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "sound_identity/sound_identity.h"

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
// rise begins: from the window before the run of rising windows that ends at
// its steepest (a hit on a loud tail barely lifts its first window) to that
// steepest, the sample before the first one louder, or changing faster, than
// anything of the 20 ms before (the run's first frame when none is), so a cut
// there falls at the attack, never a window or two into it.
// The same rises are measured a second time on the band above 2 kHz, where a
// hi-hat that lands on a kick's tail rises clearly although the whole mix
// barely does (there a rise must last: the click of a sound that stops is no
// hit). A hit either measure sees is a hit; seen by both within 25 ms, it is
// placed by the measure that sees it more strongly. Strengths are shares
// (0-1] of the strongest rise of the measure that saw the hit.
std::vector<HitOnset> hit_onsets(std::span<const float> mono, std::uint32_t sample_rate);

// How long the hit that begins at frame `at` of a mono signal sounds by
// itself, in frames, at most until `end`: until it rings out (40 dB below its
// peak) or no longer sounds clearly above what was sounding just before it
// (the tail of an earlier hit it lands on: together they stay below 1.5 times
// that tail's level), whichever comes first; its first 20 ms always count. A hit's pitch and length are read over this
// stretch only.
std::size_t hit_own_frames(std::span<const float> mono, std::uint32_t sample_rate, std::size_t at, std::size_t end);

// The pitch of a hit's body (a hit cut out or its own stretch of a loop):
// read in the latest 80 ms, past its loudest moment and 40 ms more, that is
// still within 20 dB of the body's start and clearly periodic, stepping back
// 40 ms at a time. A kick's sweep from a few hundred hertz to its note takes
// tens of milliseconds and colours everything read early. A hit too short for
// such a window is read as the scan reads a sound (audio_engine::sound_pitch).
std::optional<audio_engine::Pitch> hit_body_pitch(std::span<const float> hit, std::uint32_t sample_rate);

// What the hit that begins at frame `at` (and sounds until `end` at most)
// measures, as the sound's identity needs it: its levels, its own length
// (hit_own_frames), attack, decay, zero crossings and body pitch, and the
// spectrum of what it adds where it begins, the power of its first ~46 ms
// less that of the same stretch just before it (the tail it lands on), as
// six band shares, centroid and flatness. A hat on a kick's tail adds highs
// only, whatever the tail holds.
sound_identity::Features hit_features(std::span<const float> mono, std::uint32_t sample_rate, std::size_t at,
                                      std::size_t end);

// What the hit from `at` to `end` is, with the engine's probabilities: a hit
// clear of the tail before it (20 dB or more above it) measured as a sound of
// its own and typed as the library's sounds are (audio_engine::
// identify_samples); one that lands on a louder tail by what it adds over it
// (hit_features). The loop's name says nothing about one of its hits.
sound_identity::Identity hit_identity(std::span<const float> mono, std::uint32_t sample_rate, std::size_t at,
                                      std::size_t end);
// The stored category of that identity ("Kick", "Snare", "Hihat", ...).
std::string hit_type(std::span<const float> mono, std::uint32_t sample_rate, std::size_t at, std::size_t end);

}  // namespace sample_enhancer
