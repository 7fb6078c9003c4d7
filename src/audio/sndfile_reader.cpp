// libsndfile reads whole frames only; the analysis asks for sample counts, so
// a frame split by a request is kept here and handed out by the next one.
#include "audio/sndfile_reader.h"

#include "platform/paths.h"

#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace audio_engine::detail {

// libsndfile reads the file through these calls, on a descriptor we opened:
// it makes no system call of its own (no second open, no stat before each
// length it asks for, no look for a resource fork beside the file), and it
// sees the file at the length the open saw, as our WAV reader does.
struct Descriptor {
  platform::ReadFile file;
  sf_count_t pos = 0;
};

sf_count_t vio_length(void* user) { return static_cast<sf_count_t>(static_cast<Descriptor*>(user)->file.size()); }

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  auto& d = *static_cast<Descriptor*>(user);
  const sf_count_t base = whence == SEEK_CUR ? d.pos : whence == SEEK_END ? vio_length(user) : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  if (offset < -base) return -1;
  d.pos = base + offset;
  return d.pos;
}

sf_count_t vio_read(void* ptr, sf_count_t count, void* user) {
  auto& d = *static_cast<Descriptor*>(user);
  const sf_count_t end = vio_length(user);
  if (count <= 0 || d.pos >= end) return 0;
  const sf_count_t want = std::min(count, end - d.pos);
  sf_count_t done = 0;
  while (done < want) {
    const ssize_t r = ::pread(d.file.fd(), static_cast<char*>(ptr) + done, static_cast<std::size_t>(want - done),
                              static_cast<off_t>(d.pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  d.pos += done;
  return done;
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t vio_tell(void* user) { return static_cast<Descriptor*>(user)->pos; }

struct SndfileReader::Handle {
  Descriptor source;
  SNDFILE* file = nullptr;
  std::vector<float> frame;  // the rest of a frame a request cut short
  std::size_t frame_at = 0;
  ~Handle() {
    if (file) sf_close(file);
  }
};

SndfileReader::SndfileReader(SndfileReader&&) noexcept = default;
SndfileReader& SndfileReader::operator=(SndfileReader&&) noexcept = default;
SndfileReader::~SndfileReader() = default;

namespace {

std::uint16_t stored_bits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 32;
    case SF_FORMAT_DOUBLE:
      return 64;
    default:
      return 16;
  }
}

}  // namespace

std::optional<SndfileReader> open_sndfile_reader(const std::filesystem::path& path) {
  // Only a regular file: a FIFO or a device must not hold the reader. It is
  // only ever read with pread, which the non-blocking flag does not change
  // for a regular file.
  auto opened = platform::open_regular_file(path, platform::Blocking::as_opened);
  if (!opened) return std::nullopt;
  return open_sndfile_reader(std::move(*opened));
}

std::optional<SndfileReader> open_sndfile_reader(platform::ReadFile&& opened) {
  SF_INFO info{};
  SndfileReader r;
  r.file_ = std::make_unique<SndfileReader::Handle>();
  r.file_->source.file = std::move(opened);
  static SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &r.file_->source);
  if (!f) return std::nullopt;
  r.file_->file = f;
  if (info.channels <= 0 || info.samplerate <= 0) return std::nullopt;
  // Integer samples come as fractions of full scale, like our own reader's.
  sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  r.layout_.channels = static_cast<std::uint16_t>(std::min(info.channels, 0xFFFF));
  r.layout_.sample_rate = static_cast<std::uint32_t>(info.samplerate);
  r.layout_.bits_per_sample = stored_bits(info.format);
  const int sub = info.format & SF_FORMAT_SUBMASK;
  r.layout_.format =
      sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE ? wav_io::SampleFormat::Float : wav_io::SampleFormat::Int;
  // A stream of unknown length reports the largest count; kept far below what
  // frames x channels could overflow, reading still ends at the file's end.
  constexpr sf_count_t kMostFrames = sf_count_t{1} << 40;
  r.frames_ = info.frames > 0 ? static_cast<std::uint64_t>(std::min(info.frames, kMostFrames)) : 0;
  return r;
}

std::size_t SndfileReader::read_f32(float* out, std::size_t n) {
  Handle& h = *file_;
  const std::size_t ch = layout_.channels;
  std::size_t done = 0;
  // First what is left of a frame cut by the previous request.
  while (done < n && h.frame_at < h.frame.size()) out[done++] = h.frame[h.frame_at++];
  if (done == n) return done;
  const std::size_t whole = (n - done) / ch;
  if (whole > 0) {
    const sf_count_t got = sf_readf_float(h.file, out + done, static_cast<sf_count_t>(whole));
    if (got <= 0) return done;
    done += static_cast<std::size_t>(got) * ch;
    if (static_cast<std::size_t>(got) < whole) return done;
  }
  if (done < n) {
    h.frame.assign(ch, 0.0f);
    h.frame_at = 0;
    if (sf_readf_float(h.file, h.frame.data(), 1) != 1) {
      h.frame.clear();
      return done;
    }
    while (done < n) out[done++] = h.frame[h.frame_at++];
  }
  return done;
}

}  // namespace audio_engine::detail
