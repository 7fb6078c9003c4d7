// Small real files for the kit-format tests: a private temporary folder, WAV
// files of any rate, depth and channel count, gzip members, whole-file reads.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json/writer.h"
#include "records/kit_format_requests.h"

namespace kf_test {

namespace fs = std::filesystem;

// The folder lives exactly as long as the object. Random numbers in its name keep test runs at the
// same time apart.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("kitfmt-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // A test may take rights away from the folder, and then its contents could not be removed, so
    // the owner's rights come back first. Both calls take an error code because an exception
    // leaving a destructor would end the process.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& s) const { return path_ / s; }

 private:
  fs::path path_;
};

// A JSON string literal of the text, as the engine writes it.
inline std::string jstr(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}

// Low byte first, as WAV needs: 0x1234 is stored as 34 12.
inline void put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& b, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<char>((v >> s) & 0xFF));
}

// Creates missing parent folders and replaces a file that is already there, so a test can use one
// name again and again.
inline void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so a caller sees a wrong size or content
// and no error.
inline std::string read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A canonical PCM WAV: 16-bit integer or 32-bit float samples, interleaved.
inline std::string wav_bytes(std::uint32_t rate, std::uint16_t channels, const std::vector<float>& samples,
                             bool as_float = false) {
  const std::uint16_t bytes_per = as_float ? 4 : 2;
  // samples.size() already counts every channel, so the channel count does not enter here.
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * bytes_per);
  std::string b = "RIFF";
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
  // data header make 36.
  put32(b, 36 + data);
  b += "WAVEfmt ";
  put32(b, 16);
  // Format 3 is IEEE float, 1 is integer PCM.
  put16(b, as_float ? 3 : 1);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * bytes_per);
  put16(b, static_cast<std::uint16_t>(channels * bytes_per));
  put16(b, static_cast<std::uint16_t>(bytes_per * 8));
  b += "data";
  put32(b, data);
  for (const float s : samples) {
    if (as_float) {
      // The bits are copied as they are, so values beyond full scale such as 1.5 reach the file.
      std::uint32_t u;
      std::memcpy(&u, &s, 4);
      put32(b, u);
    } else {
      // 0.25 becomes 8192. 1.0 would become 32768, which an int16 cannot hold, so it is clamped to
      // 32767.
      const double v = std::round(static_cast<double>(s) * 32768.0);
      put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0))));
    }
  }
  return b;
}

inline fs::path write_wav(const fs::path& p, std::uint32_t rate, std::uint16_t channels,
                          const std::vector<float>& samples, bool as_float = false) {
  write_bytes(p, wav_bytes(rate, channels, samples, as_float));
  return p;
}

// `seconds` of a quiet 440 Hz tone.
inline std::vector<float> tone(std::uint32_t rate, std::uint16_t channels, double seconds, double amp = 0.25,
                               double hz = 440.0) {
  // Rounded to whole frames: 0.5 seconds at 96000 gives 48000. Each frame carries the same value
  // in all its channels.
  const std::size_t frames = static_cast<std::size_t>(std::llround(seconds * rate));
  std::vector<float> s(frames * channels);
  for (std::size_t n = 0; n < frames; ++n)
    for (std::uint16_t c = 0; c < channels; ++c)
      s[n * channels + c] = static_cast<float>(amp * std::sin(2.0 * 3.141592653589793 * hz * n / rate));
  return s;
}

// An export request as the panel sends one.
inline records::ExportRequest export_request(std::string format, std::vector<std::string> paths, const fs::path& out,
                                             std::string kit = "Night Kit") {
  records::ExportRequest r;
  r.format_id = std::move(format);
  r.kit_name = std::move(kit);
  r.output_dir = out.string();
  r.sample_paths = std::move(paths);
  return r;
}

inline std::string gzip(const std::string& text) {
  z_stream zs{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Sized for the worst case, so that one deflate call with Z_FINISH can write the whole member;
  // total_out then gives the real length.
  std::string out(deflateBound(&zs, text.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace kf_test
