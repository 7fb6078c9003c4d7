// Audio conversion for portable kits: the WAV reader (the engine's, with its
// header repair; our own AIFF reader is aiff_read.cpp), the Hann-windowed sinc resampler to 44,100 Hz with its
// 1,024-phase table, 16-bit rounding, and the WAV and AIFF writers.
//
// The resampler's output is defined sample for sample (the tests pin exact
// values), so every tap is summed in the same order and in 64-bit floating
// point. Speed comes from de-interleaving the channels once, splitting the
// output frames over threads and keeping the edge clamping out of the inner
// loop, never from changing the arithmetic.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "kit_formats/audio_internal.h"
#include "kit_formats/kit_formats.h"
#include "kit_formats/neighbours.h"
#include "kit_formats/text_paths.h"

namespace kit_formats {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSincThreshold = 1e-10;
constexpr double kOutputScale = 32'767.0;
constexpr std::uint32_t kMinRate = 8'000;
constexpr std::uint32_t kMaxRate = 192'000;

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

// Creates or truncates the file and writes all bytes; the OS text on failure.
std::expected<void, std::string> write_whole_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(util::os_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(util::os_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(util::os_text(errno));
  return {};
}

std::int16_t quantize(double v) {
  v = std::clamp(v, -1.0, 1.0);
  const double r = std::round(v * kOutputScale);  // halves away from zero
  return static_cast<std::int16_t>(std::clamp(r, -32'768.0, 32'767.0));
}

// Runs body(begin, end) over [0, count) split across the machine's cores when
// the work is large enough to pay for the threads.
template <class F>
void parallel_ranges(std::size_t count, std::size_t work_per_item, F&& body) {
  const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t total = count * std::max<std::size_t>(work_per_item, 1);
  std::size_t threads = std::min<std::size_t>(hw, total / 200'000 + 1);
  threads = std::min(threads, count == 0 ? std::size_t{1} : count);
  if (threads <= 1) {
    body(std::size_t{0}, count);
    return;
  }
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  const std::size_t chunk = (count + threads - 1) / threads;
  std::size_t t = 1;
  try {
    for (; t < threads; ++t) {
      const std::size_t b = std::min(count, t * chunk), e = std::min(count, b + chunk);
      if (b < e) pool.emplace_back([&body, b, e] { body(b, e); });
    }
  } catch (const std::system_error&) {
    // No further thread to be had: the ranges not handed out run here.
  }
  body(std::size_t{0}, std::min(count, chunk));
  for (; t < threads; ++t) {
    const std::size_t b = std::min(count, t * chunk), e = std::min(count, b + chunk);
    if (b < e) body(b, e);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers.

std::expected<DecodedSound, std::string> decode_wav(const fs::path& path) {
  auto src = neighbours::open_wav(path);
  if (!src) {
    const auto name = util::file_name(path.native());
    return std::unexpected("Can't read " + util::lossy(name.value_or("")) + ": " + src.error());
  }
  const auto& fmt = (*src)->format();
  if (fmt.channels < 1 || fmt.channels > 2 || fmt.sample_rate < kMinRate || fmt.sample_rate > kMaxRate)
    return std::unexpected(std::string("Use mono or stereo audio at 8\u2013192 kHz."));
  auto samples = (*src)->read_all();
  if (!samples) return std::unexpected(std::move(samples.error()));
  DecodedSound out;
  out.samples = std::move(*samples);
  out.sample_rate = fmt.sample_rate;
  out.channels = fmt.channels;
  return out;
}

// ---------------------------------------------------------------------------
// The resampler.

double sinc_kernel(int k, double f, double cutoff, int half_width) {
  const double d = static_cast<double>(k) - f;
  const double x = kPi * d;
  const double s = cutoff * x;
  const double sinc = std::abs(s) < kSincThreshold ? cutoff : cutoff * std::sin(s) / s;
  const double window = 0.5 + 0.5 * std::cos(x / static_cast<double>(half_width));
  return window * sinc;
}

namespace {

void fill_table_rows(std::vector<double>& table, int half_width, double cutoff, int phases, std::size_t p0,
                     std::size_t p1) {
  const std::size_t taps = 2 * static_cast<std::size_t>(half_width);
  for (std::size_t p = p0; p < p1; ++p) {
    const double f = static_cast<double>(p) / static_cast<double>(phases);
    double* row = table.data() + p * taps;
    double sum = 0.0;
    for (std::size_t i = 0; i < taps; ++i) {
      const int k = static_cast<int>(i) + 1 - half_width;
      row[i] = sinc_kernel(k, f, cutoff, half_width);
      sum += row[i];
    }
    for (std::size_t i = 0; i < taps; ++i) row[i] /= sum;
  }
}

}  // namespace

std::vector<double> window_sinc_table(int half_width, double cutoff, int phases) {
  const std::size_t taps = 2 * static_cast<std::size_t>(half_width);
  std::vector<double> table(static_cast<std::size_t>(phases) * taps);
  parallel_ranges(static_cast<std::size_t>(phases), taps * 40,
                  [&](std::size_t b, std::size_t e) { fill_table_rows(table, half_width, cutoff, phases, b, e); });
  return table;
}

namespace {

// Output frames computed side by side: each keeps its own accumulator and adds
// its 64 products in tap order, so the result is that of the plain loop while
// the independent sums keep the floating-point units busy.
constexpr std::size_t kBlock = 4;

struct Phase {
  const double* row;
  std::ptrdiff_t lo;  // source frame of tap 0
};

template <std::size_t Ch>
void convolve_block(const Phase* ph, std::size_t count, const float* const* x, std::int16_t* out) {
  constexpr std::ptrdiff_t kTaps = 2 * kHalfWidth;
  double acc[kBlock][Ch] = {};
  const float* w[kBlock][Ch];
  for (std::size_t f = 0; f < count; ++f)
    for (std::size_t j = 0; j < Ch; ++j) w[f][j] = x[j] + ph[f].lo;
  if (count == kBlock) {
    for (std::ptrdiff_t i = 0; i < kTaps; ++i)
      for (std::size_t f = 0; f < kBlock; ++f)
        for (std::size_t j = 0; j < Ch; ++j) acc[f][j] += ph[f].row[i] * static_cast<double>(w[f][j][i]);
  } else {
    for (std::size_t f = 0; f < count; ++f)
      for (std::ptrdiff_t i = 0; i < kTaps; ++i)
        for (std::size_t j = 0; j < Ch; ++j) acc[f][j] += ph[f].row[i] * static_cast<double>(w[f][j][i]);
  }
  for (std::size_t f = 0; f < count; ++f)
    for (std::size_t j = 0; j < Ch; ++j) out[f * Ch + j] = quantize(acc[f][j]);
}

}  // namespace

ConvertedSound resample_sound(const DecodedSound& sound, bool mono, bool use_threads) {
  const std::size_t C = std::max<std::uint16_t>(sound.channels, 1);
  const std::size_t F = sound.samples.size() / C;
  const std::uint32_t R = sound.sample_rate;
  const std::size_t out_ch = mono ? 1 : C;
  ConvertedSound out;
  out.channels = static_cast<std::uint16_t>(out_ch);
  if (F == 0 || R == 0) return out;

  // De-interleaved source values, folded to their mean (in 32-bit float, as
  // the mono mix is defined) when one channel is wanted.
  std::vector<std::vector<float>> src(out_ch, std::vector<float>(F));
  if (mono) {
    const float cf = static_cast<float>(C);
    for (std::size_t q = 0; q < F; ++q) {
      float s = 0.0f;
      for (std::size_t c = 0; c < C; ++c) s += sound.samples[q * C + c];
      src[0][q] = s / cf;
    }
  } else {
    for (std::size_t q = 0; q < F; ++q)
      for (std::size_t c = 0; c < C; ++c) src[c][q] = sound.samples[q * C + c];
  }

  if (R == kTargetRate) {
    out.samples.resize(F * out_ch);
    for (std::size_t n = 0; n < F; ++n)
      for (std::size_t j = 0; j < out_ch; ++j) out.samples[n * out_ch + j] = quantize(src[j][n]);
    return out;
  }

  const std::uint64_t M = static_cast<std::uint64_t>(F) * kTargetRate / R;
  out.samples.resize(static_cast<std::size_t>(M) * out_ch);
  const double cutoff = std::min(static_cast<double>(kTargetRate) / static_cast<double>(R), 1.0) * kCutoffFactor;
  std::vector<double> table(static_cast<std::size_t>(kPhases) * 2 * kHalfWidth);
  const auto fill = [&](std::size_t b, std::size_t e) { fill_table_rows(table, kHalfWidth, cutoff, kPhases, b, e); };
  if (use_threads)
    parallel_ranges(kPhases, 2 * kHalfWidth * 40, fill);
  else
    fill(0, kPhases);

  constexpr std::ptrdiff_t kTaps = 2 * kHalfWidth;
  constexpr std::ptrdiff_t kFirst = 1 - kHalfWidth;  // offset of tap 0
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(F) - 1;
  const double rate = static_cast<double>(R);
  std::vector<const float*> xs(out_ch);
  for (std::size_t j = 0; j < out_ch; ++j) xs[j] = src[j].data();
  const float* const* x = xs.data();

  const auto phase_of = [&](std::size_t n) {
    const double t = static_cast<double>(n) * rate / static_cast<double>(kTargetRate);
    const double bf = std::floor(t);
    const double f = t - bf;
    const auto p = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::floor(f * kPhases)), kPhases - 1);
    return Phase{table.data() + p * kTaps, static_cast<std::ptrdiff_t>(bf) + kFirst};
  };
  // Frames near either end read clamped source positions (edge repetition).
  const auto edge_frame = [&](std::size_t n) {
    const Phase ph = phase_of(n);
    for (std::size_t j = 0; j < out_ch; ++j) {
      double acc = 0.0;
      for (std::ptrdiff_t i = 0; i < kTaps; ++i)
        acc += ph.row[i] * static_cast<double>(x[j][std::clamp<std::ptrdiff_t>(ph.lo + i, 0, last)]);
      out.samples[n * out_ch + j] = quantize(acc);
    }
  };

  const auto body = [&](std::size_t n0, std::size_t n1) {
    std::size_t n = n0;
    while (n < n1) {
      Phase ph[kBlock];
      std::size_t count = 0;
      while (count < kBlock && n + count < n1) {
        const Phase p = phase_of(n + count);
        if (p.lo < 0 || p.lo + kTaps - 1 > last) break;
        ph[count++] = p;
      }
      if (count == 0 || out_ch > 2) {
        edge_frame(n++);
        continue;
      }
      std::int16_t* o = out.samples.data() + n * out_ch;
      if (out_ch == 1)
        convolve_block<1>(ph, count, x, o);
      else
        convolve_block<2>(ph, count, x, o);
      n += count;
    }
  };
  if (use_threads)
    parallel_ranges(static_cast<std::size_t>(M), kTaps * out_ch, body);
  else
    body(0, static_cast<std::size_t>(M));
  return out;
}

ConvertedSound resample_to_44k(const DecodedSound& sound, bool mono) { return resample_sound(sound, mono, true); }

// ---------------------------------------------------------------------------
// Writers.

std::expected<void, std::string> write_wav16(const fs::path& path, const ConvertedSound& sound) {
  const std::uint16_t ch = sound.channels;
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(sound.frames() * ch * 2);
  std::vector<std::uint8_t> b;
  b.reserve(44 + data_bytes);
  put_tag(b, "RIFF");
  put_le32(b, 36 + data_bytes);
  put_tag(b, "WAVE");
  put_tag(b, "fmt ");
  put_le32(b, 16);
  put_le16(b, 1);
  put_le16(b, ch);
  put_le32(b, kTargetRate);
  put_le32(b, kTargetRate * ch * 2);
  put_le16(b, static_cast<std::uint16_t>(ch * 2));
  put_le16(b, 16);
  put_tag(b, "data");
  put_le32(b, data_bytes);
  const std::size_t n = sound.frames() * ch;
  b.resize(44 + 2 * n);
  std::uint8_t* o = b.data() + 44;
  for (std::size_t i = 0; i < n; ++i) {
    const auto u = static_cast<std::uint16_t>(sound.samples[i]);
    o[2 * i] = static_cast<std::uint8_t>(u);
    o[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  return write_whole_file(path, b);
}

std::expected<void, std::string> write_aiff_mono16(const fs::path& path, const ConvertedSound& sound) {
  const std::uint32_t n = static_cast<std::uint32_t>(sound.samples.size());
  std::vector<std::uint8_t> b;
  b.reserve(54 + 2 * static_cast<std::size_t>(n));
  put_tag(b, "FORM");
  put_be32(b, 46 + 2 * n);
  put_tag(b, "AIFF");
  put_tag(b, "COMM");
  put_be32(b, 18);
  put_be16(b, 1);
  put_be32(b, n);
  put_be16(b, 16);
  static constexpr std::uint8_t kRate44k[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), kRate44k, kRate44k + 10);
  put_tag(b, "SSND");
  put_be32(b, 8 + 2 * n);
  put_be32(b, 0);
  put_be32(b, 0);
  b.resize(54 + 2 * static_cast<std::size_t>(n));
  std::uint8_t* o = b.data() + 54;
  for (std::size_t i = 0; i < n; ++i) {
    const auto u = static_cast<std::uint16_t>(sound.samples[i]);
    o[2 * i] = static_cast<std::uint8_t>(u >> 8);
    o[2 * i + 1] = static_cast<std::uint8_t>(u);
  }
  return write_whole_file(path, b);
}

}  // namespace kit_formats
