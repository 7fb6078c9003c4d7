// What a sound is: its family (kick, snare, hat, ...) and how sure we are.
//
// Every place that asks what a sound is asks here: the scan (which stores the
// answer as the sound's category and type), the re-catalog (a re-run of the
// same answer for older rows), pad placement, candidate buckets, quick-build
// roles, chop labels, mute groups, pad colours and the kit checks. A second
// keyword table anywhere else is a second answer that will drift from this
// one.
//
// A role word in the file name wins ("Punch_Kick.wav" is a kick whatever it
// measures): producers name their sounds by what they are. A name without a
// role word is typed by what the sound measures. The folder's words only help
// a sound whose own name and measures say nothing.
//
// The library keeps the answer in two stored columns that older rows, the web
// UI and saved kits already read: the category ("Kick", "Snare", "Hihat",
// "Bass", "Vocal", "Synth", "Loop", "Percussion", "FX") and the percussion type
// ("Clap", "Rim", "Open Hat", "Crash", "Tom", "Conga", ...). `stored_as` and
// `family_of` translate between the family and those two columns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/sample_info.h"

namespace sound_identity {

enum class Family : std::uint8_t {
  Kick,
  Snare,
  Clap,
  Rim,
  ClosedHat,
  OpenHat,
  Cymbal,  // crash, ride, splash, china
  Tom,
  Percussion,  // conga, shaker, cowbell, ...: the type names which
  Bass,        // 808s and bass notes
  Tonal,       // synths, keys, chords, stabs, plucks
  Vocal,
  FX,
  Loop,
};

inline constexpr std::size_t kFamilyCount = 14;

// Lower-case name of a family as shown and logged ("kick", "closed hat").
std::string_view family_name(Family f);
// The reverse of family_name, also accepting the stored categories
// ("Hihat" -> closed hat, "Synth" -> tonal). Case-insensitive.
std::optional<Family> family_from_text(std::string_view text);

// What the scan measures of a sound, as far as the family needs it. Every
// field is a measure of the decoded samples; absent ones are unknown.
struct Features {
  float duration = 0.0f;    // seconds
  float peak_db = -120.0f;  // dBFS
  float rms_db = -120.0f;   // dBFS, of the whole sound
  // RMS with the DC offset removed: a constant offset is no sound.
  std::optional<float> ac_rms_db;
  std::optional<float> pitch_hz;    // a clear pitch, none when unpitched
  float brightness_hz = 0.0f;       // spectral centroid
  float flatness = 0.0f;            // spectral flatness, 0 tone .. 1 noise
  float zero_crossing_rate = 0.0f;  // per sample, at the analysis rate (44.1 kHz)
  float attack_ms = 0.0f;
  float decay_ms = 0.0f;
  // Share of the spectrum's energy in each band (the scan's six bands, below
  // 80, 250, 500, 2k, 6k Hz and above), summing to 1; empty when unknown.
  std::optional<std::array<float, 6>> band_share;
  std::uint32_t bpm = 0;  // a tempo found in the sound (loops)
  // The body after the attack (the frames that follow the onset's, up to a
  // quarter second): its band shares, flatness and centroid.
  std::optional<std::array<float, 6>> body_band_share;
  float body_flatness = 0.0f;
  float body_brightness_hz = 0.0f;
  float fall_ms = 0.0f;      // from the loudest moment until 20 dB down
  float centroid_ms = 0.0f;  // the energy's mean time after the onset
};

// How sure the engine is, family by family: a share for each family (indexed
// by Family), summing to 1 when anything is known and all zero when nothing
// is. A sound is never one label: a kit asks how sure it is that a sound is a
// kick, not whether its stored label says so.
using Probabilities = std::array<float, kFamilyCount>;

struct Identity {
  Family family = Family::Percussion;    // the most likely family
  std::optional<std::string> perc_type;  // "Conga", "Shaker", "Crash", ...
  float confidence = 0.0f;               // 0 .. 1: probability[family]
  bool from_name = false;                // a role word of the name decided
  Probabilities probability{};
};

// The probability that a sound of this identity is of family `f`.
inline float probability_of(const Identity& id, Family f) { return id.probability[static_cast<std::size_t>(f)]; }

// An identity whose top family is `family` with probability `sure`, the rest
// spread evenly over the other families (what a name or a coarse rule says
// when it gives no second answer).
Probabilities sure_of(Family family, float sure);

// The family a file name's role words state, if any ("808 Kick" is a kick),
// read as whole words with the compounds packs write ("drum_bass_hard" is a
// kick, "drum_cymbal_pedal" a closed hat; "Abduction", "Lowrider" and
// "System Kick" hold no "bd", "ride" or "stem"). A name whose only role word
// is a loop word ("loop", "stem", "break") states a loop. A lone "808" is a
// kick or a bass, as sure of one as of the other (kick_or_bass): the
// measures decide which (identify does so).
std::optional<Identity> identity_from_name(std::string_view filename);

// Whether the name's answer is the lone 808's: a kick or a bass.
bool kick_or_bass(const Identity& named);
// Whether a name's answer waits on these measures: a lone 808, or a name
// that calls a hit a loop (one_shot_by_length).
bool measures_decide(const Identity& named, const Features& f);

// Whether a text names a keyboard instrument ("Rhodes Chord", "Piano C3",
// "EP Stab"): a tonal sound that says so takes the keys' pad colour. Whole
// words only, so "Monkey" or "Turnkey" name none.
bool names_keys(std::string_view text);

// Whether the file name calls the sound a loop: "loop", "stem" or "break" as
// a word of its own ("Kick Loop 120", "Drum Stems"; not "Bloop Snare" nor
// "System Kick").
bool name_states_loop(std::string_view filename);
// Sounds shorter than this are one-shots whatever their names call them: a
// loop holds at least a beat or two, a hit is gone well within a second.
inline constexpr float kOneShotLongest = 1.0f;  // seconds
// Whether a measured length makes a sound a one-shot (an unknown length, 0,
// does not).
bool one_shot_by_length(float duration_s);
// Whether a sound is a loop by its name: the name calls it one and its
// length (0 when unknown) does not make it a one-shot.
bool loop_by_name(std::string_view filename, float duration_s);

// The answer for a sound: the name's role word first, else the measures,
// else the folder's words, else percussion with low confidence.
Identity identify(std::string_view filename, std::string_view folder_name, const Features* measured);

// The two stored columns for an identity.
struct Stored {
  std::string category;
  std::optional<std::string> perc_type;
};
Stored stored_as(const Identity& id);

// The family of a library row, read from its stored columns; a role word of
// its file name outranks a stored answer that contradicts it (rows stored
// by older versions).
Family family_of(const records::SampleInfo& s);
// The family the two stored columns state, whatever the file name says: the
// reverse of stored_as (stored_family(stored_as(id)) == id.family).
Family stored_family(std::string_view category, const std::optional<std::string>& perc_type);

// Whether a sound of family `sound` may sit on a pad that asks for `pad`:
// the same family, or a related one the layout allows when `related` is set
// (a clap on a snare pad, a rim on a percussion pad, an open hat on a hat
// pad, a tom on a percussion pad).
bool fits(Family pad, Family sound, bool related);

// The family a layout slot asks for, from its category, role and keyword hint
// ("Open Hi-Hat" -> open hat, "Crash Cymbal" -> cymbal, "Low Tom / Sub Perc"
// -> tom). None when the slot accepts anything.
std::optional<Family> family_for_slot(std::string_view category, std::string_view role, std::string_view keyword_hint);

// The choke group a sound of this family joins when its pad names none, 0 for
// none: the hats cut each other off (1), basses and 808s (2), vocals and loops
// (3). Cymbals ring under the hats and choke with nothing.
std::uint8_t choke_group(Family f);

// Whether a sound can be heard at all: its RMS, with any DC offset removed,
// above the audibility floor, and more than a lone click.
bool audible(const records::SampleInfo& s);
bool audible(const Features& f);

// Whether a note may be shown for a sound of this identity and these
// measures (no note on a hat, a noise or a room tone).
bool shows_note(const Identity& id, const Features& f);
// Whether a sound of this family may ever show a note: a hat, a cymbal, a
// snare, a clap or an FX never does, whatever it measures.
bool may_show_note(Family f);
// Whether shows_note's answer for these measures turns on the body's
// (body_band_share, body_flatness): only when the onset frame alone holds
// next to no energy at the pitch, or sounds like noise.
bool note_turns_on_body(const Features& f);

// How much of a sound the scan must measure for its identity and its note,
// given what its name says (identity_from_name): everything when the name
// says nothing, since the measures then decide; when a role word decides,
// the note's measures (pitch, the onset frame, and the body only where
// note_turns_on_body) for a family that may show a note, and for any other
// the levels alone, which audibility reads. What is not needed would be
// measured only to be thrown away.
enum class Needs : std::uint8_t { levels, note, everything };
Needs measures_needed(const std::optional<Identity>& named);

}  // namespace sound_identity
