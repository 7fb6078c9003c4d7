// Per-role polish: one complete set of enhancer settings per role class, the
// kick's four values from its kick style, and the file road through the
// enhancement chain.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "auto_producer/auto_producer.h"

namespace auto_producer {

namespace {

// Turns a sound's family into a full set of enhancement settings and runs audio files through the
// chain with them. The family is folded into a role class, whose value indexes a constant table of
// settings; a kick then takes four of its values from the genre catalogue. Files are loaded,
// processed, checked for an audible level and only then saved, and the same level measurement also
// judges a file on its own. The enumerators must stay in the table's row order, since the class is
// cast straight to the row index.
enum class RoleClass { kick, bass808, snare, clap, hihat, cymbal, perc, general };

// Closed and open hats share one class, as do rim, tom and percussion; a family without a case
// here gets the general settings.
RoleClass role_class(sound_identity::Family f) {
  using F = sound_identity::Family;
  switch (f) {
    case F::Kick: return RoleClass::kick;
    case F::Bass: return RoleClass::bass808;
    case F::Snare: return RoleClass::snare;
    case F::Clap: return RoleClass::clap;
    case F::ClosedHat:
    case F::OpenHat: return RoleClass::hihat;
    case F::Cymbal: return RoleClass::cymbal;
    case F::Rim:
    case F::Tom:
    case F::Percussion: return RoleClass::perc;
    default: return RoleClass::general;
  }
}

// The word is appended to the genre id to form the vibe name. The values carry no names, so their
// position alone decides which setting each one becomes.
struct ClassColumn {
  std::string_view word;
  bool mono_sub;
  // eq_200hz .. wow_flutter, in EnhancerParams order.
  std::array<float, 22> v;
};

// Columns: Kick, 808, Snare, Clap, HiHat, Cymbal, Perc, General.
const std::array<ClassColumn, 8>& columns() {
  // Built once, on first use. A row left out would still compile, as zeros, so a new role class
  // needs its row here at the matching position.
  static const std::array<ClassColumn, 8> c{{
      {"_Kick", true, {-1.5f, 30,   18000, 1.5f, -10,  3.5f, 15,   60,   -0.8f, 5,    0,
                       0.2f,  0.3f, 0.2f,  4500, 1.8f, 320,  3.5f, 1.4f, 3800,  1.5f, 0}},
      {"_808", true, {-1,    26,    6000, 1.5f, -8, 3.5f, 25,   120,  -0.8f, 1.5f, 1.5f,
                      0.25f, 0.35f, 0.2f, 2000, 1,  220,  2.5f, 1.3f, 3200,  0,    0}},
      {"_Snare", false, {-3,   95,    19000, 2.5f, -12,  3,   8,    80,   -1,   5.5f, -0.5f,
                         0.3f, 0.35f, -0.2f, 4200, 3.5f, 390, 4.5f, 1.6f, 3600, 2.5f, 0}},
      {"_Clap", false, {-3.5f, 120,  18500, 2,    -12, 3,   4, 60,   -1,   6, -1,
                        0.25f, 0.3f, 0.1f,  3500, 4,   440, 4, 1.5f, 4000, 2, 0}},
      {"_HiHat", false, {-6,   380,   20000, 1,     -14,  2.5f, 2, 40,   -1.2f, 3.5f, -1.5f,
                         0.2f, 0.25f, 0.4f,  12000, 3.5f, 480,  3, 1.2f, 5500,  2,    0}},
      {"_Cymbal", false, {-6,    450,  20000, 0.5f,  -15, 2,   10,   300, -1.5f, 2.5f, 0,
                          0.15f, 0.2f, 0.3f,  14000, 3,   550, 2.5f, 1,   4800,  1.5f, 0}},
      {"_Perc", false, {-3,   180,   18000, 2,    -12, 3,   5,    70,   -1,   4.5f, -0.5f,
                        0.3f, 0.35f, 0.2f,  5000, 3,   360, 3.5f, 1.5f, 4200, 1.8f, 0}},
      {"_General", false, {-2,    120,  17000, 1.5f, -12, 2.5f, 10, 100,  -1,   2.5f, 0,
                           0.25f, 0.3f, 0.2f,  3000, 2,   320,  3,  1.2f, 3500, 2,    0}},
  }};
  return c;
}

}  // namespace

EnhancerParams role_enhancer_params(std::string_view genre_id, std::string_view kick_style_id, std::string_view role) {
  const auto family = sound_identity::family_for_slot(role, role, "");
  return role_enhancer_params(genre_id, kick_style_id, family);
}

EnhancerParams role_enhancer_params(std::string_view genre_id, std::string_view kick_style_id,
                                    std::optional<sound_identity::Family> family) {
  // A missing family is not an error: it takes the general row.
  const RoleClass cls = family ? role_class(*family) : RoleClass::general;
  const ClassColumn& col = columns()[static_cast<std::size_t>(cls)];
  EnhancerParams p;
  p.vibe_name = std::string(genre_id) + std::string(col.word);
  const auto& v = col.v;
  // Copied by position: v[1] is the highpass, 30 for a kick and 95 for a snare. A value inserted
  // mid-row shifts every later setting, so table and assignments change together.
  p.eq_200hz = v[0];
  p.highpass_freq = v[1];
  p.lowpass_freq = v[2];
  p.drive_db = v[3];
  p.comp_threshold = v[4];
  p.comp_ratio = v[5];
  p.comp_attack_ms = v[6];
  p.comp_release_ms = v[7];
  p.clipper_threshold = v[8];
  p.transient_attack_boost = v[9];
  p.transient_sustain_db = v[10];
  p.saturation_drive = v[11];
  p.saturation_mix = v[12];
  p.harmonic_odd_even = v[13];
  p.presence_boost_hz = v[14];
  p.presence_boost_db = v[15];
  p.mud_freq = v[16];
  p.mud_cut_db = v[17];
  p.mud_q = v[18];
  p.harshness_freq = v[19];
  p.harshness_cut_db = v[20];
  p.wow_flutter = v[21];
  p.strict_mono_sub = col.mono_sub;
  if (cls != RoleClass::kick) return p;

  // Only the kick reads the catalogue, and only the genre it names: a style of
  // another genre keeps the kick's own defaults.
  for (const GenreInfo& g : genre_catalog()) {
    if (g.id != genre_id) continue;
    for (const KickStyleInfo& k : g.kick_styles) {
      if (k.id != kick_style_id) continue;
      // Half the style's sub frequency, held to 25 to 35 Hz: 60 gives 30, while 80 gives 40 and is
      // cut to 35.
      p.highpass_freq = std::clamp(k.sub_freq_hz * 0.5f, 25.0f, 35.0f);
      p.transient_attack_boost = std::clamp(k.attack_boost_db, 1.5f, 5.0f);
      p.mud_freq = k.mud_cut_hz;
      // Capped from above only: a cut of 5 dB becomes 3.5, a smaller one passes unchanged.
      p.mud_cut_db = std::min(k.mud_cut_db, 3.5f);
      return p;
    }
    break;
  }
  return p;
}

std::expected<void, std::string> enhance_sample_file(const fs::path& input, const fs::path& output,
                                                     const EnhancerParams& params) {
  // Nothing is written before the final save, so a failed load, an empty sample or an inaudible
  // result leaves the output path untouched.
  auto audio = sample_enhancer::load_audio(input);
  if (!audio) return std::unexpected(audio.error());
  if (audio->samples.empty()) return std::unexpected(std::string("Sample is empty"));
  const auto processed = sample_enhancer::process_buffer(audio->samples, audio->sample_rate, audio->channels, params);
  // A polished sound nobody can hear is no polished sound: the source stays.
  if (!sound_identity::audible(level_features(processed, audio->channels, audio->sample_rate)))
    return std::unexpected(std::string(kPolishInaudible));
  // Never saved below 16 bits: an 8-bit source is written as 16, a 24-bit one stays 24.
  const std::uint16_t depth = std::max<std::uint16_t>(audio->bit_depth, 16);
  return sample_enhancer::save_wav(output, processed, audio->sample_rate, depth, audio->channels);
}

// Sets only the duration and the three levels; the other features keep their defaults. Peak and
// overall RMS still include any constant offset, the loudest-window level does not.
sound_identity::Features level_features(std::span<const float> interleaved, std::uint16_t channels,
                                        std::uint32_t sample_rate) {
  // The level audible() asks for is the scan's: the loudest 50 ms of the
  // sound (channels mixed), with any constant offset taken out.
  sound_identity::Features f;
  // Zero channels count as one, which avoids dividing by zero. An incomplete last frame is
  // dropped: 7 stereo values make 3 frames.
  const std::size_t ch = std::max<std::uint16_t>(channels, 1);
  const std::size_t frames = interleaved.size() / ch;
  if (sample_rate > 0) f.duration = static_cast<float>(frames) / static_cast<float>(sample_rate);
  if (frames == 0) {
    f.ac_rms_db = -120.0f;
    return f;
  }
  // Takes power, not amplitude, and floors at -120 dB, so silence never reaches the logarithm.
  auto db = [](double power) { return power > 1e-12 ? static_cast<float>(10.0 * std::log10(power)) : -120.0f; };
  double peak = 0.0, power = 0.0;
  std::vector<double> mean(ch, 0.0);
  for (std::size_t i = 0; i < frames * ch; ++i) {
    const double x = interleaved[i];
    peak = std::max(peak, std::abs(x));
    power += x * x;
    mean[i % ch] += x;
  }
  for (double& m : mean) m /= static_cast<double>(frames);
  // At 44100 Hz a step is 220 frames and the window 2200. The minimum of 1 keeps the block loop
  // advancing when the rate is below 200.
  const std::size_t step = std::max<std::size_t>(1, sample_rate / 200);  // 5 ms
  const std::size_t window = 10 * step;                                  // 50 ms
  double loudest = 0.0, running = 0.0;
  std::vector<double> blocks;
  for (std::size_t from = 0; from < frames; from += step) {
    double e = 0.0;
    for (std::size_t i = from; i < std::min(frames, from + step); ++i) {
      double v = 0.0;
      for (std::size_t c = 0; c < ch; ++c) v += interleaved[i * ch + c] - mean[c];
      v /= static_cast<double>(ch);
      e += v * v;
    }
    blocks.push_back(e);
    running += e;
    // Keeps the sum to the last ten blocks: once the eleventh is pushed, block 0 is subtracted.
    // This relies on the push coming first.
    if (blocks.size() > 10) running -= blocks[blocks.size() - 11];
    loudest = std::max(loudest, running);
  }
  // Squared because the converter expects power: a peak of 0.5 becomes 0.25, about -6 dB.
  f.peak_db = db(peak * peak);
  f.rms_db = db(power / static_cast<double>(frames * ch));
  // A sound shorter than the window is averaged over its own length, so 1000 frames at 44100 Hz
  // are divided by 1000, not 2200, and do not read as quieter than they are.
  f.ac_rms_db = db(loudest / static_cast<double>(std::min(window, frames)));
  return f;
}

// Nothing means the file could not be loaded, which callers must keep apart from false, a file
// that loaded but is too quiet.
std::optional<bool> file_audible(const fs::path& path) {
  auto audio = sample_enhancer::load_audio(path);
  if (!audio) return std::nullopt;
  return sound_identity::audible(level_features(audio->samples, audio->channels, audio->sample_rate));
}

// The cut is stored as a positive number and the minus sign is printed here. The kick's table row
// gives "Notched @ 320Hz (-3.5dB), Att +5.0dB, Drive 1.5dB, Ceiling -0.8dBFS".
std::string dsp_notes(const EnhancerParams& p) {
  return fmt::format("Notched @ {:.0f}Hz (-{:.1f}dB), Att +{:.1f}dB, Drive {:.1f}dB, Ceiling {:.1f}dBFS", p.mud_freq,
                     p.mud_cut_db, p.transient_attack_boost, p.drive_db, p.clipper_threshold);
}

}  // namespace auto_producer
