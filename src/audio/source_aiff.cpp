// The AIFF backend of audio/source.h, our own reader: uncompressed 16-bit
// PCM, mono or stereo, read whole into memory (never more than the caller's
// limit and one byte) and checked chunk by chunk before any sample is
// converted. Read in ranges, the samples are read again piece by piece from
// the file.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "audio/source.h"
#include "platform/paths.h"

namespace audio_io {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMinRate = 8'000;
constexpr std::uint32_t kMaxRate = 192'000;

std::string os_text(int err) { return std::error_code(err, std::system_category()).message(); }

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// The whole file, but never more than `limit` bytes: one byte past the limit
// is read to tell a file of exactly the limit from a longer one, so a source
// that never ends (a link to a device) costs no more than that. Memory is
// reserved once, for the size of a regular file or else for the limit, and
// never grows past the limit and one byte.
std::expected<std::vector<std::uint8_t>, std::string> read_capped_file(const fs::path& path, std::uint64_t limit) {
  struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
  };
  // Opened without waiting: a FIFO or socket, which could hold the reader
  // for as long as nobody writes to it, is refused; a device is read to the
  // limit.
  const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (opened < 0) return std::unexpected(os_text(errno));
  const Fd f{opened};
  const std::size_t cap = static_cast<std::size_t>(limit) + 1;
  std::size_t expect = cap;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(os_text(errno));
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return std::unexpected(os_text(ENXIO));
  const int flags = ::fcntl(f.fd, F_GETFL);
  if (flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(os_text(errno));
  if (S_ISREG(st.st_mode))
    expect = std::min(static_cast<std::size_t>(st.st_size) + 1, cap);  // + 1: the read that sees the end
  std::vector<std::uint8_t> out;
  out.reserve(expect);
  std::size_t used = 0;
  while (used < cap) {
    if (used == out.size()) {
      // A file that grew since it was measured gets room up to the limit.
      if (out.size() == out.capacity()) out.reserve(cap);
      out.resize(std::min(used + (std::size_t{1} << 16), out.capacity()));
    }
    const ssize_t n = ::read(f.fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_text(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > limit) return std::unexpected(fmt::format("One sound exceeds the {} MB import limit.", limit >> 20));
  out.resize(used);
  return out;
}

// Where a parsed AIFF file's samples lie, and their format.
struct AiffLayout {
  std::size_t data_begin = 0, data_len = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

std::expected<AiffLayout, std::string> parse_layout(std::span<const std::uint8_t> b) {
  const auto tag_at = [&](std::size_t off, const char* tag) { return std::memcmp(b.data() + off, tag, 4) == 0; };
  if (b.size() < 12 || !tag_at(0, "FORM") || !tag_at(8, "AIFF"))
    return std::unexpected(std::string("Use uncompressed PCM AIFF (AIFC is not supported)."));
  if (b.size() < 20) return std::unexpected(std::string("Missing AIFF format."));

  bool have_comm = false, have_ssnd = false;
  std::uint16_t channels = 0, sample_size = 0;
  double rate = 0.0;
  std::size_t data_begin = 0, data_end = 0;
  std::size_t pos = 12;
  while (b.size() - pos >= 8) {
    const std::uint8_t* h = b.data() + pos;
    const std::uint64_t size = be32(h + 4);
    const std::size_t data = pos + 8;
    if (data + size > b.size()) return std::unexpected(std::string("Invalid AIFF chunk."));
    if (std::memcmp(h, "COMM", 4) == 0 && size >= 18) {
      const std::uint8_t* d = b.data() + data;
      channels = be16(d);
      sample_size = be16(d + 6);
      const int e = be16(d + 8);  // the sign bit stays in: a negative rate fails the range test
      const std::uint64_t m = be64(d + 10);
      rate = std::round(std::pow(2.0, e - 16'383) * static_cast<double>(m) * std::pow(2.0, -63));
      have_comm = true;
    } else if (std::memcmp(h, "SSND", 4) == 0 && size >= 8) {
      const std::uint64_t offset = be32(b.data() + data);
      const std::uint64_t begin = pos + 16 + offset, end = data + size;
      if (begin > end) return std::unexpected(std::string("Invalid AIFF offset."));
      data_begin = static_cast<std::size_t>(begin);
      data_end = static_cast<std::size_t>(end);
      have_ssnd = true;
    }
    pos = static_cast<std::size_t>(data + size + (size & 1));
    if (pos > b.size()) break;
  }
  if (!have_comm) return std::unexpected(std::string("Missing AIFF format."));
  if (!have_ssnd) return std::unexpected(std::string("Missing AIFF audio."));

  // The rate is clamped to the 32-bit range; a NaN (an infinite exponent times a
  // zero mantissa) is refused like any other rate outside the accepted band
  // rather than converted, which C++ leaves undefined.
  const bool rate_ok = !std::isnan(rate) && rate >= kMinRate && rate <= kMaxRate;
  if (sample_size != 16 || channels < 1 || channels > 2 || !rate_ok)
    return std::unexpected(
        std::string("AIFF import supports 16-bit mono/stereo PCM at 8\u2013192 kHz. Use WAV for other bit depths."));
  const std::size_t len = data_end - data_begin;
  if (len % (2u * channels) != 0) return std::unexpected(std::string("Incomplete AIFF audio frames."));
  return AiffLayout{data_begin, len, static_cast<std::uint32_t>(rate), channels};
}

float pcm16_be_sample(const std::uint8_t* p) {
  return static_cast<float>(static_cast<std::int16_t>(be16(p))) / 32'768.0f;
}

Format format_of(const AiffLayout& l) {
  Format f;
  f.sample_rate = l.rate;
  f.channels = l.channels;
  f.bit_depth = 16;
  f.is_float = false;
  f.container = Container::Aiff;
  f.total_samples = l.data_len / 2;
  return f;
}

// A checked AIFF file in memory, its samples handed out in order.
class AiffSource final : public Source {
 public:
  AiffSource(std::vector<std::uint8_t> bytes, const AiffLayout& l) : bytes_(std::move(bytes)), at_(l.data_begin) {
    format_ = format_of(l);
    end_ = l.data_begin + l.data_len;
  }
  std::size_t read(float* out, std::size_t frames) override {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, left()));
    const std::size_t samples = n * format_.channels;
    for (std::size_t i = 0; i < samples; ++i) out[i] = pcm16_be_sample(bytes_.data() + at_ + 2 * i);
    at_ += 2 * samples;
    return n;
  }
  std::uint64_t skip(std::uint64_t frames) override {
    const std::uint64_t n = std::min(frames, left());
    at_ += static_cast<std::size_t>(2 * n * format_.channels);
    return n;
  }

 private:
  std::uint64_t left() const { return (end_ - at_) / (2u * format_.channels); }
  std::vector<std::uint8_t> bytes_;
  std::size_t at_;
  std::size_t end_ = 0;
};

// An AIFF file read range by range from where its samples lie: its bytes are
// read whole once to be checked, then let go, and each piece reads only its
// own.
class AiffFrames final : public Frames {
 public:
  AiffFrames(fs::path path, std::uint64_t size, const AiffLayout& l)
      : path_(std::move(path)), size_(size), begin_(l.data_begin) {
    format_ = format_of(l);
  }
  bool read(std::uint64_t first, std::size_t count, float* out) const override {
    const auto file = platform::open_regular_file(path_);
    if (!file || file->size() != size_) return false;
    const std::size_t channels = format_.channels;
    thread_local std::vector<std::uint8_t> bytes;
    const std::size_t n = 2 * count * channels;
    if (bytes.size() < n) bytes.resize(n);
    const std::uint64_t at = begin_ + 2 * first * channels;
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(file->fd(), bytes.data() + done, n - done, static_cast<off_t>(at + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<std::size_t>(r);
    }
    for (std::size_t i = 0; i < count * channels; ++i) out[i] = pcm16_be_sample(bytes.data() + 2 * i);
    return true;
  }

 private:
  fs::path path_;
  std::uint64_t size_;
  std::uint64_t begin_;
};

}  // namespace

std::vector<float> pcm16_be_to_f32(std::span<const std::uint8_t> bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pcm16_be_sample(bytes.data() + 2 * i);
  return out;
}

std::expected<std::unique_ptr<Source>, std::string> open_aiff_bytes(std::span<const std::uint8_t> bytes) {
  const auto layout = parse_layout(bytes);
  if (!layout) return std::unexpected(layout.error());
  return std::make_unique<AiffSource>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), *layout);
}

std::expected<std::unique_ptr<Source>, std::string> open_aiff_source(const fs::path& path, std::uint64_t max_bytes) {
  auto bytes = read_capped_file(path, max_bytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const auto layout = parse_layout(*bytes);
  if (!layout) return std::unexpected(layout.error());
  return std::make_unique<AiffSource>(std::move(*bytes), *layout);
}

std::expected<std::unique_ptr<Frames>, std::string> open_aiff_frames(const fs::path& path, std::uint64_t max_bytes) {
  auto bytes = read_capped_file(path, max_bytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const auto layout = parse_layout(*bytes);
  if (!layout) return std::unexpected(layout.error());
  return std::make_unique<AiffFrames>(path, bytes->size(), *layout);
}

}  // namespace audio_io
