// Internal to the audio module: how source.cpp reaches the backends of
// audio/source.h, each in a file of its own.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include "audio/source.h"
#include "audio/wav_io.h"

namespace audio_io::detail {

// The format facts of a reader's layout: both readers describe a sound alike.
inline Format format_of(const wav_io::WavLayout& l, std::uint64_t total_samples, Container container,
                        bool repaired = false) {
  Format f;
  f.sample_rate = l.sample_rate;
  f.channels = l.channels;
  f.bit_depth = l.bits_per_sample;
  f.is_float = l.format == wav_io::SampleFormat::Float;
  f.container = container;
  f.repaired = repaired;
  f.total_samples = total_samples;
  return f;
}

// Our WAV reader; its own error, so that the dispatch can tell a file that
// is no WAV at all from one it refused.
std::expected<std::unique_ptr<Source>, wav_io::WavError> open_wav_backend(const std::filesystem::path& path);
// libsndfile; none when it does not recognise or cannot open the file.
std::unique_ptr<Source> open_sndfile_backend(const std::filesystem::path& path);

}  // namespace audio_io::detail
