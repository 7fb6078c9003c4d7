// The root note of a kit, as every view and sheet of the kit shows it.
#pragma once

#include <string>
#include <vector>

#include "records/sample_info.h"

namespace sound_identity {

// The note of the kit's first 808 (bass), else of its first kick; empty when
// it has neither or that sound's note is not known.
std::string kit_root_note(const std::vector<records::SampleInfo>& kit);

}  // namespace sound_identity
