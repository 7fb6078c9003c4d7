// Sample files: decoding every supported depth, the writer's depth rule and
// dither, atomic replacement, file enhancement and the pitch shift.
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include "fixtures.h"
#include "sample_enhancer/sample_enhancer.h"
#include "support/file_size_limit.h"

namespace se = sample_enhancer;
using namespace enhancer_test;

namespace {

// The dither of the writer, written out independently for a few positions.
std::int32_t expected_pcm16(float x, std::uint64_t i) {
  // The dither depends only on the sample position, with the product wrapping modulo 2^64, so no
  // generator state is carried along. At position 0 the product is 0 and p and q below are just
  // the two added constants.
  const std::uint64_t h = i * 0x5851f42d4c957f2dULL;
  const std::uint64_t p = h + 0xbd05b0d13a89cff2ULL, q = h + 0x14057b7ef767814fULL;
  // Shifting by 32 keeps the upper half of p and shifting by 50 keeps its top 14 bits, so the XOR
  // always fits 32 bits and the cast drops nothing.
  const float ra = static_cast<float>(static_cast<std::uint32_t>((p >> 32) ^ (p >> 50)));
  const float rb = static_cast<float>(static_cast<std::uint32_t>((q >> 32) ^ (q >> 50)));
  // The factor is 2^-32, which brings ra to 0..1. Less 0.5 and divided by 32767, each term is at
  // most half a 16-bit step either way, so d1 and d2 together stay within one step.
  const float d1 = (ra * 2.3283064365386963e-10f - 0.5f) / 32767.0f;
  const float d2 = (rb * 2.3283064365386963e-10f - 0.5f) / 32767.0f;
  // The test compares integers exactly, so the order of the additions matters: d2 goes in before
  // d1, and another order could round differently. Clamping to ±1 before scaling keeps the result
  // at -32767 or above.
  float y = std::clamp((x + d2) + d1, -1.0f, 1.0f) * 32767.0f;
  // The cast truncates toward zero. For x = -1.0 a dither of +0.4 step gives -32766.6, stored as
  // -32766, while a negative dither is clamped back to -32767.
  return static_cast<std::int32_t>(std::clamp(y, -32768.0f, 32767.0f));
}

// Lists hidden files too, so a leftover temporary shows up whatever its name. The names are sorted
// because directory_iterator promises no order.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// The semicolon makes the result that of the last command alone, so only the presence of soxi on
// the PATH decides, not how the first call ends.
bool have_soxi() { return std::system("soxi -V0 /dev/null > /dev/null 2>&1; command -v soxi > /dev/null") == 0; }

// Returns what soxi prints for one flag, without trailing newlines and spaces. If the command
// can't be started the result is empty, which then fails the caller's comparison.
std::string soxi(const std::string& flag, const fs::path& p) {
  const std::string cmd = "soxi " + flag + " '" + p.string() + "'";
  std::FILE* f = ::popen(cmd.c_str(), "r");
  char buf[128] = {};
  std::string out;
  if (f) {
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

// The files are written by libsndfile directly, so the decoder is checked against an independent
// encoder rather than against save_wav.
TEST(LoadAudio, DecodesEveryDepthAtTwoToTheBitsMinusOne) {
  TempDir dir;
  // Values that every depth stores exactly.
  const std::vector<float> x = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f, 0.75f};
  struct Case {
    int subtype;
    std::uint16_t bits;
  };
  for (const Case c : {Case{SF_FORMAT_PCM_U8, 8}, Case{SF_FORMAT_PCM_16, 16}, Case{SF_FORMAT_PCM_24, 24},
                       Case{SF_FORMAT_PCM_32, 32}, Case{SF_FORMAT_FLOAT, 32}}) {
    // Named by subtype and not by bits, because 32-bit integer and float share the same depth and
    // would otherwise get the same file name.
    const fs::path p = dir / ("d" + std::to_string(c.subtype) + ".wav");
    write_wav(p, x, 48000, 2, c.subtype);
    auto a = se::load_audio(p);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->sample_rate, 48000u);
    EXPECT_EQ(a->channels, 2);
    // Float files report 32, just like 32-bit integer ones, so bit_depth alone doesn't tell the
    // two apart.
    EXPECT_EQ(a->bit_depth, c.bits);
    // Exact equality holds because each value times 2^(bits-1) is a whole number: at 8 bits 0.75
    // is stored as 96 and -1.0 as -128. A value of +1.0 would need 128, which doesn't fit, so it
    // is not in the list.
    EXPECT_EQ(a->samples, x) << c.bits;
  }
  // A 16-bit value s reads as s / 32768 exactly.
  const fs::path p16 = dir / "lsb.wav";
  write_wav(p16, {1.0f / 32768.0f, -3.0f / 32768.0f}, 44100, 1, SF_FORMAT_PCM_16);
  EXPECT_EQ(se::load_audio(p16)->samples, (std::vector<float>{1.0f / 32768.0f, -3.0f / 32768.0f}));
}

TEST(LoadAudio, FailuresNameTheFileAndKeepTheReadersText) {
  TempDir dir;
  write_bytes(dir / "notes.wav", "just some text, not audio");
  write_bytes(dir / "empty.wav", "");
  fs::create_directory(dir / "folder.wav");
  // A header claiming 0 channels, and one claiming 500 Hz.
  write_bytes(dir / "nochan.wav", pcm_header(0, 44100, 16, 4) + std::string(4, '\0'));
  // Both damaged headers are followed by the four data bytes they claim, so the channel count or
  // the rate is the only thing wrong with the file.
  write_bytes(dir / "slow.wav", pcm_header(1, 500, 16, 4) + std::string(4, '\0'));
  const std::string not_wav = "this is not a WAV file (it is empty, damaged, or a macOS \"._\" metadata file)";
  struct Case {
    const char* name;
    // The two files that are no WAV at all spell out the whole message; the other cases give only
    // the part up to the reason.
    std::string want_prefix;
  };
  for (const Case& c :
       {Case{"notes.wav", "Can't read notes.wav: " + not_wav}, Case{"empty.wav", "Can't read empty.wav: " + not_wav},
        Case{"folder.wav", "Can't read folder.wav: "}, Case{"missing.wav", "Can't read missing.wav: "},
        Case{"nochan.wav", "Can't read nochan.wav: "}, Case{"slow.wav", "Can't read slow.wav: "}}) {
    auto a = se::load_audio(dir / c.name);
    ASSERT_FALSE(a) << c.name;
    // load_audio gets the full path, but the message must carry the bare file name.
    EXPECT_TRUE(a.error().starts_with(c.want_prefix)) << a.error();
    // Requires some reason after the prefix. For folder.wav the fixed text is 13 characters and
    // the name 10, so a message of 23 characters, with nothing after the colon, fails.
    EXPECT_GT(a.error().size(), std::string("Can't read : ").size() + std::strlen(c.name)) << a.error();
  }
}

TEST(LoadAudio, TruncatedDataChunkYieldsWhatCanBeRead) {
  TempDir dir;
  std::string body;
  for (std::int16_t v : {std::int16_t(1000), std::int16_t(-2000), std::int16_t(3000)}) {
    // WAV samples are little-endian, so the low byte goes first: -2000 is 0xF830 and is written as
    // 0x30, 0xF8.
    body.push_back(static_cast<char>(v & 0xFF));
    body.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  write_bytes(dir / "cut.wav", pcm_header(1, 44100, 16, 2000) + body);  // claims 1000 samples, holds 3
  auto a = se::load_audio(dir / "cut.wav");
  ASSERT_TRUE(a) << a.error();
  // The length comes from the bytes present, not from the header's claim: three samples, with no
  // padding up to 1000.
  EXPECT_EQ(a->samples, (std::vector<float>{1000 / 32768.0f, -2000 / 32768.0f, 3000 / 32768.0f}));
}

TEST(SaveWav, DepthRuleDitherAndSaturation) {
  TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Covers both overloads, full scale, NaN, silence, plain values and one value far below a 16-bit
  // step (1e-6 is about 0.03 of a step). The same eight samples make four stereo frames or eight
  // mono ones.
  const std::vector<float> x = {1.5f, -1.0f, -1.5f, nan, 0.0f, 0.25f, -0.25f, 1e-6f};
  ASSERT_TRUE(se::save_wav(dir / "a16.wav", x, 44100, 16, 2));
  ASSERT_TRUE(se::save_wav(dir / "a24.wav", x, 44100, 24, 2));
  ASSERT_TRUE(se::save_wav(dir / "a8.wav", x, 22050, 8, 1));
  ASSERT_TRUE(se::save_wav(dir / "a32.wav", x, 96000, 32, 1));

  const RawWav r16 = read_raw(dir / "a16.wav");
  EXPECT_EQ(r16.subtype, SF_FORMAT_PCM_16);
  EXPECT_EQ(r16.channels, 2);
  ASSERT_EQ(r16.samples.size(), x.size());
  EXPECT_EQ(r16.samples[0], 32767);
  // The dither can lift -1.0 by less than one step, so truncation gives -32767 or -32766. The loop
  // below then pins down which of them it is.
  EXPECT_TRUE(r16.samples[1] == -32767 || r16.samples[1] == -32766);
  EXPECT_TRUE(r16.samples[2] == -32767 || r16.samples[2] == -32766);  // never -32768
  EXPECT_EQ(r16.samples[3], 0);                                       // NaN
  // The dither position counts interleaved samples, not frames, so the left and right samples of
  // one frame get different dither.
  for (std::size_t i = 0; i < x.size(); ++i) {
    // expected_pcm16 has no NaN case, and converting NaN to an integer is undefined, so that
    // sample is checked only by the line above.
    if (!std::isnan(x[i])) {
      EXPECT_EQ(r16.samples[i], expected_pcm16(x[i], i)) << i;
    }
  }

  const RawWav r24 = read_raw(dir / "a24.wav");
  EXPECT_EQ(r24.subtype, SF_FORMAT_PCM_24);
  // 24-bit output has no dither: values are clamped, scaled by 8388607 and truncated toward zero.
  // 0.25 gives 2097151.75 and is stored as 2097151; 1e-6 gives 8.39 and is stored as 8.
  const std::vector<std::int32_t> want24 = {8388607, -8388607, -8388607, 0, 0, 2097151, -2097151, 8};
  EXPECT_EQ(r24.samples, want24);

  EXPECT_EQ(read_raw(dir / "a8.wav").subtype, SF_FORMAT_PCM_16);   // 8-bit sources become 16-bit
  EXPECT_EQ(read_raw(dir / "a32.wav").subtype, SF_FORMAT_PCM_24);  // 32-bit sources become 24-bit
  EXPECT_EQ(read_raw(dir / "a32.wav").rate, 96000);
}

TEST(SaveWav, SixteenBitRoundTripStaysWithinTwoSteps) {
  TempDir dir;
  const auto x = noise(20000, 0.9f);
  write_wav(dir / "src.wav", x, 44100, 1, SF_FORMAT_PCM_16);
  const RawWav src = read_raw(dir / "src.wav");
  auto a = se::load_audio(dir / "src.wav");
  ASSERT_TRUE(a);
  ASSERT_TRUE(se::save_wav(dir / "back.wav", a->samples, a->sample_rate, a->bit_depth, a->channels));
  const RawWav back = read_raw(dir / "back.wav");
  ASSERT_EQ(back.samples.size(), src.samples.size());
  int max_err = 0, differing = 0;
  for (std::size_t i = 0; i < src.samples.size(); ++i) {
    // Two steps is the exact bound. A stored 20000 is read as 20000 / 32768 and scaled back to
    // 19999.39; up to one step of dither and the truncation then give 19998 to 20000.
    max_err = std::max(max_err, std::abs(back.samples[i] - src.samples[i]));
    differing += back.samples[i] != src.samples[i];
  }
  EXPECT_LE(max_err, 2);
  EXPECT_GT(differing, 0);  // not a bit copy: x 32767 / 32768 plus dither
}

TEST(SaveWav, SameBufferGivesIdenticalBytes) {
  TempDir dir;
  const auto x = noise(30000, 0.7f, 99);
  // Covers the dithered and the undithered path. Whole files are compared, so the header must not
  // vary between runs either.
  for (std::uint16_t bits : {16, 24}) {
    ASSERT_TRUE(se::save_wav(dir / "one.wav", x, 44100, bits, 2));
    ASSERT_TRUE(se::save_wav(dir / "two.wav", x, 44100, bits, 2));
    EXPECT_EQ(read_bytes(dir / "one.wav"), read_bytes(dir / "two.wav")) << bits;
  }
}

TEST(SaveWav, CreatesFoldersAndWritesBareNamesInTheWorkingFolder) {
  TempDir dir;
  const std::vector<float> x(100, 0.1f);
  ASSERT_TRUE(se::save_wav(dir / "a" / "b" / "c" / "deep.wav", x, 44100, 16, 1));
  EXPECT_TRUE(fs::is_regular_file(dir / "a" / "b" / "c" / "deep.wav"));

  // The working folder belongs to the whole process. It is restored before any assertion, since a
  // failing ASSERT leaves the test at once and later tests would start in a folder that TempDir
  // has deleted.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // A bare name has an empty parent path, so there is no folder to create and the file must land
  // in the working folder.
  auto r = se::save_wav("bare.wav", x, 44100, 16, 1);
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_regular_file(dir / "bare.wav"));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a", "bare.wav"}));  // no temporary left
}

TEST(SaveWav, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path target = dir / "keep.wav";
  write_wav(target, sine(1000, 440, 44100, 0.5f), 44100, 1, SF_FORMAT_PCM_16);
  const std::string old_bytes = read_bytes(target);

  // A file-size limit makes the write fail half-way, as a full disk would.
  const auto r = [&] {
    // The lambda confines the limit to this one save, so the checks after it run outside its
    // scope. The new audio needs about 400,000 bytes against a limit of 65,536, so the write can't
    // complete.
    const testsupport::FileSizeLimit limit(64 * 1024);
    return se::save_wav(target, noise(200000, 0.5f), 44100, 16, 1);
  }();

  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  // The old content must survive byte for byte, which rules out writing straight into the target.
  EXPECT_EQ(read_bytes(target), old_bytes);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.wav"});

  // A parent that is a file: the OS text comes back unchanged.
  write_bytes(dir / "plain", "x");
  auto r2 = se::save_wav(dir / "plain" / "x.wav", std::vector<float>{0.0f}, 44100, 16, 1);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "Not a directory");
}

TEST(SaveWav, SoxiSeesTheDepthRateAndChannels) {
  // Skipping returns from the test at once, so nothing below runs without the tool.
  if (!have_soxi()) GTEST_SKIP() << "soxi not installed";
  TempDir dir;
  write_wav(dir / "f32.wav", noise(4800, 0.5f), 48000, 2, SF_FORMAT_FLOAT);
  write_wav(dir / "u8.wav", noise(2205, 0.5f), 22050, 1, SF_FORMAT_PCM_U8);
  struct Case {
    // The expected values are text because they are compared with what soxi prints.
    const char* in;
    const char* bits;
    const char* rate;
    const char* chans;
  };
  for (const Case c : {Case{"f32.wav", "24", "48000", "2"}, Case{"u8.wav", "16", "22050", "1"}}) {
    const fs::path out = dir / (std::string("enh_") + c.in);
    auto r = se::enhance_file(dir / c.in, out, se::preset_for_vibe("Pop"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(soxi("-b", out), c.bits) << c.in;
    EXPECT_EQ(soxi("-r", out), c.rate) << c.in;
    EXPECT_EQ(soxi("-c", out), c.chans) << c.in;
    EXPECT_EQ(soxi("-e", out), "Signed Integer PCM") << c.in;
  }
}

TEST(SaveWav, EveryChannelCountIsWrittenWhole) {
  TempDir dir;
  // 3,001 frames: more than one write chunk for every count, and chunks of
  // 4,096 samples would split a frame for 3, 5, 6 and 7 channels.
  for (int ch = 1; ch <= 8; ++ch) {
    for (int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24}) {
      const std::string name = "ch" + std::to_string(ch) + (subtype == SF_FORMAT_PCM_16 ? "_16" : "_24");
      write_wav(dir / (name + ".wav"), noise(3001 * static_cast<std::size_t>(ch), 0.5f), 44100, ch, subtype);
      const fs::path out = dir / (name + "_out.wav");
      auto r = se::enhance_file(dir / (name + ".wav"), out, se::preset_for_vibe("Lo-fi"));
      ASSERT_TRUE(r) << name << ": " << r.error();
      const RawWav back = read_raw(out);
      EXPECT_EQ(back.channels, ch) << name;
      // A chunk that split a frame would show here as a wrong count. With 3 channels, 4,096
      // samples are 1,365 frames and one sample left over.
      EXPECT_EQ(back.frames, 3001) << name;
      EXPECT_EQ(soxi("-c", out), std::to_string(ch)) << name;
    }
  }
}

TEST(EnhanceFile, WritingOverTheDecodedSamplesGivesTheSameBytesAsACopy) {
  // enhance_file renders into the samples it decoded; enhance_decoded leaves
  // the caller's samples alone. Five to eight channels run as two groups of
  // lanes over one buffer, so a group writing where the other still reads
  // would show.
  TempDir dir;
  for (int ch = 1; ch <= 8; ++ch) {
    const std::string name = "in" + std::to_string(ch);
    // A 24-bit source gives 24-bit output, which is finer than 16 bits and undithered, so small
    // differences between the two renders reach the compared bytes. The seed changes with the
    // channel count.
    write_wav(dir / (name + ".wav"), noise(5003 * static_cast<std::size_t>(ch), 0.6f, ch), 44100, ch, SF_FORMAT_PCM_24);
    const auto p = se::preset_for_vibe("Lo-fi");
    ASSERT_TRUE(se::enhance_file(dir / (name + ".wav"), dir / (name + "_a.wav"), p)) << name;
    auto decoded = se::load_audio(dir / (name + ".wav"));
    ASSERT_TRUE(decoded) << name;
    // A real copy, taken before the call, so that the comparison below can detect a change made to
    // the caller's buffer.
    const auto before = decoded->samples;
    auto pre = se::compute_metrics(decoded->samples, decoded->sample_rate, decoded->bit_depth, decoded->channels);
    ASSERT_TRUE(se::enhance_decoded(*decoded, pre, dir / (name + ".wav"), dir / (name + "_b.wav"), p)) << name;
    EXPECT_EQ(decoded->samples, before) << name;
    EXPECT_EQ(read_bytes(dir / (name + "_a.wav")), read_bytes(dir / (name + "_b.wav"))) << name;
  }
}

TEST(LoadAudio, NonFiniteFloatSamplesBecomeSilence) {
  TempDir dir;
  auto x = sine(22050, 200, 44100, 0.5f);
  x[100] = std::numeric_limits<float>::quiet_NaN();
  x[200] = std::numeric_limits<float>::infinity();
  x[300] = -std::numeric_limits<float>::infinity();
  // Only the float subtype can carry NaN and infinity into the file; integer formats have no code
  // for them.
  write_wav(dir / "nan.wav", x, 44100, 1, SF_FORMAT_FLOAT);
  auto a = se::load_audio(dir / "nan.wav");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->samples[100], 0.0f);
  EXPECT_EQ(a->samples[200], 0.0f);
  EXPECT_EQ(a->samples[300], 0.0f);
  // The neighbour of a bad sample must come through bit for bit, so the repair touches single
  // samples only.
  EXPECT_EQ(a->samples[101], x[101]);

  // One NaN must not silence the render: sox measures the output as audible.
  auto r = se::enhance_file(dir / "nan.wav", dir / "out.wav", se::preset_for_vibe("Modern Trap"));
  ASSERT_TRUE(r) << r.error();
  // -20 dB is an amplitude of 0.1, the same threshold that is applied to sox's own measurement
  // below.
  EXPECT_GT(r->post_metrics.rms_db, -20.0f);
  // sox prints its statistics on stderr, hence the redirection before grep. The run of spaces in
  // the pattern must match sox's column layout.
  const std::string cmd = "sox '" + (dir / "out.wav").string() + "' -n stat 2>&1 | grep 'RMS     amplitude'";
  std::FILE* f = ::popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {};
  // A null here means grep let no line through, for instance because sox could not run.
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  ::pclose(f);
  const std::string text(line);
  const double rms = std::strtod(text.substr(text.find(':') + 1).c_str(), nullptr);
  EXPECT_GT(rms, 0.1) << text;
}

TEST(SaveWav, InPlaceWritesRefuseLinksKeepModesAndLongNames) {
  TempDir dir;
  const auto x = drum_hit(4000, 44100);

  // A symbolic link (relative, through a second link) is never written
  // through nor replaced: the file it names and both links stay as they were.
  fs::create_directory(dir / "real");
  write_wav(dir / "real" / "kick.wav", x, 44100, 1, SF_FORMAT_PCM_16);
  fs::create_symlink("real/kick.wav", dir / "hop.wav");
  // A relative link target is resolved from the folder that holds the link, so link.wav leads to
  // hop.wav and that one to real/kick.wav, whatever the working folder is.
  fs::create_symlink("hop.wav", dir / "link.wav");
  const std::string before = read_bytes(dir / "real" / "kick.wav");
  auto r = se::enhance_file(dir / "link.wav", dir / "link.wav", se::preset_for_vibe("Club"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("is a link"), std::string::npos) << r.error();
  // read_symlink returns the stored target without following it, so this shows that the link
  // itself was not replaced by a regular file.
  EXPECT_EQ(fs::read_symlink(dir / "link.wav"), "hop.wav");
  EXPECT_EQ(fs::read_symlink(dir / "hop.wav"), "real/kick.wav");
  EXPECT_EQ(read_bytes(dir / "real" / "kick.wav"), before);
  EXPECT_EQ(entries(dir / "real"), std::vector<std::string>{"kick.wav"});

  // A file of mode 0640 keeps it when rewritten.
  write_wav(dir / "private.wav", x, 44100, 1, SF_FORMAT_PCM_16);
  // Set explicitly because the mode of a new file depends on the umask of whoever runs the tests.
  fs::permissions(dir / "private.wav", fs::perms(0640));
  ASSERT_TRUE(se::enhance_file(dir / "private.wav", dir / "private.wav", se::preset_for_vibe("Pop")));
  EXPECT_EQ(fs::status(dir / "private.wav").permissions() & fs::perms::mask, fs::perms(0640));

  // A name of 243 bytes (the ".wav" included) leaves no room for a temporary
  // name built from it; the write still works.
  const std::string long_name = std::string(239, 'k') + ".wav";
  // 243 bytes still fit the usual limit of 255 for one name, but only 12 bytes remain for any
  // suffix.
  ASSERT_EQ(long_name.size(), 243u);
  auto w = se::enhance_file(dir / "private.wav", dir / long_name, se::preset_for_vibe("Pop"));
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(read_raw(dir / long_name).frames, 4000);
}

TEST(EnhanceFile, ResultRecordAndByteIdenticalRuns) {
  TempDir dir;
  std::vector<float> x;
  // Builds interleaved stereo from a mono hit, with the right channel at 0.8 of the left. The
  // comma keeps both pushes in the one loop body.
  for (float v : drum_hit(22050, 44100)) x.push_back(v), x.push_back(v * 0.8f);
  write_wav(dir / "kick.wav", x, 44100, 2, SF_FORMAT_PCM_16);
  const auto p = se::preset_for_vibe("Club");
  auto a = se::enhance_file(dir / "kick.wav", dir / "out" / "kick_enh.wav", p);
  ASSERT_TRUE(a) << a.error();
  auto b = se::enhance_file(dir / "kick.wav", dir / "out" / "again.wav", p);
  ASSERT_TRUE(b);
  // The two outputs have different names, so equal bytes also show that neither the path nor the
  // time of writing gets into the file.
  EXPECT_EQ(read_bytes(dir / "out" / "kick_enh.wav"), read_bytes(dir / "out" / "again.wav"));

  EXPECT_EQ(a->original_path, (dir / "kick.wav").string());
  EXPECT_EQ(a->output_path, (dir / "out" / "kick_enh.wav").string());
  EXPECT_EQ(a->original_filename, "kick.wav");
  EXPECT_EQ(a->new_filename, "kick_enh.wav");
  EXPECT_EQ(a->status, "success");
  EXPECT_EQ(a->applied_params, p);
  EXPECT_EQ(a->pre_metrics.bit_depth, 16);
  EXPECT_EQ(a->post_metrics.channels, 2);
  EXPECT_LT(a->post_metrics.peak_db, -0.3f + 0.01f);  // Club's ceiling
  const auto obj = a->serialize();
  std::vector<std::string> keys;
  for (const auto& kv : obj) keys.emplace_back(kv.key());
  // Comparing vectors checks the order of the keys as well as their names, so moving a field in
  // serialize fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"original_path", "output_path", "original_filename", "new_filename",
                                            "pre_metrics", "post_metrics", "applied_params", "status"}));

  // The written file holds what post_metrics measured, up to the 16-bit dither.
  auto back = se::load_audio(dir / "out" / "kick_enh.wav");
  ASSERT_TRUE(back);
  EXPECT_NEAR(se::compute_metrics(back->samples, 44100, 16, 2).rms_db, a->post_metrics.rms_db, 0.01f);
}

TEST(EnhanceFile, InPlaceRewriteAndEmptyFiles) {
  TempDir dir;
  const fs::path f = dir / "snare.wav";
  write_wav(f, drum_hit(8000, 44100), 44100, 1, SF_FORMAT_PCM_24);
  const std::string before = read_bytes(f);
  auto r = se::enhance_file(f, f, se::preset_for_vibe("Dark"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(read_bytes(f), before);
  EXPECT_EQ(read_raw(f).frames, 8000);
  // The rewrite must leave neither a temporary nor a backup beside the file.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"snare.wav"});

  // A WAV without samples is processed, measured and written empty.
  write_wav(dir / "empty.wav", {}, 44100, 1, SF_FORMAT_PCM_16);
  auto e = se::enhance_file(dir / "empty.wav", dir / "empty_out.wav", se::preset_for_vibe(""));
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->pre_metrics.instrument, "Unknown");
  EXPECT_EQ(read_raw(dir / "empty_out.wav").frames, 0);

  // A failed load writes nothing.
  auto bad = se::enhance_file(dir / "nope.wav", dir / "nope_out.wav", se::preset_for_vibe(""));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Can't read nope.wav: "));
  EXPECT_FALSE(fs::exists(dir / "nope_out.wav"));
}

TEST(PitchShift, LengthsAndInterpolation) {
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  // Twelve semitones up is a ratio of 2, so output frame j reads input frame 2j and 1,000 frames
  // become 500. Reading whole positions needs no interpolation.
  const auto up = se::pitch_shift_resample(ramp, 1, 12.0f);
  ASSERT_EQ(up.size(), 500u);
  for (std::size_t j = 0; j < up.size(); j += 37) EXPECT_FLOAT_EQ(up[j], ramp[2 * j]);
  const auto down = se::pitch_shift_resample(ramp, 1, -12.0f);
  ASSERT_EQ(down.size(), 2000u);
  // An octave down reads at half speed: output frame 3 sits at input position 1.5.
  EXPECT_FLOAT_EQ(down[3], (ramp[1] + ramp[2]) / 2.0f);  // halfway between frames 1 and 2
  // The last output frame, 1999, reads position 999.5, which has no frame 1000 to blend with.
  EXPECT_EQ(down.back(), ramp.back());                   // positions past the end hold the last frame
  // A shift this small returns the input as it is, with its length and every sample unchanged.
  EXPECT_EQ(se::pitch_shift_resample(ramp, 1, 0.0005f), ramp);

  const std::vector<float> three(10, 0.5f);
  // Ten samples in three channels are three whole frames and one stray sample. 3 / 2 = 1.5 frames
  // rounds to 2, which makes 6 samples.
  EXPECT_EQ(se::pitch_shift_resample(three, 3, 12.0f).size(), 6u);
  EXPECT_EQ(se::pitch_shift_resample(std::vector<float>{0.3f, 0.4f}, 2, 5.0f),
            (std::vector<float>{0.3f, 0.4f}));  // one frame

  const std::vector<float> second(44100, 0.1f);
  // These two lengths pin rounding to the nearest frame: 44100 / 2^(0.03/12) is about 44023.65 and
  // gives 44024, while the next one is about 44189.25 and gives 44189. Always rounding down or
  // always up would fail one of them.
  EXPECT_EQ(se::pitch_shift_resample(second, 1, 0.03f).size(), 44024u);
  EXPECT_EQ(se::pitch_shift_resample(second, 1, -0.035f).size(), 44189u);
}

TEST(DefaultPaths, EnhancedAndRoundRobin) {
  struct Case {
    const char* in;
    const char* enhanced;
    const char* rr;
  };
  // A .wav extension keeps its own spelling, and a missing or different one becomes .wav. A stem
  // that is not valid UTF-8 is replaced by "sample", while its folder is kept.
  for (const Case c : {Case{"/k/kick.wav", "/k/kick_enhanced.wav", "/k/round_robin"},
                       Case{"/k/Kick 01.WAV", "/k/Kick 01_enhanced.WAV", "/k/round_robin"},
                       Case{"/k/kick", "/k/kick_enhanced.wav", "/k/round_robin"},
                       Case{"/k/hat.aiff", "/k/hat_enhanced.wav", "/k/round_robin"},
                       Case{"snare.wav", "snare_enhanced.wav", "round_robin"},
                       Case{"/k/\xff\xfe.wav", "/k/sample_enhanced.wav", "/k/round_robin"}}) {
    EXPECT_EQ(se::default_enhanced_path(c.in).string(), c.enhanced);
    EXPECT_EQ(se::default_round_robin_dir(c.in).string(), c.rr);
  }
  // Here the invalid byte is replaced by U+FFFD, encoded as EF BF BD, and the rest of the path
  // stays readable.
  EXPECT_EQ(se::path_text("/k/\xff.wav"), "/k/\xEF\xBF\xBD.wav");
}

// The place a tool writes is claimed in the folder the kernel really writes
// into: "..", "." and links in the folder part are resolved first (a folder
// that is not there yet is not made for it), and a name that is no file name
// is refused rather than numbered.
TEST(ToolOutputPath, ResolvesTheFolderAndRefusesNamesThatAreNoFile) {
  TempDir dir;
  fs::create_directories(dir / "Outs");
  fs::create_directories(dir / "Far" / "Deep");
  fs::create_symlink(dir / "Far" / "Deep", dir / "lnk");
  struct Case {
    fs::path wanted, gives;
  };
  // Resolving ".." purely on the text would get lnk/../a.wav wrong: lnk points to Far/Deep, whose
  // parent is Far and not the folder holding the link. A missing folder such as "new" can only be
  // cancelled by the ".." after it.
  for (const Case& c : {Case{dir / "Outs" / "new" / ".." / "a.wav", dir / "Outs" / "a.wav"},
                        Case{dir / "Outs" / "." / "a.wav", dir / "Outs" / "a.wav"},
                        Case{dir / "lnk" / "a.wav", dir / "Far" / "Deep" / "a.wav"},
                        Case{dir / "lnk" / ".." / "a.wav", dir / "Far" / "a.wav"},
                        Case{dir / "Outs" / "new" / ".." / ".." / "lnk" / "a.wav", dir / "Far" / "Deep" / "a.wav"}}) {
    const auto got = se::tool_output_path(c.wanted);
    ASSERT_TRUE(got) << c.wanted << ": " << got.error();
    EXPECT_EQ(*got, c.gives) << c.wanted;
  }
  EXPECT_FALSE(fs::exists(dir / "Outs" / "new"));

  // Appending an empty component leaves a trailing separator, so the last path has no file name at
  // all; the other two end in names that always mean a folder.
  for (const fs::path& folder : {dir / "Outs" / ".", dir / "Outs" / "..", dir / "Outs" / ""}) {
    const auto got = se::tool_output_path(folder);
    // The streamed text is evaluated only when the assertion fails, that is when got holds a path,
    // so reading *got is valid there.
    ASSERT_FALSE(got) << folder << " gave " << *got;
    EXPECT_NE(got.error().find("names a folder, not a file"), std::string::npos) << got.error();
  }
  EXPECT_EQ(entries(dir / "Outs"), std::vector<std::string>{});
}
