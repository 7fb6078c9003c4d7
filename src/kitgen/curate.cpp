// The curation pass run on every kit before it is audited and exported: it
// exchanges sounds (never edits audio) to remove repeats, role misfits and
// over-long pads, the kick/808 sub collision, key clashes of tonal pads and
// zones that clash with their pad, and says what it changed.
#include <fmt/format.h>

#include <cmath>

#include "audio/audio_engine.h"
#include "kitgen/internal.h"
#include "text/text.h"

namespace kitgen {

using detail::contains;
using detail::contains_any;
using detail::PoolText;

namespace {

bool short_mode(std::string_view mode) { return mode == "short_one_shots"; }

// Whether a pad of lower-cased category `c` clashes with the expected role.
bool role_clash(std::string_view e, std::string_view c) {
  if (e == "kick") return !(contains(c, "kick") && !contains(c, "bass"));
  if (e == "bass") return !(contains_any(c, {"bass", "808"}) && !contains(c, "kick"));
  if (e == "snare") return !contains_any(c, {"snare", "clap", "perc"});
  if (e == "hihat") return !contains_any(c, {"hat", "cymbal", "perc"});
  return false;
}

bool fits_role(std::string_view e, std::string_view c) {
  if (e == "kick") return contains(c, "kick") && !contains(c, "bass");
  if (e == "bass") return contains_any(c, {"bass", "808"}) && !contains(c, "kick");
  return contains(c, e);
}

bool accepted_interval(int d) { return d == 0 || d == 3 || d == 4 || d == 5; }

}  // namespace

namespace detail {

CurationReport curate_kit_before_export(std::vector<SampleInfo>& pads, std::vector<SampleInfo>& zones,
                                        const std::vector<SampleInfo>& pool, const PoolText& text,
                                        const CategoryIndex& index, const PadTopographyPreset* preset,
                                        std::string_view curation_mode, float max_duration_sec) {
  CurationReport report;
  report.curation_mode = std::string(curation_mode);
  report.max_duration_sec = max_duration_sec;
  report.curated_by_agent = true;
  if (pool.empty() || pads.empty()) return report;

  const bool is_short = short_mode(curation_mode);
  PathSet used;
  used.reserve(pads.size() + 64);

  auto place_pad = [&](std::size_t i, const SampleInfo& src) {
    SampleInfo r = src;
    r.pad_index = i;
    pads[i] = std::move(r);
    used.insert(pads[i].filepath);
  };

  // Step 1: pad audit.
  for (std::size_t i = 0; i < pads.size(); ++i) {
    SampleInfo& pad = pads[i];
    const bool duplicate = used.contains(pad.filepath);
    const std::string& expected =
        preset && i < preset->slots.size() ? preset->slots[i].category : pad.category_heuristic;
    const DisplayCategory display = category_display_name(expected);
    const std::string e = ::text::to_lower(display.category);
    const std::string c = ::text::to_lower(pad.category_heuristic);
    const bool clash = role_clash(e, c);
    const bool too_long = is_short && pad.duration > max_duration_sec + 0.15f;
    if (!duplicate && !clash && !too_long) {
      used.insert(pad.filepath);
      continue;
    }
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const SampleInfo& cand = pool[k];
      if (used.contains(cand.filepath) || cand.filepath == pad.filepath) continue;
      if (!fits_role(e, text.category[k])) continue;
      if (is_short) {
        if (!(cand.duration <= 0.0f || cand.duration <= max_duration_sec)) continue;
        if (cand.sample_type && *cand.sample_type == "loop") continue;
      }
      // Later pool entries win ties.
      if (!best || cand.rating >= pool[*best].rating) best = k;
    }
    if (!best) {
      used.insert(pad.filepath);
      continue;
    }
    const SampleInfo& repl = pool[*best];
    const std::string old_name = pad.filename;
    const float old_duration = pad.duration;
    if (duplicate) {
      ++report.duplicate_pads_resolved;
      report.actions.push_back(
          fmt::format("Pad {}: Replaced duplicate '{}' with '{}'", i + 1, old_name, repl.filename));
    } else if (clash) {
      ++report.role_clashes_resolved;
      report.actions.push_back(fmt::format("Pad {}: Resolved role clash ('{}' -> '{}' for {})", i + 1, old_name,
                                           repl.filename, display.category));
    } else {
      report.actions.push_back(fmt::format("Pad {}: Swapped long sample ({:.1f}s) for short one-shot '{}' ({:.2f}s)",
                                           i + 1, old_duration, repl.filename, repl.duration));
    }
    place_pad(i, repl);
  }

  // Step 2: the kick and the 808 must not share one low fundamental.
  auto lower_cat = [](const SampleInfo& s) { return ::text::to_lower(s.category_heuristic); };
  std::optional<std::size_t> kick, bass;
  for (std::size_t i = 0; i < pads.size(); ++i) {
    const std::string c = lower_cat(pads[i]);
    if (!kick && contains(c, "kick")) kick = i;
    if (!bass && contains_any(c, {"bass", "808"})) bass = i;
  }
  if (kick && bass && !audio_engine::kick_808_compatibility(pads[*kick], pads[*bass]).decoupled) {
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const SampleInfo& cand = pool[k];
      if (!contains_any(text.category[k], {"bass", "808"}) || used.contains(cand.filepath)) continue;
      if (is_short && !(cand.duration <= max_duration_sec)) continue;
      if (!audio_engine::kick_808_compatibility(pads[*kick], cand).decoupled) continue;
      const std::string old_name = pads[*bass].filename;
      report.actions.push_back(fmt::format("Pad {}: Decoupled sub-bass collision with Pad {} Kick ('{}' -> '{}')",
                                           *bass + 1, *kick + 1, old_name, cand.filename));
      place_pad(*bass, cand);
      report.sub_collisions_resolved = 1;
      break;
    }
  }

  // Step 3: the kit key, then tonal pads a semitone or a tritone from it.
  std::string key = "C";
  {
    bool found = false;
    for (const auto& p : pads)
      if (contains_any(lower_cat(p), {"bass", "808"}) && note_known(p.note)) {
        key = p.note;
        found = true;
        break;
      }
    if (!found)
      for (const auto& p : pads)
        if (contains(lower_cat(p), "kick") && note_known(p.note)) {
          key = p.note;
          break;
        }
  }
  for (std::size_t i = 0; i < pads.size(); ++i) {
    const SampleInfo& pad = pads[i];
    if (!contains_any(lower_cat(pad), {"bass", "808", "synth", "vocal"}) || !note_known(pad.note)) continue;
    const auto d = folded_interval(pad.note, key);
    if (!d || (*d != 1 && *d != 6)) continue;
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const SampleInfo& cand = pool[k];
      if (!ascii_iequals(cand.category_heuristic, pad.category_heuristic) || used.contains(cand.filepath)) continue;
      if (is_short && !(cand.duration <= max_duration_sec)) continue;
      const auto cd = folded_interval(cand.note, key);
      if (!cd || !accepted_interval(*cd)) continue;
      ++report.harmonic_clashes_resolved;
      report.actions.push_back(fmt::format("Pad {}: Resolved harmonic clash ({} vs kit key {}) -> '{}' ({})", i + 1,
                                           pad.note, key, cand.filename, cand.note));
      place_pad(i, cand);
      break;
    }
  }

  // Step 4: zones that clash with their pad's main sound.
  if (zones.size() >= 64) {
    const std::size_t count = std::min<std::size_t>(16, pads.size());
    for (std::size_t p = 0; p < count; ++p) {
      const SampleInfo& s = pads[p];
      SampleInfo& z0 = zones[p * 4];
      z0.filepath = s.filepath;
      z0.filename = s.filename;
      z0.category_heuristic = s.category_heuristic;
      z0.duration = s.duration;
      z0.note = s.note;
      z0.pitch_hz = s.pitch_hz;
      const bool low_end = ascii_iequals(s.category_heuristic, "kick") || ascii_iequals(s.category_heuristic, "bass");
      const float s_hz = s.pitch_hz.value_or(0.0f);
      for (std::size_t q = 1; q < 4; ++q) {
        SampleInfo& z = zones[p * 4 + q];
        bool clash = category_conflicts(s.category_heuristic, z.category_heuristic);
        if (!clash && note_known(s.note) && note_known(z.note)) {
          const auto d = folded_interval(s.note, z.note);
          clash = !d || !accepted_interval(*d);
        }
        if (!clash && low_end) {
          const float z_hz = z.pitch_hz.value_or(0.0f);
          clash = s_hz > 20.0f && z_hz > 20.0f && std::fabs(s_hz - z_hz) > 4.0f && z.duration > 0.45f;
        }
        if (!clash && is_short) clash = !(z.duration <= max_duration_sec + 0.15f);
        if (!clash) continue;
        SampleInfo repl =
            articulation_pick(s.category_heuristic, q, std::nullopt, std::nullopt, index, pool, text, used, s);
        repl.pad_index = p;
        repl.quadrant_index = q;
        repl.quadrant_code = z.quadrant_code;
        repl.quadrant_role = z.quadrant_role;
        used.insert(repl.filepath);
        z = std::move(repl);
        ++report.intra_pad_clashes_resolved;
      }
    }
    if (report.intra_pad_clashes_resolved > 0)
      report.actions.push_back(fmt::format("Resolved {} intra-pad layer clashes across 64-zone pad quadrants",
                                           report.intra_pad_clashes_resolved));
  }
  return report;
}

}  // namespace detail

CurationReport curate_kit_before_export(std::vector<SampleInfo>& pads, std::vector<SampleInfo>& zones,
                                        const std::vector<SampleInfo>& pool, const PadTopographyPreset* preset,
                                        std::string_view curation_mode, float max_duration_sec) {
  if (pool.empty() || pads.empty())
    return detail::curate_kit_before_export(pads, zones, pool, PoolText{}, CategoryIndex{}, preset, curation_mode,
                                            max_duration_sec);
  return detail::curate_kit_before_export(pads, zones, pool, PoolText::of(pool),
                                          zones.size() >= 64 ? CategoryIndex::of(pool) : CategoryIndex{}, preset,
                                          curation_mode, max_duration_sec);
}

}  // namespace kitgen
