// Whole sounds in and out of files: the one source and the one sink the
// modules that decode a sound whole or write one as WAV go through.
//
// read_sound opens a sound with our WAV reader (damaged headers repaired),
// then, for what it refuses, with libsndfile (AIFF, FLAC, WAV encodings of
// its own). write_wav writes PCM WAV through a temporary file beside the
// target and a rename, so a failed write never destroys what was there.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace sound_files {

struct Sound {
  std::vector<float> samples;  // interleaved, -1..+1
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;  // of the source file: 8, 16, 24, 32 ...
};

// The whole sound. Samples of a truncated data chunk that cannot be read are
// left out; a sound too long to decode whole, a header with 0 channels or a
// sample rate below 1,000 Hz is refused; NaN and infinite float samples
// become 0. Failure: "Can't read {file name}: {reader's message}".
std::expected<Sound, std::string> read_sound(const std::filesystem::path& path);

// Called with the finished temporary file just before it is renamed onto the
// target (to note the write where a crash cannot come between).
using BeforePublish = std::function<void(const std::filesystem::path& finished)>;

// Interleaved samples as a PCM WAV file: 16-bit with deterministic TPDF
// dither when bit_depth < 24, else 24-bit without dither; whole frames only.
// Missing parent folders are created. A target that is a symbolic link is
// refused; a replaced file keeps its permission bits; the temporary file of a
// write cut short is swept by the next tool that writes into the folder.
// Every channel count from 1 to 4,096 is written as it is. Failure: the
// file-system or encoder error text.
std::expected<void, std::string> write_wav(const std::filesystem::path& path, std::span<const float> samples,
                                           std::uint32_t sample_rate, std::uint16_t bit_depth, std::uint16_t channels,
                                           const BeforePublish& before_publish = {});

}  // namespace sound_files
