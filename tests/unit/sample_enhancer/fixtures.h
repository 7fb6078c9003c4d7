// Fixtures of the enhancer tests: a private temporary folder per test, WAV
// files written with libsndfile directly (independent of the code under
// test), raw integer read-back, and a few signal generators.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace enhancer_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "enhancer-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& s) const { return path_ / s; }

 private:
  fs::path path_;
};

// Writes float samples with libsndfile in the given subtype (SF_FORMAT_PCM_16,
// PCM_24, PCM_32, PCM_U8, FLOAT). Integer subtypes store round(x * 2^(bits-1))
// clipped, as libsndfile does.
inline void write_wav(const fs::path& p, const std::vector<float>& x, int rate, int channels, int subtype) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_write_float(f, x.data(), static_cast<sf_count_t>(x.size()));
  sf_close(f);
}

// Integer samples stored in a 16- or 24-bit WAV, plus its format.
struct RawWav {
  std::vector<std::int32_t> samples;  // at the file's own scale
  int rate = 0, channels = 0, subtype = 0;
  sf_count_t frames = 0;
};
inline RawWav read_raw(const fs::path& p) {
  RawWav r;
  SF_INFO info{};
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
  if (!f) {
    ADD_FAILURE() << "cannot open " << p << ": " << sf_strerror(nullptr);
    return r;
  }
  r.rate = info.samplerate;
  r.channels = info.channels;
  r.subtype = info.format & SF_FORMAT_SUBMASK;
  r.frames = info.frames;
  std::vector<int> buf(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_int(f, buf.data(), static_cast<sf_count_t>(buf.size()));
  sf_close(f);
  const int shift = r.subtype == SF_FORMAT_PCM_16 ? 16 : 8;
  for (int v : buf) r.samples.push_back(v >> shift);
  return r;
}

inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<float> sine(std::size_t frames, float freq, float rate, float amp, int channels = 1,
                               float phase_r = 0.0f) {
  std::vector<float> x(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double ph = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate + (c == 1 ? phase_r : 0.0f);
      x[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = amp * static_cast<float>(std::sin(ph));
    }
  return x;
}

inline std::vector<float> noise(std::size_t n, float amp, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amp, amp);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

// A snare added to x at frame `at` for at most `len` frames: a rattle of
// noise softened above about 5 kHz over a 180 Hz body, decaying 25 / s.
inline void add_snare(std::vector<float>& x, std::size_t at, std::size_t len, unsigned seed, float body = 0.3f,
                      float soft_hz = 5000) {
  const auto n = noise(len, 1.0f, seed);
  const float soft = 1.0f - std::exp(-2 * std::numbers::pi_v<float> * soft_hz / 44100);
  float rattle = 0;
  for (std::size_t i = 0; at + i < x.size() && i < len; ++i) {
    const float t = static_cast<float>(i) / 44100;
    rattle += soft * (n[i] - rattle);
    x[at + i] += std::exp(-t * 25) * (rattle + body * std::sin(2 * std::numbers::pi_v<float> * 180 * t));
  }
}

// A drum-like hit: decaying low sine with a noisy click on top.
inline std::vector<float> drum_hit(std::size_t frames, float rate, unsigned seed = 3) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> x(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / rate;
    x[i] = 0.8f * std::exp(-t * 18.0f) * std::sin(2.0f * std::numbers::pi_v<float> * 60.0f * t) +
           0.3f * std::exp(-t * 120.0f) * d(rng);
  }
  return x;
}

// A canonical 44-byte PCM header followed by `data` bytes, with the fields a
// test wants to damage given explicitly.
inline std::string pcm_header(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                              std::uint32_t data_len_claimed) {
  std::string h;
  const auto u32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) h.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  const auto u16 = [&](std::uint16_t v) {
    h.push_back(static_cast<char>(v & 0xFF));
    h.push_back(static_cast<char>(v >> 8));
  };
  h += "RIFF";
  u32(36 + data_len_claimed);
  h += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * (bits / 8u));
  u16(static_cast<std::uint16_t>(channels * (bits / 8u)));
  u16(bits);
  h += "data";
  u32(data_len_claimed);
  return h;
}

}  // namespace enhancer_test
