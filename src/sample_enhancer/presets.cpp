// The eight vibe presets: the built-in settings of the enhancement chain that
// the UI offers by production style.
#include "sample_enhancer/sample_enhancer.h"

namespace sample_enhancer {
namespace {

// A production style's name is turned into a full set of chain settings through a constant table.
// preset_for_vibe looks for the name in kPresets and hands the matching row to from_row, which
// copies it into a fresh EnhancerParams the caller owns. The rows are filled by position, so the
// field order here and the value order in each row must change together; two swapped floats would
// still compile.
struct PresetRow {
  std::string_view name;
  float eq_200hz, highpass_freq, lowpass_freq, drive_db;
  float comp_threshold, comp_ratio, comp_attack_ms, comp_release_ms;
  float clipper_threshold, transient_attack_boost, transient_sustain_db;
  float saturation_drive, saturation_mix, harmonic_odd_even;
  float presence_boost_hz, presence_boost_db;
  // Cuts are entered as positive amounts, 2 to 3.5 for mud and 1.5 to 3 for harshness, whereas
  // eq_200hz is negative in each row because it is a signed gain.
  float mud_freq, mud_cut_db, mud_q;
  float harshness_freq, harshness_cut_db, wow_flutter;
  // Set for "Club" alone; process_buffer acts on it only for two-channel audio.
  bool strict_mono_sub;
};

// The table order is the match order; the first row is the fallback.
constexpr PresetRow kPresets[] = {
    {"Modern Trap", -1.5f, 30,    19000, 1.5f, -12, 3.5f, 10,   80,   -0.5f, 2.5f, 0,
     0.2f,          0.3f,  -0.2f, 9500,  2,    300, 3,    1.2f, 3800, 1.5f,  0,    false},
    {"Pop", -2,   40,   18500, 1, -11, 3, 8,    70,   -0.3f, 2.5f, -0.5f,
     0.15f, 0.2f, 0.2f, 11000, 2, 340, 3, 1.3f, 4500, 1.5f,  0,    false},
    {"Dark", -0.5f, 25,    11000, 1.5f, -12, 3.5f, 12,   160,  -0.5f, 2, 0.5f,
     0.2f,   0.3f,  -0.2f, 3500,  1,    300, 2,    1.2f, 3000, 3,     0, false},
    {"Club", -2.5f, 32,    19000, 1.8f, -11, 3.5f, 6,    80,   -0.3f, 3, -0.5f,
     0.2f,   0.3f,  -0.2f, 10000, 2.5f, 310, 3,    1.4f, 3800, 2,     0, true},
    {"Lo-fi", -1,    45,   8500, 2, -14, 2.5f, 20, 180,  -0.8f, 1.5f, -0.5f,
     0.25f,   0.35f, 0.3f, 5000, 1, 350, 2,    1,  3200, 3,     0.2f, false},
    {"Warm R&B", -1,    25,   15000, 1,    -10, 2.5f, 18,   140,  -0.5f, 2, 0,
     0.15f,      0.25f, 0.4f, 8000,  1.5f, 320, 2.5f, 1.1f, 4000, 2,     0, false},
    {"Afrobeat", -1.5f, 40,   17500, 1.5f, -10, 3,    8,    100,  -0.5f, 2.5f, -0.5f,
     0.2f,       0.3f,  0.2f, 6000,  2,    330, 2.5f, 1.3f, 4200, 2,     0,    false},
    {"Gritty Hip-Hop",
     -2,
     35,
     16000,
     2.5f,
     -14,
     4,
     10,
     90,
     -0.5f,
     3,
     0,
     0.3f,
     0.4f,
     -0.3f,
     7500,
     2,
     280,
     3.5f,
     1.3f,
     3500,
     1.8f,
     0,
     false},
};

// Copies field by field, so a setting added to PresetRow reaches the chain only once it has a line
// here; until then the result keeps the default of EnhancerParams.
EnhancerParams from_row(const PresetRow& r) {
  EnhancerParams p;
  p.vibe_name = std::string(r.name);
  p.eq_200hz = r.eq_200hz;
  p.highpass_freq = r.highpass_freq;
  p.lowpass_freq = r.lowpass_freq;
  p.drive_db = r.drive_db;
  p.comp_threshold = r.comp_threshold;
  p.comp_ratio = r.comp_ratio;
  p.comp_attack_ms = r.comp_attack_ms;
  p.comp_release_ms = r.comp_release_ms;
  p.clipper_threshold = r.clipper_threshold;
  p.transient_attack_boost = r.transient_attack_boost;
  p.transient_sustain_db = r.transient_sustain_db;
  p.saturation_drive = r.saturation_drive;
  p.saturation_mix = r.saturation_mix;
  p.harmonic_odd_even = r.harmonic_odd_even;
  p.presence_boost_hz = r.presence_boost_hz;
  p.presence_boost_db = r.presence_boost_db;
  p.mud_freq = r.mud_freq;
  p.mud_cut_db = r.mud_cut_db;
  p.mud_q = r.mud_q;
  p.harshness_freq = r.harshness_freq;
  p.harshness_cut_db = r.harshness_cut_db;
  p.wow_flutter = r.wow_flutter;
  p.strict_mono_sub = r.strict_mono_sub;
  return p;
}

}  // namespace

const std::array<std::string_view, 8>& vibe_names() {
  // The order differs from kPresets ("Lo-fi" is second here, fifth there), which is harmless
  // because the lookup goes by name. The spelling must match the table exactly: a name that
  // differs by one byte would silently get the first preset. Static storage keeps the returned
  // reference valid.
  static constexpr std::array<std::string_view, 8> kNames = {
      "Modern Trap", "Lo-fi", "Warm R&B", "Gritty Hip-Hop", "Afrobeat", "Dark", "Pop", "Club",
  };
  return kNames;
}

EnhancerParams preset_for_vibe(std::string_view vibe) {
  for (const auto& row : kPresets)
    if (row.name == vibe) return from_row(row);
  // "lo-fi" in lower case ends here, and the result's vibe_name then reads "Modern Trap", which
  // tells the caller that its name was not matched.
  return from_row(kPresets[0]);
}

}  // namespace sample_enhancer
