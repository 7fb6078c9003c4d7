// The true peak of a sound: the crest of the band-limited signal, which may
// fall between two samples.
#pragma once

#include <cstdint>
#include <span>

namespace sample_enhancer {

// The largest magnitude of the signal with every channel of the interleaved
// frames oversampled four times (windowed-sinc interpolation, as the broadcast
// loudness meters measure it), as a linear value (1.0 is full scale). Never
// below the sample peak of whole frames.
float true_peak(std::span<const float> interleaved, std::uint16_t channels);

}  // namespace sample_enhancer
