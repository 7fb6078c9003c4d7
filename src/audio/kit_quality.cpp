// The kit quality report: tonal root and clashes, core categories, and whether
// kick and 808 fight for the same sub frequency. What each sound is comes
// from sound_identity.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audio_engine.h"
#include "sound_identity/certainty.h"
#include "sound_identity/kit_root.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace audio_engine {

namespace {

int interval_class(int p, int q) {
  int d = std::abs(p - q);
  return std::min(d, 12 - d);
}

}  // namespace

bool strict_verdict(const records::KitQualityReport& r) {
  return r.tonal_compatibility_ratio >= 0.75f && r.kick_808_decoupled && r.missing_core_categories.empty() &&
         r.repeated_sounds.empty() && r.roles_without_candidates.empty();
}

Kick808Check kick_808_compatibility(const records::SampleInfo& kick, const records::SampleInfo& bass) {
  Kick808Check out;
  // Only measured pitches say whether the two share the sub: a pitch not
  // measured is no pass.
  if (!kick.pitch_hz || !bass.pitch_hz) {
    const char* which = !kick.pitch_hz && !bass.pitch_hz ? "the kick's and the 808's pitches are"
                        : !kick.pitch_hz                 ? "the kick's pitch is"
                                                         : "the 808's pitch is";
    out.score = 0.0f;
    out.decoupled = false;
    out.message = fmt::format("Kick and 808 not checked: {} not measured.", which);
    return out;
  }
  const float k = *kick.pitch_hz;
  const float b = *bass.pitch_hz;
  float h = 0.28f;
  auto pk = note_pitch_class(kick.note), pb = note_pitch_class(bass.note);
  if (pk && pb) {
    static const float kByClass[7] = {0.40f, 0.08f, 0.30f, 0.34f, 0.34f, 0.38f, 0.12f};
    h = kByClass[interval_class(*pk, *pb)];
  }
  const auto named = [](const records::SampleInfo& s) { return s.note.empty() ? std::string("no note") : s.note; };
  if (std::fabs(k - b) < 12.0f && k < 80.0f && b < 80.0f) {
    out.score = h + 0.18f;
    out.decoupled = false;
    out.message =
        fmt::format("Collision Warning: Kick ({:.0f}Hz / {}) and 808 ({:.0f}Hz / {}) clash at same sub frequency.", k,
                    named(kick), b, named(bass));
    return out;
  }
  float bonus = ((k >= 62.0f && b <= 48.0f) || (k <= 48.0f && b >= 62.0f)) ? 0.57f : 0.48f;
  out.score = h + bonus;
  out.decoupled = out.score >= 0.65f;
  out.message =
      fmt::format("Decoupled: Kick ({:.0f}Hz / {}) + 808 ({:.0f}Hz / {}) \xE2\x80\xA2 Harmonic Cohesion: {:.0f}%", k,
                  named(kick), b, named(bass), 100.0f * out.score);
  return out;
}

records::KitQualityReport kit_quality_report(const std::vector<records::SampleInfo>& kit) {
  using sound_identity::Family;
  records::KitQualityReport r;
  // The anchors are a kick and an 808 the engine is sure of, never a tom or
  // a kick that a category text happens to call a bass, nor a sound only
  // guessed to be one: a check on a guess would pass or fail a kit for a
  // sound that may be neither. A kick or an 808 guessed is remembered, so
  // that the note says the check did not run.
  const records::SampleInfo* bass = nullptr;
  const records::SampleInfo* kick = nullptr;
  const records::SampleInfo* unsure_bass = nullptr;
  const records::SampleInfo* unsure_kick = nullptr;
  std::vector<Family> family;
  std::vector<sound_identity::Probabilities> sure;
  family.reserve(kit.size());
  sure.reserve(kit.size());
  for (const auto& s : kit) {
    ++r.category_counts[s.category_heuristic];
    const auto id = sound_identity::row_identity(s);
    family.push_back(id.family);
    sure.push_back(id.probability);
    const bool sure_bass = sound_identity::sure_for(Family::Bass, id.probability, false);
    const bool sure_kick = sound_identity::sure_for(Family::Kick, id.probability, false);
    if (!bass && sure_bass) bass = &s;
    if (!kick && sure_kick) kick = &s;
    if (!unsure_bass && !sure_bass && id.family == Family::Bass) unsure_bass = &s;
    if (!unsure_kick && !sure_kick && id.family == Family::Kick) unsure_kick = &s;
  }
  // No note known: no root (every sound then fits).
  r.tonal_root_note = sound_identity::kit_root_note(kit);
  auto root_pc = note_pitch_class(r.tonal_root_note);
  std::uint64_t compatible = 0;
  for (std::size_t i = 0; i < kit.size(); ++i) {
    if (family[i] != Family::Bass && family[i] != Family::Tonal && family[i] != Family::Vocal) continue;
    ++r.tonal_total;
    auto pc = note_pitch_class(kit[i].note);
    if (root_pc && pc) {
      int ic = interval_class(*root_pc, *pc);
      if (ic == 1 || ic == 6) {
        r.tonal_clashes.push_back(
            fmt::format("{} ({}) conflicts with Root {}", kit[i].filename, kit[i].note, r.tonal_root_note));
        continue;
      }
    }
    ++compatible;
  }
  r.tonal_compatibility_ratio =
      r.tonal_total ? std::clamp(static_cast<float>(compatible) / static_cast<float>(r.tonal_total), 0.0f, 1.0f) : 1.0f;
  // A core sound counts when the engine is sure of it.
  const auto holds = [&](std::initializer_list<Family> any) {
    return std::ranges::any_of(sure, [&](const sound_identity::Probabilities& p) {
      return std::ranges::any_of(any, [&](Family f) { return sound_identity::sure_for(f, p, false); });
    });
  };
  if (!holds({Family::Kick})) r.missing_core_categories.emplace_back("Kick");
  if (!holds({Family::Snare, Family::Clap, Family::Rim})) r.missing_core_categories.emplace_back("Snare");
  if (!holds({Family::ClosedHat, Family::OpenHat})) r.missing_core_categories.emplace_back("Hihat");
  if ((unsure_kick && !kick) || (unsure_bass && !bass)) {
    // Not checked is no pass: the producer hears which sound was too unsure.
    const auto percent = [](const records::SampleInfo& s, Family f) {
      return static_cast<int>(std::lround(100.0f * sound_identity::probability_of(s, f)));
    };
    std::vector<std::string> why;
    if (unsure_kick && !kick)
      why.push_back(fmt::format("{} is only {} % kick", unsure_kick->filename, percent(*unsure_kick, Family::Kick)));
    if (unsure_bass && !bass)
      why.push_back(fmt::format("{} is only {} % 808", unsure_bass->filename, percent(*unsure_bass, Family::Bass)));
    r.spectral_masking_score = 0.0f;
    r.kick_808_decoupled = false;
    r.collision_guard_notes = fmt::format("Kick and 808 not checked: {}.", fmt::join(why, ", "));
  } else if (kick && bass) {
    auto k = kick_808_compatibility(*kick, *bass);
    r.spectral_masking_score = k.score;
    r.kick_808_decoupled = k.decoupled;
    r.collision_guard_notes = std::move(k.message);
  } else {
    r.spectral_masking_score = 0.9f;
    r.kick_808_decoupled = true;
    // One of the two carries the low end alone; with neither there is
    // nothing low to clash, and the note must not claim an anchor.
    r.collision_guard_notes = kick || bass ? "Single low-end anchor present (clean mix headroom)"
                                           : "No kick or 808 in the kit: no low-end clash to check";
  }
  // The same file on several pads: the kit sounds thinner than its pad count.
  std::vector<std::pair<const records::SampleInfo*, std::size_t>> seen;
  for (const auto& s : kit) {
    if (s.filepath.empty()) continue;
    auto it = std::ranges::find_if(seen, [&](const auto& e) { return e.first->filepath == s.filepath; });
    if (it == seen.end())
      seen.emplace_back(&s, 1);
    else
      ++it->second;
  }
  for (const auto& [s, n] : seen)
    if (n > 1) r.repeated_sounds.push_back(fmt::format("{} on {} pads", s->filename, n));
  r.passes_strict_mode = strict_verdict(r);
  return r;
}

}  // namespace audio_engine
