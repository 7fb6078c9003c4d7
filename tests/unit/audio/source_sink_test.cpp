// The sound source and sinks: which backend opens what, frames (not samples)
// as the unit of every read, ranges that match the whole read, and 16-bit
// files written in pieces that read back as written.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "audio/sink.h"
#include "audio/source.h"
#include "support/file_size_limit.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::TempDir;

// A file libsndfile writes (for the containers our own readers do not take).
void sf_write(const fs::path& p, const std::vector<float>& x, int rate, int channels, int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_write_float(f, x.data(), static_cast<sf_count_t>(x.size()));
  sf_close(f);
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Ramp values every backend stores exactly (multiples of 1/256 in range).
std::vector<float> ramp(std::size_t frames, std::uint16_t channels) {
  std::vector<float> x(frames * channels);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(static_cast<int>(i % 200) - 100) / 256.0f;
  return x;
}

// One file of each backend, 37 stereo frames of the ramp.
struct Files {
  TempDir dir;
  fs::path wav, repaired, aiff, other;
  std::vector<float> x = ramp(37, 2);
  Files() {
    wav = dir.path / "a.wav";
    fixture::write_file(wav, fixture::pcm_wav(x, 2, 48000, 24));
    // The data chunk claims 1,000 bytes more than the file holds, and the
    // RIFF length is wrong: the repair reads the 37 frames present.
    fixture::Bytes b = fixture::riff(
        {{"fmt ", fixture::fmt_chunk(1, 2, 48000, 16)}, {"data", fixture::encode(x, 16), 37 * 4 + 1000}}, 7);
    repaired = dir.path / "r.wav";
    fixture::write_file(repaired, b);
    aiff = dir.path / "a.aif";
    sf_write(aiff, x, 22050, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    other = dir.path / "a.flac";
    sf_write(other, x, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  }
};

TEST(AudioSource, EachFileGoesToTheBackendThatReadsIt) {
  Files f;
  struct Case {
    fs::path path;
    audio_io::Container container;
    bool repaired;
    std::uint32_t rate;
    std::uint16_t bits;
  } cases[] = {
      {f.wav, audio_io::Container::Wav, false, 48000, 24},
      {f.repaired, audio_io::Container::Wav, true, 48000, 16},
      // AIFF through the open-for-anything path is libsndfile's: ours takes
      // 16-bit PCM only and is asked for by name where that is the rule.
      {f.aiff, audio_io::Container::Other, false, 22050, 16},
      {f.other, audio_io::Container::Other, false, 44100, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    auto s = audio_io::open_source(c.path);
    ASSERT_TRUE(s.has_value()) << s.error();
    const audio_io::Format& fm = (*s)->format();
    EXPECT_EQ(fm.container, c.container);
    EXPECT_EQ(fm.repaired, c.repaired);
    EXPECT_EQ(fm.sample_rate, c.rate);
    EXPECT_EQ(fm.bit_depth, c.bits);
    EXPECT_EQ(fm.channels, 2);
    EXPECT_EQ(fm.frames(), 37u);
    EXPECT_EQ((*s)->read_all(), f.x);
  }
  // Our own AIFF reader, asked for by name, reads the same samples.
  auto ours = audio_io::open_aiff_source(f.aiff, 1 << 20);
  ASSERT_TRUE(ours.has_value()) << ours.error();
  EXPECT_EQ((*ours)->format().container, audio_io::Container::Aiff);
  EXPECT_EQ((*ours)->read_all(), f.x);

  // What no backend opens fails with the WAV reader's words.
  fixture::write_text(f.dir.path / "junk.wav", "not a sound at all");
  auto junk = audio_io::open_source(f.dir.path / "junk.wav");
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error(), "this is not a WAV file (it is empty, damaged, or a macOS \"._\" metadata file)");
  auto as_aiff = audio_io::open_aiff_source(f.dir.path / "junk.wav", 1 << 20);
  ASSERT_FALSE(as_aiff.has_value());
  EXPECT_EQ(as_aiff.error(), "Use uncompressed PCM AIFF (AIFC is not supported).");
}

TEST(AudioSource, ReadsAndSkipsCountWholeFrames) {
  Files f;
  const auto open_all = [&] {
    std::vector<std::unique_ptr<audio_io::Source>> v;
    for (const auto& p : {f.wav, f.repaired, f.other}) v.push_back(std::move(*audio_io::open_source(p)));
    v.push_back(std::move(*audio_io::open_aiff_source(f.aiff, 1 << 20)));
    return v;
  };
  for (auto& s : open_all()) {
    SCOPED_TRACE(static_cast<int>(s->format().container));
    // Three frames passed, then blocks of five frames up to the end, which
    // comes with a short block and then nothing.
    ASSERT_EQ(s->skip(3), 3u);
    std::vector<float> got;
    std::size_t n;
    do {
      float block[10];
      n = s->read(block, 5);
      got.insert(got.end(), block, block + 2 * n);
    } while (n == 5);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(got, std::vector<float>(f.x.begin() + 6, f.x.end()));
    float rest[2];
    EXPECT_EQ(s->read(rest, 1), 0u);
    EXPECT_EQ(s->skip(1), 0u);
  }
}

TEST(AudioFrames, RangesMatchTheWholeSoundAndAChangedFileIsNotRead) {
  Files f;
  struct Case {
    fs::path path;
    std::expected<std::unique_ptr<audio_io::Frames>, std::string> frames;
  };
  std::vector<Case> cases;
  cases.push_back({f.wav, audio_io::open_wav_frames(f.wav)});
  cases.push_back({f.repaired, audio_io::open_wav_frames(f.repaired)});
  const fs::path ours = f.dir.path / "ours.aif";
  ASSERT_TRUE(audio_io::write_pcm16(ours, audio_io::Container::Aiff, 48000, 2, [&] {
    std::vector<std::int16_t> s;
    for (float v : f.x) s.push_back(static_cast<std::int16_t>(v * 32768.0f));
    return s;
  }()));
  cases.push_back({ours, audio_io::open_aiff_frames(ours, 1 << 20)});
  for (auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    ASSERT_TRUE(c.frames.has_value()) << c.frames.error();
    const audio_io::Frames& fr = **c.frames;
    ASSERT_EQ(fr.format().frames(), 37u);
    // Ranges read at once from several threads, each its own slice.
    std::vector<std::vector<float>> got(8, std::vector<float>(2 * 5));
    std::vector<char> ok(8);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < 8; ++k) threads.emplace_back([&, k] { ok[k] = fr.read(4 * k, 5, got[k].data()); });
    for (auto& t : threads) t.join();
    for (std::size_t k = 0; k < 8; ++k) {
      ASSERT_TRUE(ok[k]) << k;
      EXPECT_EQ(got[k], std::vector<float>(f.x.begin() + 8 * k, f.x.begin() + 8 * k + 10)) << k;
    }
    std::vector<float> past(2 * 2);
    EXPECT_FALSE(fr.read(36, 2, past.data()));
    // One frame more (a WAV file rewritten, an AIFF file grown): no longer
    // the sound that was opened.
    if (fr.format().container == audio_io::Container::Wav) {
      fixture::write_file(c.path, fixture::pcm_wav(ramp(38, 2), 2, 48000, fr.format().bit_depth));
    } else {
      std::string b = bytes_of(c.path);
      b.append(4, '\0');
      std::ofstream(c.path, std::ios::binary | std::ios::trunc) << b;
    }
    EXPECT_FALSE(fr.read(0, 1, past.data()));
  }
}

TEST(AudioSink, Pcm16PiecesInAnyOrderMakeTheWholeFile) {
  TempDir dir;
  std::vector<std::int16_t> s(2 * 1001);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(i * 77 - 30000);
  for (const auto container : {audio_io::Container::Wav, audio_io::Container::Aiff}) {
    for (const std::uint32_t rate : {22050u, 44100u, 48000u, 96000u}) {
      const bool aiff = container == audio_io::Container::Aiff;
      SCOPED_TRACE(std::to_string(rate) + (aiff ? " aiff" : " wav"));
      const fs::path whole = dir.path / (aiff ? "whole.aif" : "whole.wav");
      const fs::path pieces = dir.path / (aiff ? "pieces.aif" : "pieces.wav");
      ASSERT_TRUE(audio_io::write_pcm16(whole, container, rate, 2, s));
      auto sink = audio_io::Pcm16Sink::create(pieces, container, rate, 2, 1001);
      ASSERT_TRUE(sink.has_value()) << sink.error();
      // Pieces of 100 frames, last first, from several threads.
      std::vector<std::thread> threads;
      for (std::size_t k = 11; k-- > 0;) {
        const std::size_t first = 100 * k, n = std::min<std::size_t>(100, 1001 - first);
        threads.emplace_back(
            [&, first, n] { (*sink)->write(first, std::span<const std::int16_t>(s).subspan(2 * first, 2 * n)); });
      }
      for (auto& t : threads) t.join();
      ASSERT_TRUE((*sink)->close());
      EXPECT_EQ(bytes_of(pieces), bytes_of(whole));
      // libsndfile reads back the rate, the channels and every sample.
      SF_INFO info{};
      SNDFILE* in = sf_open(whole.c_str(), SFM_READ, &info);
      ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
      EXPECT_EQ(info.samplerate, static_cast<int>(rate));
      EXPECT_EQ(info.channels, 2);
      std::vector<short> back(s.size() + 2);
      EXPECT_EQ(sf_read_short(in, back.data(), static_cast<sf_count_t>(back.size())),
                static_cast<sf_count_t>(s.size()));
      sf_close(in);
      back.resize(s.size());
      EXPECT_EQ(back, std::vector<short>(s.begin(), s.end()));
    }
  }
}

TEST(AudioSink, Pcm16WriteFailuresComeOutAtClose) {
  TempDir dir;
  // The header itself cannot be written.
  auto full = audio_io::Pcm16Sink::create("/dev/full", audio_io::Container::Wav, 44100, 1, 10);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), "No space left on device");
  auto missing = audio_io::Pcm16Sink::create(dir.path / "no" / "x.wav", audio_io::Container::Wav, 44100, 1, 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
  // A sample write the disk refuses: that write and every later one fail,
  // and the close names the refusal.
  auto sink = audio_io::Pcm16Sink::create(dir.path / "big.wav", audio_io::Container::Wav, 44100, 1, 100'000);
  ASSERT_TRUE(sink.has_value()) << sink.error();
  const std::vector<std::int16_t> s(50'000, 1);
  {
    const testsupport::FileSizeLimit limit(64 * 1024);
    EXPECT_FALSE((*sink)->write(0, s));
  }
  EXPECT_FALSE((*sink)->write(0, std::span(s).first(10)));
  const auto closed = (*sink)->close();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), "File too large");
}

}  // namespace
