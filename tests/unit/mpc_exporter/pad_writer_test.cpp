/*
 * Drives write_pad_sample, which puts one source sound on a pad, and resample_linear, which
 * changes sample rates. Each test makes its sources in a temporary folder, writes a pad file and
 * compares the returned result with what is on disk: byte for byte when the sound should be
 * untouched, or decoded through read_back when it was converted or cut. The optional maximum
 * length and the strict flag steer the cutting; with no maximum the length and lead-in stay as
 * they are. Refused sources must leave no pad file behind.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "audio/wav_io.h"
#include "mpc_exporter/mpc_exporter.h"
#include "support.h"

namespace mx = mpc_exporter;
using testsupport::Fmt;
using testsupport::TempDir;

namespace {

// What a written pad decodes to. Samples are interleaved, so a stereo frame takes two entries.
struct Written {
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::uint16_t channels = 0;
  bool is_float = false;
  std::vector<float> samples;
  // Zero channels is the state of a file that failed to open; it gives zero frames instead of
  // dividing by zero.
  std::uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

Written read_back(const std::filesystem::path& p) {
  auto r = wav_io::open_wav_reader(p);
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed open is recorded
  // here and an empty result goes back to the caller.
  EXPECT_TRUE(r) << p;
  Written w;
  if (!r) return w;
  w.rate = r->layout().sample_rate;
  w.bits = r->layout().bits_per_sample;
  w.channels = r->layout().channels;
  w.is_float = r->layout().format == wav_io::SampleFormat::Float;
  w.samples = r->read_all_f32();
  return w;
}

// Asks soxi for one header field as text: -r is the rate, -b the bits per sample, -s the frame
// count. Trailing newlines and spaces are stripped so that the answer can be compared with
// std::to_string.
std::string soxi(const std::filesystem::path& p, const char* flag) {
  auto r = testsupport::run({"soxi", flag, p.string()});
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' ')) r.out.pop_back();
  return r.out;
}

}  // namespace

TEST(PadWriter, ReadyFilesStayByteCopies) {
  TempDir t;
  for (auto [fmt, rate] :
       {std::pair{Fmt::Pcm16, 44100u}, std::pair{Fmt::Pcm24, 48000u}, std::pair{Fmt::Pcm16, 48000u}}) {
    const auto src = t / "src.wav";
    testsupport::write_file(src, testsupport::tone_wav(fmt, rate, 2, rate / 2));
    const auto dst = t / "dst.wav";
    // The destination already exists with other content, so appending to it or keeping it would
    // fail the comparison below.
    testsupport::write_file(dst, "an older, longer pad file that must be replaced entirely");
    auto out = mx::write_pad_sample(src, dst, std::nullopt, false);
    ASSERT_TRUE(out) << out.error();
    EXPECT_FALSE(out->trimmed);
    // The tone has rate / 2 frames, for example 24000 at 48 kHz, which is half a second at either
    // rate.
    EXPECT_FLOAT_EQ(out->duration, 0.5f);
    EXPECT_EQ(testsupport::read_file(src), testsupport::read_file(dst));
    if (testsupport::have_tool("cmp")) {
      EXPECT_EQ(testsupport::run({"cmp", src.string(), dst.string()}).code, 0);
    }
  }
  // No temporary files are left beside the pad.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.path())) ++n;
  // The three passes reuse the same two names, so anything beyond src.wav and dst.wav is a
  // leftover.
  EXPECT_EQ(n, 2u);
}

TEST(PadWriter, ConvertsToSupportedRatesAndDepths) {
  TempDir t;
  struct Case {
    Fmt fmt;
    std::uint32_t rate;
    std::uint32_t want_rate;
    std::uint16_t want_bits;
  };
  // 44.1 and 48 kHz are kept and the other rates go to 44.1 kHz. 24-bit stays 24-bit, while float,
  // 8-bit and 32-bit become 16-bit integer.
  const std::vector<Case> cases = {
      {Fmt::Pcm24, 96000, 44100, 24},
      {Fmt::Float32, 48000, 48000, 16},
      {Fmt::Pcm8, 22050, 44100, 16},
      {Fmt::Pcm32, 44100, 44100, 16},
  };
  for (const auto& c : cases) {
    const auto src = t / "src.wav";
    const std::size_t frames = c.rate / 4;
    testsupport::write_file(src, testsupport::tone_wav(c.fmt, c.rate, 1, frames));
    const auto dst = t / "dst.wav";
    auto out = mx::write_pad_sample(src, dst, std::nullopt, false);
    ASSERT_TRUE(out) << out.error();
    EXPECT_FALSE(out->trimmed);
    EXPECT_NEAR(out->duration, double(frames) / c.rate, 1e-6);
    const Written w = read_back(dst);
    EXPECT_EQ(w.rate, c.want_rate) << c.rate;
    EXPECT_EQ(w.bits, c.want_bits) << c.rate;
    EXPECT_FALSE(w.is_float);
    // The frame count scales with the rate and is rounded: 24000 frames at 96 kHz become 24000 *
    // 44100 / 96000 = 11025.
    EXPECT_EQ(w.frames(), static_cast<std::uint64_t>(std::llround(frames * double(c.want_rate) / c.rate)));
    if (testsupport::have_tool("soxi")) {
      EXPECT_EQ(soxi(dst, "-r"), std::to_string(c.want_rate));
      EXPECT_EQ(soxi(dst, "-b"), std::to_string(c.want_bits));
    }
  }
}

TEST(PadWriter, UndecodableSourcesAreRefusedByNameAndMissingOnesFail) {
  TempDir t;
  testsupport::write_file(t / "notes.wav", "this is not a wave file");
  // Run once with a maximum and strict, once with neither, because the refusal must not depend on
  // whether curation was asked for.
  for (auto [max, strict] : {std::pair{std::optional<float>(2.0f), true}, std::pair{std::optional<float>(), false}}) {
    auto out = mx::write_pad_sample(t / "notes.wav", t / "copy.wav", max, strict);
    ASSERT_FALSE(out);
    // rfind with position 0 can match only at the start, so this is a prefix test; the reason
    // after the colon is left open.
    EXPECT_EQ(out.error().rfind("Cannot put notes.wav on a pad: ", 0), 0u) << out.error();
    EXPECT_FALSE(std::filesystem::exists(t / "copy.wav"));
  }

  // Source and destination are the same path here, yet the missing file must still be reported: a
  // shortcut for "already in place" may not come before the existence check.
  auto missing = mx::write_pad_sample(t / "gone.wav", t / "gone.wav", std::nullopt, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Sample file not found: " + (t / "gone.wav").string());
  EXPECT_FALSE(mx::write_pad_sample(t / "gone.wav", t / "other.wav", std::nullopt, false));

  // The same file under another spelling is not copied onto itself.
  testsupport::write_file(t / "same.wav", testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 4410));
  const std::string before = testsupport::read_file(t / "same.wav");
  auto out = mx::write_pad_sample(t / "same.wav", t.path() / "." / "same.wav", std::nullopt, false);
  ASSERT_TRUE(out);
  // The folder has to exist, because POSIX systems resolve "sub/.." by walking through it.
  std::filesystem::create_directories(t / "sub");
  out = mx::write_pad_sample(t / "same.wav", t / "sub" / ".." / "same.wav", std::nullopt, false);
  ASSERT_TRUE(out) << out.error();
  // Opening the destination for writing would empty the source when both are one file, so
  // unchanged bytes are the real check here.
  EXPECT_EQ(testsupport::read_file(t / "same.wav"), before);
}

// A source whose data chunk claims more than the file holds: the pad holds the
// same samples under a header that says how many there are, for a copy as it
// is and for one kept whole under curation.
TEST(PadWriter, ATruncatedSourceIsWrittenWithAHeaderMatchingItsData) {
  TempDir t;
  // The second case has 4411 * 3 = 13233 data bytes, an odd count, where RIFF expects a padding
  // byte after the chunk.
  for (auto [fmt, channels, frames] : {std::tuple{Fmt::Pcm16, 2, 4410}, std::tuple{Fmt::Pcm24, 1, 4411}}) {
    std::string bytes = testsupport::tone_wav(fmt, 44100, static_cast<std::uint16_t>(channels), frames);
    const std::size_t block = static_cast<std::size_t>(channels) * (fmt == Fmt::Pcm16 ? 2 : 3);
    // The data length claims half as much again as is there.
    const std::size_t data_at = bytes.find("data") + 4;
    // For the stereo case 4410 * 4 = 17640 bytes are present and 26460 are claimed.
    const std::uint32_t claimed = static_cast<std::uint32_t>(frames * block * 3 / 2);
    // RIFF lengths are little-endian, so the lowest byte is written first.
    for (int i = 0; i < 4; ++i) bytes[data_at + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
    testsupport::write_file(t / "cut.wav", bytes);
    for (auto max : {std::optional<float>(), std::optional<float>(5.0f)}) {
      // Without this the second pass could succeed on the pad the first one left.
      std::filesystem::remove(t / "pad.wav");
      auto out = mx::write_pad_sample(t / "cut.wav", t / "pad.wav", max, false);
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(soxi(t / "pad.wav", "-s"), std::to_string(frames));
      auto r = wav_io::open_wav_reader(t / "pad.wav");
      ASSERT_TRUE(r);
      // The reader repairs a length that overshoots the file, so comparing samples alone would not
      // notice a bad header in the pad.
      EXPECT_FALSE(r->repaired()) << "the pad's header still claims more than it holds";
      EXPECT_EQ(read_back(t / "pad.wav").samples, read_back(t / "cut.wav").samples);
    }
  }
}

// A sound another reader opens (AIFF) is no sound "no reader decodes": it
// goes onto the pad as the file it is.
TEST(PadWriter, AnAiffSourceIsPlacedAsItIs) {
  // sox comes with the bootstrap: without it this case could not fail.
  ASSERT_TRUE(testsupport::have_tool("sox")) << "sox is not installed (scripts/bootstrap installs it)";
  TempDir t;
  testsupport::write_file(t / "tone.wav", testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 4410));
  ASSERT_EQ(testsupport::run({"sox", (t / "tone.wav").string(), (t / "Tone.aif").string()}).code, 0);
  auto out = mx::write_pad_sample(t / "Tone.aif", t / "001_Tone.aif", std::nullopt, false);
  ASSERT_TRUE(out) << out.error();
  // 4410 frames at 44.1 kHz: the duration is known even though the file is not a WAV.
  EXPECT_FLOAT_EQ(out->duration, 0.1f);
  EXPECT_EQ(testsupport::read_file(t / "001_Tone.aif"), testsupport::read_file(t / "Tone.aif"));
}

// A sound too long to open whole is refused before anything is copied.
TEST(PadWriter, ASoundPastTheDecodeBoundIsRefused) {
  TempDir t;
  // The first 44 bytes are the header alone: 12 for RIFF, 24 for the format chunk and 8 for the
  // start of the data chunk. The lengths sit at offsets 4 and 40 and are overwritten below.
  std::string head = testsupport::tone_wav(Fmt::Pcm16, 44100, 2, 1).substr(0, 44);
  // Chosen so that the length plus 36 still fits in 32 bits and the whole file stays just under 4
  // GiB. At four bytes a frame this is about 6.8 hours of sound, so the refusal comes from the
  // length and not from the file size.
  const std::uint32_t data = 0xFFFFFF00u;
  for (int i = 0; i < 4; ++i) head[40 + i] = static_cast<char>((data >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>(((data + 36) >> (8 * i)) & 0xFF);
  testsupport::write_file(t / "Long Take.wav", head);
  // Extending the file makes the header's claim true without writing the samples; file systems
  // with sparse files store almost nothing.
  std::filesystem::resize_file(t / "Long Take.wav", head.size() + data);
  auto out = mx::write_pad_sample(t / "Long Take.wav", t / "pad.wav", std::nullopt, false);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().find("Long Take.wav"), std::string::npos) << out.error();
  EXPECT_NE(out.error().find("too long"), std::string::npos) << out.error();
  EXPECT_FALSE(std::filesystem::exists(t / "pad.wav"));
}

TEST(PadWriter, CurationCutsLeadInAndLength) {
  TempDir t;
  const std::uint32_t sr = 44100;
  auto write = [&](const std::string& name, const std::string& bytes) {
    testsupport::write_file(t / name, bytes);
    return t / name;
  };
  struct Case {
    std::string name;
    double seconds;
    double lead_sec;
    std::optional<float> max;
    bool strict;
    bool trimmed;
    double want_sec;  // written length when trimmed
  };
  // The first and third to fifth rows must come out untouched: 2.01 s is close enough to 2 s, a
  // maximum of 0.05 s is too small to be applied, and a 10 ms lead-in is short enough to stay even
  // under strict. A 40 ms lead-in is cut under strict though the sound is within the maximum,
  // leaving 1.0 - 0.040 + 0.002 = 0.962 s.
  const std::vector<Case> cases = {
      {"within_tolerance", 2.01, 0.0, 2.0f, false, false, 0},
      {"long_loose", 3.0, 0.1, 2.0f, false, true, 2.0},
      {"tiny_max", 3.0, 0.1, 0.05f, true, false, 0},
      {"no_max", 3.0, 0.1, std::nullopt, true, false, 0},
      {"strict_short_lead", 1.0, 0.010, 2.0f, true, false, 0},
      {"strict_long_lead", 1.0, 0.040, 2.0f, true, true, 1.0 - 0.040 + 0.002},
  };
  for (const auto& c : cases) {
    const auto frames = static_cast<std::size_t>(c.seconds * sr);
    const auto lead = static_cast<std::size_t>(c.lead_sec * sr);
    const auto src = write(c.name + ".wav", testsupport::hit_wav(sr, lead, frames));
    const auto dst = t / (c.name + "_out.wav");
    auto out = mx::write_pad_sample(src, dst, c.max, c.strict);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->trimmed, c.trimmed) << c.name;
    if (!c.trimmed) {
      EXPECT_NEAR(out->duration, c.seconds, 1e-4) << c.name;
      // An untrimmed sound at a supported rate and depth is a plain copy, so there are no cut
      // edges to examine.
      EXPECT_EQ(testsupport::read_file(src), testsupport::read_file(dst)) << c.name;
      continue;
    }
    // Two frames of slack cover the truncation of seconds to whole frames, here and in the casts
    // above.
    EXPECT_NEAR(out->duration, c.want_sec, 2.0 / sr) << c.name;
    const Written w = read_back(dst);
    EXPECT_EQ(w.rate, sr);
    EXPECT_EQ(w.bits, 16);
    EXPECT_NEAR(static_cast<double>(w.frames()) / sr, out->duration, 1e-6);
    // Faded in from silence (a lead-in was removed) and out to silence.
    EXPECT_NEAR(w.samples.front(), 0.0f, 1e-4) << c.name;
    EXPECT_NEAR(w.samples.back(), 0.0f, 1e-4) << c.name;
    // 2 ms of pre-roll stay before the hit.
    const std::size_t preroll = static_cast<std::size_t>(0.002 * sr);
    // The pre-roll is 88 frames (0.002 * 44100, truncated). The last of them is left out so that a
    // hit landing one frame early does not fail the check.
    for (std::size_t i = 0; i < preroll - 1; ++i) {
      EXPECT_NEAR(w.samples[i], 0.0f, 1e-4) << c.name << " " << i;
    }
    float peak_after = 0;
    // The hit must begin within 200 frames of the pre-roll. An uncut lead-in of 0.1 s is 4410
    // frames and would leave this window silent, so this also proves the cut for the loose case.
    for (std::size_t i = preroll; i < preroll + 200; ++i) peak_after = std::max(peak_after, std::fabs(w.samples[i]));
    EXPECT_GT(peak_after, 0.1f) << c.name;
  }
}

TEST(PadWriter, SilentAndTinyCuts) {
  TempDir t;
  // A silent sample longer than the maximum is cut from frame 0, no fade-in.
  testsupport::write_file(
      t / "silent.wav", testsupport::wav_bytes(Fmt::Pcm16, 44100, 1, 44100 * 3, [](std::size_t, int) { return 0.0; }));
  auto out = mx::write_pad_sample(t / "silent.wav", t / "silent_out.wav", 2.0f, false);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->trimmed);
  EXPECT_NEAR(out->duration, 2.0f, 1e-6);

  // Three frames kept at 1 kHz: the fade-out is one frame (the last one is
  // silenced) and there is no fade-in.
  const std::size_t frames = 1000;
  // Only the last frame is loud, so the quiet 0.05 before it counts as lead-in. The 2 ms of
  // pre-roll are two frames at 1 kHz, so frames 997 to 999 are kept.
  testsupport::write_file(t / "tick.wav", testsupport::wav_bytes(Fmt::Pcm16, 1000, 1, frames, [&](std::size_t f, int) {
                            return f == frames - 1 ? 0.9 : 0.05;
                          }));
  out = mx::write_pad_sample(t / "tick.wav", t / "tick_out.wav", 2.0f, true);
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->trimmed);
  const Written w = read_back(t / "tick_out.wav");
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_EQ(w.frames(), 132u);  // 3 frames at 1 kHz, resampled
  // The quiet level survives at the front, which shows that no fade-in was applied to so short a
  // cut.
  EXPECT_NEAR(w.samples.front(), 0.05f, 2e-4);
  EXPECT_NEAR(w.samples.back(), 0.0f, 2e-4);
}

TEST(Resample, LinearBetweenNeighbours) {
  const std::vector<float> four = {0.0f, 1.0f, 2.0f, 3.0f};
  // The output length is rounded: 4 * 44100 / 48000 = 3.675 gives 4 frames.
  EXPECT_EQ(mx::resample_linear(four, 1, 48000, 44100).size(), 4u);
  EXPECT_EQ(mx::resample_linear(four, 1, 44100, 44100), four);
  EXPECT_EQ(mx::resample_linear(std::vector<float>{0.5f, -0.5f}, 2, 48000, 44100),
            (std::vector<float>{0.5f, -0.5f}));  // one frame
  const auto up = mx::resample_linear(four, 1, 22050, 44100);
  ASSERT_EQ(up.size(), 8u);
  // Doubling the rate puts output frame 1 at source position 0.5, halfway between 0 and 1.
  EXPECT_FLOAT_EQ(up[1], 0.5f);
  EXPECT_FLOAT_EQ(up[7], 3.0f);  // never extrapolates past the last frame
  // Channels are interpolated apart: the frames (0, 10) and (2, 20) give (1, 15) between them, and
  // the last frame is held for the position past the end.
  const auto st = mx::resample_linear(std::vector<float>{0, 10, 2, 20}, 2, 1, 2);
  EXPECT_EQ(st, (std::vector<float>{0, 10, 1, 15, 2, 20, 2, 20}));
}
