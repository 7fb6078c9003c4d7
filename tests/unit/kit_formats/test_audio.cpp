/*
 * Checks resampling to 44.1 kHz and the reading and writing of AIFF and WAV sounds. Input is made
 * as float samples in memory, as raw bytes or as files in a private folder. The resampler tests
 * start with its table of filter taps and go on to frame counts, rounding, an impulse and tones on
 * both sides of the new Nyquist frequency. The file tests pin byte layouts, size and rate limits
 * and the error texts; broken AIFF files are made by changing single bytes of a good one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "fixtures.h"
#include "kit_formats/kit_formats.h"

using namespace kit_formats;
using namespace kf_test;

namespace {

DecodedSound sound(std::uint32_t rate, std::uint16_t channels, std::vector<float> samples) {
  DecodedSound s;
  s.samples = std::move(samples);
  s.sample_rate = rate;
  s.channels = channels;
  return s;
}

// Puts together a whole AIFF file in memory. Tests can swap the order of COMM and SSND or place
// other chunks before them through `extra_before`, which must bring its own header and pad byte.
std::string aiff(std::uint16_t channels, std::uint16_t bits, const std::array<std::uint8_t, 10>& rate,
                 const std::string& pcm, bool ssnd_first = false, const std::string& extra_before = {}) {
  const auto be16 = [](std::string& b, std::uint16_t v) {
    b.push_back(static_cast<char>(v >> 8));
    b.push_back(static_cast<char>(v & 0xFF));
  };
  const auto be32 = [](std::string& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  std::string comm = "COMM";
  // The COMM body is 18 bytes: 2 for channels, 4 for the frame count, 2 for the sample size and 10
  // for the rate.
  be32(comm, 18);
  be16(comm, channels);
  // Counts two bytes per sample whatever `bits` says. The lower bound of 1 avoids a division by
  // zero when `channels` is 0.
  be32(comm, static_cast<std::uint32_t>(pcm.size() / 2 / std::max<std::uint16_t>(channels, 1)));
  be16(comm, bits);
  comm.append(reinterpret_cast<const char*>(rate.data()), 10);
  std::string ssnd = "SSND";
  // The size includes the 8 bytes of offset and block size, both written as zero before the
  // samples.
  be32(ssnd, static_cast<std::uint32_t>(8 + pcm.size()));
  be32(ssnd, 0);
  be32(ssnd, 0);
  ssnd += pcm;
  // A chunk of odd length is followed by a pad byte that its size does not count.
  if (pcm.size() % 2) ssnd.push_back('\0');
  std::string body = "AIFF" + extra_before + (ssnd_first ? ssnd + comm : comm + ssnd);
  std::string out = "FORM";
  be32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

// 80-bit extended form of an integer rate.
std::array<std::uint8_t, 10> ext80(std::uint32_t rate) {
  std::array<std::uint8_t, 10> b{};
  // Finds the highest set bit, so the rate must not be 0. For 44100 that is bit 15, which gives
  // the exponent 16383 + 15 = 0x400E.
  int e = 31;
  while (!(rate & (1u << e))) --e;
  const std::uint16_t exp = static_cast<std::uint16_t>(16383 + e);
  // This format stores the leading one, so the highest bit moves to bit 63: 44100 is 0xAC44, and
  // the ten bytes are 40 0E AC 44 and six zeros.
  const std::uint64_t m = static_cast<std::uint64_t>(rate) << (63 - e);
  b[0] = static_cast<std::uint8_t>(exp >> 8);
  b[1] = static_cast<std::uint8_t>(exp);
  for (int i = 0; i < 8; ++i) b[2 + i] = static_cast<std::uint8_t>(m >> (56 - 8 * i));
  return b;
}

std::expected<DecodedSound, std::string> parse(const std::string& bytes) {
  return parse_aiff(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Level of the samples from `from` up to but not including `to`, with 32767 as full scale. `to`
// must be greater than `from`, or the mean divides by zero.
double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  double acc = 0;
  for (std::size_t i = from; i < to; ++i) acc += (s[i] / 32767.0) * (s[i] / 32767.0);
  return std::sqrt(acc / static_cast<double>(to - from));
}

}  // namespace

TEST(Resampler, TableFollowsTheWindowedSincAndRowsSumToOne) {
  // The cutoff as a share of the input's Nyquist frequency, here 0.91875 * 0.94 = 0.863625. The
  // cap at 1 matters when the rate goes up, as the input holds nothing above its own limit.
  const double c = std::min(44100.0 / 48000.0, 1.0) * 0.94;
  EXPECT_EQ(sinc_kernel(0, 0.0, c, 32), c);              // the limit at zero, full window
  EXPECT_NEAR(sinc_kernel(32, 0.0, c, 32), 0.0, 1e-18);  // the Hann window closes at |d| = 32
  const double d = 3 - 0.25, x = 3.141592653589793 * d;  // an interior tap by hand
  EXPECT_DOUBLE_EQ(sinc_kernel(3, 0.25, c, 32), (0.5 + 0.5 * std::cos(x / 32)) * c * std::sin(c * x) / (c * x));

  const auto table = window_sinc_table(32, c, 1024);
  // 1024 rows, one per fraction of an input frame, each with 64 taps for k = -31 to 32. Tap k is
  // at index k + 31 of its row.
  ASSERT_EQ(table.size(), 1024u * 64u);
  for (std::size_t p = 0; p < 1024; p += 73) {
    // A row that sums to one passes a constant signal at its own level, which the constant-input
    // test below relies on.
    const double sum = std::accumulate(table.begin() + p * 64, table.begin() + (p + 1) * 64, 0.0);
    EXPECT_NEAR(sum, 1.0, 1e-12) << p;
  }
  // Row 0 is symmetric about k = 0 (tap index 31) and tap k = 32 is zero.
  for (int k = 1; k <= 31; ++k) EXPECT_DOUBLE_EQ(table[31 + k], table[31 - k]);
  EXPECT_NEAR(table[63], 0.0, 1e-18);
  // Row p is the raw row divided by its sum.
  double raw_sum = 0;
  for (int k = -31; k <= 32; ++k) raw_sum += sinc_kernel(k, 512.0 / 1024.0, c, 32);
  // Row 512 stands for the fraction 512 / 1024 = 0.5, and index 31 within it is k = 0.
  EXPECT_DOUBLE_EQ(table[512 * 64 + 31], sinc_kernel(0, 0.5, c, 32) / raw_sum);
}

TEST(Resampler, FrameCountsFollowTheRateRatio) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames, expected;
  } cases[] = {{48000, 48000, 44100}, {96000, 10, 4}, {48000, 1, 0}, {44100, 7, 7}, {22050, 100, 200}, {8000, 3, 16}};
  // The count is frames * 44100 / rate, rounded down: 10 frames at 96000 give 4.59, so 4, and a
  // single frame at 48000 gives 0.92, so none.
  for (const auto& c : cases) {
    const auto out = resample_to_44k(sound(c.rate, 2, std::vector<float>(c.frames * 2, 0.1f)), false);
    EXPECT_EQ(out.frames(), c.expected) << c.rate << " " << c.frames;
    EXPECT_EQ(out.channels, 2);
  }
}

TEST(Resampler, NativeRateIsOnlyRequantized) {
  // Samples are clipped to -1..1, multiplied by 32767 and rounded: 0.5 gives 16383.5 and so 16384.
  // The lowest result is -32767, never -32768.
  const auto out = resample_to_44k(
      sound(44100, 1, {32767 / 32768.0f, -1.0f, 0.0f, 0.5f, -0.5f, 1.5f, -7.0f, 16384 / 32768.0f}), false);
  EXPECT_EQ(out.samples, (std::vector<std::int16_t>{32766, -32767, 0, 16384, -16384, 32767, -32767, 16384}));
}

TEST(Resampler, ConstantInputStaysConstantToTheEdges) {
  // Near the ends some taps fall outside the input. Counting those as silence would pull the first
  // and last frames below 8192, which is 0.25 * 32767 = 8191.75 rounded.
  const auto up = resample_to_44k(sound(22050, 1, std::vector<float>(500, 0.25f)), false);
  ASSERT_EQ(up.frames(), 1000u);
  for (const auto v : up.samples) ASSERT_EQ(v, 8192);
  const auto down = resample_to_44k(sound(96000, 2, std::vector<float>(2000, -0.25f)), false);
  for (const auto v : down.samples) ASSERT_EQ(v, -8192);
}

TEST(Resampler, MonoIsTheChannelMeanAndStereoChannelsStaySeparate) {
  std::vector<float> lr;
  for (int i = 0; i < 400; ++i) lr.insert(lr.end(), {0.5f, 0.0f});
  const auto mono = resample_to_44k(sound(48000, 2, lr), true);
  EXPECT_EQ(mono.channels, 1);
  // 400 * 44100 / 48000 is 367.5, rounded down.
  EXPECT_EQ(mono.frames(), 367u);
  for (const auto v : mono.samples) ASSERT_EQ(v, 8192);  // a left-only signal at half level
  std::vector<float> split;
  for (int i = 0; i < 400; ++i) split.insert(split.end(), {0.25f, -0.125f});
  const auto stereo = resample_to_44k(sound(48000, 2, split), false);
  ASSERT_EQ(stereo.channels, 2);
  for (std::size_t n = 0; n < stereo.frames(); ++n) {
    ASSERT_EQ(stereo.samples[2 * n], 8192);
    // -0.125 * 32767 is -4095.875. Any mixing of the two channels would move both values.
    ASSERT_EQ(stereo.samples[2 * n + 1], -4096);
  }
}

TEST(Resampler, AnImpulseComesOutAsTheTapsOfEachOutputPhase) {
  // Catches any error in the phase, the base frame or the tap order.
  std::vector<float> x(400, 0.0f);
  // Placed mid-signal, so the taps that meet it are clear of both ends.
  x[200] = 1.0f;
  const auto out = resample_to_44k(sound(48000, 1, x), false);
  const double c = 44100.0 / 48000.0 * 0.94;
  const auto table = window_sinc_table(32, c, 1024);
  for (std::size_t n = 0; n < out.frames(); ++n) {
    // Output frame n lies at input position t, with whole part b and table row p. For n = 184, t
    // is 200.272, so b = 200, p = 278 and k = 0: the frame must equal the middle tap of row 278.
    const double t = static_cast<double>(n) * 48000.0 / 44100.0;
    const auto b = static_cast<long>(std::floor(t));
    // The cap keeps p within the 1024 rows.
    const auto p = std::min<long>(static_cast<long>(std::floor((t - b) * 1024)), 1023);
    const long k = 200 - b;
    // An impulse further away than the taps reach contributes nothing.
    const double v = (k >= -31 && k <= 32) ? table[p * 64 + (k + 31)] : 0.0;
    ASSERT_EQ(out.samples[n], static_cast<std::int16_t>(std::round(std::clamp(v, -1.0, 1.0) * 32767))) << n;
  }
}

TEST(Resampler, PassBandIsFlatAndFoldedTonesAreRejected) {
  // Tones at 96 kHz: below the new Nyquist frequency they keep their level,
  // above it nothing of them may fold back into the output.
  struct Case {
    // The new Nyquist frequency is 22050 Hz. A min_db of -1000 means no lower bound, since the
    // measured level is floored at 1e-12, or -240 dB.
    double hz;
    double min_db, max_db;
  } cases[] = {{100, -0.05, 0.05}, {1000, -0.05, 0.05}, {5000, -0.05, 0.05}, {10000, -0.1, 0.1},
               {15000, -0.5, 0.1}, {26000, -1000, -45}, {30000, -1000, -60}, {40000, -1000, -60}};
  for (const auto& c : cases) {
    const auto in = tone(96000, 1, 0.5, 0.5, c.hz);
    const auto out = resample_to_44k(sound(96000, 1, in), false);
    // Drops 200 frames at each end, where the tone starts and stops abruptly. A sine of amplitude
    // 0.5 has an RMS of 0.5 / sqrt(2), so an unchanged tone gives 1, or 0 dB.
    const double level = rms(out.samples, 200, out.samples.size() - 200) / (0.5 / std::sqrt(2.0));
    const double db = 20 * std::log10(std::max(level, 1e-12));
    EXPECT_GE(db, c.min_db) << c.hz;
    EXPECT_LE(db, c.max_db) << c.hz;
    std::printf("[resampler] %6.0f Hz: %8.2f dB\n", c.hz, db);
  }
}

TEST(Resampler, SweptSineMeasuredBySox) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  // A linear sweep from 20 Hz to 40 kHz at 96 kHz, 4 seconds; the first half
  // (up to 20 kHz) lies in the pass band, the second half above the new
  // Nyquist frequency.
  const std::uint32_t rate = 96000;
  const std::size_t frames = 4 * rate;
  std::vector<float> in(frames);
  double phase = 0;
  for (std::size_t n = 0; n < frames; ++n) {
    const double hz = 20.0 + (40000.0 - 20.0) * static_cast<double>(n) / frames;
    // The phase is summed step by step because the frequency changes with each sample. Multiplying
    // the current frequency by the elapsed time would sweep twice as fast.
    phase += 2 * 3.141592653589793 * hz / rate;
    in[n] = static_cast<float>(0.5 * std::sin(phase));
  }
  const auto out = resample_to_44k(sound(rate, 1, in), false);
  ASSERT_EQ(out.frames(), 4u * 44100u);
  const auto sox_rms = [&](std::size_t from, std::size_t to) {
    ConvertedSound part;
    part.channels = 1;
    // The sound is mono, so sample positions equal frame positions.
    part.samples.assign(out.samples.begin() + static_cast<long>(from), out.samples.begin() + static_cast<long>(to));
    const auto path = dir / "part.wav";
    EXPECT_TRUE(write_wav16(path, part).has_value());
    // sox prints its statistics to stderr, while popen reads stdout, so the two are joined.
    const std::string cmd = "sox '" + path.string() + "' -n stat 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
    const auto at = text.find("RMS     amplitude:");
    EXPECT_NE(at, std::string::npos) << text;
    // 18 is the length of the label searched for; stod skips the blanks after it.
    return std::stod(text.substr(at + 18));
  };
  const double full = 0.5 / std::sqrt(2.0);
  // 20 Hz .. about 16 kHz (the first 1.6 s): flat within 0.1 dB.
  const double pass = sox_rms(4410, 70560);
  EXPECT_NEAR(20 * std::log10(pass / full), 0.0, 0.1);
  // 24 kHz .. 40 kHz (the last 1.6 s): folded energy at least 55 dB down.
  const double stop = sox_rms(105840, 176400 - 100);
  EXPECT_LT(20 * std::log10(stop / full), -55.0);
}

TEST(Aiff, WriterLayoutAndReadBack) {
  TempDir dir;
  ConvertedSound silence;
  silence.samples.assign(44100, 0);
  ASSERT_TRUE(write_aiff_mono16(dir / "s.aif", silence).has_value());
  const std::string b = read_bytes(dir / "s.aif");
  // 12 bytes of FORM header, 26 of COMM and 16 of SSND header make 54, and the 44100 samples take
  // 88200.
  ASSERT_EQ(b.size(), 88254u);
  // The rate starts at 12 + 8 + 2 + 4 + 2 = 28. The length is given because the text contains zero
  // bytes.
  EXPECT_EQ(b.substr(28, 10), std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10));
  EXPECT_EQ(b.substr(0, 4), "FORM");
  EXPECT_EQ(b.substr(8, 8), "AIFFCOMM");
  EXPECT_EQ(b.substr(38, 4), "SSND");

  ConvertedSound ramp;
  ramp.samples = {0, 1, -1, 32767, -32767, 1234};
  ASSERT_TRUE(write_aiff_mono16(dir / "r.aif", ramp).has_value());
  const auto back = decode_aiff(dir / "r.aif");
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->sample_rate, 44100u);
  EXPECT_EQ(back->channels, 1);
  ASSERT_EQ(back->samples.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(back->samples[i], ramp.samples[i] / 32768.0f);
}

TEST(Aiff, ChunkWalkOrderAndPadding) {
  const std::string pcm("\x40\x00\xC0\x00", 4);  // 0.5, -0.5
  // SSND before COMM, and an odd-sized unknown chunk (with its pad byte) first.
  const std::string odd = std::string("NAME") + std::string("\0\0\0\x03", 4) + "abc" + std::string(1, '\0');
  // A walk that missed the pad byte would read the next chunk name one byte too early.
  const auto r = parse(aiff(1, 16, ext80(48000), pcm, true, odd));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->sample_rate, 48000u);
  EXPECT_EQ(r->samples, (std::vector<float>{0.5f, -0.5f}));
  // The fifth byte is half a sample and is dropped.
  EXPECT_EQ(pcm16_be_to_f32(std::span(reinterpret_cast<const std::uint8_t*>("\x80\x00\x7F\xFF\x01"), 5)),
            (std::vector<float>{-1.0f, 32767 / 32768.0f}));
}

TEST(Aiff, ReadingStopsOneBytePastTheSizeLimit) {
  TempDir dir;
  const std::string pcm("\x40\x00\xC0\x00", 4);
  // A sound followed by an unknown chunk that fills the file to `total` bytes
  // (a hole in the file, so nothing is written).
  const auto padded = [&](const std::string& name, std::uint64_t total) {
    std::string b = aiff(1, 16, ext80(44100), pcm);
    // The 8 bytes are the header of the FILL chunk itself.
    const std::uint64_t fill = total - b.size() - 8;
    b += "FILL";
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((fill >> s) & 0xFF));
    write_bytes(dir / name, b);
    // Makes the file longer than what was written; the added part reads as zeros.
    fs::resize_file(dir / name, total);
    return dir / name;
  };
  const auto exact = decode_aiff(padded("exact.aif", kMaxSoundBytes));
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(exact->samples, (std::vector<float>{0.5f, -0.5f}));
  const std::string too_long = "One sound exceeds the 64 MB import limit.";
  const auto over = decode_aiff(padded("over.aif", kMaxSoundBytes + 1));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), too_long);
  // A source without an end is read no further than that.
  fs::create_symlink("/dev/zero", dir / "zero.aif");
  const auto endless = decode_aiff(dir / "zero.aif");
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error(), too_long);
  // A FIFO nobody writes to is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir / "held.aif").c_str(), 0600), 0);
  const auto held = decode_aiff(dir / "held.aif");
  ASSERT_FALSE(held.has_value());
  // This is the system's text for ENXIO.
  EXPECT_EQ(held.error(), "No such device or address");
}

TEST(Aiff, Refusals) {
  const std::string pcm(4, '\0');
  const std::string fmt_msg =
      "AIFF import supports 16-bit mono/stereo PCM at 8\u2013192 kHz. Use WAV for other bit depths.";
  std::string aifc = aiff(1, 16, ext80(44100), pcm);
  aifc.replace(8, 4, "AIFC");
  std::string bad_chunk = aiff(1, 16, ext80(44100), pcm);
  // Counted from the end: 4 bytes of samples, 4 of block size and 4 of offset. The low byte of the
  // chunk size is therefore 13 from the end, and the offset begins 12 from the end.
  bad_chunk[bad_chunk.size() - 13] = '\x7F';  // SSND size far past the end
  std::string bad_offset = aiff(1, 16, ext80(44100), pcm);
  bad_offset[bad_offset.size() - 12 + 3] = '\x09';  // offset 9 past a 4-byte data region... of 12
  auto nan_rate = ext80(44100);
  nan_rate = {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};  // infinite exponent, zero mantissa
  auto negative = ext80(44100);
  // Sets the sign bit, which makes the rate -44100.
  negative[0] |= 0x80;
  struct Case {
    std::string bytes, message;
  } cases[] = {
      {"", "Use uncompressed PCM AIFF (AIFC is not supported)."},
      {aifc, "Use uncompressed PCM AIFF (AIFC is not supported)."},
      {"RIFF\0\0\0\0AIFF", "Use uncompressed PCM AIFF (AIFC is not supported)."},
      {std::string("FORM\0\0\0\0AIFF", 12), "Missing AIFF format."},
      {bad_chunk, "Invalid AIFF chunk."},
      {bad_offset, "Invalid AIFF offset."},
      {aiff(1, 16, ext80(44100), pcm).substr(0, 12 + 26), "Missing AIFF audio."},
      {aiff(1, 24, ext80(44100), std::string(6, '\0')), fmt_msg},
      {aiff(3, 16, ext80(44100), std::string(6, '\0')), fmt_msg},
      {aiff(1, 16, ext80(7999), pcm), fmt_msg},
      {aiff(1, 16, ext80(192001), pcm), fmt_msg},
      {aiff(1, 16, nan_rate, pcm), fmt_msg},
      {aiff(1, 16, negative, pcm), fmt_msg},
      {aiff(2, 16, ext80(44100), std::string(6, '\0')), "Incomplete AIFF audio frames."},
  };
  // The 12-byte FORM has no chunks, so the format is missing. Cutting after 12 + 26 bytes keeps
  // COMM and loses the sound. Six bytes of stereo are one and a half frames, hence "Incomplete".
  for (const auto& c : cases) {
    const auto r = parse(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // Both limits, 8000 and 192000, are themselves accepted. The four bytes of `pcm` make one stereo
  // frame.
  for (std::uint32_t rate : {8000u, 192000u, 22050u}) {
    const auto r = parse(aiff(2, 16, ext80(rate), pcm));
    ASSERT_TRUE(r.has_value()) << rate << r.error();
    EXPECT_EQ(r->sample_rate, rate);
  }
  EXPECT_FALSE(decode_aiff("/nonexistent/x.aif").has_value());
}

TEST(Wav, WriterHeaderIsCanonicalAndReadsBack) {
  TempDir dir;
  ConvertedSound s;
  s.channels = 2;
  s.samples = {1, -1, 32767, -32767};
  ASSERT_TRUE(write_wav16(dir / "x.wav", s).has_value());
  const std::string b = read_bytes(dir / "x.wav");
  std::string expect = "RIFF";
  // Four samples of two bytes are the 8 bytes of data.
  put32(expect, 36 + 8);
  expect += "WAVEfmt ";
  put32(expect, 16);
  put16(expect, 1);
  put16(expect, 2);
  put32(expect, 44100);
  // Bytes per second: 44100 frames of 2 channels and 2 bytes.
  put32(expect, 176400);
  put16(expect, 4);
  put16(expect, 16);
  expect += "data";
  put32(expect, 8);
  for (const auto v : s.samples) put16(expect, static_cast<std::uint16_t>(v));
  EXPECT_EQ(b, expect);
  const auto back = decode_wav(dir / "x.wav");
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->samples, (std::vector<float>{1 / 32768.0f, -1 / 32768.0f, 32767 / 32768.0f, -32767 / 32768.0f}));
  // The writer does not create a missing folder; it returns an error.
  EXPECT_FALSE(write_wav16(dir / "missing" / "x.wav", s).has_value());
}

TEST(Wav, RateAndChannelBoundsAndReaderMessages) {
  TempDir dir;
  const std::string msg = "Use mono or stereo audio at 8\u2013192 kHz.";
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    bool ok;
  } cases[] = {{7999, 1, false}, {8000, 1, true}, {192000, 2, true}, {192001, 2, false}, {44100, 3, false}};
  for (const auto& c : cases) {
    // Each round writes over the same file with four frames.
    const auto p = write_wav(dir / "b.wav", c.rate, c.channels, std::vector<float>(c.channels * 4, 0.25f));
    const auto r = decode_wav(p);
    EXPECT_EQ(r.has_value(), c.ok) << c.rate << "/" << c.channels;
    if (!c.ok && !r) {
      EXPECT_EQ(r.error(), msg);
    }
  }
  // Float samples are taken as stored, unclipped.
  const auto f = decode_wav(write_wav(dir / "f.wav", 48000, 1, {1.5f, -0.25f}, true));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->samples, (std::vector<float>{1.5f, -0.25f}));
  // A reader failure names the file after "Can't read ".
  write_bytes(dir / "junk.wav", "not a riff file at all");
  const auto j = decode_wav(dir / "junk.wav");
  ASSERT_FALSE(j.has_value());
  // Finding the prefix at position 0 means the message starts with it; the reader's own words
  // after it are left open.
  EXPECT_EQ(j.error().rfind("Can't read junk.wav: ", 0), 0u) << j.error();
}
