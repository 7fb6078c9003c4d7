// Internal: where decoded WAV samples come from. One function, so the reader
// behind it can be swapped in one place.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace sample_enhancer::detail {

struct WavSamples {
  std::vector<float> samples;  // interleaved, integer values already / 2^(bits-1)
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
};

// The reader's own message on failure (no file-name prefix).
std::expected<WavSamples, std::string> read_wav_samples(const std::filesystem::path& path);

}  // namespace sample_enhancer::detail
