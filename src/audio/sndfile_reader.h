// Internal to the audio module: the files our WAV reader does not take (AIFF,
// FLAC, MP3 and WAV encodings it refuses), read through libsndfile with the
// same streaming calls as wav_io::WavReader, so the full analysis measures
// either one block by block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "audio/wav_io.h"
#include "platform/paths.h"

namespace audio_engine::detail {

class SndfileReader {
 public:
  SndfileReader(SndfileReader&&) noexcept;
  SndfileReader& operator=(SndfileReader&&) noexcept;
  ~SndfileReader();

  // Bits are the stored depth of integer encodings; compressed audio is
  // decoded to 16 bits and counts as that.
  const wav_io::WavLayout& layout() const { return layout_; }
  std::uint64_t frames() const { return frames_; }
  std::uint64_t total_samples() const { return frames_ * layout_.channels; }

  // Up to n further samples, channels interleaved, full scale +-1; fewer (or
  // 0) at the end or on a read error. n need not be a whole number of frames.
  std::size_t read_f32(float* out, std::size_t n);

  struct Handle;

 private:
  friend std::optional<SndfileReader> open_sndfile_reader(platform::ReadFile&& opened);
  SndfileReader() = default;

  std::unique_ptr<Handle> file_;
  wav_io::WavLayout layout_{};
  std::uint64_t frames_ = 0;
};

// None when libsndfile does not recognise or cannot open the file, or when it
// declares no channels or no sample rate.
std::optional<SndfileReader> open_sndfile_reader(const std::filesystem::path& path);
// The same on a file already opened (a regular one), which the reader keeps
// and closes; it reads the file at the length the open saw.
std::optional<SndfileReader> open_sndfile_reader(platform::ReadFile&& opened);

}  // namespace audio_engine::detail
