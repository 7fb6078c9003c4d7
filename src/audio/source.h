// Sounds in: the one way a module outside the analysis opens a sound file.
//
// A Source is an open sound: its format first, then its frames in order, as
// floats at full scale +-1, block by block or whole. Frames is the same sound
// read in ranges, in any order and from any thread (a conversion cut into
// pieces). Each backend is a file of its own:
//   source_wav.cpp      our WAV reader (wav_io), which repairs damaged headers;
//   source_aiff.cpp     our AIFF reader: uncompressed 16-bit PCM, checked whole
//                       before any sample is handed out;
//   source_sndfile.cpp  libsndfile, for what our WAV reader refuses (AIFF of
//                       any depth, FLAC, MP3, WAV encodings of its own).
// open_source() tries our WAV reader, then libsndfile. The portable-kit
// exporter opens a backend by the file's name instead (WAV or AIFF only), so
// those open functions are here too.
//
// The scan and the full analysis use wav_io and sndfile_reader directly: they
// read the WAV backend's bytes in place and convert one channel at a time,
// which a float block would cost a copy of.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace audio_io {

enum class Container : std::uint8_t { Wav, Aiff, Other };

struct Format {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;  // as stored: 8, 16, 24, 32, 64; compressed audio counts as 16
  bool is_float = false;        // false: integers, which are always finite
  Container container = Container::Other;
  bool repaired = false;            // the WAV header was refused and rebuilt from the file's chunks
  std::uint64_t total_samples = 0;  // over all channels, as the header (or the repair) counts them

  std::uint64_t frames() const { return channels ? total_samples / channels : 0; }
  // Stored as 16-bit integers: each value read is the stored one / 32,768
  // exactly, so the stored samples can be recovered from the floats.
  bool pcm16() const { return !is_float && bit_depth == 16; }
};

class Source {
 public:
  virtual ~Source() = default;
  const Format& format() const { return format_; }
  // Up to `frames` further frames, channels interleaved, into out (frames x
  // channels floats); returns how many whole frames were read: fewer at the
  // end of the data or on a read error.
  virtual std::size_t read(float* out, std::size_t frames) = 0;
  // Passes over up to `frames` further frames without decoding them; returns
  // how many were passed.
  virtual std::uint64_t skip(std::uint64_t frames) = 0;
  // Every remaining frame. Memory follows what is really read, never a
  // header's claim the file may not back.
  virtual std::vector<float> read_all();

 protected:
  Format format_;
};

// A sound read in ranges. `read` may be called from several threads at once.
class Frames {
 public:
  virtual ~Frames() = default;
  const Format& format() const { return format_; }
  // Frames [first, first + count), interleaved, into out (count x channels
  // floats, scaled as a Source scales them); false when they cannot all be
  // read.
  virtual bool read(std::uint64_t first, std::size_t count, float* out) const = 0;

 protected:
  Format format_;
};

// Our WAV reader, then libsndfile for what it refuses. Failure: the WAV
// reader's message (libsndfile's refusal says nothing a producer can act on).
std::expected<std::unique_ptr<Source>, std::string> open_source(const std::filesystem::path& path);

// Our WAV reader alone. Failure: its message (see wav_io::WavError::fmt).
std::expected<std::unique_ptr<Source>, std::string> open_wav_source(const std::filesystem::path& path);
// The same sound in ranges: every read opens the file afresh, so that reads
// on several threads never share a position, and passes over the frames
// before the range without decoding them. A file that no longer has the
// format and length it had when first opened cannot be read.
std::expected<std::unique_ptr<Frames>, std::string> open_wav_frames(const std::filesystem::path& path);

// Our AIFF reader. The file is read whole to be checked, but never more than
// `max_bytes` and one byte: a longer source (or one without an end, such as a
// link to a device) is refused with "One sound exceeds the {N} MB import
// limit."; a FIFO or socket is refused without waiting on it. The refusals
// name what to use instead ("Use uncompressed PCM AIFF ...", "AIFF import
// supports 16-bit mono/stereo PCM at 8-192 kHz ...").
std::expected<std::unique_ptr<Source>, std::string> open_aiff_source(const std::filesystem::path& path,
                                                                     std::uint64_t max_bytes);
// The AIFF reader over bytes in memory (a copy is taken).
std::expected<std::unique_ptr<Source>, std::string> open_aiff_bytes(std::span<const std::uint8_t> bytes);
// The AIFF sound in ranges: once checked, its bytes are let go, and each read
// reads only its own range from the file. A file whose size is no longer the
// one checked cannot be read.
std::expected<std::unique_ptr<Frames>, std::string> open_aiff_frames(const std::filesystem::path& path,
                                                                     std::uint64_t max_bytes);

// Big-endian signed 16-bit samples to floats (value / 32,768); an odd trailing
// byte is ignored.
std::vector<float> pcm16_be_to_f32(std::span<const std::uint8_t> bytes);

// ---------------------------------------------------------------------------
// Whole sounds, as the enhancer and the MPC exporter take them.

struct Sound {
  std::vector<float> samples;  // interleaved, -1..+1
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;  // of the source file: 8, 16, 24, 32 ...
};

// The whole sound through open_source(). Samples of a truncated data chunk
// that cannot be read are left out; a sound too long to decode whole, a
// header with 0 channels or a sample rate below 1,000 Hz is refused; NaN and
// infinite float samples become 0. Failure: "Can't read {file name}:
// {reader's message}".
std::expected<Sound, std::string> read_sound(const std::filesystem::path& path);

}  // namespace audio_io
