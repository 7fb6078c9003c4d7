// Transient detection and extraction: the hits of a loop found on the mono mix
// with the loudness-rise form, described by their zero crossings, levels and
// pitch, and one of them cut out as a one-shot.
#include "sample_enhancer/transients.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <system_error>

#include "audio/audio_engine.h"
#include "json/writer.h"
#include "platform/home.h"
#include "sample_enhancer/internal.h"
#include "sample_enhancer/onsets.h"
#include "sample_enhancer/stem.h"
#include "text/text.h"

namespace sample_enhancer {
namespace fs = std::filesystem;

namespace {

constexpr float kMinusHalfDb = 0.944061f;
constexpr std::size_t kMaxStarts = 32;  // position 0 and the 31 strongest rises

float level_db(double x) {
  return std::clamp(static_cast<float>(20.0 * std::log10(std::max(x, 0.00001))), -80.0f, 0.0f);
}

// A segment whose peak stays below -60 dBFS holds no hit: a silent lead-in or
// the gap between two hits.
constexpr float kSilencePeak = 0.001f;

// The hit of the mono mix from frame `s` to `e`, measured (its type comes
// from hit_type).
TransientCandidate describe_segment(std::span<const float> mono, std::uint32_t fs, std::size_t s, std::size_t e) {
  TransientCandidate t;
  const auto seg = mono.subspan(s, e - s);
  const std::size_t n = seg.size();
  float peak = 0;
  double energy = 0;
  std::size_t crossings = 0;
  // Crossings count between samples above the silence floor: the dither of a
  // silent stretch or a faded tail crosses zero at every other sample and
  // would make a kick read as bright as a hat.
  int last_sign = 0;
  for (std::size_t i = 0; i < n; ++i) {
    peak = std::max(peak, std::fabs(seg[i]));
    energy += static_cast<double>(seg[i]) * seg[i];
    if (std::fabs(seg[i]) < kSilencePeak) continue;
    const int sign = seg[i] < 0 ? -1 : 1;
    if (last_sign != 0 && sign != last_sign) ++crossings;
    last_sign = sign;
  }
  const double rms = std::sqrt(energy / static_cast<double>(n));
  t.peak_db = level_db(peak);
  t.rms_db = level_db(rms);
  const float zr = static_cast<float>(crossings) / static_cast<float>(n);
  t.centroid_hz = std::clamp(zr * static_cast<float>(fs) * 0.5f, 60.0f, 16000.0f);
  t.punch = std::clamp(std::max(t.peak_db - t.rms_db, 0.0f) / 20.0f, 0.1f, 1.0f);
  // The pitch of the hit's body, past its click and sweep, over the stretch
  // where it sounds above the tail it landed on: a snare on a kick's tail is
  // not read at the kick's pitch. No clear pitch stays unknown.
  if (auto p = hit_body_pitch(mono.subspan(s, hit_own_frames(mono, fs, s, e)), fs)) {
    t.detected_pitch_hz = p->hz;
    t.detected_note = std::move(p->note);
  }
  return t;
}

// Accepted start frames, ascending and unique, position 0 first.
std::vector<std::size_t> hit_starts(std::span<const float> mono, std::uint32_t fs) {
  const std::size_t frames = mono.size();
  const std::size_t margin = fs / 100;
  const std::size_t spacing = static_cast<std::size_t>(std::floor(0.05 * fs));
  std::vector<HitOnset> peaks = hit_onsets(mono, fs);
  std::stable_sort(peaks.begin(), peaks.end(),
                   [&](const HitOnset& a, const HitOnset& b) { return a.strength > b.strength; });

  std::vector<std::size_t> starts{0};
  for (const HitOnset& h : peaks) {
    if (starts.size() >= kMaxStarts) break;
    const std::size_t pos = h.pos;
    if (pos <= margin || pos + margin >= frames) continue;
    const bool crowded = std::any_of(starts.begin(), starts.end(),
                                     [&](std::size_t s) { return (pos > s ? pos - s : s - pos) < spacing; });
    if (!crowded) starts.push_back(pos);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

// The frame count a hit of this kind may keep.
std::size_t length_limit(const TransientCandidate& hit, std::uint32_t fs) {
  float lo = 0.8f, hi = 4.0f;
  if (hit.detected_type == "Kick")
    lo = 0.45f, hi = 2.0f;
  else if (hit.detected_type == "Snare")
    lo = 0.5f, hi = 2.0f;
  else if (hit.detected_type == "Hihat")
    lo = 0.25f, hi = 1.0f;
  const float limit = std::clamp(hit.duration_sec, lo, hi);
  return static_cast<std::size_t>(std::floor(limit * static_cast<float>(fs)));
}

// Linear fade-in and a (i/Fo)^1.5 fade-out, the same factor for every channel.
void fade_edges(std::vector<float>& x, std::size_t ch, std::uint32_t fs) {
  const std::size_t frames = x.size() / ch;
  const auto fi = static_cast<std::size_t>(std::floor(std::max(0.0015 * fs, 4.0)));
  const auto fo = static_cast<std::size_t>(std::floor(std::max(0.025 * fs, 16.0)));
  for (std::size_t i = 0; i < std::min(fi, frames); ++i) {
    const float g = static_cast<float>(i) / static_cast<float>(fi);
    for (std::size_t c = 0; c < ch; ++c) x[i * ch + c] *= g;
  }
  for (std::size_t i = 0; i < std::min(fo, frames); ++i) {
    const float g = std::pow(static_cast<float>(i) / static_cast<float>(fo), 1.5f);
    const std::size_t f = frames - 1 - i;
    for (std::size_t c = 0; c < ch; ++c) x[f * ch + c] *= g;
  }
}

// What the tuned cut itself reads: the reply shows that pitch, and says the
// hit is not in the key when the cut does not read the key's note.
void check_tuning(ExtractTransientResult& r, std::string_view type, int shift, std::span<const float> mono,
                  std::uint32_t fs) {
  const auto heard = hit_body_pitch(mono, fs);
  if (!heard) {
    r.tuned_pitch_hz.reset();
    r.tuning_note =
        fmt::format("The {} hit was shifted {:+d} semitones to {}; its pitch could not be read after the shift.", type,
                    shift, r.target_key);
    return;
  }
  r.tuned_pitch_hz = heard->hz;
  const auto key = audio_engine::note_pitch_class(r.target_key);
  const auto got = audio_engine::note_pitch_class(heard->note);
  if (key && got && *key != *got) {
    r.auto_tuned = false;
    r.tuned_note = heard->note;
    r.tuning_note = fmt::format("The {} hit was shifted {:+d} semitones but reads {} ({:.1f} Hz), not {}.", type, shift,
                                heard->note, heard->hz, r.target_key);
  }
}

constexpr std::array<const char*, 12> kPitchClassNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};

}  // namespace

std::expected<std::vector<TransientCandidate>, std::string> detect_transients(const DecodedAudio& audio) {
  if (audio.samples.empty()) return std::unexpected(std::string("Audio file is empty"));
  const std::uint32_t fs = audio.sample_rate;
  const std::size_t ch = audio.channels == 0 ? 1 : audio.channels;
  const std::size_t frames = audio.samples.size() / ch;
  const std::size_t margin = fs / 100;
  if (frames < margin) return std::unexpected(std::string("Audio file is too short (minimum 10ms)"));

  const std::vector<float> mono = mono_mix(audio.samples, audio.channels);
  const std::vector<std::size_t> starts = hit_starts(mono, fs);
  std::vector<TransientCandidate> hits;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t s = starts[i];
    const std::size_t e = i + 1 < starts.size() ? starts[i + 1] : frames;
    if (e <= s || e - s < margin) continue;
    const auto seg = std::span<const float>(mono).subspan(s, e - s);
    if (std::ranges::none_of(seg, [](float v) { return std::fabs(v) >= kSilencePeak; })) continue;
    TransientCandidate t = describe_segment(mono, fs, s, e);
    t.detected_type = hit_type(mono, fs, s, e);
    t.slice_index = hits.size();
    t.start_sample = s * ch;
    t.end_sample = e * ch;
    t.start_sec = static_cast<float>(s) / static_cast<float>(fs);
    t.duration_sec = static_cast<float>(e - s) / static_cast<float>(fs);
    hits.push_back(std::move(t));
  }
  return hits;
}

std::expected<std::vector<TransientCandidate>, std::string> detect_transients(const fs::path& path) {
  auto audio = load_audio(path);
  if (!audio) return std::unexpected(audio.error());
  return detect_transients(*audio);
}

std::optional<TransientCandidate> strongest_transient(std::span<const TransientCandidate> hits) {
  const TransientCandidate* best = nullptr;
  for (const auto& h : hits)
    if (!best || h.punch >= best->punch) best = &h;
  return best ? std::optional(*best) : std::nullopt;
}

std::optional<TransientCandidate> lowest_kick_transient(std::span<const TransientCandidate> hits) {
  const TransientCandidate* best = nullptr;
  // A kick whose body could be read (not one drowned in the tail of the kick
  // before it) is the one to take, then the deepest.
  const auto better = [](const TransientCandidate& h, const TransientCandidate& than) {
    if (h.detected_pitch_hz.has_value() != than.detected_pitch_hz.has_value()) return h.detected_pitch_hz.has_value();
    return h.centroid_hz < than.centroid_hz;
  };
  for (const auto& h : hits)
    if (h.detected_type == "Kick" && (!best || better(h, *best))) best = &h;
  return best ? std::optional(*best) : std::nullopt;
}

std::optional<TransientCandidate> strongest_snare_transient(std::span<const TransientCandidate> hits) {
  const TransientCandidate* best = nullptr;
  for (const auto& h : hits)
    if (h.detected_type == "Snare" && (!best || h.punch >= best->punch)) best = &h;
  return best ? std::optional(*best) : std::nullopt;
}

std::optional<TransientCandidate> brightest_hihat_transient(std::span<const TransientCandidate> hits) {
  const TransientCandidate* best = nullptr;
  for (const auto& h : hits)
    if (h.detected_type == "Hihat" && (!best || h.centroid_hz >= best->centroid_hz)) best = &h;
  return best ? std::optional(*best) : std::nullopt;
}

namespace {

// What the hits of a loop are typed, in the order each type first appears:
// "Kick 4, Hihat 2".
std::string hit_summary(std::span<const TransientCandidate> hits) {
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const auto& h : hits) {
    auto it = std::ranges::find(counts, h.detected_type, &std::pair<std::string, std::size_t>::first);
    if (it == counts.end())
      counts.emplace_back(h.detected_type, 1);
    else
      ++it->second;
  }
  std::string out;
  for (const auto& [type, n] : counts) out += fmt::format("{}{} {}", out.empty() ? "" : ", ", type, n);
  return out;
}

}  // namespace

std::expected<TransientCandidate, std::string> choose_transient(std::span<const TransientCandidate> hits,
                                                                std::string_view type,
                                                                std::optional<std::uint64_t> slice_index) {
  if (hits.empty()) return std::unexpected(std::string("No transients detected in audio file"));
  if (slice_index) {
    for (const auto& h : hits)
      if (h.slice_index == *slice_index) return h;
    return hits.front();
  }
  const std::string t = text::to_lower(type);
  std::optional<TransientCandidate> found;
  std::string_view wanted;
  if (t == "kick") {
    found = lowest_kick_transient(hits);
    wanted = "kick";
  } else if (t == "snare") {
    found = strongest_snare_transient(hits);
    wanted = "snare";
  } else if (t == "hihat" || t == "hat") {
    found = brightest_hihat_transient(hits);
    wanted = "hi-hat";
  } else if (t == "one-shot" || t == "oneshot") {
    return hits.front();
  } else {
    return *strongest_transient(hits);
  }
  // A hit of another kind is not what was asked for: the loop is named for
  // what it holds instead.
  if (!found)
    return std::unexpected(fmt::format("The loop has no {} to extract; its {} hit{} {}: {}", wanted, hits.size(),
                                       hits.size() == 1 ? "" : "s", hits.size() == 1 ? "is" : "are",
                                       hit_summary(hits)));
  return *found;
}

// Keys are note names, so ASCII capitals are all it takes: "f#m" -> "F#M".
std::string key_text(std::string_view key) {
  std::string k(text::trim(key));
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

KeyTuning tune_to_key(std::string_view key, const std::string& note, std::optional<float> pitch_hz) {
  KeyTuning t{0, note, pitch_hz};
  // Only a measured pitch is tuned: a note without one is no measurement.
  if (!pitch_hz) return t;
  const auto kt = audio_engine::note_pitch_class(key);
  const auto kd = audio_engine::note_pitch_class(note);
  if (!kt || !kd) return t;
  const int d = *kt - *kd;
  t.shift = d < -6 ? d + 12 : d >= 7 ? d - 12 : d;
  if (t.shift == 0) return t;
  t.note = kPitchClassNames[static_cast<std::size_t>((*kd + t.shift + 12) % 12)];
  t.pitch_hz = *pitch_hz * std::pow(2.0f, static_cast<float>(t.shift) / 12.0f);
  return t;
}

void soft_normalize(std::span<float> x) {
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  if (!(peak > 0.0001f)) return;
  const float g = kMinusHalfDb / peak;
  for (float& v : x) v = detail::tanh_f32(v * g);
}

std::expected<ExtractTransientResult, std::string> extract_transient(const fs::path& loop,
                                                                     std::string_view transient_type,
                                                                     std::optional<std::uint64_t> slice_index,
                                                                     const std::optional<std::string>& target_key,
                                                                     bool auto_tune, std::uint64_t target_pad,
                                                                     const fs::path& output_dir) {
  std::error_code ec;
  if (!output_dir.empty()) {
    fs::create_directories(output_dir, ec);
    if (ec) return std::unexpected(ec.message());
  }
  auto audio = load_audio(loop);
  if (!audio) return std::unexpected(audio.error());
  auto hits = detect_transients(*audio);
  if (!hits) return std::unexpected(hits.error());
  if (hits->empty()) return std::unexpected(std::string("No transients detected in audio file"));

  const std::string type = text::to_lower(transient_type);
  auto chosen = choose_transient(*hits, type, slice_index);
  if (!chosen) return std::unexpected(chosen.error());
  const TransientCandidate hit = std::move(*chosen);
  const std::uint32_t fs = audio->sample_rate;
  const std::size_t ch = audio->channels == 0 ? 1 : audio->channels;
  const std::size_t frames = audio->samples.size() / ch;
  const bool whole_segment = hits->size() == 1 || type == "one-shot" || type == "oneshot";

  const std::size_t start = hit.start_sample / ch;
  std::size_t end = hit.end_sample / ch;
  if (!whole_segment) end = std::min(end, start + length_limit(hit, fs));
  end = std::min(end, frames);
  std::vector<float> cut(audio->samples.begin() + static_cast<std::ptrdiff_t>(start * ch),
                         audio->samples.begin() + static_cast<std::ptrdiff_t>(end * ch));
  audio->samples = {};  // the loop is no longer needed; keep one copy in memory
  fade_edges(cut, ch, fs);

  ExtractTransientResult r;
  r.target_key = key_text(target_key.value_or("C"));
  r.transient_type = hit.detected_type;
  r.detected_note = hit.detected_note;
  r.detected_pitch_hz = hit.detected_pitch_hz;
  r.tuned_note = hit.detected_note;
  r.tuned_pitch_hz = hit.detected_pitch_hz;
  r.auto_tuned = auto_tune;
  r.target_pad = target_pad;
  int shift = 0;
  if (auto_tune && !hit.detected_pitch_hz) {
    // A hit without a clear pitch (a hat, a noisy snare) is not moved to a
    // key it was never measured in.
    r.auto_tuned = false;
    r.tuning_note =
        fmt::format("The {} hit has no clear pitch; it was not tuned to {}.", hit.detected_type, r.target_key);
  } else if (auto_tune && !audio_engine::note_pitch_class(r.target_key)) {
    // A key that names no note gives nothing to tune to.
    r.auto_tuned = false;
    r.tuning_note = fmt::format("The key {} names no note; the {} hit was not tuned.", r.target_key, hit.detected_type);
  } else if (auto_tune) {
    KeyTuning t = tune_to_key(r.target_key, hit.detected_note, hit.detected_pitch_hz);
    shift = t.shift;
    if (shift != 0) cut = pitch_shift_resample(cut, static_cast<std::uint16_t>(ch), static_cast<float>(shift));
    r.tuned_note = std::move(t.note);
    r.tuned_pitch_hz = t.pitch_hz;
  }
  r.semitones_shifted = static_cast<float>(shift);
  // A cut without sound would become a pad that plays nothing.
  if (std::ranges::none_of(cut, [](float v) { return std::fabs(v) >= kSilencePeak; }))
    return std::unexpected(
        fmt::format("The {} hit found at {:.3f} s is silent; nothing was written", hit.detected_type, hit.start_sec));
  soft_normalize(cut);
  if (r.auto_tuned) check_tuning(r, hit.detected_type, shift, mono_mix(cut, static_cast<std::uint16_t>(ch)), fs);

  std::string stem = stem_or(loop, "Loop");
  std::replace(stem.begin(), stem.end(), ' ', '_');
  const std::string tag = shift != 0 ? fmt::format("_{:+d}st", shift) : std::string();
  const std::string note_part = r.tuned_note.empty() ? std::string() : "_" + r.tuned_note;
  r.filename = fmt::format("{}_{}{}{}.wav", stem, hit.detected_type, note_part, tag);
  auto out = save_tool_wav(output_dir / r.filename, cut, fs, audio->bit_depth, static_cast<std::uint16_t>(ch));
  if (!out) return std::unexpected(out.error());
  r.filename = path_text(out->filename());
  r.output_path = path_text(*out);
  const SampleMetrics m = compute_metrics(cut, fs, audio->bit_depth, static_cast<std::uint16_t>(ch));
  r.duration_sec = m.duration_sec;
  // The levels filed for the hit are its file's, not the floats' before the
  // write: one sound, one figure.
  const FileLevels levels = written_levels(*out, m);
  r.peak_db = levels.peak_db;
  r.rms_db = levels.rms_db;
  r.all_transients = std::move(*hits);
  return r;
}

std::expected<fs::path, std::string> tool_output_folder(std::string_view name) {
  if (auto home = platform::env_text("HOME")) return fs::path(*home) / "Music" / "MPC" / fs::path(std::string(name));
  const fs::path private_dir = drop_folder();
  if (auto ok = detail::ensure_private_dir(private_dir); !ok) return std::unexpected(ok.error());
  return private_dir / fs::path(std::string(name));
}

}  // namespace sample_enhancer
