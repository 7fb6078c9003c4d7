// wav_io: the one way the engine opens WAV files.
//
// open_wav_reader() parses the header with our own strict reader. When that
// reader refuses the header, the file gets a second chance: a plain 44-byte
// header is rebuilt in memory from the file's own "fmt " and "data" chunks, and
// the reader tries again on that header followed by the file's sample data (cut
// to the bytes present, in whole frames), which is read from the file in place.
// This mends a wrong RIFF length, a data length that runs past the end of the
// file, or an extensible header the strict reader does not take. The file on
// disk is never written, and a file that does not start with "RIFF" is refused
// after its first bytes.
//
// What the strict reader takes:
//   format 1 (integer PCM) at 8, 16, 24 or 32 bits; format 3 (IEEE float) at 32
//   or 64 bits; format 0xFFFE (extensible) with a full 40-byte "fmt " chunk whose
//   sub-format is PCM or float at those depths. Channel count and sample rate are
//   never 0, block align is channels x bytes per sample, the RIFF length and the
//   data length fit the file, and the data holds whole blocks.
// Compressed encodings (ADPCM, A-law, mu-law) are refused with texts the user can
// act on; WavError::fmt() turns any failure into one short user text.
//
// Samples come in file order, channels interleaved. read_f32 scales integer
// samples to full scale +-1 by dividing by 2^(bits-1) (8-bit WAV is unsigned and is
// centred first); read_i32 gives integer samples as stored (sign-extended, 8-bit
// centred) and float samples scaled to the 32-bit integer range.
//
// A reader streams the file through an 8192-byte buffer, or a larger one the
// caller lends (a large read goes straight into the caller's memory instead);
// it is not
// thread-safe, but any number of readers may be open at once on any threads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace wav_io {

enum class SampleFormat : std::uint8_t { Int, Float };

struct WavLayout {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  SampleFormat format = SampleFormat::Int;
};

struct WavError {
  enum class Kind : std::uint8_t {
    Io,           // the file could not be opened or read; `text` is the system's text
    NotRiff,      // the file does not start with a RIFF tag
    Format,       // a malformed or refused header; `text` is the reason
    Unsupported,  // an encoding the reader does not decode
  };
  Kind kind = Kind::Format;
  std::string text;

  // The user text of the failure.
  std::string fmt() const;
};

class WavReader {
 public:
  WavReader(WavReader&&) noexcept;
  WavReader& operator=(WavReader&&) noexcept;
  ~WavReader();

  const WavLayout& layout() const { return spec_; }
  // Samples in the data chunk, counted over all channels.
  std::uint64_t total_samples() const { return total_samples_; }
  std::uint64_t frames() const { return spec_.channels ? total_samples_ / spec_.channels : 0; }
  // True when the header was refused and the reader works on the repaired copy.
  bool repaired() const { return repaired_; }

  // Read up to n further samples; returns how many were read (0 at the end or on
  // a read error).
  std::size_t read_f32(float* out, std::size_t n);
  std::size_t read_i32(std::int32_t* out, std::size_t n);
  // Up to n further samples as the file stores them (little-endian,
  // bytes_per_sample() bytes each) into out, which holds n of them; returns
  // how many whole samples were read (0 at the end or on a read error). A read
  // of many samples goes straight from the file into out.
  std::size_t read_raw(std::uint8_t* out, std::size_t n);
  std::size_t bytes_per_sample() const { return spec_.bits_per_sample / 8u; }
  // Up to n further whole samples as stored, in place: a view into the
  // reader's buffer (refilled from the file when it runs out), valid until the
  // next read. Empty at the end or on a read error.
  std::span<const std::uint8_t> view_raw(std::size_t n);
  // The file's size and modification time (nanoseconds since the epoch) as
  // the open saw them, before anything was read; 0 for bytes in memory.
  std::uint64_t file_size() const;
  std::int64_t mtime_ns() const;
  // Every remaining sample.
  std::vector<float> read_all_f32();
  // Passes over up to n further samples without reading them (a whole number
  // of frames keeps the channels in step); returns how many were passed.
  std::uint64_t skip(std::uint64_t n);

  struct Source;  // opaque: the byte source behind the reader

 private:
  friend struct ReaderAccess;
  WavReader();

  std::unique_ptr<Source> src_;
  WavLayout spec_{};
  std::uint64_t total_samples_ = 0;
  std::uint64_t samples_left_ = 0;
  bool repaired_ = false;
};

std::expected<WavReader, WavError> open_wav_reader(const std::filesystem::path& path);
// The same, read through `buffer` instead of the reader's own 8192 bytes: a
// larger one reads a whole small file, header and samples, in one system
// call. The buffer must outlive the reader.
std::expected<WavReader, WavError> open_wav_reader(const std::filesystem::path& path, std::span<std::uint8_t> buffer);
// The same on a regular file already opened: the reader takes its descriptor
// when it opens the file; when it refuses the file, `file` keeps it (still
// open, to try another reader on).
std::expected<WavReader, WavError> open_wav_reader(platform::ReadFile& file, std::span<std::uint8_t> buffer);

// The most a sound may take when it is decoded whole into 32-bit float
// samples (the enhancer's tools, waveforms, transients, chops, kit pads): 512
// MiB, about 25 minutes of stereo at 44.1 kHz. Past it a whole decode would
// take the engine's memory from every other request.
inline constexpr std::uint64_t kMaxWholeDecodeBytes = 512ull << 20;

// Why a sound of `total_samples` samples (over all channels) is not decoded
// whole: "the sound is too long to open whole (6 h 45 min; the limit is 512 MB
// of decoded audio)"; none when it fits.
std::optional<std::string> whole_decode_refusal(std::uint64_t total_samples, std::uint32_t sample_rate,
                                                std::uint16_t channels);

// Whether a file name or path ends in ".wav", in any case.
bool has_wav_extension(std::string_view name);

// n samples as read_raw gives them, scaled to full scale +-1 exactly as
// read_f32 gives them.
void raw_to_f32(const WavLayout& layout, const std::uint8_t* raw, std::size_t n, float* out);
// The same for one channel: n samples, each a whole frame (every channel's
// sample) after the one before, from the sample at `raw` on.
void channel_to_f32(const WavLayout& layout, const std::uint8_t* raw, std::size_t n, float* out);

// The same, over bytes already in memory (used by tests and by the fuzzer; a copy
// is taken).
std::expected<WavReader, WavError> open_wav_bytes(const std::uint8_t* data, std::size_t size);

}  // namespace wav_io
