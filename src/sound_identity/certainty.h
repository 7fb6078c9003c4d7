// How sure the engine is of what a library row is, family by family, how
// sure a kit is that a pad holds what the pad asks for, and the one
// assignment of a kit's sounds to its pads by that certainty.
//
// A pad is never filled by a stored label: it asks each sound how likely it
// is of the pad's family. Every road that puts a sound on a pad asks here:
// the rule's choice (which sounds a draw may take), the pad placement of the
// model's and the rule's sixteen, the kit checks and warnings, strict mode,
// the kick/808 check, curation and quick builds.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/sample_info.h"
#include "sound_identity/sound_identity.h"

namespace sound_identity {

// A pad takes a sound only when the sound is at least this likely of the
// pad's family: below it, the engine is guessing, and the kit says so.
inline constexpr float kSureFloor = 0.6f;

// A family the layout lets stand in for a pad's own (a clap on a snare pad)
// counts at this share of its probability. The layout accepts it, so a sound
// surely of the related family still clears the floor (0.75 >= 0.6), and a
// sound split between the pad's family and a related one counts for most of
// both; but a sound surely of the pad's own family always scores above a
// sound surely of a related one, so the assignment gives the pad its own.
inline constexpr float kRelatedShare = 0.75f;

// The probabilities the library keeps for its sounds, by file path: what the
// scan and the re-catalog stored beside each row's category, as the last
// library read or scan of the sound in this process found them. A row read
// without them (stored before they were kept) is forgotten here, so that no
// older answer outlives the row.
void keep_probabilities(std::string_view filepath, const Probabilities& p);
void forget_probabilities(std::string_view filepath);
std::optional<Probabilities> kept_probabilities(std::string_view filepath);

// How sure the engine is of a library row's most likely family, as every
// listing of the library shows it: none for a row stored without
// probabilities.
std::optional<float> listed_confidence(const records::SampleInfo& s);

// The probabilities a library row keeps for an identity: none when nothing
// is known (all zero).
std::optional<Probabilities> stored_probability(const Identity& id);

// What a library row is and how sure the engine is of each family, in this
// order: a role word of its file name (it outranks a stored answer that
// contradicts it, in rows stored by older versions) is sure of its family;
// else the kept probabilities, their most likely family named by the stored
// columns where they agree (a clap stored as a snare of type Clap); else the
// stored columns, as sure of their family as a stored label always was (a
// row stored before probabilities were kept, or a sound sent by a client).
struct RowIdentity {
  Family family = Family::Percussion;
  Probabilities probability{};
};
RowIdentity row_identity(const records::SampleInfo& s);
inline Probabilities probabilities_of(const records::SampleInfo& s) { return row_identity(s).probability; }
// The same probabilities for a row whose family (row_identity's, as
// family_of gives it) is already known, without reading its name again.
Probabilities probabilities_given(const records::SampleInfo& s, Family family);
inline float probability_of(const records::SampleInfo& s, Family f) {
  return row_identity(s).probability[static_cast<std::size_t>(f)];
}

// How sure the engine is that a sound of these probabilities belongs on a pad
// of family `pad`: its probability of the family, plus, with `related`, the
// share above of its probability of each family the layout relates to it.
float pad_certainty(Family pad, const Probabilities& p, bool related);
// Whether that certainty reaches the floor.
bool sure_for(Family pad, const Probabilities& p, bool related);

// The assignment of sounds to slots that maximises the summed certainty of
// the pairs it makes, each sound and each slot at most once, making only
// pairs sure for their slot (`related` as above). `slots` holds each slot's
// family (none: the slot asks for no family and takes no part). Answers, per
// slot, the index of its sound or none.
std::vector<std::optional<std::size_t>> assign_by_certainty(const std::vector<std::optional<Family>>& slots,
                                                            const std::vector<Probabilities>& sounds, bool related);

// The warning for a pad whose sound is not sure for it, with why the pad
// holds it (`reason`): for a sound of the pad's family or a related one,
// "Pad 1 (Kick) holds Thud.wav, only 42 % kick (likeliest: tom, 51 %), too
// unsure for this pad: <reason>"; for a sound of another family, "Pad 1
// (Kick) holds Snare 2.wav, a snare: <reason>".
// Why no sound is sure for a pad of family `wanted`, naming up to three of
// `candidates` (sounds whose most likely family is `wanted`) with how sure
// the engine is of them: "the library's kick sounds are too unsure to be a
// kick (Thud.wav (45 %), ...)", or, with none, "the library has no kick
// sound". `where` names the source ("library", "pool").
std::string unsure_reason(Family wanted, const std::vector<records::SampleInfo>& candidates, std::string_view where);

std::string pad_fault_line(std::size_t pad_number, std::string_view role, const records::SampleInfo& held,
                           Family wanted, const RowIdentity& held_id, std::string_view reason);

}  // namespace sound_identity
