// Sounds out: the one way a module writes a sound file.
//
// Two sinks, each a file of its own:
//   sink_sndfile.cpp  write_wav: a whole sound as PCM WAV through libsndfile,
//                     16-bit with dither or 24-bit, written under a temporary
//                     name beside the target and renamed onto it;
//   sink_pcm16.cpp    Pcm16Sink: 16-bit PCM in a WAV or AIFF file whose
//                     length is known before any sample, our own header
//                     bytes, filled in pieces in any order from any thread
//                     (the portable-kit exporter writes into a folder of its
//                     own that is swapped in whole, so no rename is needed).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/source.h"
#include "ownership/ownership.h"

namespace audio_io {

// One sample to 16 bits with TPDF dither (two uniform values of half a step
// each, from a hash of the sample's position, so the same input always gives
// the same bytes), saturating, NaN to 0. `seed` picks another noise sequence:
// 0 is write_wav's; a writer that wants each file's noise of its own passes
// a number drawn from the file.
inline std::int16_t dither_pcm16(float x, std::uint64_t index, std::uint64_t seed = 0) {
  const std::uint64_t h = (index ^ (seed * 0x9e3779b97f4a7c15ULL)) * 0x5851f42d4c957f2dULL;
  const std::uint64_t p = h + 0xbd05b0d13a89cff2ULL;
  const std::uint64_t q = h + 0x14057b7ef767814fULL;
  const auto ra = static_cast<std::uint32_t>((p >> 32) ^ (p >> 50));
  const auto rb = static_cast<std::uint32_t>((q >> 32) ^ (q >> 50));
  constexpr float k2m32 = 1.0f / 4294967296.0f;
  const float d1 = (static_cast<float>(ra) * k2m32 - 0.5f) / 32767.0f;
  const float d2 = (static_cast<float>(rb) * k2m32 - 0.5f) / 32767.0f;
  float y = (x + d2) + d1;
  if (std::isnan(y)) return 0;
  y = std::clamp(y, -1.0f, 1.0f) * 32767.0f;
  y = std::clamp(y, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(y);  // truncation toward zero
}

// Interleaved samples as a PCM WAV file: 16-bit with deterministic TPDF
// dither when bit_depth < 24, else 24-bit without dither; whole frames only.
// Missing parent folders are created. A target that is a symbolic link is
// refused; a replaced file keeps its permission bits; the temporary file of a
// write cut short is swept by the next tool that writes into the folder.
// Every channel count from 1 to 4,096 is written as it is. Failure: the
// file-system or encoder error text.
std::expected<void, std::string> write_wav(const std::filesystem::path& path, std::span<const float> samples,
                                           std::uint32_t sample_rate, std::uint16_t bit_depth, std::uint16_t channels,
                                           const ownership::BeforePublish& before_publish = {});

// Puts a finished hidden file in place and answers the path it took
// (ownership::publish_file or publish_output).
using Publisher = std::function<std::expected<std::filesystem::path, std::string>(const std::filesystem::path&)>;

// The same sound as a new file: written whole under a hidden name beside
// `path`, then handed to `publish`, which decides the name at the move. The
// path answered is the file really written.
std::expected<std::filesystem::path, std::string> publish_wav(const std::filesystem::path& path,
                                                              std::span<const float> samples, std::uint32_t sample_rate,
                                                              std::uint16_t bit_depth, std::uint16_t channels,
                                                              const Publisher& publish);

// The header of a 16-bit PCM file of `frames` frames: the canonical 44-byte
// WAV header, or the 54-byte AIFF header (FORM, COMM, SSND with no offset).
// `container` is Wav or Aiff.
std::vector<std::uint8_t> pcm16_header(Container container, std::uint32_t rate, std::uint16_t channels,
                                       std::uint64_t frames);

// 16-bit samples as bytes: little-endian for a WAV file, big-endian for an
// AIFF file; `out` holds 2 * s.size() bytes.
inline void encode_pcm16(std::span<const std::int16_t> s, bool big_endian, std::uint8_t* out) {
  const int hi = big_endian ? 0 : 1;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const auto u = static_cast<std::uint16_t>(s[k]);
    out[2 * k + hi] = static_cast<std::uint8_t>(u >> 8);
    out[2 * k + 1 - hi] = static_cast<std::uint8_t>(u);
  }
}

class Pcm16Sink {
 public:
  // Creates (or truncates) the file at `path` and writes its header. Failure:
  // the system's text.
  static std::expected<std::unique_ptr<Pcm16Sink>, std::string> create(const std::filesystem::path& path,
                                                                       Container container, std::uint32_t rate,
                                                                       std::uint16_t channels, std::uint64_t frames);
  Pcm16Sink(const Pcm16Sink&) = delete;
  Pcm16Sink& operator=(const Pcm16Sink&) = delete;
  ~Pcm16Sink();

  // Interleaved samples from frame `first` on. Safe from several threads at
  // once for frames that do not overlap. False once any write has failed:
  // later writes are not attempted.
  bool write(std::uint64_t first, std::span<const std::int16_t> samples);
  // Closes the file; the first failure of a write or of the close.
  std::expected<void, std::string> close();

 private:
  Pcm16Sink() = default;
  bool put(const std::uint8_t* bytes, std::size_t n, std::uint64_t offset);
  void failed(int err);

  int fd_ = -1;
  bool big_endian_ = false;
  std::uint16_t channels_ = 1;
  std::size_t header_ = 0;
  std::mutex mutex_;
  std::optional<std::string> error_;
  std::atomic<bool> broken_{false};
};

// A whole 16-bit sound written through a Pcm16Sink.
std::expected<void, std::string> write_pcm16(const std::filesystem::path& path, Container container, std::uint32_t rate,
                                             std::uint16_t channels, std::span<const std::int16_t> samples);

}  // namespace audio_io
