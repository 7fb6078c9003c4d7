// Fixtures of the exporter's tests: temporary folders, WAV files of every
// format written byte by byte, gzip reading, and outside tools.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// Owns one folder for the length of a test: the constructor makes it, the destructor removes it
// with all it holds.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("tess-mpc-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken the owner's rights off the folder, which would block the removal
    // below. The error_code forms are used because an exception leaving a destructor ends the
    // program.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  // A copy's destructor would remove the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& s) const { return path_ / s; }

 private:
  fs::path path_;
};

// A file that can't be opened reads as an empty string, without an exception.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Appends the low 16 bits, low byte first. Negative samples arrive in two's complement: -32767
// comes in as 0xFFFF8001 and is stored as 01 80.
inline void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

enum class Fmt { Pcm8, Pcm16, Pcm24, Pcm32, Float32 };

// A canonical WAV of `frames` frames; sample values from `value(frame, ch)`.
template <class F>
std::string wav_bytes(Fmt fmt, std::uint32_t rate, std::uint16_t channels, std::size_t frames, F value) {
  const std::uint16_t bits = fmt == Fmt::Pcm8 ? 8 : fmt == Fmt::Pcm16 ? 16 : fmt == Fmt::Pcm24 ? 24 : 32;
  const std::uint16_t tag = fmt == Fmt::Float32 ? 3 : 1;
  const std::uint32_t block = channels * (bits / 8);
  std::string data;
  data.reserve(frames * block);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::uint16_t c = 0; c < channels; ++c) {
      // Clamping keeps the scaled values below inside their integer types, whatever the callback
      // returns.
      double v = std::clamp(static_cast<double>(value(f, c)), -1.0, 1.0);
      switch (fmt) {
        case Fmt::Pcm8:
          // 8-bit WAV samples are unsigned around 128: -1.0 becomes 1, 0.0 becomes 128 and 1.0
          // becomes 255.
          data.push_back(static_cast<char>(static_cast<int>(std::lround(v * 127.0)) + 128));
          break;
        case Fmt::Pcm16:
          put16(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 32767.0))));
          break;
        case Fmt::Pcm24: {
          const auto x = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 8388607.0)));
          data.push_back(static_cast<char>(x & 0xFF));
          data.push_back(static_cast<char>((x >> 8) & 0xFF));
          data.push_back(static_cast<char>((x >> 16) & 0xFF));
          break;
        }
        case Fmt::Pcm32:
          put32(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v * 2147483647.0))));
          break;
        case Fmt::Float32: {
          float x = static_cast<float>(v);
          std::uint32_t u;
          // Copies the bit pattern, not the value: 0.5 is 0x3F000000 and is stored as 00 00 00 3F.
          std::memcpy(&u, &x, 4);
          put32(data, u);
          break;
        }
      }
    }
  std::string s = "RIFF";
  // 36 counts what follows this field apart from the samples: 4 bytes of "WAVE", 24 of the format
  // chunk and 8 of the data chunk's header.
  put32(s, static_cast<std::uint32_t>(36 + data.size()));
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, tag);
  put16(s, channels);
  put32(s, rate);
  put32(s, rate * block);
  put16(s, block);
  put16(s, bits);
  s += "data";
  put32(s, static_cast<std::uint32_t>(data.size()));
  s += data;
  return s;
}

// A 220 Hz tone at half scale.
inline std::string tone_wav(Fmt fmt, std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
  return wav_bytes(fmt, rate, channels, frames,
                   [&](std::size_t f, int) { return 0.5 * std::sin(2.0 * M_PI * 220.0 * f / rate); });
}

// Silence for `lead` frames, then a tone that starts at its peak.
inline std::string hit_wav(std::uint32_t rate, std::size_t lead, std::size_t frames) {
  // The subtraction is unsigned, so it must stay behind the test for f < lead; earlier frames
  // would wrap to huge values.
  return wav_bytes(Fmt::Pcm16, rate, 1, frames, [&](std::size_t f, int) {
    return f < lead ? 0.0 : 0.8 * std::cos(2.0 * M_PI * 110.0 * (f - lead) / rate);
  });
}

inline std::string gunzip(const std::string& gz) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // wrapper.
  inflateInit2(&zs, 15 + 16);
  std::string out;
  std::array<char, 65536> buf;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  // Each pass empties the buffer into the result. Input that stops early ends the loop with a code
  // other than Z_STREAM_END, so the check below fails, yet the part decoded so far is still
  // returned.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = buf.size();
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - zs.avail_out);
  }
  inflateEnd(&zs);
  EXPECT_EQ(rc, Z_STREAM_END) << "gzip stream incomplete";
  return out;
}

// Runs a command (an argument vector handed to the shell quoted) and returns
// its exit code and standard output.
struct RunResult {
  // Stays -1 when the shell can't be started, and is set to -1 when it ends by a signal.
  int code = -1;
  std::string out;
};
// Inside single quotes the shell takes every character literally except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'.
inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}
inline RunResult run(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const auto& a : argv) cmd += shell_quote(a) + " ";
  // Joins the error stream to the output, so a failing tool's message lands in the result and a
  // test can print it.
  cmd += "2>&1";
  RunResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
inline bool have_tool(const std::string& name) { return run({"sh", "-c", "command -v " + name}).code == 0; }

}  // namespace testsupport
