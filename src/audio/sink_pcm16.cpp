// 16-bit PCM files with our own header bytes, written in pieces. See sink.h.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "audio/sink.h"

namespace audio_io {
namespace fs = std::filesystem;

namespace {

// Writes 16-bit PCM sound files whose header goes out first, complete with final sizes, so the
// samples can follow in any order. Creating a sink opens the file and puts the header at offset 0;
// each later write encodes its samples into a buffer of its thread and places them by frame
// number. Threads share the descriptor but no file position. The first failure is kept, stops
// later writes and is what closing reports.
std::string os_text(int err) { return std::error_code(err, std::system_category()).message(); }

void put_be16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put_be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put_le16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put_tag(std::vector<std::uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// An integer rate as the 80-bit extended float of an AIFF COMM chunk: the
// exponent of its highest bit, and the rate shifted up to fill the
// mantissa's 64 bits (whose top bit is explicit).
void put_extended_rate(std::vector<std::uint8_t>& b, std::uint32_t rate) {
  // Zero has no highest bit for the loop below to find; ten zero bytes are its encoding.
  if (rate == 0) {
    b.insert(b.end(), 10, 0);
    return;
  }
  int top = 31;
  while (!(rate >> top)) --top;
  // For 44,100 the highest bit is 15, so the exponent is 16,398 (0x400E) and the mantissa starts
  // 0xAC44.
  put_be16(b, static_cast<std::uint16_t>(16'383 + top));
  const std::uint64_t mantissa = static_cast<std::uint64_t>(rate) << (63 - top);
  put_be32(b, static_cast<std::uint32_t>(mantissa >> 32));
  put_be32(b, static_cast<std::uint32_t>(mantissa));
}

}  // namespace

std::vector<std::uint8_t> pcm16_header(Container container, std::uint32_t rate, std::uint16_t ch,
                                       std::uint64_t frames) {
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames * ch * 2);
  std::vector<std::uint8_t> b;
  if (container == Container::Aiff) {
    b.reserve(54);
    put_tag(b, "FORM");
    // Everything after this field: 4 for the form type, 26 for COMM, 16 for SSND's header and its
    // two zero fields, then the samples.
    put_be32(b, 46 + data_bytes);
    put_tag(b, "AIFF");
    put_tag(b, "COMM");
    put_be32(b, 18);
    put_be16(b, ch);
    put_be32(b, static_cast<std::uint32_t>(frames));
    put_be16(b, 16);
    put_extended_rate(b, rate);
    put_tag(b, "SSND");
    put_be32(b, 8 + data_bytes);
    put_be32(b, 0);
    put_be32(b, 0);
    return b;
  }
  b.reserve(44);
  put_tag(b, "RIFF");
  // The 44 header bytes less the 8 of this tag and size.
  put_le32(b, 36 + data_bytes);
  put_tag(b, "WAVE");
  put_tag(b, "fmt ");
  put_le32(b, 16);
  put_le16(b, 1);
  put_le16(b, ch);
  put_le32(b, rate);
  put_le32(b, rate * ch * 2);
  put_le16(b, static_cast<std::uint16_t>(ch * 2));
  put_le16(b, 16);
  put_tag(b, "data");
  put_le32(b, data_bytes);
  return b;
}

std::expected<std::unique_ptr<Pcm16Sink>, std::string> Pcm16Sink::create(const fs::path& path, Container container,
                                                                         std::uint32_t rate, std::uint16_t channels,
                                                                         std::uint64_t frames) {
  std::unique_ptr<Pcm16Sink> s(new Pcm16Sink);
  s->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (s->fd_ < 0) return std::unexpected(os_text(errno));
  s->big_endian_ = container == Container::Aiff;
  s->channels_ = channels;
  const auto h = pcm16_header(container, rate, channels, frames);
  s->header_ = h.size();
  // A failed put has always set error_, so the dereference holds; the destructor closes the
  // descriptor.
  if (!s->put(h.data(), h.size(), 0)) return std::unexpected(*s->error_);
  return s;
}

Pcm16Sink::~Pcm16Sink() {
  if (fd_ >= 0) ::close(fd_);
}

// The flag lets writers stop without taking the lock; the text needs the mutex, and the first one
// stays.
void Pcm16Sink::failed(int err) {
  broken_ = true;
  const std::lock_guard lock(mutex_);
  if (!error_) error_ = os_text(err);
}

// Loops because pwrite may take fewer bytes than asked. An interrupted call is repeated, and a
// result of 0 counts as an I/O error so that the loop cannot spin.
bool Pcm16Sink::put(const std::uint8_t* bytes, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed(w < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool Pcm16Sink::write(std::uint64_t first, std::span<const std::int16_t> s) {
  if (fd_ < 0 || broken_.load(std::memory_order_relaxed)) return false;
  thread_local std::vector<std::uint8_t> bytes;
  if (bytes.size() < 2 * s.size()) bytes.resize(2 * s.size());
  encode_pcm16(s, big_endian_, bytes.data());
  // Frame 100 of a stereo WAV file lands at 44 + 100 * 2 * 2 = 444.
  return put(bytes.data(), 2 * s.size(), header_ + first * channels_ * 2);
}

// Call it once the writers have finished, as fd_ is not guarded. The descriptor is forgotten even
// when closing fails, so the destructor does not close it again, and a repeated call answers the
// same result.
std::expected<void, std::string> Pcm16Sink::close() {
  if (fd_ >= 0) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) failed(errno);
  }
  const std::lock_guard lock(mutex_);
  if (error_) return std::unexpected(*error_);
  return {};
}

std::expected<void, std::string> write_pcm16(const fs::path& path, Container container, std::uint32_t rate,
                                             std::uint16_t channels, std::span<const std::int16_t> samples) {
  // A trailing partial frame is dropped: 7 stereo samples make 3 frames. Zero channels give a
  // header alone.
  const std::uint64_t frames = channels ? samples.size() / channels : 0;
  auto sink = Pcm16Sink::create(path, container, rate, channels, frames);
  if (!sink) return std::unexpected(std::move(sink.error()));
  (*sink)->write(0, samples.first(static_cast<std::size_t>(frames * channels)));
  // Reports a failed write too, which is why the result of write is not looked at.
  return (*sink)->close();
}

}  // namespace audio_io
