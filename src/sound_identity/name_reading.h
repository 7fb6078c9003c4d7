// What a file name says, as the module's own rules read it (names.cpp): the
// role word's answer, whether the name calls the sound a loop, and whether
// it leaves the family to what the sound measures.
#pragma once

#include <optional>
#include <string_view>

#include "sound_identity/sound_identity.h"

namespace sound_identity {

struct NameReading {
  // The answer of the name's role words, loop words aside: "Kick Loop" is a
  // kick here, and loop_word says the name calls it a loop.
  std::optional<Identity> role;
  bool loop_word = false;
  // "808" and no other role word: a kick or a bass, as the measures decide.
  bool kick_or_bass = false;
};

NameReading read_name(std::string_view filename);

// The name's answer settled by what the sound measures, where the name
// leaves it open (measures_decide): an 808 becomes the kick or the bass the
// measures lean to, and a hit under a loop's name what it measures as.
// `heard` is the measured answer, none where nothing could be measured.
Identity settle_named(const Identity& named, const std::optional<Identity>& heard, const Features& f);

}  // namespace sound_identity
