// Sounds the API tests make themselves and the sample records the UI would
// send for them, for tests that hand the engine pre-scanned sounds.
#pragma once

#include <boost/json.hpp>
#include <filesystem>
#include <string>

#include "unit/audio/wav_fixture.h"

namespace testsound {

// A 16-bit mono 44.1 kHz WAV of a tone.
inline void write_tone_wav(const std::filesystem::path& path, double seconds, double hz) {
  fixture::write_file(
      path, fixture::pcm_wav(fixture::sine(hz, 44100, static_cast<std::size_t>(seconds * 44100)), 1, 44100, 16));
}

// A sample record with plausible measurements for a short mono sound.
inline boost::json::object sample_record(const std::filesystem::path& path, const std::string& category = "",
                                         double seconds = 0.25) {
  return {{"filepath", path.string()},
          {"filename", path.filename().string()},
          {"category_heuristic", category},
          {"duration", seconds},
          {"sample_rate", 44100},
          {"channels", 1},
          {"bit_depth", 16},
          {"bpm", 0},
          {"note", ""},
          {"brightness", 2000.0},
          {"peak_db", -3.0},
          {"rms_db", -12.0},
          {"rating", 0}};
}

}  // namespace testsound
