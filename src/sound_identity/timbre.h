// The answer for a sound whose measures include its timbre: the band
// cepstra, roll-offs and levels after the loudest moment that the scan
// measures beside the Features (audio/spectrum.h gives their order), and
// last the gate's figures (Gate, below). The measured rule reads them;
// without them a sound whose name says nothing is typed by a coarse rule over
// the Features alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "sound_identity/sound_identity.h"

namespace sound_identity {

Identity identify(std::string_view filename, std::string_view folder_name, const Features& measured,
                  std::span<const float> timbre);

// The gate's figures, the timbre's last kGateFigures values in this order:
// what tells a drum (loudest at once, its body's pitch barely moving, gone
// or noisy within a few hundred milliseconds, one hit) from a held note, a
// chord, a voice, a riser or a loop.
enum class Gate : std::size_t {
  clarity_50ms,   // how clearly the sound repeats itself, 0 (noise) to 1 (a steady tone)
  clarity_150ms,  // ... 150 ms after the onset
  clarity_350ms,
  clarity_700ms,
  pitch_spread,    // semitones between the clear stretches' frequencies
  pitch_climb,     // semitones from the first clear stretch to the last
  hits,            // onsets in the head
  loudest_log_ms,  // log(1 + ms) from the onset to the loudest moment
  held_db,         // the level 400 ms after the onset, dB under the loudest moment
  count
};
inline constexpr std::size_t kGateFigures = static_cast<std::size_t>(Gate::count);

// The figure of the gate in a timbre of any length that ends with them.
inline float gate_figure(std::span<const float> timbre, Gate g) {
  return timbre[timbre.size() - kGateFigures + static_cast<std::size_t>(g)];
}

// What the gate hears in a sound, if not a drum: a held or swelling sound
// (tonal, vocal-like, an effect) or several hits (a loop). Families of the
// drum kit are then all but ruled out.
enum class NotADrum : std::uint8_t { no, tonal, effect, loop };
NotADrum gate(const Features& f, std::span<const float> timbre);

}  // namespace sound_identity
