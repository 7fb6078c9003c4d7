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
#include "duplicate_detector/duplicate_detector.h"
#include "kitgen/internal.h"
#include "kitgen/sound_identity.h"
#include "sound_identity/certainty.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace kitgen {

using detail::PoolText;
using records::Kit;

namespace {

bool short_mode(std::string_view mode) { return mode == "short_one_shots"; }

using sound_identity::Family;

// Sounds that ring past any one-shot limit by nature: the exporter shortens
// them with a fade, so their length is no reason to take another sound.
bool rings_long(Family f) { return f == Family::Cymbal || f == Family::OpenHat || f == Family::Bass; }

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
      if (zone_ids[Kit::zone_index(i, q)] == path || zones[Kit::zone_index(i, q)].filepath == path) return true;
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

  // Zone q of pad p takes `repl` (the pad's own sound counts as the pad's).
  auto put_zone = [&](std::size_t p, std::size_t q, SampleInfo repl) {
    SampleInfo& z = zones[Kit::zone_index(p, q)];
    zone_ids[Kit::zone_index(p, q)] = repl.filepath == pads[p].filepath ? pad_ids[p] : repl.filepath;
    repl.pad_index = p;
    repl.quadrant_index = q;
    repl.quadrant_code = z.quadrant_code;
    repl.quadrant_role = z.quadrant_role;
    used.insert(repl.filepath);
    z = std::move(repl);
    ++report.intra_pad_clashes_resolved;
  };

  // How sure the engine is of each pool sound, asked on first use.
  std::vector<std::optional<sound_identity::Probabilities>> pool_sure(pool.size());
  const auto pool_sure_at = [&](std::size_t k) -> const sound_identity::Probabilities& {
    if (!pool_sure[k])
      pool_sure[k] = k < text.family.size() ? sound_identity::probabilities_given(pool[k], text.family[k])
                                            : sound_identity::probabilities_of(pool[k]);
    return *pool_sure[k];
  };

  // Step 1: pad audit. A pad holds its slot's family; a sound of another
  // family, even a related one, gives way to one of the slot's own.
  for (std::size_t i = 0; i < pads.size(); ++i) {
    SampleInfo& pad = pads[i];
    const bool duplicate = used.contains(pad_ids[i]) || used.contains(pad.filepath);
    const std::string& expected =
        preset && i < preset->slots.size() ? preset->slots[i].category : pad.category_heuristic;
    const DisplayCategory display = category_display_name(expected);
    const Family held = sound_identity::family_of(pad);
    const std::optional<Family> wanted =
        preset && i < preset->slots.size() ? slot_family(preset->slots[i]) : std::optional<Family>(held);
    // A pad holding a sound the engine is not sure of for the slot clashes
    // as one of a foreign family does.
    const sound_identity::Probabilities held_sure = sound_identity::probabilities_of(pad);
    const bool clash = wanted && !sound_identity::sure_for(*wanted, held_sure, false);
    const bool too_long = is_short && pad.duration > max_duration_sec + 0.15f && !rings_long(held);
    if (!duplicate && !clash && !too_long) {
      enter(pad.filepath, pad_ids[i]);
      continue;
    }
    // A repeat may be mended by a related family when the slot's own is gone.
    const auto find = [&](bool related) {
      std::optional<std::size_t> best;
      for (std::size_t k = 0; k < pool.size(); ++k) {
        const SampleInfo& cand = pool[k];
        if (wanted && (!sound_identity::fits(*wanted, text.family[k], related) ||
                       !sound_identity::sure_for(*wanted, pool_sure_at(k), related)))
          continue;
        if (!sound_identity::audible(cand)) continue;
        if (is_short) {
          if (!(cand.duration <= 0.0f || cand.duration <= max_duration_sec) && !rings_long(text.family[k])) continue;
          if (cand.sample_type && *cand.sample_type == "loop") continue;
        }
        // Later pool entries win ties.
        if (best && cand.rating < pool[*best].rating) continue;
        if (taken(i, cand.filepath)) continue;
        best = k;
      }
      return best;
    };
    std::optional<std::size_t> best = find(false);
    // With none of the slot's own left, a related sound is still better
    // than a repeat or a sound of a foreign family.
    if (!best && (duplicate || (clash && !sound_identity::sure_for(*wanted, held_sure, true)))) best = find(true);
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
  // Only a kick and an 808 the engine is sure of are weighed against each
  // other.
  const auto family_at = [&](std::size_t i) { return sound_identity::family_of(pads[i]); };
  const auto sure_at = [&](std::size_t i, Family f) {
    return sound_identity::sure_for(f, sound_identity::probabilities_of(pads[i]), false);
  };
  std::optional<std::size_t> kick, bass;
  for (std::size_t i = 0; i < pads.size(); ++i) {
    if (!kick && sure_at(i, Family::Kick)) kick = i;
    if (!bass && sure_at(i, Family::Bass)) bass = i;
  }
  if (kick && bass && !audio_engine::kick_808_compatibility(pads[*kick], pads[*bass]).decoupled) {
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const SampleInfo& cand = pool[k];
      if (!sound_identity::sure_for(Family::Bass, pool_sure_at(k), false) || taken(*bass, cand.filepath) ||
          !sound_identity::audible(cand))
        continue;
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
    for (std::size_t i = 0; i < pads.size() && !found; ++i)
      if (family_at(i) == Family::Bass && note_known(pads[i].note)) {
        key = pads[i].note;
        found = true;
      }
    for (std::size_t i = 0; i < pads.size() && !found; ++i)
      if (family_at(i) == Family::Kick && note_known(pads[i].note)) {
        key = pads[i].note;
        found = true;
      }
  }
  for (std::size_t i = 0; i < pads.size() && !key.empty(); ++i) {
    const SampleInfo& pad = pads[i];
    const Family f = family_at(i);
    if (!tonal_family(f) || !note_known(pad.note)) continue;
    const auto d = folded_interval(pad.note, key);
    if (!d || (*d != 1 && *d != 6)) continue;
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const SampleInfo& cand = pool[k];
      if (text.family[k] != f || taken(i, cand.filepath) || !sound_identity::audible(cand)) continue;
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
      SampleInfo& z0 = zones[Kit::zone_index(p, 0)];
      zone_ids[Kit::zone_index(p, 0)] = pad_ids[p];
      z0.filepath = s.filepath;
      z0.filename = s.filename;
      z0.category_heuristic = s.category_heuristic;
      z0.duration = s.duration;
      z0.note = s.note;
      z0.pitch_hz = s.pitch_hz;
      const Family pad_family = sound_identity::family_of(s);
      const bool low_end = pad_family == Family::Kick || pad_family == Family::Bass;
      const bool tonal = tonal_family(pad_family);
      const float s_hz = s.pitch_hz.value_or(0.0f);
      for (std::size_t q = 1; q < 4; ++q) {
        SampleInfo& z = zones[Kit::zone_index(p, q)];
        const Family zone_family = sound_identity::family_of(z);
        const bool family_fits = sound_identity::fits(pad_family, zone_family, true) && sound_identity::audible(z);
        bool clash = !family_fits;
        if (!clash && note_known(s.note) && (note_known(z.note) || tonal) &&
            zone_ids[Kit::zone_index(p, q)] != pad_ids[p]) {
          // A tonal pad's zones are in its key; a zone of no known note is not.
          const auto d = folded_interval(s.note, z.note);
          clash = !d || !accepted_interval(*d);
        }
        if (!clash && low_end) {
          const float z_hz = z.pitch_hz.value_or(0.0f);
          clash = s_hz > 20.0f && z_hz > 20.0f && std::fabs(s_hz - z_hz) > 4.0f && z.duration > 0.45f;
        }
        if (!clash && is_short) clash = !(z.duration <= max_duration_sec + 0.15f) && !rings_long(zone_family);
        if (!clash) continue;
        // Nor may the repair repeat a sound of another zone of this pad: when
        // nothing else qualifies (the pick falls back to the pad's own sound)
        // the zone stays as it is.
        PathSet excluded = used;
        for (std::size_t r = 0; r < 4; ++r) {
          if (r == q) continue;
          excluded.insert(zone_ids[Kit::zone_index(p, r)]);
          excluded.insert(zones[Kit::zone_index(p, r)].filepath);
        }
        SampleInfo repl =
            articulation_pick(s.category_heuristic, q, std::nullopt, std::nullopt, index, pool, text, excluded, s);
        if (repl.filepath == s.filepath || excluded.contains(repl.filepath)) {
          // A tonal pad with no other sound in its key plays its own sound
          // again rather than one out of key.
          if (tonal && family_fits && zone_ids[Kit::zone_index(p, q)] != pad_ids[p]) {
            repl = s;
          } else {
            continue;
          }
        }
        put_zone(p, q, std::move(repl));
      }
    }
  }

  // Step 5: copies. A copy of a sound (by the duplicate finder's rule: the
  // same bytes, the same name and length, or the same sound) is that sound
  // again, however its path differs: the first one stays, every later copy
  // gives way to another sound, a zone's to its pad's own sound when nothing
  // else fits.
  PathSet copies;
  for (int round = 0; round < 3; ++round) {
    std::vector<SampleInfo> held;
    std::vector<std::pair<std::size_t, std::size_t>> where;  // (pad, zone or 4 for the pad itself)
    for (std::size_t i = 0; i < pads.size(); ++i) {
      held.push_back(pads[i]);
      where.emplace_back(i, 4);
    }
    const std::size_t zone_count = std::min<std::size_t>({Kit::kZones, zones.size(), Kit::zone_index(pads.size(), 0)});
    for (std::size_t z = 0; has_zones && z < zone_count; ++z)
      if (Kit::zone_of(z) != 0 && zone_ids[z] != pad_ids[Kit::pad_of(z)]) {
        held.push_back(zones[z]);
        where.emplace_back(Kit::pad_of(z), Kit::zone_of(z));
      }
    std::unordered_map<std::string, std::string> copy_of;
    for (const auto& g : duplicate_detector::find_duplicates(held).groups)
      for (const auto& d : g.duplicates)
        if (d.filepath != g.original.filepath) copy_of.emplace(d.filepath, g.original.filepath);
    if (copy_of.empty()) break;
    for (const auto& [path, _] : copy_of) copies.insert(path);
    bool changed = false;
    for (std::size_t h = 0; h < held.size(); ++h) {
      const auto it = copy_of.find(held[h].filepath);
      if (it == copy_of.end()) continue;
      const auto [i, q] = where[h];
      if (q == 4) {
        std::optional<std::size_t> best;
        const std::optional<Family> wanted = preset && i < preset->slots.size() ? slot_family(preset->slots[i])
                                                                                : std::optional<Family>(family_at(i));
        for (std::size_t k = 0; k < pool.size() && !best; ++k)
          if ((!wanted || sound_identity::sure_for(*wanted, pool_sure_at(k), false)) &&
              sound_identity::audible(pool[k]) && !copies.contains(pool[k].filepath) && !taken(i, pool[k].filepath))
            best = k;
        if (!best) continue;
        ++report.duplicate_pads_resolved;
        report.actions.push_back(
            fmt::format("Pad {}: Replaced duplicate '{}' with '{}'", i + 1, pads[i].filename, pool[*best].filename));
        place_pad(i, pool[*best]);
        if (has_zones && i < 16) {
          SampleInfo z0 = pads[i];
          z0.quadrant_index = zones[Kit::zone_index(i, 0)].quadrant_index;
          z0.quadrant_code = zones[Kit::zone_index(i, 0)].quadrant_code;
          z0.quadrant_role = zones[Kit::zone_index(i, 0)].quadrant_role;
          zones[Kit::zone_index(i, 0)] = std::move(z0);
          zone_ids[Kit::zone_index(i, 0)] = pad_ids[i];
        }
        changed = true;
        continue;
      }
      PathSet excluded = used;
      for (const auto& c : copies) excluded.insert(c);
      for (std::size_t x = 0; x < held.size(); ++x) excluded.insert(held[x].filepath);
      SampleInfo repl = articulation_pick(pads[i].category_heuristic, q, std::nullopt, std::nullopt, index, pool, text,
                                          excluded, pads[i]);
      if (excluded.contains(repl.filepath)) {
        // Nothing the kit lacks: a sound another pad holds, never one of this
        // pad's or a copy of one.
        PathSet mine = copies;
        for (std::size_t r = 0; r < 4; ++r) mine.insert(zones[Kit::zone_index(i, r)].filepath);
        mine.insert(pads[i].filepath);
        for (const auto& [copy, source] : copy_of)
          if (mine.contains(copy) || mine.contains(source)) {
            mine.insert(copy);
            mine.insert(source);
          }
        repl = articulation_pick(pads[i].category_heuristic, q, std::nullopt, std::nullopt, index, pool, text, mine,
                                 pads[i]);
        if (mine.contains(repl.filepath)) repl = pads[i];
      }
      put_zone(i, q, std::move(repl));
      changed = true;
    }
    if (!changed) break;
  }
  if (report.intra_pad_clashes_resolved > 0)
    report.actions.push_back(fmt::format("Resolved {} intra-pad layer clashes across 64-zone pad quadrants",
                                         report.intra_pad_clashes_resolved));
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
