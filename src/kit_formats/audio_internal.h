// The resampler with a choice of threads: the exporter converts several
// sounds at once and then keeps each conversion on its own thread.
#pragma once

#include "kit_formats/kit_formats.h"

namespace kit_formats {

ConvertedSound resample_sound(const DecodedSound& sound, bool mono, bool use_threads);

}  // namespace kit_formats
