// WAV decoding through libsndfile, until the library's own WAV reader (with
// header repair) is available to this module.
#include "sample_enhancer/wav_source.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sample_enhancer::detail {
namespace {

constexpr const char* kNotWav = "this is not a WAV file (it is empty, damaged, or a macOS \"._\" metadata file)";
constexpr const char* kUnsupported = "this WAV encoding is not supported; export it as 16/24-bit PCM or 32-bit float";

struct SfCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

bool has_riff_tag(const std::filesystem::path& path, std::string& err) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    err = std::strerror(errno);
    return false;
  }
  char tag[4] = {};
  const std::size_t got = std::fread(tag, 1, 4, f);
  const bool read_error = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  if (read_error) {
    err = std::strerror(saved);  // a folder reads as "Is a directory"
    return false;
  }
  if (got < 4 || (std::memcmp(tag, "RIFF", 4) != 0 && std::memcmp(tag, "RF64", 4) != 0)) {
    err = kNotWav;
    return false;
  }
  return true;
}

}  // namespace

std::expected<WavSamples, std::string> read_wav_samples(const std::filesystem::path& path) {
  std::string err;
  if (!has_riff_tag(path, err)) return std::unexpected(err);

  SF_INFO info{};
  std::unique_ptr<SNDFILE, SfCloser> f(sf_open(path.c_str(), SFM_READ, &info));
  if (!f) return std::unexpected(std::string(sf_strerror(nullptr)));
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64)
    return std::unexpected(std::string(kNotWav));

  WavSamples out;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: out.bits_per_sample = 8; break;
    case SF_FORMAT_PCM_16: out.bits_per_sample = 16; break;
    case SF_FORMAT_PCM_24: out.bits_per_sample = 24; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: out.bits_per_sample = 32; break;
    default: return std::unexpected(std::string(kUnsupported));
  }
  if (info.channels < 0 || info.channels > 0xFFFF || info.samplerate < 0)
    return std::unexpected(std::string(kNotWav));
  out.sample_rate = static_cast<std::uint32_t>(info.samplerate);
  out.channels = static_cast<std::uint16_t>(info.channels);

  // libsndfile's normalised float read divides integers by 2^(bits-1), which is
  // exact for every depth up to 24 bits and rounds 32-bit values once.
  sf_command(f.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  const std::size_t ch = out.channels == 0 ? 1 : out.channels;
  if (info.frames > 0) out.samples.reserve(static_cast<std::size_t>(info.frames) * ch);
  float buf[8192];
  const sf_count_t frames_per_read = static_cast<sf_count_t>(sizeof(buf) / sizeof(buf[0]) / ch);
  while (true) {
    const sf_count_t got = sf_readf_float(f.get(), buf, frames_per_read);
    if (got <= 0) break;  // end, or a truncated data chunk: keep what was read
    out.samples.insert(out.samples.end(), buf, buf + got * static_cast<sf_count_t>(ch));
  }
  return out;
}

}  // namespace sample_enhancer::detail
