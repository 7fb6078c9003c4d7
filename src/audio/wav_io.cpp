// The strict WAV header reader, the sample decoder and the in-memory header
// repair. See wav_io.h for what the strict reader takes.
#include "audio/wav_io.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>

namespace wav_io {

namespace {

constexpr std::size_t kReadBuffer = 8192;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

WavError io_error(int err) { return WavError{WavError::Kind::Io, std::generic_category().message(err)}; }
WavError format_error(std::string reason) { return WavError{WavError::Kind::Format, std::move(reason)}; }
WavError unsupported(std::string reason) { return WavError{WavError::Kind::Unsupported, std::move(reason)}; }

// The tail of the sub-format identifier shared by the PCM and float sub-formats of
// an extensible header (the first two bytes carry the format code).
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

// Bytes in. Either a block of memory, or a file read through a buffer (an
// 8192-byte one of its own, or a larger one the caller lends; a read of more
// than the buffer holds goes straight to the caller), optionally behind a
// prefix held in memory: a repaired file is the rebuilt 44-byte header
// followed by the original data chunk, read straight from the file where it
// lies.
struct WavReader::Source {
  int fd = -1;
  std::uint64_t size = 0;         // logical bytes
  std::uint64_t pos = 0;          // logical position of the next byte handed out
  std::vector<std::uint8_t> mem;  // memory mode: every byte; file mode: the prefix (maybe none)
  bool in_memory = false;
  std::uint64_t file_off = 0;     // file mode: file offset of the first byte after the prefix
  std::int64_t mtime_ns = 0;      // file mode: as the open saw it
  std::uint64_t file_size = 0;    // file mode: as the open saw it
  // The buffer: the caller's, or one of its own (left uninitialised: filled
  // before use), made only when the caller lends none.
  std::unique_ptr<std::uint8_t[]> own;
  std::uint8_t* buf = nullptr;
  std::size_t cap = 0;
  std::uint64_t buf_start = 0;
  std::size_t buf_len = 0;
  int last_errno = 0;

  ~Source() {
    if (fd >= 0) ::close(fd);
  }

  // The buffer `lent`, when it is larger than the reader's own would be.
  void read_through(std::span<std::uint8_t> lent) {
    if (lent.size() > kReadBuffer) {
      buf = lent.data();
      cap = lent.size();
    } else {
      own.reset(new std::uint8_t[kReadBuffer]);
      buf = own.get();
      cap = kReadBuffer;
    }
  }

  bool buffered(std::uint64_t p) const { return p >= buf_start && p < buf_start + buf_len; }

  // Fills the buffer from logical position `pos` (past the prefix); false at
  // the end of the file or on a read error.
  bool refill() {
    const std::uint64_t foff = file_off + (pos - mem.size());
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(cap, size - pos));
    for (;;) {
      ssize_t r = ::pread(fd, buf, want, static_cast<off_t>(foff));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (r < 0) last_errno = errno;
        buf_len = 0;
        return false;
      }
      buf_start = pos;
      buf_len = static_cast<std::size_t>(r);
      return true;
    }
  }

  // Copies up to n bytes; fewer at the end of the data or on a read error.
  std::size_t read(void* out, std::size_t n) {
    auto* o = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    if (in_memory) {
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - std::min(size, pos)));
      if (k) std::memcpy(o, mem.data() + pos, k);
      pos += k;
      return k;
    }
    while (done < n && pos < mem.size()) {
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, mem.size() - pos));
      std::memcpy(o + done, mem.data() + pos, k);
      done += k;
      pos += k;
    }
    while (done < n && pos < size) {
      // A large request past the buffered bytes goes straight into the
      // caller's memory: one system call and no copy for a whole block.
      if (!buffered(pos) && n - done >= cap) {
        std::uint64_t foff = file_off + (pos - mem.size());
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, size - pos));
        ssize_t r = ::pread(fd, o + done, want, static_cast<off_t>(foff));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          if (r < 0) last_errno = errno;
          break;
        }
        done += static_cast<std::size_t>(r);
        pos += static_cast<std::uint64_t>(r);
        continue;
      }
      if (!buffered(pos) && !refill()) break;
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, buf_start + buf_len - pos));
      std::memcpy(o + done, buf + (pos - buf_start), k);
      done += k;
      pos += k;
    }
    return done;
  }

  // Up to n bytes in place, a whole number of units: from memory, or from the
  // buffer, refilled when it holds less than one unit. Empty at the end of
  // the data or on a read error.
  std::span<const std::uint8_t> view(std::size_t n, std::size_t unit) {
    const std::uint8_t* at = nullptr;
    std::uint64_t avail = 0;
    if (in_memory || pos < mem.size()) {
      const std::uint64_t end = in_memory ? size : mem.size();
      if (pos >= end) return {};
      at = mem.data() + pos;
      avail = end - pos;
    } else {
      if (pos >= size) return {};
      if ((!buffered(pos) || buf_start + buf_len - pos < unit) && !refill()) return {};
      at = buf + (pos - buf_start);
      avail = buf_start + buf_len - pos;
    }
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, avail));
    k -= k % unit;
    pos += k;
    return {at, k};
  }

  bool skip(std::uint64_t n) {
    pos += n;
    return pos <= size;
  }
};

struct ReaderAccess {
  using Source = WavReader::Source;
  static WavReader make() { return WavReader(); }
  static std::unique_ptr<Source>& src(WavReader& r) { return r.src_; }
  static void set(WavReader& r, const WavLayout& s, std::uint64_t total, bool repaired) {
    r.spec_ = s;
    r.total_samples_ = total;
    r.samples_left_ = total;
    r.repaired_ = repaired;
  }
};

namespace {

using Source = WavReader::Source;

struct Header {
  WavLayout layout;
  std::uint64_t data_bytes = 0;
};

// The strict reader: parses the header and leaves the source at the first sample.
std::expected<Header, WavError> parse_header(Source& s) {
  std::uint8_t riff[12];
  std::size_t got = s.read(riff, 12);
  if (got < 4 || std::memcmp(riff, "RIFF", 4) != 0) {
    if (s.last_errno) return std::unexpected(io_error(s.last_errno));
    return std::unexpected(WavError{WavError::Kind::NotRiff, "no RIFF tag found"});
  }
  if (got < 12) return std::unexpected(format_error("the file ends inside the RIFF header"));
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) return std::unexpected(format_error("no WAVE tag found"));
  std::uint64_t riff_len = le32(riff + 4);
  if (riff_len < 4 || riff_len + 8 > s.size)
    return std::unexpected(format_error("the RIFF length does not match the file size"));

  std::optional<WavLayout> layout;
  for (;;) {
    std::uint8_t ch[8];
    if (s.read(ch, 8) < 8) {
      if (s.last_errno) return std::unexpected(io_error(s.last_errno));
      return std::unexpected(format_error("no data chunk found"));
    }
    std::uint32_t n = le32(ch + 4);
    std::uint64_t data_start = s.pos;
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      if (n < 16) return std::unexpected(format_error("the fmt chunk is too short"));
      std::uint8_t f[40] = {};
      std::size_t want = std::min<std::size_t>(n, sizeof f);
      if (s.read(f, want) < want) return std::unexpected(format_error("the file ends inside the fmt chunk"));
      std::uint16_t code = le16(f);
      WavLayout sp;
      sp.channels = le16(f + 2);
      sp.sample_rate = le32(f + 4);
      std::uint16_t block_align = le16(f + 12);
      sp.bits_per_sample = le16(f + 14);
      if (code == 0xFFFE) {
        if (n < 40 || le16(f + 16) < 22)
          return std::unexpected(format_error("the extensible format header is too short"));
        if (std::memcmp(f + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
          return std::unexpected(unsupported("unknown extensible sub-format"));
        code = le16(f + 24);
        std::uint16_t valid_bits = le16(f + 18);
        if (valid_bits > sp.bits_per_sample)
          return std::unexpected(format_error("more valid bits than bits per sample"));
      }
      if (code == 1) {
        if (sp.bits_per_sample != 8 && sp.bits_per_sample != 16 && sp.bits_per_sample != 24 && sp.bits_per_sample != 32)
          return std::unexpected(unsupported("integer PCM of this bit depth"));
        sp.format = SampleFormat::Int;
      } else if (code == 3) {
        if (sp.bits_per_sample != 32 && sp.bits_per_sample != 64)
          return std::unexpected(unsupported("float of this bit depth"));
        sp.format = SampleFormat::Float;
      } else {
        return std::unexpected(unsupported("format code " + std::to_string(code)));
      }
      if (sp.channels == 0) return std::unexpected(format_error("the channel count is 0"));
      if (sp.sample_rate == 0) return std::unexpected(format_error("the sample rate is 0"));
      if (block_align != static_cast<std::uint32_t>(sp.channels) * (sp.bits_per_sample / 8))
        return std::unexpected(format_error("the block align does not match the channels and bits"));
      layout = sp;
      if (!s.skip(n - want + (n & 1))) return std::unexpected(format_error("a chunk runs past the end of the file"));
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (!layout) return std::unexpected(format_error("the data chunk comes before the fmt chunk"));
      if (data_start + n > s.size) return std::unexpected(format_error("the data chunk runs past the end of the file"));
      std::uint32_t block = static_cast<std::uint32_t>(layout->channels) * (layout->bits_per_sample / 8);
      if (n % block != 0) return std::unexpected(format_error("the data chunk does not hold whole sample frames"));
      return Header{*layout, n};
    } else {
      if (!s.skip(static_cast<std::uint64_t>(n) + (n & 1)))
        return std::unexpected(format_error("a chunk runs past the end of the file"));
    }
  }
}

// On failure the source stays with the caller.
std::expected<WavReader, WavError> reader_over(std::unique_ptr<Source>& src, bool repaired) {
  auto h = parse_header(*src);
  if (!h) return std::unexpected(std::move(h.error()));
  WavReader r = ReaderAccess::make();
  ReaderAccess::src(r) = std::move(src);
  ReaderAccess::set(r, h->layout, h->data_bytes / (h->layout.bits_per_sample / 8), repaired);
  return r;
}

// What the repair found: the format code to write, bytes 2 to 15 of the "fmt "
// chunk data, and where the usable sample data lies.
struct RepairPlan {
  std::uint16_t code = 1;
  std::uint8_t fmt[14] = {};
  std::uint64_t data_off = 0;
  std::uint64_t len = 0;
};

// Walks the chunks through `get(offset, out, n)` (true when all n bytes were
// read). An error without a value means: report the strict reader's refusal.
template <class Get>
std::expected<RepairPlan, std::optional<WavError>> plan_repair(std::uint64_t size, Get get) {
  const auto first = std::unexpected(std::optional<WavError>());
  std::uint8_t sig[12];
  if (size < 12 || !get(0, sig, 12) || std::memcmp(sig, "RIFF", 4) != 0 || std::memcmp(sig + 8, "WAVE", 4) != 0)
    return first;
  std::uint64_t at = 12;
  std::optional<RepairPlan> fmt;
  for (;;) {
    if (size - at < 8) return first;
    std::uint8_t ch[8];
    if (!get(at, ch, 8)) return first;
    std::uint64_t n = le32(ch + 4);
    std::uint64_t data = at + 8;
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      if (n < 16 || data + 16 > size) return first;
      std::uint8_t f[26];
      if (!get(data, f, 16)) return first;
      std::uint16_t code = le16(f);
      if (code == 0xFFFE) {
        if (n < 26 || data + 26 > size || !get(data + 16, f + 16, 10)) return first;
        code = le16(f + 24);
      }
      if (code == 1 || code == 3) {
        RepairPlan p;
        p.code = code;
        std::memcpy(p.fmt, f + 2, 14);
        fmt = p;
      } else if (code == 2) {
        return std::unexpected(format_error("compressed ADPCM WAV is not supported; convert it to PCM WAV"));
      } else if (code == 6 || code == 7) {
        return std::unexpected(format_error("A-law/\xC2\xB5-law WAV is not supported; convert it to PCM WAV"));
      } else {
        return first;
      }
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (!fmt) return first;
      RepairPlan p = *fmt;
      p.data_off = data;
      p.len = std::min<std::uint64_t>(n, size - data);
      std::uint64_t align = le16(p.fmt + 10);
      if (align == 0) align = 1;
      p.len -= p.len % align;
      return p;
    }
    std::uint64_t next = data + n + (n & 1);
    if (next > size) return first;
    at = next;
  }
}

void repaired_header(const RepairPlan& p, std::uint8_t* head) {
  std::memcpy(head, "RIFF", 4);
  put32(head + 4, static_cast<std::uint32_t>(p.len + 36));
  std::memcpy(head + 8, "WAVEfmt ", 8);
  put32(head + 16, 16);
  put16(head + 20, p.code);
  std::memcpy(head + 22, p.fmt, 14);
  std::memcpy(head + 36, "data", 4);
  put32(head + 40, static_cast<std::uint32_t>(p.len));
}

}  // namespace

WavReader::WavReader() = default;
WavReader::WavReader(WavReader&&) noexcept = default;
WavReader& WavReader::operator=(WavReader&&) noexcept = default;
WavReader::~WavReader() = default;

std::string WavError::fmt() const {
  switch (kind) {
    case Kind::Io:
      return "could not read the file (" + text + ")";
    case Kind::NotRiff:
      return "this is not a WAV file (it is empty, damaged, or a macOS \"._\" metadata file)";
    case Kind::Unsupported:
      return "this WAV encoding is not supported; export it as 16/24-bit PCM or 32-bit float";
    case Kind::Format:
      break;
  }
  return "invalid WAV data: " + text;
}

std::expected<WavReader, WavError> open_wav_reader(const std::filesystem::path& path) {
  return open_wav_reader(path, {});
}

std::expected<WavReader, WavError> open_wav_reader(const std::filesystem::path& path, std::span<std::uint8_t> buffer) {
  // A FIFO or a device named .wav is refused before anything waits on it. The
  // reader only ever preads the file, which a non-blocking flag does not
  // change for a regular file.
  auto opened = platform::open_regular_file(path, platform::Blocking::as_opened);
  if (!opened) return std::unexpected(io_error(opened.error().value()));
  return open_wav_reader(*opened, buffer);
}

std::expected<WavReader, WavError> open_wav_reader(platform::ReadFile& file, std::span<std::uint8_t> buffer) {
  // The descriptor is lent to the sources below and taken from `file` only
  // when a reader is made; a source left here gives it back unclosed.
  std::unique_ptr<Source> src(new Source);
  std::unique_ptr<Source> fixed;
  struct GiveBack {
    std::unique_ptr<Source>& a;
    std::unique_ptr<Source>& b;
    ~GiveBack() {
      if (a) a->fd = -1;
      if (b) b->fd = -1;
    }
  } give_back{src, fixed};
  src->size = file.size();  // a regular file's, as the open saw it
  src->file_size = file.size();
  src->mtime_ns = file.mtime_ns();
  src->read_through(buffer);
  src->fd = file.fd();
  auto first = reader_over(src, false);
  if (first) {
    file.release();
    return first;
  }
  WavError err = std::move(first.error());
  // The repair needs the RIFF/WAVE signature; a file without it (an MP3, a
  // text file) is refused here without reading it whole.
  if (err.kind == WavError::Kind::NotRiff) return std::unexpected(std::move(err));
  // The repair works on the same descriptor. Only the chunk headers are read
  // here, most often from what the strict reader already buffered; the
  // samples stay in the file and are read behind the rebuilt header as the
  // caller asks for them.
  const std::uint64_t size = src->file_size;
  const int fd = src->fd;
  auto get = [&](std::uint64_t off, void* out, std::size_t n) {
    if (src->buf_start == 0 && off <= src->buf_len && n <= src->buf_len - off) {
      std::memcpy(out, src->buf + off, n);
      return true;
    }
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd, static_cast<std::uint8_t*>(out) + done, n - done, static_cast<off_t>(off + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<std::size_t>(r);
    }
    return true;
  };
  auto plan = plan_repair(size, get);
  if (!plan) {
    if (plan.error()) return std::unexpected(std::move(*plan.error()));
    return std::unexpected(std::move(err));
  }
  fixed.reset(new Source);
  fixed->fd = fd;
  src->fd = -1;  // the descriptor moves to the repaired source
  fixed->file_size = src->file_size;
  fixed->mtime_ns = src->mtime_ns;
  fixed->own = std::move(src->own);
  fixed->buf = src->buf;
  fixed->cap = src->cap;
  fixed->mem.resize(44);
  repaired_header(*plan, fixed->mem.data());
  fixed->file_off = plan->data_off;
  fixed->size = 44 + plan->len;
  auto repaired = reader_over(fixed, true);
  if (repaired) file.release();
  return repaired;
}

std::expected<WavReader, WavError> open_wav_bytes(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<Source> src(new Source);
  src->in_memory = true;
  src->mem.assign(data, data + size);
  src->size = size;
  auto first = reader_over(src, false);
  if (first || first.error().kind == WavError::Kind::NotRiff) return first;
  auto get = [&](std::uint64_t off, void* out, std::size_t n) {
    if (off > size || n > size - off) return false;
    std::memcpy(out, data + off, n);
    return true;
  };
  auto plan = plan_repair(size, get);
  if (!plan) {
    if (plan.error()) return std::unexpected(std::move(*plan.error()));
    return first;
  }
  std::unique_ptr<Source> fixed(new Source);
  fixed->in_memory = true;
  fixed->mem.resize(44 + plan->len);
  repaired_header(*plan, fixed->mem.data());
  std::memcpy(fixed->mem.data() + 44, data + plan->data_off, plan->len);
  fixed->size = fixed->mem.size();
  return reader_over(fixed, true);
}

// ---------------------------------------------------------------------------
// Sample decoding.

namespace {

// `count` samples, the i-th at sample position i * step of `p` (a step of
// one: samples side by side; of the channel count: one channel of
// interleaved frames).
// Built into each caller, so that a caller built for wider lanes decodes in
// them.
template <class Out, class Conv>
[[gnu::always_inline]] inline std::size_t decode_block(const std::uint8_t* p, std::size_t count, std::size_t step,
                                                       const WavLayout& sp, Out* out, Conv conv) {
  switch (sp.bits_per_sample) {
    case 8:
#pragma omp simd
      for (std::size_t i = 0; i < count; ++i) out[i] = conv(static_cast<std::int32_t>(p[i * step]) - 128, 8);
      break;
    case 16:
#pragma omp simd
      for (std::size_t i = 0; i < count; ++i) out[i] = conv(static_cast<std::int16_t>(le16(p + 2 * i * step)), 16);
      break;
    case 24: {
      std::size_t i = 0;
      if constexpr (std::endian::native == std::endian::little)
        if (step > 1 && count > 0) {
          // One channel of interleaved frames: each sample loaded as the four
          // bytes from its first (the fourth is the next channel's, within the
          // same frame), in lanes; the top byte shifted out gives the same
          // value. The last sample's fourth byte may lie past what was read,
          // so it is decoded from its own three below.
#pragma omp simd
          for (std::size_t j = 0; j < count - 1; ++j) {
            std::uint32_t w;
            std::memcpy(&w, p + 3 * j * step, 4);
            out[j] = conv(static_cast<std::int32_t>(w << 8) >> 8, 24);
          }
          i = count - 1;
        }
#pragma omp simd
      for (std::size_t k = i; k < count; ++k) {
        const std::uint8_t* q = p + 3 * k * step;
        std::int32_t v = static_cast<std::int32_t>((static_cast<std::uint32_t>(q[0]) << 8) |
                                                   (static_cast<std::uint32_t>(q[1]) << 16) |
                                                   (static_cast<std::uint32_t>(q[2]) << 24)) >>
                         8;
        out[k] = conv(v, 24);
      }
      break;
    }
    case 32:
#pragma omp simd
      for (std::size_t i = 0; i < count; ++i) out[i] = conv(static_cast<std::int32_t>(le32(p + 4 * i * step)), 32);
      break;
  }
  return count;
}

// Samples at every `step`-th position scaled as read_f32 scales them. Each
// sample is converted on its own (an exact conversion, or one rounding of
// a double, and a multiply by a power of two), so lanes of any width give
// the same floats: the wider builds are chosen at load time.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void decode_f32(const WavLayout& layout, const std::uint8_t* raw, std::size_t n, std::size_t step, float* out) {
  if (layout.format == SampleFormat::Float) {
    if (layout.bits_per_sample == 32) {
#pragma omp simd
      for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t u = le32(raw + 4 * i * step);
        float f;
        std::memcpy(&f, &u, 4);
        out[i] = f;
      }
    } else {
#pragma omp simd
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* q = raw + 8 * i * step;
        std::uint64_t u = static_cast<std::uint64_t>(le32(q)) | (static_cast<std::uint64_t>(le32(q + 4)) << 32);
        double d;
        std::memcpy(&d, &u, 8);
        out[i] = static_cast<float>(d);
      }
    }
    return;
  }
  const float scale = 1.0f / static_cast<float>(1ULL << (layout.bits_per_sample - 1));
  const auto conv = [scale](std::int32_t v, int) { return static_cast<float>(v) * scale; };
  // Samples side by side and one channel of a stereo pair, the usual cases,
  // with the step known to the compiler.
  if (step == 1)
    decode_block(raw, n, 1, layout, out, conv);
  else if (step == 2)
    decode_block(raw, n, 2, layout, out, conv);
  else
    decode_block(raw, n, step, layout, out, conv);
}

}  // namespace

std::optional<std::string> whole_decode_refusal(std::uint64_t total_samples, std::uint32_t sample_rate,
                                                std::uint16_t channels) {
  if (total_samples <= kMaxWholeDecodeBytes / sizeof(float)) return std::nullopt;
  std::string length;
  if (sample_rate > 0 && channels > 0) {
    const std::uint64_t seconds = total_samples / channels / sample_rate;
    const std::uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    length = h > 0 ? std::to_string(h) + " h " + std::to_string(m) + " min"
             : m > 0 ? std::to_string(m) + " min " + std::to_string(s) + " s"
                     : std::to_string(s) + " s";
    length += "; ";
  }
  return "the sound is too long to open whole (" + length + "the limit is " +
         std::to_string(kMaxWholeDecodeBytes >> 20) + " MB of decoded audio)";
}

bool has_wav_extension(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'w' && (ext[2] | 0x20) == 'a' && (ext[3] | 0x20) == 'v';
}

void raw_to_f32(const WavLayout& layout, const std::uint8_t* raw, std::size_t n, float* out) {
  decode_f32(layout, raw, n, 1, out);
}

void channel_to_f32(const WavLayout& layout, const std::uint8_t* raw, std::size_t n, float* out) {
  decode_f32(layout, raw, n, std::max<std::size_t>(layout.channels, 1), out);
}

std::size_t WavReader::read_raw(std::uint8_t* out, std::size_t n) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, samples_left_));
  const std::size_t bps = bytes_per_sample();
  if (want == 0 || bps == 0) return 0;
  const std::size_t got = src_->read(out, want * bps) / bps;
  samples_left_ -= got;
  if (got < want) samples_left_ = 0;  // the file ended early or could not be read
  return got;
}

std::span<const std::uint8_t> WavReader::view_raw(std::size_t n) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, samples_left_));
  const std::size_t bps = bytes_per_sample();
  if (want == 0 || bps == 0) return {};
  const auto v = src_->view(want * bps, bps);
  if (v.empty())
    samples_left_ = 0;  // the file ended early or could not be read
  else
    samples_left_ -= v.size() / bps;
  return v;
}

std::int64_t WavReader::mtime_ns() const { return src_->mtime_ns; }
std::uint64_t WavReader::file_size() const { return src_->file_size; }

std::size_t WavReader::read_f32(float* out, std::size_t n) {
  // Large enough that a whole-file pass reads in few system calls.
  std::uint8_t tmp[65536];
  const std::size_t per = sizeof tmp / std::max<std::size_t>(bytes_per_sample(), 1);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t k = std::min(per, n - done);
    const std::size_t got = read_raw(tmp, k);
    raw_to_f32(spec_, tmp, got, out + done);
    done += got;
    if (got < k) break;
  }
  return done;
}

std::size_t WavReader::read_i32(std::int32_t* out, std::size_t n) {
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, samples_left_));
  const std::size_t bps = spec_.bits_per_sample / 8;
  std::uint8_t tmp[16384];
  const std::size_t per = sizeof tmp / bps;
  std::size_t done = 0;
  while (done < want) {
    std::size_t k = std::min(per, want - done);
    std::size_t got = src_->read(tmp, k * bps) / bps;
    if (spec_.format == SampleFormat::Float) {
      for (std::size_t i = 0; i < got; ++i) {
        double d;
        if (bps == 4) {
          std::uint32_t u = le32(tmp + 4 * i);
          float f;
          std::memcpy(&f, &u, 4);
          d = f;
        } else {
          std::uint64_t u =
              static_cast<std::uint64_t>(le32(tmp + 8 * i)) | (static_cast<std::uint64_t>(le32(tmp + 8 * i + 4)) << 32);
          std::memcpy(&d, &u, 8);
        }
        d = d != d ? 0.0 : std::clamp(d * 2147483648.0, -2147483648.0, 2147483647.0);
        out[done + i] = static_cast<std::int32_t>(d);
      }
    } else {
      decode_block(tmp, got, 1, spec_, out + done, [](std::int32_t v, int) { return v; });
    }
    done += got;
    samples_left_ -= got;
    if (got < k) {
      samples_left_ = 0;
      break;
    }
  }
  return done;
}

std::uint64_t WavReader::skip(std::uint64_t n) {
  const std::uint64_t k = std::min(n, samples_left_);
  src_->skip(k * (spec_.bits_per_sample / 8));
  samples_left_ -= k;
  return k;
}

std::vector<float> WavReader::read_all_f32() {
  std::vector<float> v(static_cast<std::size_t>(samples_left_));
  v.resize(read_f32(v.data(), v.size()));
  return v;
}

}  // namespace wav_io
