// Which backend opens a sound, and the whole-sound read on top of any of
// them. See source.h.
#include "audio/source.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio/source_backends.h"
#include "audio/wav_io.h"
#include "platform/path_text.h"

namespace audio_io {
namespace fs = std::filesystem;

std::vector<float> Source::read_all() {
  std::vector<float> out;
  const std::size_t ch = std::max<std::size_t>(format_.channels, 1);
  // Grown block by block: a header may claim far more frames than the file
  // holds.
  const std::size_t block = std::max<std::size_t>((std::size_t{1} << 16) / ch, 1);
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + block * ch);
    const std::size_t n = read(out.data() + at, block);
    out.resize(at + n * ch);
    if (n == 0) break;
  }
  out.shrink_to_fit();
  return out;
}

std::expected<std::unique_ptr<Source>, std::string> open_source(const fs::path& path) {
  // Our WAV reader first, which also repairs damaged headers, then libsndfile
  // for what the library reads besides, so that every sound the library
  // lists can be opened.
  auto wav = detail::open_wav_backend(path);
  if (wav) return std::move(*wav);
  if (auto other = detail::open_sndfile_backend(path)) return other;
  return std::unexpected(wav.error().fmt());
}

std::expected<Sound, std::string> read_sound(const fs::path& path) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("Can't read {}: {}", platform::path_text(path.filename()), why));
  };
  auto src = open_source(path);
  if (!src) return fail(src.error());
  const Format& f = (*src)->format();
  if (auto refusal = wav_io::whole_decode_refusal(f.total_samples, f.sample_rate, f.channels)) return fail(*refusal);
  Sound out;
  out.sample_rate = f.sample_rate;
  out.channels = f.channels;
  out.bit_depth = f.bit_depth;
  // A truncated data chunk ends the read early; what was read is kept.
  out.samples = (*src)->read_all();
  // A damaged header can claim anything; these two would make every later
  // division and filter design meaningless.
  if (out.channels == 0) return fail("the WAV header declares 0 channels");
  if (out.sample_rate < 1000)
    return fail(fmt::format("the WAV header declares a sample rate of {} Hz", out.sample_rate));
  // A float file can carry NaN or infinity; one such sample would run through
  // every filter of the chain and leave the whole render silent or broken.
  for (float& v : out.samples)
    if (!std::isfinite(v)) v = 0.0f;
  return out;
}

}  // namespace audio_io
