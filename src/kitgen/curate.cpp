// The curation pass run on every kit before it is audited and exported: it
// exchanges sounds (never edits audio) to remove repeats, role misfits and
// over-long pads, the kick/808 sub collision, key clashes of tonal pads and
// zones that clash with their pad, and says what it changed. A repair never
// brings in a sound that any pad still holds or that another zone of the same
// pad already plays, so the pass itself never makes a kit repeat a sound; a
// shortened copy counts as the sound it was cut from.
#include <fmt/format.h>

#include <cmath>
#include <unordered_map>

#include "audio/audio_engine.h"
#include "kitgen/internal.h"
#include "kitgen/sound_identity.h"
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

// How many pads hold each sound, by path and by the source a copy stands for.
class PathCounts {
 public:
  void add(const std::string& path, const std::string& id) {
    ++counts_[id];
    if (path != id) ++counts_[path];
  }
  void remove(const std::string& path, const std::string& id) {
    drop(id);
    if (path != id) drop(path);
  }
  bool contains(const std::string& path) const { return counts_.contains(path); }

 private:
  void drop(const std::string& key) {
    const auto it = counts_.find(key);
    if (it != counts_.end() && --it->second == 0) counts_.erase(it);
  }
  std::unordered_map<std::string, std::size_t> counts_;
};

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
  const bool has_zones = zones.size() >= 64;
  // The sound each pad and zone stands for: a shortened copy counts as its
  // source, so a copy and its source are one sound here.
  std::vector<std::string> pad_ids = sound_identities(pads, pool);
  std::vector<std::string> zone_ids = has_zones ? sound_identities(zones, pool) : std::vector<std::string>{};

  PathSet used;
  used.reserve(pads.size() * 2 + 64);
  auto enter = [&](const std::string& path, const std::string& id) {
    used.insert(id);
    if (path != id) used.insert(path);
  };
  // The sounds on the pads right now, a later pad's included: a repair never
  // takes a sound another pad still holds.
  PathCounts on_pads;
  for (std::size_t i = 0; i < pads.size(); ++i) on_pads.add(pads[i].filepath, pad_ids[i]);
  // Zones 1-3 of pad i: its new sound must not repeat one of them.
  auto in_own_zones = [&](std::size_t i, const std::string& path) {
    if (!has_zones || i >= 16) return false;
    for (std::size_t q = 1; q < 4; ++q)
      if (zone_ids[i * 4 + q] == path || zones[i * 4 + q].filepath == path) return true;
    return false;
  };
  auto taken = [&](std::size_t i, const std::string& path) {
    return used.contains(path) || on_pads.contains(path) || in_own_zones(i, path);
  };

  auto place_pad = [&](std::size_t i, const SampleInfo& src) {
    on_pads.remove(pads[i].filepath, pad_ids[i]);
    SampleInfo r = src;
    r.pad_index = i;
    pads[i] = std::move(r);
    pad_ids[i] = pads[i].filepath;
    on_pads.add(pads[i].filepath, pad_ids[i]);
    used.insert(pads[i].filepath);
  };

  // Step 1: pad audit.
  for (std::size_t i = 0; i < pads.size(); ++i) {
    SampleInfo& pad = pads[i];
    const bool duplicate = used.contains(pad_ids[i]) || used.contains(pad.filepath);
    const std::string& expected =
        preset && i < preset->slots.size() ? preset->slots[i].category : pad.category_heuristic;
    const DisplayCategory display = category_display_name(expected);
    const std::string e = ::text::to_lower(display.category);
    const std::string c = ::text::to_lower(pad.category_heuristic);
    const bool clash = role_clash(e, c);
    const bool too_long = is_short && pad.duration > max_duration_sec + 0.15f;
    if (!duplicate && !clash && !too_long) {
      enter(pad.filepath, pad_ids[i]);
      continue;
    }
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const SampleInfo& cand = pool[k];
      if (!fits_role(e, text.category[k])) continue;
      if (is_short) {
        if (!(cand.duration <= 0.0f || cand.duration <= max_duration_sec)) continue;
        if (cand.sample_type && *cand.sample_type == "loop") continue;
      }
      // Later pool entries win ties.
      if (best && cand.rating < pool[*best].rating) continue;
      if (taken(i, cand.filepath)) continue;
      best = k;
    }
    if (!best) {
      enter(pad.filepath, pad_ids[i]);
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
      if (!contains_any(text.category[k], {"bass", "808"}) || taken(*bass, cand.filepath)) continue;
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

  // Step 3: the kit key, then tonal pads a semitone or a tritone from it. A
  // kit whose bass and kick have no note has no key to clash with.
  std::string key;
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
  for (std::size_t i = 0; i < pads.size() && !key.empty(); ++i) {
    const SampleInfo& pad = pads[i];
    if (!contains_any(lower_cat(pad), {"bass", "808", "synth", "vocal"}) || !note_known(pad.note)) continue;
    const auto d = folded_interval(pad.note, key);
    if (!d || (*d != 1 && *d != 6)) continue;
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const SampleInfo& cand = pool[k];
      if (!ascii_iequals(cand.category_heuristic, pad.category_heuristic) || taken(i, cand.filepath)) continue;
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
  if (has_zones) {
    const std::size_t count = std::min<std::size_t>(16, pads.size());
    for (std::size_t p = 0; p < count; ++p) {
      const SampleInfo& s = pads[p];
      SampleInfo& z0 = zones[p * 4];
      zone_ids[p * 4] = pad_ids[p];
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
        // Nor may the repair repeat a sound of another zone of this pad: when
        // nothing else qualifies (the pick falls back to the pad's own sound)
        // the zone stays as it is.
        PathSet excluded = used;
        for (std::size_t r = 0; r < 4; ++r) {
          if (r == q) continue;
          excluded.insert(zone_ids[p * 4 + r]);
          excluded.insert(zones[p * 4 + r].filepath);
        }
        SampleInfo repl =
            articulation_pick(s.category_heuristic, q, std::nullopt, std::nullopt, index, pool, text, excluded, s);
        if (repl.filepath == s.filepath || excluded.contains(repl.filepath)) continue;
        zone_ids[p * 4 + q] = repl.filepath;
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
