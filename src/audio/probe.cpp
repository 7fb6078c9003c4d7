// The shape of a sound without decoding it: what a caller needs to decide
// whether the sound can be opened at all, and whether it may be opened whole.
#include "audio/audio_engine.h"
#include "audio/sndfile_reader.h"
#include "audio/wav_io.h"

namespace audio_engine {

std::optional<SoundShape> probe_sound(const std::filesystem::path& path) {
  if (auto r = wav_io::open_wav_reader(path)) return SoundShape{r->layout(), r->total_samples()};
  if (auto r = detail::open_sndfile_reader(path)) return SoundShape{r->layout(), r->total_samples()};
  return std::nullopt;
}

}  // namespace audio_engine
