// The kit quality report: tonal root and clashes, core categories, and whether
// kick and 808 fight for the same sub frequency. What each sound is comes
// from sound_identity.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audio_engine.h"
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
  // The anchors are a real kick and a real 808 by what the sounds are, never
  // a tom or a kick that a category text happens to call a bass.
  const records::SampleInfo* bass = nullptr;
  const records::SampleInfo* kick = nullptr;
  std::vector<Family> family;
  family.reserve(kit.size());
  for (const auto& s : kit) {
    ++r.category_counts[s.category_heuristic];
    family.push_back(sound_identity::family_of(s));
    if (!bass && family.back() == Family::Bass) bass = &s;
    if (!kick && family.back() == Family::Kick) kick = &s;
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
  const auto holds = [&](std::initializer_list<Family> any) {
    return std::ranges::any_of(family, [&](Family f) { return std::ranges::find(any, f) != any.end(); });
  };
  if (!holds({Family::Kick})) r.missing_core_categories.emplace_back("Kick");
  if (!holds({Family::Snare, Family::Clap, Family::Rim})) r.missing_core_categories.emplace_back("Snare");
  if (!holds({Family::ClosedHat, Family::OpenHat})) r.missing_core_categories.emplace_back("Hihat");
  if (kick && bass) {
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
