// WAV decoding through the library's reader, which also repairs damaged
// headers.
#include "sample_enhancer/wav_source.h"

#include "audio/wav_io.h"

namespace sample_enhancer::detail {

std::expected<WavSamples, std::string> read_wav_samples(const std::filesystem::path& path) {
  auto reader = wav_io::open_wav_reader(path);
  if (!reader) return std::unexpected(reader.error().fmt());
  WavSamples out;
  out.sample_rate = reader->layout().sample_rate;
  out.channels = reader->layout().channels;
  out.bits_per_sample = reader->layout().bits_per_sample;
  // A truncated data chunk ends the read early; what was read is kept.
  out.samples = reader->read_all_f32();
  return out;
}

}  // namespace sample_enhancer::detail
