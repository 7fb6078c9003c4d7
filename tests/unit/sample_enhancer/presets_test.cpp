// Vibe presets and the parameter record's JSON form.
#include <gtest/gtest.h>

#include "json/decode.h"
#include "json/writer.h"
#include "sample_enhancer/sample_enhancer.h"

namespace se = sample_enhancer;

// Checks that a vibe name selects its own preset, that unknown names fall back to Modern Trap, and
// that a preset survives being written as JSON and read back. The expected values also pin a few
// settings and the order of the outer JSON keys.
TEST(Presets, NamesMatchExactlyElseModernTrap) {
  const auto& names = se::vibe_names();
  EXPECT_EQ(names.front(), "Modern Trap");
  EXPECT_EQ(names.back(), "Club");
  // A listed name without its own preset would come back as Modern Trap and fail here.
  for (std::string_view n : names) EXPECT_EQ(se::preset_for_vibe(n).vibe_name, n);
  // A stray space or different case is enough to miss.
  for (const char* other : {"gritty hip-hop", "Trap", "", " Pop", "Pop ", "pop"}) {
    const auto p = se::preset_for_vibe(other);
    EXPECT_EQ(p, se::preset_for_vibe("Modern Trap")) << other;
    EXPECT_EQ(p.vibe_name, "Modern Trap");
  }
  // Only Club makes the low end mono; only Lo-fi wobbles.
  for (std::string_view n : names) {
    const auto p = se::preset_for_vibe(n);
    EXPECT_EQ(p.strict_mono_sub, n == "Club") << n;
    EXPECT_EQ(p.wow_flutter > 0, n == "Lo-fi") << n;
  }
  const auto g = se::preset_for_vibe("Gritty Hip-Hop");
  EXPECT_EQ(g.drive_db, 2.5f);
  EXPECT_EQ(g.mud_freq, 280.0f);
  EXPECT_EQ(g.harshness_cut_db, 1.8f);
  EXPECT_EQ(se::preset_for_vibe("Lo-fi").lowpass_freq, 8500.0f);
  EXPECT_EQ(se::preset_for_vibe("Dark").lowpass_freq, 11000.0f);
}

TEST(Presets, EncodeDecodeRoundTrip) {
  for (std::string_view n : se::vibe_names()) {
    const auto p = se::preset_for_vibe(n);
    const std::string text = json::serialize(p.serialize());
    auto back = json::decode_record<se::EnhancerParams>(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, p) << n;
  }
  const std::string trap = json::serialize(se::preset_for_vibe("").serialize());
  EXPECT_TRUE(trap.starts_with("{\"vibe_name\":\"Modern Trap\",\"eq_200hz\":-1.5,")) << trap;
  // 0.3f has no exact binary form; its widened value is written in full so that decoding restores
  // the same float.
  EXPECT_NE(trap.find("\"saturation_mix\":0.30000001192092896"), std::string::npos) << trap;
  EXPECT_TRUE(trap.ends_with("\"wow_flutter\":0.0,\"strict_mono_sub\":false}")) << trap;
}
