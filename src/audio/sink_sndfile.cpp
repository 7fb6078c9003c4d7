// The libsndfile sink of audio/sink.h: whole sounds as PCM WAV, written
// under a temporary name beside the target and renamed onto it.
#include <fcntl.h>
#include <fmt/format.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "audio/sink.h"
#include "ownership/ownership.h"
#include "platform/path_text.h"

namespace audio_io {
namespace fs = std::filesystem;

namespace {

inline std::int32_t to_pcm24(float x) {
  if (std::isnan(x)) return 0;
  const float y = std::clamp(x, -1.0f, 1.0f) * 8388607.0f;
  return static_cast<std::int32_t>(y);
}

std::string sys_error(int err) { return std::system_category().message(err); }

// A fresh file beside `target` that only this call uses. The name is the
// short hidden form (".tess-{pid}-{n}.tmp") so that a target whose own name is
// near the file system's limit still gets a temporary file beside it, and so
// that the next write into the folder sweeps it when this process dies before
// the rename. It starts with the target's permission bits when the target
// exists, so that a rewrite keeps them.
std::expected<std::pair<int, fs::path>, std::string> create_temp_beside(const fs::path& target) {
  const fs::path dir = target.parent_path();
  struct stat old {};
  const bool existed = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path tmp = ownership::short_hidden_file(dir);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (existed) (void)::fchmod(fd, old.st_mode & 07777);
      return std::pair{fd, std::move(tmp)};
    }
    if (errno != EEXIST) return std::unexpected(sys_error(errno));
  }
  return std::unexpected(sys_error(EEXIST));
}

}  // namespace

namespace {

// The sound written whole under a hidden name beside `path`; `finish` puts
// the finished file in place and answers where it went.
std::expected<fs::path, std::string> write_wav_then(
    const fs::path& path, std::span<const float> samples, std::uint32_t sample_rate, std::uint16_t bit_depth,
    std::uint16_t channels, const std::function<std::expected<fs::path, std::string>(const fs::path&)>& finish) {
  if (path.filename().empty() || path.filename() == "." || path.filename() == "..")
    return std::unexpected(sys_error(EISDIR));
  std::error_code ec;
  if (const fs::path parent = path.parent_path(); !parent.empty()) fs::create_directories(parent, ec);
  // A link at the target is someone's way to another file (often a library
  // sound): writing through it would replace that file, and renaming over it
  // would replace the link. Neither happens.
  if (fs::is_symlink(fs::symlink_status(path, ec)))
    return std::unexpected(
        fmt::format("{} is a link; Tessaloop writes no sound through a link", platform::path_text(path)));
  const fs::path& target = path;

  const bool pcm16 = bit_depth < 24;
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::min<std::uint32_t>(sample_rate, 0x7FFFFFFF));
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
  // A frame must fit the write buffer (see below); no WAV file has that many
  // channels in practice.
  if (channels == 0 || channels > 4096 || !sf_format_check(&info))
    return std::unexpected(std::string("Invalid WAV format"));

  // Write under a temporary name in the same folder and rename over the target
  // only once the file is complete: a failed or interrupted write never
  // destroys the file that was there, and the source of an in-place rewrite
  // stays intact until its replacement is whole.
  auto tmp = create_temp_beside(target);
  if (!tmp) return std::unexpected(tmp.error());
  auto [fd, tmp_path] = std::move(*tmp);
  const auto discard = [&](std::string msg) {
    fs::remove(tmp_path, ec);
    return std::unexpected(std::move(msg));
  };

  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!f) {
    ::close(fd);
    return discard(sf_strerror(nullptr));
  }
  sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

  const std::size_t ch = channels;
  const std::size_t usable = samples.size() / ch * ch;  // whole frames only
  // The writer takes whole frames only, so every chunk holds whole frames: 4,096
  // samples (8 KiB of 16-bit audio) rounded down to the channel count.
  constexpr std::size_t kBuf = 4096;
  const std::size_t chunk = std::max<std::size_t>(kBuf / ch, 1) * ch;
  std::string err;
  if (pcm16) {
    short buf[kBuf];
    for (std::size_t at = 0; at < usable && err.empty(); at += chunk) {
      const std::size_t m = std::min(chunk, usable - at);
      for (std::size_t k = 0; k < m; ++k) buf[k] = dither_pcm16(samples[at + k], at + k);
      if (sf_write_short(f, buf, static_cast<sf_count_t>(m)) != static_cast<sf_count_t>(m)) err = sf_strerror(f);
    }
  } else {
    int buf[kBuf];
    for (std::size_t at = 0; at < usable && err.empty(); at += chunk) {
      const std::size_t m = std::min(chunk, usable - at);
      // libsndfile takes 24-bit values left-aligned in 32 bits.
      for (std::size_t k = 0; k < m; ++k)
        buf[k] = static_cast<int>(static_cast<std::uint32_t>(to_pcm24(samples[at + k])) << 8);
      if (sf_write_int(f, buf, static_cast<sf_count_t>(m)) != static_cast<sf_count_t>(m)) err = sf_strerror(f);
    }
  }
  if (err.empty() && sf_error(f) != SF_ERR_NO_ERROR) err = sf_strerror(f);
  if (sf_close(f) != 0 && err.empty()) err = "Failed to finish the WAV file";
  if (!err.empty()) return discard(err);

  auto placed = finish(tmp_path);
  if (!placed) return discard(placed.error());
  return placed;
}

}  // namespace

std::expected<void, std::string> write_wav(const fs::path& path, std::span<const float> samples,
                                           std::uint32_t sample_rate, std::uint16_t bit_depth, std::uint16_t channels,
                                           const ownership::BeforePublish& before_publish) {
  auto w = write_wav_then(path, samples, sample_rate, bit_depth, channels,
                          [&](const fs::path& tmp_path) -> std::expected<fs::path, std::string> {
                            if (before_publish) before_publish(tmp_path);
                            std::error_code ec;
                            fs::rename(tmp_path, path, ec);
                            if (ec) return std::unexpected(ec.message());
                            return path;
                          });
  if (!w) return std::unexpected(w.error());
  return {};
}

std::expected<fs::path, std::string> publish_wav(const fs::path& path, std::span<const float> samples,
                                                 std::uint32_t sample_rate, std::uint16_t bit_depth,
                                                 std::uint16_t channels, const Publisher& publish) {
  return write_wav_then(path, samples, sample_rate, bit_depth, channels, publish);
}

}  // namespace audio_io
