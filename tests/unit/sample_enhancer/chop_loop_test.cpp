// Loop slicing: where the cuts fall, and the files of a chopped loop.
#include "sample_enhancer/chop_loop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "fixtures.h"

namespace {

using enhancer_test::TempDir;
using sample_enhancer::chop_cut_points;

constexpr std::uint32_t kRate = 44100;     // hop 220, gap 2646, edge 882 frames
constexpr std::uint64_t kFrames = 176000;  // grid step 11000, nearness 5500

// Silence with a short burst at each hit; a burst starting on a window
// boundary is a rise of exactly its level in that window.
std::vector<float> hits(const std::vector<std::pair<std::uint64_t, float>>& at, std::uint64_t frames = kFrames) {
  std::vector<float> x(frames, 0.0f);
  for (auto [pos, level] : at)
    for (std::uint64_t i = pos; i < pos + 1000 && i < frames; ++i) x[i] = level;
  return x;
}

std::vector<std::uint64_t> grid(std::initializer_list<int> ls) {
  std::vector<std::uint64_t> g;
  for (int l : ls) g.push_back(11000u * static_cast<std::uint64_t>(l));
  return g;
}

TEST(ChopCuts, SilenceAndSteadyTonesCutOnTheGrid) {
  const auto want = grid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  EXPECT_EQ(chop_cut_points(std::vector<float>(kFrames, 0.0f), kRate), want);
  EXPECT_EQ(chop_cut_points(std::vector<float>(kFrames, 0.5f), kRate), want) << "one rise at the first window only";
}

TEST(ChopCuts, AsManyCutsAsHitsAndNoneBetweenThem) {
  // Three hits away from any grid point: three cuts, nothing inside their tails.
  EXPECT_EQ(chop_cut_points(hits({{5500, 0.9f}, {16500, 0.8f}, {27500, 0.7f}}), kRate),
            (std::vector<std::uint64_t>{5500, 16500, 27500}));
}

TEST(ChopCuts, TwentyHitsGiveTheFifteenStrongest) {
  std::vector<std::pair<std::uint64_t, float>> at;
  std::vector<std::uint64_t> want;
  for (int i = 0; i < 20; ++i) {
    const std::uint64_t pos = 8800 + 7700u * static_cast<std::uint64_t>(i);
    at.push_back({pos, 0.3f + 0.03f * static_cast<float>(i)});
    if (i >= 5) want.push_back(pos);
  }
  EXPECT_EQ(chop_cut_points(hits(at), kRate), want);
}

TEST(ChopCuts, EdgesAndCloseHits) {
  // 10 ms after the start and before the end: never cuts. 50 ms apart: only
  // the stronger.
  EXPECT_EQ(chop_cut_points(hits({{440, 0.9f}, {kFrames - 440, 0.9f}, {60500, 0.4f}, {62700, 0.6f}}), kRate),
            (std::vector<std::uint64_t>{62700}));
}

// A break of sixteen hits at frames off the window grid: low kicks (55 Hz,
// whose single cycles make the 5 ms loudness ripple), noise snares and hats.
std::vector<float> break_loop(std::vector<std::uint64_t>& onsets) {
  const std::uint64_t frames = 44100 * 4;
  std::vector<float> x(frames, 0.0f);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n = 0; n < 16; ++n) {
    const std::uint64_t at = 6000 + static_cast<std::uint64_t>(n) * 10700 + static_cast<std::uint64_t>(n * 37 % 150);
    onsets.push_back(at);
    const int kind = n % 4 == 0 ? 0 : n % 4 == 2 ? 1 : 2;  // kick, snare, hat
    for (std::uint64_t i = 0; i < 10000 && at + i < frames; ++i) {
      const float t = static_cast<float>(i) / kRate;
      float v = 0;
      if (kind == 0) v = 0.9f * std::exp(-t * 12) * std::sin(2 * std::numbers::pi_v<float> * 55 * t);
      if (kind == 1) v = 0.6f * std::exp(-t * 20) * u(rng);
      if (kind == 2) v = 0.3f * std::exp(-t * 60) * u(rng);
      x[at + i] += v;
    }
  }
  return x;
}

// Fifteen cuts, each within 10 ms (441 frames) of where a hit begins.
void expect_cuts_at_hits(const std::vector<float>& x, const std::vector<std::uint64_t>& onsets) {
  const auto cuts = chop_cut_points(x, kRate);
  ASSERT_EQ(cuts.size(), 15u);
  for (std::uint64_t c : cuts) {
    std::uint64_t nearest = UINT64_MAX;
    for (std::uint64_t o : onsets) nearest = std::min(nearest, c > o ? c - o : o - c);
    EXPECT_LE(nearest, 441u) << "cut at " << c << " lies " << nearest << " frames from every hit";
  }
}

TEST(ChopCuts, EveryCutAtTheStartOfAHitNeverInsideAKick) {
  std::vector<std::uint64_t> onsets;
  const auto x = break_loop(onsets);
  expect_cuts_at_hits(x, onsets);
}

// Eight long low kicks, each with a hi-hat 105 ms after it, sitting on the
// kick's tail: the hat barely lifts the whole mix's loudness, only its highs.
std::vector<float> kick_hat_loop(std::vector<std::uint64_t>& onsets) {
  const std::uint64_t frames = 88200;
  std::vector<float> x(frames, 0.0f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (std::uint64_t k = 0; k < 8; ++k) {
    const std::uint64_t kick = 11025 * k, hat = kick + 4630;
    onsets.insert(onsets.end(), {kick, hat});
    for (std::uint64_t i = 0; i < 11025 && kick + i < frames; ++i) {
      const float t = static_cast<float>(i) / kRate;
      x[kick + i] += 0.9f * std::exp(-t * 5) * std::sin(2 * std::numbers::pi_v<float> * 50 * t);
    }
    for (std::uint64_t i = 0; i < 3000 && hat + i < frames; ++i) {
      const float t = static_cast<float>(i) / kRate;
      x[hat + i] += 0.25f * std::exp(-t * 70) * u(rng);
    }
  }
  return x;
}

TEST(ChopCuts, HatsOnAKicksTailAreCutWhereTheyBegin) {
  std::vector<std::uint64_t> onsets;
  const auto x = kick_hat_loop(onsets);
  expect_cuts_at_hits(x, onsets);
}

// Kicks that each land on the long loud tail of the one before (a 48 Hz
// body falling 6 dB in about 0.14 s, still well over half its level when the
// next one comes), at phases and levels of their own: each is cut where it
// begins, not once its attack has climbed above the tail a few cycles in.
TEST(ChopCuts, AKickOnAKicksLongTailIsCutWhereItBegins) {
  const std::uint64_t frames = 8 * 9000 + 20000;
  std::vector<float> x(frames, 0.0f);
  std::vector<std::uint64_t> onsets;
  for (std::uint64_t k = 0; k < 8; ++k) {
    const std::uint64_t at = 3000 + 9000 * k + (k * 53) % 200;
    onsets.push_back(at);
    const float level = 0.45f + 0.05f * static_cast<float>(k % 3);
    double phase = 0;
    for (std::uint64_t i = 0; at + i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      phase += 2 * std::numbers::pi * (48 + 90 * std::exp(-t / 0.03)) / kRate;
      x[at + i] += static_cast<float>(level * std::exp(-t * 4) * std::sin(phase));
    }
  }
  const auto cuts = chop_cut_points(x, kRate);
  ASSERT_EQ(cuts.size(), onsets.size());
  for (std::size_t n = 0; n < cuts.size(); ++n) {
    const auto want = static_cast<std::int64_t>(onsets[n]);
    const auto got = static_cast<std::int64_t>(cuts[n]);
    // A cut may fall a little before the attack (on the tail) but never into it.
    EXPECT_LE(got - want, 44) << "kick " << n << " cut " << got - want << " frames after it begins";
    EXPECT_GE(got - want, -441) << "kick " << n;
  }
}

TEST(ChopLoop, OneSliceFromEachHitToTheNext) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, float>> at;
    std::vector<sf_count_t> frames;  // of each slice
  } cases[] = {
      {"a hit on the first frame", {{0, 0.9f}, {16500, 0.8f}, {27500, 0.7f}}, {16500, 11000, kFrames - 27500}},
      // The silent lead-in would be a pad that plays nothing.
      {"a silent lead-in", {{5500, 0.9f}, {16500, 0.8f}, {27500, 0.7f}}, {11000, 11000, kFrames - 27500}},
  };
  for (const auto& c : cases)
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << channels << " channels");
      const auto mono = hits(c.at);
      std::vector<float> x;
      for (float v : mono)
        for (int ch = 0; ch < channels; ++ch) x.push_back(v * (ch == 0 ? 1.0f : 0.5f));
      const auto loop = dir / ("break" + std::to_string(channels) + ".wav");
      enhancer_test::write_wav(loop, x, kRate, channels, SF_FORMAT_PCM_24);
      const auto out = dir / fmt::format("kit{}_{}", channels, c.frames.front());
      std::vector<std::string> types;
      auto r = sample_enhancer::chop_loop(loop, out, "My Break", "Gritty Hip-Hop", &types);
      ASSERT_TRUE(r) << r.error();
      ASSERT_EQ(r->size(), c.frames.size());
      EXPECT_EQ(types.size(), c.frames.size());
      for (std::size_t n = 0; n < r->size(); ++n) {
        const auto& s = (*r)[n];
        EXPECT_EQ(s.new_filename, fmt::format("My_Break_Chop_{:02}.wav", n + 1));
        EXPECT_EQ(s.output_path, (out / s.new_filename).string());
        EXPECT_EQ(s.original_filename, loop.filename().string());
        EXPECT_EQ(s.applied_params.vibe_name, "Gritty Hip-Hop");
        const auto raw = enhancer_test::read_raw(out / s.new_filename);
        EXPECT_EQ(raw.channels, channels);
        EXPECT_EQ(raw.rate, static_cast<int>(kRate));
        EXPECT_EQ(raw.subtype, SF_FORMAT_PCM_24);
        EXPECT_EQ(raw.frames, c.frames[n]) << n;
      }
      EXPECT_FALSE(std::filesystem::exists(out / fmt::format("My_Break_Chop_{:02}.wav", r->size() + 1)));
    }
}

TEST(ChopLoop, SixteenSlicesAtMost) {
  // Twenty hits after a silent lead-in: the sixteen strongest begin the
  // slices; with a hit on the first frame, it and the fifteen strongest.
  TempDir dir;
  std::vector<std::pair<std::uint64_t, float>> at;
  for (int i = 0; i < 20; ++i) at.push_back({8800 + 7700u * static_cast<std::uint64_t>(i), 0.9f - 0.03f * i});
  for (bool first_frame : {false, true}) {
    SCOPED_TRACE(first_frame);
    auto with = at;
    if (first_frame) with.push_back({0, 0.9f});
    const auto loop = dir / fmt::format("twenty{}.wav", first_frame);
    enhancer_test::write_wav(loop, hits(with), kRate, 1, SF_FORMAT_PCM_16);
    auto r = sample_enhancer::chop_loop(loop, dir / fmt::format("k{}", first_frame), "k", "Club");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 16u);
    sf_count_t total = 0;
    for (const auto& s : *r) total += enhancer_test::read_raw(s.output_path).frames;
    // The lead-in is no slice; every frame after it is in one.
    EXPECT_EQ(total, static_cast<sf_count_t>(first_frame ? kFrames : kFrames - 8800));
  }
}

TEST(ChopLoop, QuarterSecondIsTheShortestLoop) {
  TempDir dir;
  enhancer_test::write_wav(dir / "ok.wav", std::vector<float>(kRate / 4, 0.1f), kRate, 1, SF_FORMAT_PCM_16);
  enhancer_test::write_wav(dir / "short.wav", std::vector<float>(kRate / 4 - 1, 0.1f), kRate, 1, SF_FORMAT_PCM_16);
  enhancer_test::write_wav(dir / "empty.wav", {}, kRate, 1, SF_FORMAT_PCM_16);
  EXPECT_TRUE(sample_enhancer::chop_loop(dir / "ok.wav", dir / "a", "k", "Club"));
  auto r = sample_enhancer::chop_loop(dir / "short.wav", dir / "b", "k", "Club");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Audio file is too short to chop into 16 slices (minimum 250ms)");
  r = sample_enhancer::chop_loop(dir / "empty.wav", dir / "c", "k", "Club");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Input audio loop is empty");
}

}  // namespace
