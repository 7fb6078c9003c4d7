// The libsndfile backend of audio/source.h: every file libsndfile decodes
// that our WAV reader refuses (AIFF of any depth, FLAC, MP3, WAV encodings of
// its own), through the same streaming reader the analysis uses.
#include <utility>

#include "audio/sndfile_reader.h"
#include "audio/source.h"
#include "audio/source_backends.h"

namespace audio_io {

namespace {

class SndfileSource final : public Source {
 public:
  explicit SndfileSource(audio_engine::detail::SndfileReader r) : r_(std::move(r)) {
    format_ = detail::format_of(r_.layout(), r_.total_samples(), Container::Other);
  }
  std::size_t read(float* out, std::size_t frames) override {
    const std::size_t ch = format_.channels;
    return r_.read_f32(out, frames * ch) / ch;
  }
  std::uint64_t skip(std::uint64_t frames) override {
    // libsndfile decodes what it passes over anyway.
    constexpr std::size_t kBlock = 4096;
    std::vector<float> scratch(kBlock * format_.channels);
    std::uint64_t done = 0;
    while (done < frames) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, frames - done));
      const std::size_t got = read(scratch.data(), want);
      done += got;
      if (got < want) break;
    }
    return done;
  }

 private:
  audio_engine::detail::SndfileReader r_;
};

}  // namespace

namespace detail {

std::unique_ptr<Source> open_sndfile_backend(const std::filesystem::path& path) {
  auto r = audio_engine::detail::open_sndfile_reader(path);
  if (!r) return nullptr;
  return std::make_unique<SndfileSource>(std::move(*r));
}

}  // namespace detail

}  // namespace audio_io
