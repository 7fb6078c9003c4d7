// A sound as the library listing shows it: its record's keys, then
// `family_confidence`, how sure the engine is of the sound's most likely
// family (0 to 1), left out for a sound whose probabilities were never
// stored (it is not known, and no figure stands in for it).
#pragma once

#include <optional>

#include "json/writer.h"
#include "records/sample_info.h"

namespace records {

void write_listed(json::Writer& w, const SampleInfo& s, std::optional<float> family_confidence);

}  // namespace records
