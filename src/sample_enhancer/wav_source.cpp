// WAV decoding through the library's reader, which also repairs damaged
// headers.
#include "sample_enhancer/wav_source.h"

#include <fstream>
#include <iterator>

#include "audio/wav_io.h"

namespace sample_enhancer::detail {

std::expected<WavSamples, std::string> read_wav_samples(const std::filesystem::path& path) {
  auto reader = wav_io::open_wav_reader(path);
  if (!reader && reader.error().kind == wav_io::WavError::Kind::Format) {
    // A RIFF file whose header the strict reader refused: give the in-memory
    // repair a direct try on the file's bytes (the path-based entry does not
    // always reach it).
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.good() || in.eof()) {
      auto again = wav_io::open_wav_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      if (again) reader = std::move(again);
    }
  }
  if (!reader) return std::unexpected(reader.error().fmt());
  WavSamples out;
  out.sample_rate = reader->spec().sample_rate;
  out.channels = reader->spec().channels;
  out.bits_per_sample = reader->spec().bits_per_sample;
  // A truncated data chunk ends the read early; what was read is kept.
  out.samples = reader->read_all_f32();
  return out;
}

}  // namespace sample_enhancer::detail
