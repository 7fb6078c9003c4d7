// Sound read from a file for measurements that must come from the sound itself:
// the pitch of a whole file (the root key of a tuned keygroup, the pitch of a
// freshly written file) and the start of a sound as one channel.
//
// The pitch is read as the scan reads it (past the attack, the note the sound
// settles on), from the channels' mean. Only a bounded stretch at the start
// of the file is read, one channel's worth at a time.
#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/sndfile_reader.h"
#include "audio/wav_io.h"

namespace audio_engine {

namespace {

// Up to `frames` frames from the start, channels averaged.
template <class Reader>
std::vector<float> mono_head(Reader& r, std::size_t frames) {
  const std::size_t ch = std::max<std::size_t>(1, r.layout().channels);
  std::vector<float> out;
  out.reserve(std::min<std::uint64_t>(frames, r.frames()));
  std::vector<float> block(4096 * ch);
  while (out.size() < frames) {
    const std::size_t want = std::min<std::size_t>(4096, frames - out.size()) * ch;
    const std::size_t got = r.read_f32(block.data(), want);
    for (std::size_t k = 0; k + ch <= got; k += ch) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < ch; ++c) sum += block[k + c];
      out.push_back(sum / static_cast<float>(ch));
    }
    if (got < want) break;
  }
  return out;
}

template <class Reader>
MonoHead head_of(Reader& r, float seconds) {
  MonoHead h;
  h.sample_rate = r.layout().sample_rate;
  const double want = std::max(0.0, static_cast<double>(seconds)) * h.sample_rate;
  h.samples = mono_head(r, static_cast<std::size_t>(std::min(want, 1e8)));
  return h;
}

}  // namespace

std::optional<MonoHead> read_mono_head(const std::filesystem::path& path, float seconds) {
  try {
    if (auto r = wav_io::open_wav_reader(path)) return head_of(*r, seconds);
    if (auto r = detail::open_sndfile_reader(path)) return head_of(*r, seconds);
  } catch (...) {
    // Out of memory or a decoder fault: the file reads as not decodable.
  }
  return std::nullopt;
}

std::optional<Pitch> measure_pitch(const std::filesystem::path& path) {
  auto measure = [](auto& r) {
    const std::uint32_t rate = r.layout().sample_rate;
    const std::vector<float> mono = mono_head(r, pitch_head_frames(rate));
    return sound_pitch(mono, rate);
  };
  try {
    if (auto r = wav_io::open_wav_reader(path)) return measure(*r);
    if (auto r = detail::open_sndfile_reader(path)) return measure(*r);
  } catch (...) {
    // Out of memory or a decoder fault: no pitch rather than a made-up one.
  }
  return std::nullopt;
}

std::optional<std::uint8_t> midi_note_of(float hz) {
  if (!(hz > 0.0f) || !std::isfinite(hz)) return std::nullopt;
  const double m = std::round(12.0 * std::log2(static_cast<double>(hz) / 440.0) + 69.0);
  if (m < 0.0 || m > 127.0) return std::nullopt;
  return static_cast<std::uint8_t>(m);
}

}  // namespace audio_engine
