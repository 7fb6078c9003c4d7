// The WAV reader on generated files: every depth it decodes, the repairs, and
// the refusals with their user texts.
#include "audio/sndfile_reader.h"
#include "audio/wav_io.h"

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit/audio/wav_fixture.h"

using namespace fixture;

namespace {

// The refusal tests compare each of these with the reader's whole message, so one changed
// character fails them. Some texts serve several causes: an empty file and plain text both expect
// kNotWav, and format codes 6 and 7 both expect kAlaw.
const std::string kNotWav = "this is not a WAV file (it is empty, damaged, or a macOS \"._\" metadata file)";
const std::string kUnsupported = "this WAV encoding is not supported; export it as 16/24-bit PCM or 32-bit float";
const std::string kAdpcm = "invalid WAV data: compressed ADPCM WAV is not supported; convert it to PCM WAV";
// The two escaped bytes are the UTF-8 form of the micro sign. The hyphen after them also ends the
// hex escape, which would otherwise take in any hex digit that followed.
const std::string kAlaw = "invalid WAV data: A-law/\xC2\xB5-law WAV is not supported; convert it to PCM WAV";

// Only a pointer and a length go to the reader, so every caller keeps its Bytes in a named object
// that outlives the returned reader.
std::expected<wav_io::WavReader, wav_io::WavError> open_bytes(const Bytes& b) {
  return wav_io::open_wav_bytes(b.data(), b.size());
}

}  // namespace

TEST(WavReader, DecodesEveryDepthFromDiskAndScalesToFullScale) {
  TempDir dir;
  // Six values at two channels make three frames. All are multiples of 1/4 from -1 to 0.75, so
  // even 8 bits hold them exactly: 0.75 becomes 96 of 128.
  const std::vector<float> x = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f, 0.75f};
  struct Case {
    std::uint16_t bits;
    bool is_float;
    // Largest error allowed per sample. At 8 bits one step is 1/128, so 1/64 allows two steps. The
    // float cases allow none, since widening a float to a double and narrowing it again changes
    // nothing.
    float tol;
  };
  for (Case c : {Case{8, false, 1.0f / 64}, Case{16, false, 1e-4f}, Case{24, false, 1e-6f}, Case{32, false, 1e-8f},
                 Case{32, true, 0.0f}, Case{64, true, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << c.bits << (c.is_float ? " float" : " int"));
    // The i or f keeps the two 32-bit cases in separate files, d32i.wav and d32f.wav.
    auto p = dir.path / ("d" + std::to_string(c.bits) + (c.is_float ? "f" : "i") + ".wav");
    write_file(p, pcm_wav(x, 2, 48000, c.bits, c.is_float));
    auto r = wav_io::open_wav_reader(p);
    // This has to stop the test on failure: using r-> on an expected that holds an error is
    // undefined behaviour.
    ASSERT_TRUE(r) << r.error().fmt();
    EXPECT_FALSE(r->repaired());
    EXPECT_EQ(r->layout().channels, 2);
    EXPECT_EQ(r->layout().sample_rate, 48000u);
    EXPECT_EQ(r->layout().bits_per_sample, c.bits);
    EXPECT_EQ(r->layout().format, c.is_float ? wav_io::SampleFormat::Float : wav_io::SampleFormat::Int);
    EXPECT_EQ(r->total_samples(), x.size());
    EXPECT_EQ(r->frames(), 3u);
    auto got = r->read_all_f32();
    ASSERT_EQ(got.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(got[i], x[i], c.tol) << i;
  }
}

// One channel decoded where it lies in the interleaved frames is the same
// floats as every sample decoded and that channel taken, at every depth and
// width of frame, for runs of every length (the last sample of a run is
// where a view may end inside its frame). The samples reach both ends of
// full scale, so a sign lost or a byte taken from the wrong place shows.
TEST(WavReader, OneChannelOfTheFramesDecodesAsEverySample) {
  for (const std::uint16_t bits : {8, 16, 24, 32})
    for (const std::uint16_t ch : {2, 3, 6})
      for (const std::size_t frames : {1, 2, 17, 1000}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(ch) + " channels, " + std::to_string(frames));
        std::vector<float> x(frames * ch);
        // The pattern repeats every 5 samples, which shares no factor with 2, 3 or 6, so in longer
        // runs both extremes reach the first channel. With 6 channels, frame 1 starts at i = 6 and
        // gets 0.9999.
        for (std::size_t i = 0; i < x.size(); ++i)
          x[i] = i % 5 == 0 ? -1.0f : i % 5 == 1 ? 0.9999f : static_cast<float>(std::sin(0.37 * i)) * 0.8f;
        const Bytes raw = encode(x, bits);
        wav_io::WavLayout sp;
        sp.channels = ch;
        sp.sample_rate = 44100;
        sp.bits_per_sample = bits;
        std::vector<float> every(x.size()), one(frames);
        // Decoding every sample gives the reference that the single-channel decoder is held to.
        wav_io::raw_to_f32(sp, raw.data(), every.size(), every.data());
        // Only the bytes up to the last frame's first sample: a view ending
        // there is all the decoder may read.
        const std::size_t bps = bits / 8u;
        // With 24 bits, 6 channels and 2 frames this keeps (1 * 6 + 1) * 3 = 21 of the 36 bytes.
        // Copying them to their own vector puts the rest of the last frame outside the buffer.
        const Bytes cut(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(((frames - 1) * ch + 1) * bps));
        wav_io::channel_to_f32(sp, cut.data(), frames, one.data());
        // Equality is exact, with no tolerance: both decoders must do the same arithmetic. Index f
        // * ch is the first channel of frame f.
        for (std::size_t f = 0; f < frames; ++f) ASSERT_EQ(one[f], every[f * ch]) << f;
      }
}

TEST(WavReader, ReadsIntegersAsStoredAndExtensibleHeaders) {
  Bytes data;
  for (std::int16_t v : {std::int16_t{1}, std::int16_t{-2}, std::int16_t{32767}, std::int16_t{-32768}})
    put16(data, static_cast<std::uint16_t>(v));
  // The LIST chunk has an odd length of 7, so riff() adds a padding byte after it. A reader that
  // skipped 7 bytes instead of 8 would look for the data chunk in the wrong place.
  auto b = riff({{"fmt ", ext_fmt_chunk(1, 2, 44100, 16)}, {"LIST", Bytes(7, 'x')}, {"data", data}});
  auto r = open_bytes(b);
  ASSERT_TRUE(r) << r.error().fmt();
  EXPECT_FALSE(r->repaired());
  std::int32_t out[8];
  // The count is in samples, not frames: two stereo frames give 4 although 8 were asked for. The
  // next call finds the end and returns 0.
  ASSERT_EQ(r->read_i32(out, 8), 4u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], 32767);
  EXPECT_EQ(out[3], -32768);
  EXPECT_EQ(r->read_i32(out, 8), 0u);
}

TEST(WavReader, RepairsHeadersTheStrictReaderRefuses) {
  // These 16 bytes are four frames in the stereo cases but eight in the mono one; the sample count
  // is 8 either way.
  const Bytes four_frames = encode(std::vector<float>(8, 0.25f), 16);
  struct Case {
    const char* name;
    Bytes file;
    std::uint64_t samples;
    std::uint16_t channels;
  };
  // riff() works out its length before the data chunk is appended, so the RIFF length of 28 covers
  // only the form type and the fmt chunk. This file therefore has two wrong lengths, the RIFF one
  // and the data one.
  Bytes long_data = riff({{"fmt ", fmt_chunk(1, 2, 44100, 16)}});
  long_data.insert(long_data.end(), {'d', 'a', 't', 'a'});
  put32(long_data, 5000);  // claims more than the file holds
  long_data.resize(long_data.size() + 1001, 0);
  // Cutting the extensible header to 26 bytes leaves it ending just after the sub-format code, so
  // the encoding can still be told from it.
  std::vector<Case> cases = {
      {"RIFF length past the end", riff({{"fmt ", fmt_chunk(1, 2, 44100, 16)}, {"data", four_frames}}, 99999), 8, 2},
      {"RIFF length zero", riff({{"fmt ", fmt_chunk(1, 2, 44100, 16)}, {"data", four_frames}}, 0), 8, 2},
      // 1,001 bytes of 16-bit stereo: cut to 1,000 bytes, 500 samples.
      {"data past the end, cut to whole blocks", long_data, 500, 2},
      {"short extensible header", riff({{"fmt ", ext_fmt_chunk(1, 1, 22050, 16, 26)}, {"data", four_frames}}), 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open_bytes(c.file);
    ASSERT_TRUE(r) << r.error().fmt();
    EXPECT_TRUE(r->repaired());
    EXPECT_EQ(r->total_samples(), c.samples);
    EXPECT_EQ(r->layout().channels, c.channels);
    EXPECT_EQ(r->layout().bits_per_sample, 16);
    EXPECT_EQ(r->layout().format, wav_io::SampleFormat::Int);
  }
}

TEST(WavReader, RefusesWithTheUserTexts) {
  const Bytes frames = encode(std::vector<float>(8, 0.1f), 16);
  struct Case {
    const char* name;
    Bytes file;
    std::string text;
  };
  // Past the first two entries the RIFF and chunk lengths are true, so the refusal comes from the
  // header fields or the chunk order. For 4-bit ADPCM, fmt_chunk computes 4 / 8 = 0 and writes a
  // block size of 0, yet the expected text names the compression.
  std::vector<Case> cases = {
      {"empty", {}, kNotWav},
      {"text with a wav name", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, kNotWav},
      {"ADPCM", riff({{"fmt ", fmt_chunk(2, 1, 44100, 4)}, {"data", frames}}), kAdpcm},
      {"A-law", riff({{"fmt ", fmt_chunk(6, 1, 8000, 8)}, {"data", frames}}), kAlaw},
      {"mu-law", riff({{"fmt ", fmt_chunk(7, 1, 8000, 8)}, {"data", frames}}), kAlaw},
      {"extensible ADPCM, short", riff({{"fmt ", ext_fmt_chunk(2, 1, 44100, 16, 26)}, {"data", frames}}), kAdpcm},
      {"format code 4", riff({{"fmt ", fmt_chunk(4, 1, 44100, 16)}, {"data", frames}}), kUnsupported},
      {"12-bit integer", riff({{"fmt ", fmt_chunk(1, 1, 44100, 12)}, {"data", frames}}), kUnsupported},
      {"data before fmt", riff({{"data", frames}, {"fmt ", fmt_chunk(1, 1, 44100, 16)}}),
       "invalid WAV data: the data chunk comes before the fmt chunk"},
      {"zero channels", riff({{"fmt ", fmt_chunk(1, 0, 44100, 16)}, {"data", frames}}),
       "invalid WAV data: the channel count is 0"},
      {"zero rate", riff({{"fmt ", fmt_chunk(1, 1, 0, 16)}, {"data", frames}}),
       "invalid WAV data: the sample rate is 0"},
      {"no data chunk", riff({{"fmt ", fmt_chunk(1, 1, 44100, 16)}}), "invalid WAV data: no data chunk found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open_bytes(c.file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().fmt(), c.text);
  }
}

TEST(WavReader, MissingFileAndFolderAreReadFailures) {
  TempDir dir;
  auto r = wav_io::open_wav_reader(dir.path / "nope.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().fmt(), "could not read the file (No such file or directory)");
  // On Linux a folder can be opened read-only without an error, so a successful open alone does
  // not prove there is a file to read.
  auto d = wav_io::open_wav_reader(dir.path);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, wav_io::WavError::Kind::Io);
}

TEST(WavReader, RepairFromDiskReadsTheSamples) {
  TempDir dir;
  auto x = sine(440, 44100, 1000);
  auto p = dir.path / "bad_len.wav";
  // The RIFF length claims almost 4 GiB while the file has 3,044 bytes: 44 of headers and 1,000
  // samples of 3 bytes. The data chunk's own length is right, so every sample must come back.
  write_file(p, riff({{"fmt ", fmt_chunk(1, 1, 44100, 24)}, {"data", encode(x, 24)}}, 0xFFFFFFF0u));
  auto r = wav_io::open_wav_reader(p);
  ASSERT_TRUE(r) << r.error().fmt();
  EXPECT_TRUE(r->repaired());
  auto got = r->read_all_f32();
  ASSERT_EQ(got.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(got[i], x[i], 1e-6f);
}

// A FIFO or a device under a sound's name is refused at once by both readers:
// nobody writes to the FIFO, so a reader that waited would hang the test.
TEST(Readers, RefuseFifosAndDevicesWithoutWaiting) {
  TempDir dir;
  const auto fifo = dir.path / "held.wav";
  // Mode 0600 lets the owner read and write, so for an ordinary user the refusal does not come
  // from missing permission.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The device is the opposite hazard to the FIFO: it delivers zeros without end, so reading it to
  // the end would never finish.
  for (const std::filesystem::path& p : {fifo, std::filesystem::path("/dev/zero")}) {
    SCOPED_TRACE(p.string());
    auto wav = wav_io::open_wav_reader(p);
    ASSERT_FALSE(wav);
    EXPECT_EQ(wav.error().kind, wav_io::WavError::Kind::Io);
    EXPECT_FALSE(audio_engine::detail::open_sndfile_reader(p));
  }
  auto folder = wav_io::open_wav_reader(dir.path);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, wav_io::WavError::Kind::Io);
}
