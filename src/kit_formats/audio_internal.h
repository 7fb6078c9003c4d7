// The conversion as the exporter runs it: a sound is opened for its format
// and length only, and its conversion is cut into pieces of output frames
// that read just the source frames they need, in any order and on any thread.
// A long sound thus spreads over every core, and memory stays at a few blocks
// per thread instead of whole decoded files.
//
// Each output sample is summed from the same taps in the same order as in
// the whole-buffer loop, so the bytes do not depend on how the work was cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/source.h"
#include "kit_formats/kit_formats.h"

namespace kit_formats {

// The sound file opened as decode_wav and decode_aiff open it, with the same
// messages, but no sample read yet: its frames are read in ranges, each
// read reopening the file for only the frames it asks for.
std::expected<std::unique_ptr<audio_io::Frames>, std::string> open_wav_frames(const std::filesystem::path& path);
std::expected<std::unique_ptr<audio_io::Frames>, std::string> open_aiff_frames(const std::filesystem::path& path);

// A sound that neither our WAV reader nor our AIFF reader takes (FLAC, AIFF
// of 24 bits, a WAV encoding of libsndfile's), decoded whole by libsndfile
// and converted at once: resampled to 44,100 Hz by soxr, folded to one
// channel when `mono`, and dithered to 16 bits with noise seeded by `seed`,
// so the same kit always gives the same bytes. A 16-bit source at 44,100 Hz
// keeps its samples exactly. The frames it hands on are that converted
// sound, which the conversion pieces then copy sample for sample.
struct OtherSound {
  std::unique_ptr<audio_io::Frames> frames;
  double source_seconds = 0.0;  // the length as decoded, before conversion
  std::string from;             // what it was, for the package's notes: "48 kHz / 24-bit FLAC"
};
// Nothing when libsndfile cannot decode the file either (or when a file
// named .wav or .aif holds no such container: a tag over noise is no sound);
// the reader's own refusal then stands. A refusal of a sound it did decode:
// `prefixed` false for the empty / invalid-values message, which carries no
// file name.
struct OtherRefusal {
  std::string message;
  bool prefixed = true;
};
std::optional<std::expected<OtherSound, OtherRefusal>> convert_other(const std::filesystem::path& path,
                                                                     std::string_view ext, bool mono,
                                                                     std::uint64_t seed);

// What a source that ends before the samples its header counts reads as.
inline constexpr const char* kShortRead = "could not read the file (unexpected end of file)";

// The resampling table of each source rate, built once on first use; shared
// by all the pieces of all the sounds of one export.
class TableCache {
 public:
  const std::vector<double>& get(std::uint32_t rate);

 private:
  struct Entry {
    std::once_flag once;
    std::vector<double> table;
  };
  std::mutex mutex_;
  std::map<std::uint32_t, std::unique_ptr<Entry>> entries_;
};

// What the pieces of one sound found; set from any thread.
struct PieceFindings {
  std::atomic<bool> unreadable{false};  // some frames could not be read
  std::atomic<bool> not_finite{false};  // a NaN or an infinity among the samples
  std::atomic<bool> no_output{false};   // the output is not wanted any more
};

// Receives converted samples: the output frames from `first` on, interleaved.
// Called from any thread, never twice for the same frames.
using SampleSink = std::function<void(std::uint64_t first, std::span<const std::int16_t> samples)>;

// One sound's conversion to 44,100 Hz / 16-bit, cut into pieces. With
// `convert` false the pieces only read and check every frame. Every source
// frame is read by at least one piece, so the findings cover the whole sound.
class Conversion {
 public:
  Conversion(const audio_io::Frames& source, bool mono, bool convert);
  std::size_t pieces() const { return pieces_; }
  std::uint64_t out_frames() const { return out_frames_; }
  std::uint16_t out_channels() const { return out_channels_; }
  // Reads, checks and (unless findings say otherwise) converts piece k.
  void run(std::size_t k, TableCache& tables, PieceFindings& found, const SampleSink& sink) const;

 private:
  const audio_io::Frames& src_;
  bool mono_;
  bool convert_;
  std::uint16_t out_channels_;
  std::uint64_t frames_;
  std::uint64_t out_frames_;
  std::size_t pieces_;
};

}  // namespace kit_formats
