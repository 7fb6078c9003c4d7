// Shared by the benchmarks that copy kits: byte-copyable stereo WAVs and the
// timing of a run.
#pragma once

#include "bench_stats.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A 16-bit 44.1 kHz stereo WAV of a tone.
inline std::string stereo_wav(std::size_t frames, double freq) {
  std::string data;
  data.reserve(frames * 4);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto v = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * freq * f / 44100.0)));
    put16(data, static_cast<std::uint16_t>(v));
    put16(data, static_cast<std::uint16_t>(v));
  }
  std::string s = "RIFF";
  put32(s, static_cast<std::uint32_t>(36 + data.size()));
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, 2);
  put32(s, 44100);
  put32(s, 44100 * 4);
  put16(s, 4);
  put16(s, 16);
  s += "data";
  put32(s, static_cast<std::uint32_t>(data.size()));
  return s + data;
}

// A 16-bit mono WAV of the given little-endian sample bytes.
inline std::string mono16_wav(std::uint32_t rate, const std::string& data) {
  std::string s = "RIFF";
  put32(s, static_cast<std::uint32_t>(36 + data.size()));
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, 1);
  put32(s, rate);
  put32(s, rate * 2);
  put16(s, 2);
  put16(s, 16);
  s += "data";
  put32(s, static_cast<std::uint32_t>(data.size()));
  return s + data;
}

}  // namespace bench
