// Decoding through the library's readers: our WAV reader first, which also
// repairs damaged headers, then libsndfile for what the library reads besides
// (AIFF, FLAC and WAV encodings our reader refuses), so that every sound the
// library lists can be enhanced.
#include "sample_enhancer/wav_source.h"

#include "audio/sndfile_reader.h"
#include "audio/wav_io.h"

namespace sample_enhancer::detail {

std::expected<WavSamples, std::string> read_wav_samples(const std::filesystem::path& path) {
  auto reader = wav_io::open_wav_reader(path);
  if (!reader) {
    auto other = audio_engine::detail::open_sndfile_reader(path);
    if (!other) return std::unexpected(reader.error().fmt());
    if (auto refusal = wav_io::whole_decode_refusal(other->total_samples(), other->layout().sample_rate,
                                                    other->layout().channels))
      return std::unexpected(std::move(*refusal));
    WavSamples out;
    out.sample_rate = other->layout().sample_rate;
    out.channels = other->layout().channels;
    out.bits_per_sample = other->layout().bits_per_sample;
    // Memory follows what was really read, not the header's frame count.
    constexpr std::size_t kBlock = 1 << 16;
    for (;;) {
      const std::size_t at = out.samples.size();
      out.samples.resize(at + kBlock);
      const std::size_t n = other->read_f32(out.samples.data() + at, kBlock);
      out.samples.resize(at + n);
      if (n == 0) break;
    }
    out.samples.resize(out.samples.size() / out.channels * out.channels);
    out.samples.shrink_to_fit();
    return out;
  }
  if (auto refusal = wav_io::whole_decode_refusal(reader->total_samples(), reader->layout().sample_rate,
                                                  reader->layout().channels))
    return std::unexpected(std::move(*refusal));
  WavSamples out;
  out.sample_rate = reader->layout().sample_rate;
  out.channels = reader->layout().channels;
  out.bits_per_sample = reader->layout().bits_per_sample;
  // A truncated data chunk ends the read early; what was read is kept.
  out.samples = reader->read_all_f32();
  return out;
}

}  // namespace sample_enhancer::detail
