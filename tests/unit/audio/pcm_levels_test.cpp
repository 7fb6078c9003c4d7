// The scan's levels measured from the stored bytes must be the levels of the
// decoded samples: every way of computing them gives the same integers, and a
// file's peak and RMS match what its float samples give.
#include "audio/pcm_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "audio/audio_engine.h"
#include "audio/wav_io.h"
#include "unit/audio/wav_fixture.h"

using namespace fixture;
namespace ad = audio_engine::detail;

namespace {

std::int64_t stored_sample(const Bytes& b, std::size_t i, unsigned bits) {
  const std::size_t w = bits / 8;
  std::uint64_t u = 0;
  for (std::size_t k = 0; k < w; ++k) u |= static_cast<std::uint64_t>(b[i * w + k]) << (8 * k);
  if (bits == 8) return static_cast<std::int64_t>(u) - 128;
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  return static_cast<std::int64_t>(u ^ sign) - static_cast<std::int64_t>(sign);
}

TEST(PcmLevels, EveryKernelGivesTheExactPeakAndSumOfSquares) {
  std::mt19937 rng(11);
  // Lengths around the vector widths, and past the 2^16 samples after which
  // the wide sums are emptied into the total.
  const std::size_t lengths[] = {0, 1, 7, 8, 9, 10, 11, 15, 16, 17, 31, 32, 33, 1000, 65536 + 47, 2 * 65536 + 9};
  for (const unsigned bits : {8u, 16u, 24u, 32u}) {
    for (const std::size_t n : lengths) {
      Bytes b(n * bits / 8);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      // The most negative value, and full-scale runs that make the sums large.
      if (n > 20) {
        for (std::size_t k = 0; k < bits / 8; ++k) b[5 * bits / 8 + k] = k + 1 == bits / 8 ? 0x80 : 0x00;
        if (bits == 8) b[5] = 0;
      }
      std::uint64_t peak = 0;
      unsigned __int128 sumsq = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t v = stored_sample(b, i, bits);
        peak = std::max<std::uint64_t>(peak, static_cast<std::uint64_t>(v < 0 ? -v : v));
        sumsq += static_cast<unsigned __int128>(static_cast<std::uint64_t>(v * v));
      }
      for (const auto kernel : ad::level_kernels_here()) {
        SCOPED_TRACE("bits " + std::to_string(bits) + ", " + std::to_string(n) + " samples, kernel " +
                     (kernel == ad::LevelKernel::wide   ? "wide"
                      : kernel == ad::LevelKernel::avx2 ? "avx2"
                                                        : "plain"));
        ad::PcmLevels l;
        ad::add_pcm_levels_with(kernel, b.data(), n, bits, l);
        EXPECT_EQ(l.peak, peak);
        EXPECT_TRUE(l.sumsq == sumsq);
        if (n > 20) {
          EXPECT_EQ(l.peak, std::uint64_t{1} << (bits - 1));
        }
      }
    }
  }
}

// Peak and RMS in dB of the samples read_f32 gives, as the scan reports them.
std::pair<double, double> float_levels(const std::filesystem::path& p) {
  auto r = wav_io::open_wav_reader(p);
  EXPECT_TRUE(r.has_value());
  if (!r) return {0, 0};
  const std::vector<float> x = r->read_all_f32();
  double peak = 0, sq = 0;
  for (float v : x) {
    peak = std::max(peak, static_cast<double>(std::fabs(v)));
    sq += static_cast<double>(v) * v;
  }
  const double rms = x.empty() ? 0 : std::sqrt(sq / static_cast<double>(x.size()));
  return {std::clamp(20 * std::log10(std::max(peak, 0.001)), -60.0, 0.0),
          std::clamp(20 * std::log10(std::max(rms, 0.0001)), -60.0, 0.0)};
}

std::vector<float> noise(std::size_t n, float amp, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-amp, amp);
  std::vector<float> x(n);
  for (auto& v : x) v = u(rng);
  return x;
}

TEST(PcmLevels, FileLevelsMatchTheDecodedSamples) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes bytes;
    double peak_db;  // NAN: only compared with the float path
  };
  std::vector<float> with_min = noise(3000, 0.3f, 1);
  with_min[1234] = -1.0f;  // -32768 and -8388608: full scale
  // Three read blocks of a 24-bit stereo file.
  const std::vector<float> long_sine = sine(220, 48000, 50000, 2, 0.5f);
  // One stray byte at the end of the data: not a whole frame, cut off.
  Bytes odd_data = encode(noise(2000, 0.5f, 2), 16);
  odd_data.push_back(0x7F);
  const Bytes odd = riff({{"fmt ", fmt_chunk(1, 2, 44100, 16)}, {"data", odd_data}});
  // The data chunk claims far more than the file holds.
  const Bytes longer =
      riff({{"fmt ", fmt_chunk(1, 1, 44100, 24)}, {"data", encode(sine(100, 44100, 4410, 1, 0.25f), 24), 1u << 30}});
  const Case cases[] = {
      {"mono 16 full scale negative.wav", pcm_wav(with_min, 1, 44100, 16), 0.0},
      {"stereo 16.wav", pcm_wav(sine(440, 44100, 8000, 2, 0.5f), 2, 44100, 16), 20 * std::log10(0.5)},
      {"mono 24 full scale negative.wav", pcm_wav(with_min, 1, 44100, 24), 0.0},
      {"stereo 24 long.wav", pcm_wav(long_sine, 2, 48000, 24), 20 * std::log10(0.5)},
      // WAV content under another audio name goes through the reader's own
      // small buffer: many refills, samples cut at each buffer's end.
      {"stereo 24 long.aif", pcm_wav(long_sine, 2, 48000, 24), 20 * std::log10(0.5)},
      {"stereo 32.wav", pcm_wav(noise(40000, 0.9f, 3), 2, 44100, 32), NAN},
      {"mono 8.wav", pcm_wav(noise(5000, 0.7f, 4), 1, 22050, 8), NAN},
      {"stereo float long.wav", pcm_wav(noise(70000, 0.6f, 5), 2, 44100, 32, true), NAN},
      {"odd trailing byte.wav", odd, NAN},
      {"data longer than the file.wav", longer, 20 * std::log10(0.25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.path / c.name, c.bytes);
    const auto f = audio_engine::scan_file(dir.path / c.name);
    ASSERT_TRUE(f.readable);
    const auto [peak, rms] = float_levels(dir.path / c.name);
    EXPECT_NEAR(f.sample.peak_db, peak, 0.01);
    EXPECT_NEAR(f.sample.rms_db, rms, 0.01);
    if (!std::isnan(c.peak_db)) {
      EXPECT_NEAR(f.sample.peak_db, c.peak_db, 0.01);
    }
    EXPECT_LT(f.sample.rms_db, f.sample.peak_db);
  }
}

}  // namespace
