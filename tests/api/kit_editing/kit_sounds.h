// The sound folder the kit-editing API tests generate their kits from: eight
// tones of each of eight kinds, named "<Kind> <n>.wav".
#pragma once

#include <filesystem>
#include <string>

#include "unit/audio/wav_fixture.h"

namespace kitsounds {

inline constexpr const char* kKinds[] = {"Kick", "Snare", "Hihat", "Bass", "Conga", "Shaker", "Clap", "Tom"};

inline void write_tone(const std::filesystem::path& p, double hz) {
  fixture::write_file(p, fixture::pcm_wav(fixture::sine(hz, 44100, 11025), 1, 44100, 16));
}

inline void write_kinds(const std::filesystem::path& dir) {
  int k = 0;
  for (const char* kind : kKinds)
    for (int i = 1; i <= 8; ++i)
      write_tone(dir / (std::string(kind) + " " + std::to_string(i) + ".wav"), 60.0 + 37 * k++);
}

}  // namespace kitsounds
