// Audio conversion for portable kits: WAV sources through the audio module's
// WAV reader (with its header repair; AIFF sources are aiff_read.cpp), the
// Hann-windowed sinc resampler to 44,100 Hz with its 1,024-phase table,
// 16-bit rounding, and the WAV and AIFF files written through the audio
// module's 16-bit sink.
//
// The resampler's output is defined sample for sample (the tests pin exact
// values), so every tap is summed in the same order and in 64-bit floating
// point. Speed comes from reading each piece's source frames once into a
// reused block, splitting the output frames over threads and keeping the edge
// clamping out of the inner loop, never from changing the arithmetic.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "audio/sink.h"
#include "audio/source.h"
#include "kit_formats/audio_internal.h"
#include "kit_formats/kit_formats.h"
#include "kit_formats/text_paths.h"
#include "platform/parallel.h"
#include "text/utf8.h"

namespace kit_formats {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSincThreshold = 1e-10;
constexpr double kOutputScale = 32'767.0;
constexpr std::uint32_t kMinRate = 8'000;
constexpr std::uint32_t kMaxRate = 192'000;

std::int16_t quantize(double v) {
  v = std::clamp(v, -1.0, 1.0);
  const double r = std::round(v * kOutputScale);  // halves away from zero
  return static_cast<std::int16_t>(std::clamp(r, -32'768.0, 32'767.0));
}

// A 16-bit value read as value / 32,768, back to the value it was stored as.
std::int16_t stored_pcm16(double v) {
  return static_cast<std::int16_t>(std::clamp(std::round(v * 32'768.0), -32'768.0, 32'767.0));
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers.

namespace {

bool rate_and_channels_ok(std::uint32_t rate, std::uint16_t channels) {
  return channels >= 1 && channels <= 2 && rate >= kMinRate && rate <= kMaxRate;
}

// The audio module's WAV reader, its refusal prefixed with the file's name;
// then the formats a portable kit takes.
template <class Open>
auto open_checked_wav(const fs::path& path, Open open) -> decltype(open(path)) {
  auto src = open(path);
  if (!src) {
    const auto name = util::file_name(path.native());
    return std::unexpected("Can't read " + ::text::lossy_utf8(name.value_or("")) + ": " + src.error());
  }
  const auto& fmt = (*src)->format();
  if (!rate_and_channels_ok(fmt.sample_rate, fmt.channels))
    return std::unexpected(std::string("Use mono or stereo audio at 8\u2013192 kHz."));
  return src;
}

}  // namespace

std::expected<DecodedSound, std::string> decode_wav(const fs::path& path) {
  auto src = open_checked_wav(path, [](const fs::path& p) { return audio_io::open_wav_source(p); });
  if (!src) return std::unexpected(std::move(src.error()));
  const audio_io::Format fmt = (*src)->format();
  DecodedSound out;
  out.samples = (*src)->read_all();
  // The reader stops early only when the file could not be read to the end
  // of its data (it checked the data length against the file when opening).
  if (out.samples.size() != fmt.total_samples) return std::unexpected(std::string(kShortRead));
  out.sample_rate = fmt.sample_rate;
  out.channels = fmt.channels;
  return out;
}

std::expected<std::unique_ptr<audio_io::Frames>, std::string> open_wav_frames(const fs::path& path) {
  return open_checked_wav(path, [](const fs::path& p) { return audio_io::open_wav_frames(p); });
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

// Threads for `count` items of `work_per_item` steps: one per core, but only
// as many as the work pays for.
std::size_t threads_for(std::size_t count, std::size_t work_per_item) {
  const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t total = count * std::max<std::size_t>(work_per_item, 1);
  return std::min({hw, total / 200'000 + 1, std::max<std::size_t>(count, 1)});
}

double cutoff_for(std::uint32_t rate) {
  return std::min(static_cast<double>(kTargetRate) / static_cast<double>(rate), 1.0) * kCutoffFactor;
}

// One table per sound rate, on the thread that first needs it: the other
// cores are busy with other pieces meanwhile.
std::vector<double> table_for(std::uint32_t rate) {
  std::vector<double> table(static_cast<std::size_t>(kPhases) * 2 * kHalfWidth);
  fill_table_rows(table, kHalfWidth, cutoff_for(rate), kPhases, 0, kPhases);
  return table;
}

}  // namespace

std::vector<double> window_sinc_table(int half_width, double cutoff, int phases) {
  const std::size_t taps = 2 * static_cast<std::size_t>(half_width);
  std::vector<double> table(static_cast<std::size_t>(phases) * taps);
  platform::parallel_ranges(
      static_cast<std::size_t>(phases), threads_for(static_cast<std::size_t>(phases), taps * 40),
      [&](std::size_t b, std::size_t e) { fill_table_rows(table, half_width, cutoff, phases, b, e); });
  return table;
}

const std::vector<double>& TableCache::get(std::uint32_t rate) {
  Entry* e;
  {
    const std::lock_guard lock(mutex_);
    auto& slot = entries_[rate];
    if (!slot) slot = std::make_unique<Entry>();
    e = slot.get();
  }
  std::call_once(e->once, [&] { e->table = table_for(rate); });
  return e->table;
}

namespace {

constexpr std::ptrdiff_t kTaps = 2 * kHalfWidth;
constexpr std::ptrdiff_t kFirst = 1 - kHalfWidth;  // offset of tap 0

// Output frames per piece: about 0.74 s, so that a long sound spreads over
// every core while a piece's source block stays near a megabyte.
constexpr std::uint64_t kPieceFrames = 32'768;
// Source frames per piece when the frames are only checked.
constexpr std::uint64_t kCheckFrames = 262'144;

// Output frames computed side by side: each keeps its own accumulator and adds
// its 64 products in tap order, so the result is that of the plain loop while
// the independent sums keep the floating-point units busy. Eight frames (sixteen
// sums in stereo) hide the latency of the additions.
constexpr std::size_t kBlock = 8;

struct Phase {
  const double* row;
  std::ptrdiff_t lo;  // source frame of tap 0
};

// The source frame whose taps output frame n starts from, and its phase row.
Phase phase_of(const double* table, double rate, std::uint64_t n) {
  const double t = static_cast<double>(n) * rate / static_cast<double>(kTargetRate);
  const double bf = std::floor(t);
  const double f = t - bf;
  const auto p = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::floor(f * kPhases)), kPhases - 1);
  return Phase{table + p * kTaps, static_cast<std::ptrdiff_t>(bf) + kFirst};
}

// x holds Ch interleaved channels of source values; each phase's `lo` is an
// index into it, with all 64 taps inside.
template <std::size_t Ch>
void convolve_block(const Phase* ph, std::size_t count, const double* x, std::int16_t* out) {
  double acc[kBlock][Ch] = {};
  const double* w[kBlock];
  for (std::size_t f = 0; f < count; ++f) w[f] = x + ph[f].lo * static_cast<std::ptrdiff_t>(Ch);
  if (count == kBlock) {
    for (std::ptrdiff_t i = 0; i < kTaps; ++i)
#pragma GCC unroll 8
      for (std::size_t f = 0; f < kBlock; ++f)
#pragma GCC unroll 2
        for (std::size_t j = 0; j < Ch; ++j) acc[f][j] += ph[f].row[i] * w[f][i * Ch + j];
  } else {
    for (std::size_t f = 0; f < count; ++f)
      for (std::ptrdiff_t i = 0; i < kTaps; ++i)
        for (std::size_t j = 0; j < Ch; ++j) acc[f][j] += ph[f].row[i] * w[f][i * Ch + j];
  }
  for (std::size_t f = 0; f < count; ++f)
    for (std::size_t j = 0; j < Ch; ++j) out[f * Ch + j] = quantize(acc[f][j]);
}

#if defined(__SSE2__)
// Eight stereo frames, each frame's left and right sums in one register: per
// tap one multiply and one add in each lane, exactly the plain loop's steps.
template <>
void convolve_block<2>(const Phase* ph, std::size_t count, const double* x, std::int16_t* out) {
  if (count != kBlock) {
    double acc[kBlock][2] = {};
    for (std::size_t f = 0; f < count; ++f) {
      const double* w = x + ph[f].lo * 2;
      for (std::ptrdiff_t i = 0; i < kTaps; ++i)
        for (std::size_t j = 0; j < 2; ++j) acc[f][j] += ph[f].row[i] * w[i * 2 + j];
    }
    for (std::size_t f = 0; f < count; ++f)
      for (std::size_t j = 0; j < 2; ++j) out[f * 2 + j] = quantize(acc[f][j]);
    return;
  }
  __m128d a[kBlock];
  const double* r[kBlock];
  const double* w[kBlock];
#pragma GCC unroll 8
  for (std::size_t f = 0; f < kBlock; ++f) {
    a[f] = _mm_setzero_pd();
    r[f] = ph[f].row;
    w[f] = x + ph[f].lo * 2;
  }
  for (std::ptrdiff_t i = 0; i < kTaps; ++i)
#pragma GCC unroll 8
    for (std::size_t f = 0; f < kBlock; ++f)
      a[f] = _mm_add_pd(a[f], _mm_mul_pd(_mm_set1_pd(r[f][i]), _mm_loadu_pd(w[f] + 2 * i)));
  double s[2 * kBlock];
  for (std::size_t f = 0; f < kBlock; ++f) _mm_storeu_pd(s + 2 * f, a[f]);
  for (std::size_t k = 0; k < 2 * kBlock; ++k) out[k] = quantize(s[k]);
}
#endif

// Output frames [n0, n1) from the source values x, which hold the source
// frames from x_first on (Ch interleaved channels). Frames near either end of
// the sound (F frames) read clamped positions: edge repetition.
template <std::size_t Ch>
void convolve_range(const double* table, double rate, std::uint64_t frames, const double* x, std::ptrdiff_t x_first,
                    std::uint64_t n0, std::uint64_t n1, std::int16_t* out) {
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(frames) - 1;
  std::uint64_t n = n0;
  while (n < n1) {
    Phase ph[kBlock];
    std::size_t count = 0;
    while (count < kBlock && n + count < n1) {
      Phase p = phase_of(table, rate, n + count);
      if (p.lo < 0 || p.lo + kTaps - 1 > last) break;
      p.lo -= x_first;
      ph[count++] = p;
    }
    std::int16_t* o = out + (n - n0) * Ch;
    if (count == 0) {
      const Phase p = phase_of(table, rate, n);
      for (std::size_t j = 0; j < Ch; ++j) {
        double acc = 0.0;
        for (std::ptrdiff_t i = 0; i < kTaps; ++i)
          acc += p.row[i] * x[(std::clamp<std::ptrdiff_t>(p.lo + i, 0, last) - x_first) * Ch + j];
        o[j] = quantize(acc);
      }
      ++n;
      continue;
    }
    convolve_block<Ch>(ph, count, x, o);
    n += count;
  }
}

// A block that grows but is never zeroed: every element is written before it
// is read.
template <class T>
struct Scratch {
  std::unique_ptr<T[]> data;
  std::size_t size = 0;
  T* get(std::size_t n) {
    if (n > size) {
      data = std::make_unique_for_overwrite<T[]>(n);
      size = n;
    }
    return data.get();
  }
};

struct PieceBuffers {
  Scratch<float> raw;
  Scratch<double> values;
  Scratch<std::int16_t> out;
};

PieceBuffers& piece_buffers() {
  thread_local PieceBuffers b;
  return b;
}

// A decoded sound in memory as frames.
class MemoryFrames final : public audio_io::Frames {
 public:
  explicit MemoryFrames(const DecodedSound& s) : s_(s) {
    format_.sample_rate = s.sample_rate;
    format_.channels = std::max<std::uint16_t>(s.channels, 1);
    format_.total_samples = s.samples.size() / format_.channels * format_.channels;
    format_.is_float = true;  // any value, checked like a float file's
    format_.bit_depth = 32;
  }
  bool read(std::uint64_t first, std::size_t count, float* out) const override {
    std::copy_n(s_.samples.data() + first * format_.channels, count * format_.channels, out);
    return true;
  }

 private:
  const DecodedSound& s_;
};

}  // namespace

Conversion::Conversion(const audio_io::Frames& source, bool mono, bool convert)
    : src_(source),
      mono_(mono),
      convert_(convert),
      out_channels_(mono ? 1 : std::max<std::uint16_t>(source.format().channels, 1)),
      frames_(source.format().frames()) {
  const std::uint32_t rate = source.format().sample_rate;
  out_frames_ = rate == kTargetRate || rate == 0 ? (rate ? frames_ : 0)
                                                 : static_cast<std::uint64_t>(frames_) * kTargetRate / rate;
  if (convert_ && out_frames_ > 0)
    pieces_ = static_cast<std::size_t>((out_frames_ + kPieceFrames - 1) / kPieceFrames);
  else
    pieces_ = static_cast<std::size_t>((frames_ + kCheckFrames - 1) / kCheckFrames);
}

void Conversion::run(std::size_t k, TableCache& tables, PieceFindings& found, const SampleSink& sink) const {
  if (found.unreadable.load(std::memory_order_relaxed)) return;  // nothing can change the outcome any more
  const audio_io::Format& format = src_.format();
  const bool resampled = format.sample_rate != kTargetRate;
  const bool converting = convert_ && out_frames_ > 0;
  const std::size_t C = format.channels;

  // The output frames of this piece and the source frames it reads: every
  // frame its taps reach, and at least the frames up to where the next piece
  // begins to read, so that the pieces together read the whole sound.
  std::uint64_t n0 = 0, n1 = 0, r0, r1;
  const std::size_t last_piece = pieces_ - 1;
  if (!converting) {
    r0 = k * kCheckFrames;
    r1 = std::min(frames_, r0 + kCheckFrames);
  } else {
    n0 = k * kPieceFrames;
    n1 = std::min(out_frames_, n0 + kPieceFrames);
    if (!resampled) {
      r0 = n0;
      r1 = n1;
    } else {
      const double rate = static_cast<double>(format.sample_rate);
      const auto start = [&](std::uint64_t n) {
        const std::ptrdiff_t b = static_cast<std::ptrdiff_t>(std::floor(static_cast<double>(n) * rate / kTargetRate));
        return static_cast<std::uint64_t>(
            std::clamp<std::ptrdiff_t>(b + kFirst, 0, static_cast<std::ptrdiff_t>(frames_)));
      };
      r0 = k == 0 ? 0 : start(n0);
      r1 = k == last_piece ? frames_ : std::min(frames_, start(n1 - 1) + kTaps);
    }
  }
  if (r1 <= r0) return;

  PieceBuffers& buf = piece_buffers();
  const std::size_t count = static_cast<std::size_t>(r1 - r0);
  float* raw = buf.raw.get(count * C);
  if (!src_.read(r0, count, raw)) {
    found.unreadable = true;
    return;
  }
  if (format.is_float) {
    bool finite = true;
    for (std::size_t i = 0; i < count * C; ++i) finite &= std::isfinite(raw[i]);
    if (!finite) found.not_finite = true;
  }
  if (!converting || found.not_finite.load(std::memory_order_relaxed) ||
      found.no_output.load(std::memory_order_relaxed))
    return;

  // Source values, folded to their mean (in 32-bit float, as the mono mix is
  // defined) when one channel is wanted.
  const std::size_t oc = out_channels_;
  double* x = buf.values.get(count * oc);
  if (mono_) {
    const float cf = static_cast<float>(C);
    for (std::size_t q = 0; q < count; ++q) {
      float s = 0.0f;
      for (std::size_t c = 0; c < C; ++c) s += raw[q * C + c];
      x[q] = s / cf;
    }
  } else {
    for (std::size_t i = 0; i < count * C; ++i) x[i] = raw[i];
  }

  const std::size_t out_count = static_cast<std::size_t>(n1 - n0) * oc;
  std::int16_t* out = buf.out.get(out_count);
  if (!resampled && format.pcm16() && (!mono_ || C == 1)) {
    // Already 44.1 kHz 16-bit and kept in its channels: the stored samples
    // themselves, so a sound that conforms is copied sample for sample and
    // survives any number of round trips through portable kits.
    for (std::size_t i = 0; i < out_count; ++i) out[i] = stored_pcm16(x[i]);
  } else if (!resampled) {
    for (std::size_t i = 0; i < out_count; ++i) out[i] = quantize(x[i]);
  } else {
    const double* table = tables.get(format.sample_rate).data();
    const double rate = static_cast<double>(format.sample_rate);
    const auto first = static_cast<std::ptrdiff_t>(r0);
    if (oc == 1)
      convolve_range<1>(table, rate, frames_, x, first, n0, n1, out);
    else
      convolve_range<2>(table, rate, frames_, x, first, n0, n1, out);
  }
  sink(n0, std::span<const std::int16_t>(out, out_count));
}

ConvertedSound resample_to_44k(const DecodedSound& sound, bool mono) {
  const MemoryFrames src(sound);
  const Conversion conv(src, mono, true);
  ConvertedSound out;
  out.channels = conv.out_channels();
  if (src.format().frames() == 0 || src.format().sample_rate == 0) return out;
  out.samples.resize(static_cast<std::size_t>(conv.out_frames()) * out.channels);
  TableCache tables;
  PieceFindings found;
  const SampleSink sink = [&](std::uint64_t first, std::span<const std::int16_t> s) {
    std::copy(s.begin(), s.end(), out.samples.begin() + static_cast<std::ptrdiff_t>(first * out.channels));
  };
  const auto piece = [&](std::size_t k) { conv.run(k, tables, found, sink); };
  platform::parallel_for(conv.pieces(), threads_for(conv.pieces(), kPieceFrames * kTaps * out.channels), piece);
  return out;
}

// ---------------------------------------------------------------------------
// Writers.

std::expected<void, std::string> write_wav16(const fs::path& path, const ConvertedSound& sound) {
  return audio_io::write_pcm16(path, audio_io::Container::Wav, kTargetRate, sound.channels, sound.samples);
}

std::expected<void, std::string> write_aiff_mono16(const fs::path& path, const ConvertedSound& sound) {
  return audio_io::write_pcm16(path, audio_io::Container::Aiff, kTargetRate, 1, sound.samples);
}

}  // namespace kit_formats
