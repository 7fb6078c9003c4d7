// The answer for a sound whose measures include its timbre: the band
// cepstra, roll-offs and levels after the loudest moment that the scan
// measures beside the Features (audio/spectrum.h gives their order). The
// measured rule reads them; without them a sound whose name says nothing is
// typed by a coarse rule over the Features alone.
#pragma once

#include <span>
#include <string_view>

#include "sound_identity/sound_identity.h"

namespace sound_identity {

Identity identify(std::string_view filename, std::string_view folder_name, const Features& measured,
                  std::span<const float> timbre);

}  // namespace sound_identity
