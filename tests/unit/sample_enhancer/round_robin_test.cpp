// Round-robin takes.
#include "fixtures.h"
#include "sample_enhancer/sample_enhancer.h"

namespace se = sample_enhancer;
using namespace enhancer_test;

TEST(RoundRobin, FourTakesWithTheirNamesLengthsAndShapes) {
  TempDir dir;
  const auto x = drum_hit(44100, 44100);
  write_wav(dir / "kick.wav", x, 44100, 1, SF_FORMAT_PCM_24);  // 24-bit: no dither in the way
  fs::create_directories(dir / "out");
  // A file of someone else's under the first take's name stays; the take
  // goes beside it.
  write_bytes(dir / "out" / "kick_RR1.wav", "theirs");

  auto r = se::generate_round_robin(dir / "kick.wav", dir / "out");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, "ok");
  EXPECT_EQ(r->original_file, (dir / "kick.wav").string());
  const std::vector<std::string> names = {"kick_RR1 2", "kick_RR2", "kick_RR3", "kick_RR4"};
  EXPECT_EQ(r->variation_names, names);
  ASSERT_EQ(r->variation_files.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r->variation_files[k], (dir / "out" / (names[k] + ".wav")).string());
  EXPECT_EQ(read_bytes(dir / "out" / "kick_RR1.wav"), "theirs");
  // A second run replaces its own takes under the same names.
  auto again = se::generate_round_robin(dir / "kick.wav", dir / "out");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->variation_names, names);
  EXPECT_EQ(r->variation_descriptions[1], "Layer 2: Micro-Shift +3\xC2\xA2 & High Sizzle Air");
  EXPECT_EQ(r->variation_descriptions[3], "Layer 4: Soft-Attack Nuance & Dynamic Velocity Take");

  const std::size_t want_frames[4] = {44100, 44024, 44189, 44100};
  std::vector<float> take[4];
  for (int k = 0; k < 4; ++k) {
    auto a = se::load_audio(r->variation_files[k]);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->samples.size(), want_frames[k]) << k;
    EXPECT_EQ(a->bit_depth, 24);
    take[k] = a->samples;
  }
  const auto src = se::load_audio(dir / "kick.wav")->samples;
  const float lsb = 1.0f / 8388607.0f;
  for (std::size_t i = 0; i < src.size(); i += 101) EXPECT_NEAR(take[0][i], src[i], 2 * lsb);
  EXPECT_EQ(take[3][0], 0.0f);
  for (std::size_t i = 66; i < src.size(); i += 53) EXPECT_NEAR(take[3][i], src[i] * 0.94406086f, 2 * lsb) << i;
  EXPECT_LT(std::fabs(take[3][30]), std::fabs(src[30]) * 0.94406086f);  // inside the fade
  // Takes 2 and 3 are filtered versions: close to, but not equal to, the source.
  EXPECT_NE(take[1][10], src[10]);
}

TEST(RoundRobin, SingleFrameAndStereoSources) {
  TempDir dir;
  write_wav(dir / "one.wav", {0.5f, -0.25f}, 48000, 2, SF_FORMAT_PCM_16);
  auto r = se::generate_round_robin(dir / "one.wav", dir / "rr");
  ASSERT_TRUE(r) << r.error();
  for (const auto& f : r->variation_files) {
    auto a = se::load_audio(f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->samples.size(), 2u);
    EXPECT_EQ(a->channels, 2);
    EXPECT_EQ(a->bit_depth, 16);
  }
  // The pitch shift leaves one frame alone; the shelf's first output is b0 x.
  const auto t2 = se::load_audio(r->variation_files[1])->samples;
  const float b0 = se::design_high_shelf(48000, 8500, 1.020352f).b0;
  EXPECT_NEAR(t2[0], 0.5f * b0, 3.0f / 32767.0f);
  EXPECT_NEAR(t2[1], -0.25f * b0, 3.0f / 32767.0f);
}

TEST(RoundRobin, Failures) {
  TempDir dir;
  auto missing = se::generate_round_robin(dir / "gone.wav", dir / "rr");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Source sample not found: " + (dir / "gone.wav").string());
  EXPECT_FALSE(fs::exists(dir / "rr"));

  write_bytes(dir / "text.wav", "hello");
  auto bad = se::generate_round_robin(dir / "text.wav", dir / "rr");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Can't read text.wav: "));
  EXPECT_FALSE(fs::exists(dir / "rr"));

  write_wav(dir / "ok.wav", {0.1f, 0.2f}, 44100, 1, SF_FORMAT_PCM_16);
  write_bytes(dir / "blocker", "a file where the folder should go");
  auto blocked = se::generate_round_robin(dir / "ok.wav", dir / "blocker" / "rr");
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());

  // A folder of someone else's in the way of take 3 stays; the take goes
  // beside it.
  fs::create_directories(dir / "part" / "ok_RR3.wav" / "inside");
  auto beside = se::generate_round_robin(dir / "ok.wav", dir / "part");
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(beside->variation_files[2], (dir / "part" / "ok_RR3 2.wav").string());
  EXPECT_TRUE(fs::is_directory(dir / "part" / "ok_RR3.wav" / "inside"));
  EXPECT_TRUE(fs::is_regular_file(dir / "part" / "ok_RR4.wav"));
}
