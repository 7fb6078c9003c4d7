// AIFF sources of portable kits, through the audio module's own AIFF reader
// (uncompressed 16-bit PCM, mono or stereo, checked whole first) with the
// per-sound size limit of a kit.
#include "audio/source.h"
#include "kit_formats/audio_internal.h"
#include "kit_formats/kit_formats.h"

namespace kit_formats {

namespace fs = std::filesystem;

namespace {

std::expected<DecodedSound, std::string> decoded(std::expected<std::unique_ptr<audio_io::Source>, std::string> src) {
  if (!src) return std::unexpected(std::move(src.error()));
  DecodedSound out;
  out.samples = (*src)->read_all();
  out.sample_rate = (*src)->format().sample_rate;
  out.channels = (*src)->format().channels;
  return out;
}

}  // namespace

std::vector<float> pcm16_be_to_f32(std::span<const std::uint8_t> bytes) { return audio_io::pcm16_be_to_f32(bytes); }

std::expected<DecodedSound, std::string> parse_aiff(std::span<const std::uint8_t> b) {
  return decoded(audio_io::open_aiff_bytes(b));
}

std::expected<DecodedSound, std::string> decode_aiff(const fs::path& path) {
  return decoded(audio_io::open_aiff_source(path, kMaxSoundBytes));
}

std::expected<std::unique_ptr<audio_io::Frames>, std::string> open_aiff_frames(const fs::path& path) {
  return audio_io::open_aiff_frames(path, kMaxSoundBytes);
}

}  // namespace kit_formats
