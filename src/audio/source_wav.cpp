// The WAV backend of audio/source.h: our own reader (wav_io), damaged
// headers repaired, frames read as they are present in the file.
#include <utility>

#include "audio/source.h"
#include "audio/source_backends.h"
#include "audio/wav_io.h"

namespace audio_io {
namespace fs = std::filesystem;

namespace {

class WavSource final : public Source {
 public:
  explicit WavSource(wav_io::WavReader r) : r_(std::move(r)) {
    format_ = detail::format_of(r_.layout(), r_.total_samples(), Container::Wav, r_.repaired());
  }
  std::size_t read(float* out, std::size_t frames) override {
    const std::size_t ch = format_.channels;
    return r_.read_f32(out, frames * ch) / ch;
  }
  std::uint64_t skip(std::uint64_t frames) override {
    const std::uint64_t ch = format_.channels;
    return r_.skip(frames * ch) / ch;
  }
  // The header's count is checked against the file when it opens, so the
  // whole data chunk is taken at once; a read that ends early keeps what it
  // read.
  std::vector<float> read_all() override { return r_.read_all_f32(); }

 private:
  wav_io::WavReader r_;
};

// Frames reopened for each range, so that no two threads share a position.
class WavFrames final : public Frames {
 public:
  WavFrames(fs::path path, const Format& f) : path_(std::move(path)) { format_ = f; }
  bool read(std::uint64_t first, std::size_t count, float* out) const override {
    auto r = wav_io::open_wav_reader(path_);
    if (!r) return false;
    WavSource src(std::move(*r));
    const Format& f = src.format();
    if (f.sample_rate != format_.sample_rate || f.channels != format_.channels || f.bit_depth != format_.bit_depth ||
        f.is_float != format_.is_float || f.total_samples != format_.total_samples)
      return false;
    return src.skip(first) == first && src.read(out, count) == count;
  }

 private:
  fs::path path_;
};

}  // namespace

namespace detail {

std::expected<std::unique_ptr<Source>, wav_io::WavError> open_wav_backend(const fs::path& path) {
  auto r = wav_io::open_wav_reader(path);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::make_unique<WavSource>(std::move(*r));
}

}  // namespace detail

std::expected<std::unique_ptr<Source>, std::string> open_wav_source(const fs::path& path) {
  auto s = detail::open_wav_backend(path);
  if (!s) return std::unexpected(s.error().fmt());
  return std::move(*s);
}

std::expected<std::unique_ptr<Frames>, std::string> open_wav_frames(const fs::path& path) {
  auto s = open_wav_source(path);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::make_unique<WavFrames>(path, (*s)->format());
}

}  // namespace audio_io
