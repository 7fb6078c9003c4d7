// Byte-level WAV builders for the tests: well-formed files of every depth and
// deliberately broken ones (wrong lengths, odd chunk orders, short headers).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Chunk {
  std::string id;
  Bytes data;
  std::optional<std::uint32_t> size = std::nullopt;  // written size when it should lie
};

inline Bytes fmt_chunk(std::uint16_t code, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes b;
  std::uint16_t align = static_cast<std::uint16_t>(channels * (bits / 8));
  put16(b, code);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * align);
  put16(b, align);
  put16(b, bits);
  return b;
}

// An extensible "fmt " chunk of `size` bytes (40 is the full form).
inline Bytes ext_fmt_chunk(std::uint16_t sub, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           std::size_t size = 40) {
  Bytes b = fmt_chunk(0xFFFE, channels, rate, bits);
  put16(b, 22);    // extension size
  put16(b, bits);  // valid bits
  put32(b, channels == 1 ? 4 : 3);
  put16(b, sub);
  const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  b.insert(b.end(), tail, tail + 14);
  b.resize(size);
  return b;
}

inline Bytes riff(const std::vector<Chunk>& chunks, std::optional<std::uint32_t> riff_len = std::nullopt) {
  Bytes body;
  for (const auto& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    put32(body, c.size.value_or(static_cast<std::uint32_t>(c.data.size())));
    body.insert(body.end(), c.data.begin(), c.data.end());
    if (c.data.size() & 1) body.push_back(0);
  }
  Bytes b = {'R', 'I', 'F', 'F'};
  put32(b, riff_len.value_or(static_cast<std::uint32_t>(body.size() + 4)));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Samples in +-1 encoded at a depth (integer PCM, or float for bits 32/64 with
// is_float).
inline Bytes encode(const std::vector<float>& x, std::uint16_t bits, bool is_float = false) {
  Bytes b;
  for (float v : x) {
    if (is_float && bits == 32) {
      std::uint32_t u;
      std::memcpy(&u, &v, 4);
      put32(b, u);
    } else if (is_float && bits == 64) {
      double d = v;
      std::uint64_t u;
      std::memcpy(&u, &d, 8);
      put32(b, static_cast<std::uint32_t>(u));
      put32(b, static_cast<std::uint32_t>(u >> 32));
    } else {
      double full = std::ldexp(1.0, bits - 1);
      double q = std::round(static_cast<double>(v) * full);
      q = std::fmin(std::fmax(q, -full), full - 1);
      auto i = static_cast<std::int64_t>(q);
      if (bits == 8)
        b.push_back(static_cast<std::uint8_t>(i + 128));
      else
        for (int k = 0; k < bits / 8; ++k)
          b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(i) >> (8 * k)));
    }
  }
  return b;
}

// Interleaved sine frames, every channel the same unless `phase_per_channel`.
inline std::vector<float> sine(double hz, std::uint32_t rate, std::size_t frames, std::uint16_t channels = 1,
                               float amp = 0.8f) {
  std::vector<float> x;
  x.reserve(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    float v = static_cast<float>(amp * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    for (std::uint16_t c = 0; c < channels; ++c) x.push_back(v);
  }
  return x;
}

inline Bytes pcm_wav(const std::vector<float>& x, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                     bool is_float = false) {
  return riff({{"fmt ", fmt_chunk(is_float ? 3 : 1, channels, rate, bits)}, {"data", encode(x, bits, is_float)}});
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void write_text(const std::filesystem::path& p, const std::string& s) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << s;
}

// A fresh temporary folder removed at the end of the test. Its own name is
// fixed ("work", inside a random parent): the classification reads folder names,
// and random letters could spell a keyword ("bd", "oh", "ch").
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/tess-test-XXXXXX";
    parent_ = ::mkdtemp(tmpl);
    path = parent_ / "work";
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(parent_, ec);
  }

 private:
  std::filesystem::path parent_;
};

}  // namespace fixture
