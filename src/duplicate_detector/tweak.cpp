// Re-voicing a duplicate: the eight tweak vibes and the render through one of
// them, so a second copy of a sound can stay in a kit as a distinct variant.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "audio/audio_engine.h"
#include "duplicate_detector/duplicate_detector.h"
#include "platform/paths.h"
#include "sample_enhancer/sample_enhancer.h"
#include "sample_enhancer/stem.h"
#include "sample_enhancer/transients.h"

namespace duplicate_detector {
namespace fs = std::filesystem;

namespace {

// The vibe id as part of a file name: spaces and "-" become "_", and so do
// path separators, ":" and control characters, so that a request cannot steer
// the file out of its folder.
std::string vibe_name_part(std::string_view vibe) {
  std::string s(vibe);
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '-' || c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) c = '_';
  }
  return s;
}

// The chain settings of a vibe, with the note that describes them.
std::pair<records::EnhancerParams, std::string> vibe_params(const std::string& id) {
  records::EnhancerParams p = sample_enhancer::preset_for_vibe("Modern Trap");
  if (id == "vintage_12bit") {
    p.lowpass_freq = 11500;
    p.drive_db = 2.0f;
    p.saturation_drive = 0.5f;
    p.harmonic_odd_even = -0.5f;
    return {p, "12-bit linear quantization with 11.5kHz analog roll-off and odd harmonics"};
  }
  if (id == "max_punch") {
    p.transient_attack_boost = 5.0f;
    p.transient_sustain_db = -1.5f;
    p.highpass_freq = 32;
    p.mud_freq = 280;
    p.mud_cut_db = 3.5f;
    return {p, "Transient attack +5dB, tightened sustain, and 280Hz mud cut"};
  }
  if (id == "lofi_cassette") {
    p.wow_flutter = 0.65f;
    p.saturation_drive = 0.7f;
    p.saturation_mix = 0.85f;
    p.harmonic_odd_even = 0.3f;
    p.lowpass_freq = 9500;
    p.drive_db = 3.0f;
    p.mud_freq = 400;
    p.mud_cut_db = 2.0f;
    return {p, "Cassette tape saturation with pitch wow/flutter and 9.5kHz warmth filter"};
  }
  if (id == "dark_filtered") {
    p.lowpass_freq = 2200;
    p.eq_200hz = 2.5f;
    p.transient_attack_boost = -1.0f;
    return {p, "Dark 2.2kHz lowpass filter with low-end body boost for ghost layer"};
  }
  if (id == "air_presence") {
    p.presence_boost_hz = 8500;
    p.presence_boost_db = 4.5f;
    p.mud_cut_db = 3;
    p.highpass_freq = 35;
    return {p, "+4.5dB air presence boost at 8.5kHz and 300Hz boxiness scoop"};
  }
  if (id == "tube_drive") {
    p.drive_db = 4.0f;
    p.saturation_drive = 0.85f;
    p.saturation_mix = 0.95f;
    p.harmonic_odd_even = 0.8f;
    return {p, "Heavy asymmetric tube saturation with rich 2nd-order harmonics"};
  }
  return {sample_enhancer::preset_for_vibe(id), fmt::format("Applied {} studio mastering DSP", id)};
}

}  // namespace

std::vector<TweakVibeInfo> tweak_vibes() {
  return {
      {"vintage_12bit", "Vintage 12-Bit MPC Grit",
       "Authentic SP-1200 / MPC 60 12-bit linear quantization, 11kHz low-pass roll-off, and warm harmonic drive.",
       "12-Bit Lo-Fi", "Disc", "purple"},
      {"max_punch", "Maximum Punch & Attack",
       "Sharper transient spike (+6dB attack), tightened decay, and 30Hz subsonic cleanup to cut through heavy 808s.",
       "Hard Transient", "Zap", "amber"},
      {"lofi_cassette", "Lo-Fi Tape & Cassette",
       "Warm analog tape saturation with subtle pitch wow & flutter modulation and 400Hz boxiness notch.",
       "Tape Cassette", "Radio", "emerald"},
      {"pitch_drop_sub", "Pitch Drop -2 Semitones (Deep Sub)",
       "Pitched down 2 semitones via clean resampling for deeper fundamental sub weight.", "Tuned Deep", "ArrowDown",
       "blue"},
      {"pitch_lift_snap", "Pitch Lift +3 Semitones (Crisp Snap)",
       "Pitched up 3 semitones for higher crack, snappy presence, and tighter duration.", "Tuned High", "ArrowUp",
       "cyan"},
      {"dark_filtered", "Dark & Muffled Filter (Ghost Layer)",
       "Smooth 2kHz low-pass filter roll-off with low-end boost, turning duplicate into an ambient background layer.",
       "Dark Filter", "Sliders", "neutral"},
      {"air_presence", "Air & Crisp Presence",
       "High-shelf boost (+4.5dB at 8kHz) with scooped mud at 300Hz for high-end sparkle.", "Air Presence", "Sparkles",
       "pink"},
      {"tube_drive", "Warm Tube Overdrive",
       "Asymmetric tube saturation with rich even-order harmonics, perfect for gritty boom bap drums.", "Warm Tube",
       "Flame", "red"},
  };
}

std::expected<TweakDuplicateResult, std::string> tweak_morph(const std::string& source, const std::string& tweak_vibe,
                                                             std::optional<float> semitones,
                                                             std::optional<std::uint64_t> target_pad,
                                                             const fs::path& output_dir) {
  std::error_code ec;
  if (!output_dir.empty()) {
    fs::create_directories(output_dir, ec);
    if (ec) return std::unexpected(ec.message());
  }
  // A FIFO or device counts as missing: opening it would wait or read forever.
  const auto path = platform::path_from_text(source);
  const auto kind = path ? platform::file_kind(*path) : platform::FileKind::none;
  if (kind == platform::FileKind::none || kind == platform::FileKind::special)
    return std::unexpected(fmt::format("Audio file does not exist: {}", source));
  auto audio = sample_enhancer::load_audio(*path);
  if (!audio) return std::unexpected(audio.error());
  if (audio->samples.empty()) return std::unexpected(std::string("Audio file is empty"));

  float shift =
      semitones && std::isfinite(*semitones) ? std::clamp(*semitones, -kMaxTweakSemitones, kMaxTweakSemitones) : 0.0f;
  if (tweak_vibe == "pitch_drop_sub" && shift == 0) shift = -2;
  if (tweak_vibe == "pitch_lift_snap" && shift == 0) shift = 3;

  std::vector<std::string> notes;
  std::vector<float> x = std::move(audio->samples);
  if (std::fabs(shift) > 0.01f) {
    x = sample_enhancer::pitch_shift_resample(x, audio->channels, shift);
    notes.push_back(fmt::format("Pitch shifted {:+.1f} semitones", shift));
  }
  auto [params, note] = vibe_params(tweak_vibe);
  if (tweak_vibe == "vintage_12bit")
    for (float& v : x) v = std::round(v * 2048.0f) / 2048.0f;
  notes.push_back(std::move(note));
  x = sample_enhancer::process_buffer(x, audio->sample_rate, audio->channels, params);
  sample_enhancer::soft_normalize(x);

  std::string stem = sample_enhancer::stem_or(*path, "sound");
  std::replace(stem.begin(), stem.end(), ' ', '_');
  TweakDuplicateResult r;
  r.filename = fmt::format("{}_Vibe_{}.wav", stem, vibe_name_part(tweak_vibe));
  auto written =
      sample_enhancer::save_tool_wav(output_dir / r.filename, x, audio->sample_rate, audio->bit_depth, audio->channels);
  if (!written) return std::unexpected(written.error());
  const fs::path& out = *written;
  r.filename = sample_enhancer::path_text(out.filename());

  const auto m = sample_enhancer::compute_metrics(x, audio->sample_rate, audio->bit_depth, audio->channels);
  // The pitch of what was written, measured in its sound: the source's name
  // no longer tells it after a shift, and a default by kind would be a guess.
  // No clear pitch reads as unknown: an empty note and 0 Hz.
  const auto pitch = audio_engine::measure_pitch(out).value_or(audio_engine::Pitch{});
  r.original_path = source;
  r.output_path = sample_enhancer::path_text(out);
  r.tweak_vibe = tweak_vibe;
  for (std::size_t i = 0; i < notes.size(); ++i) r.applied_notes += (i ? " \u2022 " : "") + notes[i];
  // Filed with the levels of the file written, as the transient tool files
  // its hits: the figures every other route reads from it.
  const auto levels = sample_enhancer::written_levels(out, m);
  r.peak_db = levels.peak_db;
  r.rms_db = levels.rms_db;
  r.note = pitch.note;
  r.pitch_hz = pitch.hz;
  r.duration_sec = m.duration_sec;
  r.target_pad = target_pad;
  return r;
}

}  // namespace duplicate_detector
