// The exporter's only road to audio files: the WAV reader with header repair
// (wav_io) and the audio module's whole-sound read and WAV write. Kept in one place so the
// readers behind it can change without touching the exporter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mpc_exporter/mpc_exporter.h"

namespace mpc_exporter::detail {

struct WavProbe {
  bool is_float = false;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint64_t total_samples = 0;  // over all channels
  bool repaired = false;            // the header claims what the file does not hold
};

// The header as the WAV reader sees it; nothing when it refuses the file.
std::optional<WavProbe> probe_wav(const fs::path& path);
// The same for a sound the WAV reader refuses but libsndfile opens (AIFF,
// FLAC, a WAV encoding of its own); nothing when no reader opens it.
std::optional<WavProbe> probe_other(const fs::path& path);

// The file's samples exactly as stored, under a new plain header that states
// what is really there (whole frames of the bytes present), written beside
// `dest` and renamed onto it. For an integer PCM source whose own header lies.
Status copy_with_true_header(const fs::path& source, const fs::path& dest);

struct Decoded {
  std::vector<float> samples;  // interleaved, -1..+1
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
};

Result<Decoded> decode_audio(const fs::path& path);

// PCM WAV: 16-bit (dithered) below 24 bits, else 24-bit.
Status save_pcm_wav(const fs::path& path, std::span<const float> samples, std::uint32_t sample_rate,
                    std::uint16_t bit_depth, std::uint16_t channels);

}  // namespace mpc_exporter::detail
