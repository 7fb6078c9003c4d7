// A synthetic sample collection for the scan benchmark: one-shots and loops in
// nested genre folders, in the formats producers' packs hold (8/16/24-bit and
// float WAV, mono and stereo, extensible headers, a few damaged headers) plus
// compressed formats and stray non-audio files. Deterministic for a given count.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace corpus {

struct Stats {
  std::size_t files = 0;    // audio files written
  std::size_t other = 0;    // non-audio files written
  std::uint64_t bytes = 0;  // bytes of the audio files
};

namespace detail {

inline void put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::string wav(std::mt19937& rng, double seconds, std::uint16_t ch, std::uint32_t rate, std::uint16_t bits,
                       bool is_float, bool extensible, bool broken_riff, double hz, double noise_gain = 0.2,
                       double decay = 4.0) {
  const std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
  const std::uint16_t align = static_cast<std::uint16_t>(ch * bits / 8);
  std::string data;
  data.reserve(static_cast<std::size_t>(frames) * align);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  for (std::uint32_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double v = 0.7 * std::exp(-decay * t) * std::sin(2 * M_PI * hz * t) + noise(rng) * noise_gain;
    for (std::uint16_t c = 0; c < ch; ++c) {
      if (is_float) {
        float f = static_cast<float>(v);
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(data, u);
      } else {
        double full = std::ldexp(1.0, bits - 1);
        auto q = static_cast<std::int64_t>(std::lround(v * (full - 1)));
        if (bits == 8)
          data.push_back(static_cast<char>(q + 128));
        else
          for (int k = 0; k < bits / 8; ++k)
            data.push_back(static_cast<char>((static_cast<std::uint64_t>(q) >> (8 * k)) & 0xFF));
      }
    }
  }
  std::string fmt;
  put16(fmt, extensible ? 0xFFFE : (is_float ? 3 : 1));
  put16(fmt, ch);
  put32(fmt, rate);
  put32(fmt, rate * align);
  put16(fmt, align);
  put16(fmt, bits);
  if (extensible) {
    put16(fmt, 22);
    put16(fmt, bits);
    put32(fmt, ch == 1 ? 4 : 3);
    put16(fmt, is_float ? 3 : 1);
    const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.append(reinterpret_cast<const char*>(tail), 14);
  }
  std::string out = "RIFF";
  put32(out, broken_riff ? 0xFFFFFFF0u : static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  out += "WAVEfmt ";
  put32(out, static_cast<std::uint32_t>(fmt.size()));
  out += fmt;
  out += "data";
  put32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  return out;
}

}  // namespace detail

// Writes `count` audio files (and about 2% stray non-audio files) under `root`.
inline Stats generate(const std::filesystem::path& root, std::size_t count, unsigned seed = 7) {
  static const char* kFolders[] = {"Drums/Kicks",  "Drums/Snares",     "Drums/Hats/Closed", "Drums/Hats/Open",
                                   "Drums/Percs",  "808s & Bass",      "Synths/Leads",      "Synths/Pads",
                                   "Vocals/Chops", "Loops/Drum Loops", "Loops/Melodic",     "FX"};
  static const char* kNames[] = {"Kick", "Snare", "HiHat", "OH",    "Conga", "808",
                                 "Lead", "Pad",   "Vox",   "Break", "Loop",  "Riser"};
  std::mt19937 rng(seed);
  Stats st;
  std::filesystem::create_directories(root);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t k = i % 12;
    std::filesystem::path dir = root / ("Pack " + std::to_string(i / 2000)) / kFolders[k];
    if (i % 7 == 0) dir /= "Extra";
    std::filesystem::create_directories(dir);
    const bool loop = k >= 9 && (i % 3 != 0);
    const std::size_t kind = i % 20;
    std::string name = std::string(kNames[k]) + " " + std::to_string(i);
    if (i % 5 == 0) name += std::string(" ") + "CDEFGAB"[i % 7] + std::to_string(1 + i % 3);
    std::string bytes, ext = ".wav";
    if (kind == 17) {
      ext = ".mp3";
      bytes.assign(40000 + (i % 9) * 5000, '\xFF');
    } else if (kind == 18) {
      ext = (i % 2) ? ".aiff" : ".flac";
      bytes.assign(60000, '\x01');
    } else {
      double secs = loop ? 2.1 + 0.5 * static_cast<double>(i % 3) : 0.08 + 0.05 * static_cast<double>(i % 8);
      std::uint16_t ch = (kind % 3 == 0) ? 1 : 2;
      std::uint16_t bits = kind == 1 ? 8 : kind < 8 ? 16 : kind < 13 ? 24 : 32;
      bool is_float = bits == 32 && (kind % 2 == 0);
      bool ext_hdr = kind == 5 || kind == 11;
      bool broken = kind == 19;
      std::uint32_t rate = (kind % 4 == 0) ? 48000 : 44100;
      bytes = detail::wav(rng, secs, ch, rate, bits, is_float, ext_hdr, broken, 40.0 + 30.0 * static_cast<double>(k));
    }
    std::ofstream(dir / (name + ext), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++st.files;
    st.bytes += bytes.size();
    if (i % 50 == 0) {
      std::ofstream(dir / ("readme " + std::to_string(i) + ".txt")) << "not audio\n";
      ++st.other;
    }
  }
  return st;
}

// Writes `count` one-shots of one to two seconds under `root`: the sounds a
// producer's drum and instrument folders hold once the loops are set apart,
// long enough that every measure of a one-shot (pitch windows, the body
// spectrum, the two seconds the identity reads) runs in full on each file.
// Mostly 16-bit mono, some stereo, 24-bit and float; no damaged headers.
inline Stats generate_one_shots(const std::filesystem::path& root, std::size_t count, unsigned seed = 11) {
  struct Role {
    const char* folder;
    const char* name;
    double hz, noise, decay;
  };
  static const Role kRoles[] = {
      {"Drums/Kicks", "Kick", 52, 0.2, 6},      {"Drums/Snares", "Snare", 185, 3, 8},
      {"Drums/Hats", "HiHat", 9000, 6, 20},     {"Drums/Cymbals", "Crash", 6500, 6, 3},
      {"Drums/Claps", "Clap", 1300, 6, 15},     {"Drums/Toms", "Tom", 110, 0.5, 5},
      {"Drums/Percs", "Conga", 310, 0.5, 9},    {"808s & Bass", "808", 45, 0.2, 1.5},
      {"Synths/Leads", "Lead", 440, 0.2, 2},    {"Synths/Keys", "Keys", 262, 0.2, 3},
      {"Vocals/Shots", "Vox", 330, 1, 2},       {"FX", "Riser", 620, 2, 0.5}};
  constexpr std::size_t kRoleCount = sizeof kRoles / sizeof kRoles[0];
  std::mt19937 rng(seed);
  Stats st;
  for (std::size_t i = 0; i < count; ++i) {
    const Role& role = kRoles[i % kRoleCount];
    std::filesystem::path dir = root / ("Pack " + std::to_string(i / 2000)) / role.folder;
    std::filesystem::create_directories(dir);
    std::string name = std::string(role.name) + " " + std::to_string(i);
    if (i % 5 == 0) name += std::string(" ") + "CDEFGAB"[i % 7] + std::to_string(1 + i % 3);
    const std::size_t kind = i % 10;
    const double secs = 1.0 + 0.1 * static_cast<double>(i % 11);
    const std::uint16_t ch = kind == 7 ? 2 : 1;
    const std::uint16_t bits = kind == 8 ? 24 : kind == 9 ? 32 : 16;
    const std::uint32_t rate = kind == 8 ? 48000 : 44100;
    // A little detune from file to file, so that not every kick has one pitch.
    const double hz = role.hz * (1.0 + 0.01 * static_cast<double>(i % 13));
    const std::string bytes =
        detail::wav(rng, secs, ch, rate, bits, kind == 9, false, false, hz, role.noise, role.decay);
    std::ofstream(dir / (name + ".wav"), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++st.files;
    st.bytes += bytes.size();
  }
  return st;
}

}  // namespace corpus
