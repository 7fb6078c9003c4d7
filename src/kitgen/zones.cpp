// The four zones of a pad in the 64-zone mode: a body, an open, a muted and an
// accented articulation of one instrument. Zone 0 is normally the pad's own
// sound; the others come from the pool by category family, key and
// articulation words, at random among the best three, never repeating a sound
// the kit already holds.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "audio/audio_engine.h"
#include "duplicate_detector/duplicate_detector.h"
#include "kitgen/internal.h"
#include "sound_identity/certainty.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace kitgen {

using detail::contains;
using detail::PoolText;

namespace {

const std::vector<std::string_view> kZoneWords[4] = {
    {},
    {"open", "bright", "sizzle", "hi", "accent", "splash", "ride", "long", "crash", "bell"},
    {"mute", "ghost", "pedal", "choke", "soft", "dry", "lo", "short", "tap", "click"},
    {"rim", "accent", "hard", "crack", "slap", "snap", "click", "punch", "stick", "wood"},
};

using sound_identity::Family;

// What a zone's candidates are checked against, worked out once per zone.
struct ZoneTarget {
  // The family the zone asks for: its layer's, else the pad sound's; none
  // when the layer takes any sound.
  std::optional<Family> family;
  bool low_end = false;  // a kick or a bass: a long tone must share its pitch
  bool tonal = false;    // its zones keep to its key or repeat its own sound
  std::optional<int> ref_pc;
  bool ref_note_known = false;
  float ref_hz = 0.0f;
};

ZoneTarget zone_target(std::string_view pad_category, const std::optional<std::string>& layer_category,
                       const std::optional<std::string>& hint, const SampleInfo& reference) {
  ZoneTarget z;
  if (layer_category)
    z.family = sound_identity::family_for_slot(*layer_category, "", hint.value_or(""));
  else if (!pad_category.empty() && !detail::ascii_iequals(pad_category, reference.category_heuristic))
    z.family = sound_identity::family_for_slot(pad_category, "", "");  // a pad asked for by its category
  else
    z.family = sound_identity::family_of(reference);
  z.low_end = z.family == Family::Kick || z.family == Family::Bass;
  z.tonal = z.family && detail::tonal_family(*z.family);
  z.ref_note_known = detail::note_known(reference.note);
  if (z.ref_note_known) z.ref_pc = audio_engine::note_pitch_class(reference.note);
  z.ref_hz = reference.pitch_hz.value_or(0.0f);
  return z;
}

// `x_note` is the candidate's note as detail::note_class_of gives it, `x_family`
// its family. `related` lets a related family in.
bool compatible(const ZoneTarget& z, const SampleInfo& x, std::string_view /*x_name_lower*/, Family x_family,
                signed char x_note, bool related) {
  if (z.family && !sound_identity::fits(*z.family, x_family, related)) return false;
  // Nor one the engine is not sure enough of for the zone's family.
  if (z.family && !sound_identity::sure_for(*z.family, sound_identity::probabilities_of(x), related)) return false;
  // A loop is no articulation of a hit, whatever its name's first role word.
  if (x_family == Family::Loop || (x.sample_type && *x.sample_type == "loop") ||
      sound_identity::loop_by_name(x.filename, x.duration))
    return false;
  if (!sound_identity::audible(x)) return false;
  if (z.ref_note_known && (x_note != detail::kNoteUnknown || z.tonal)) {
    // A tonal pad's zones are in its key: a zone of no known note is not.
    if (!z.ref_pc || x_note == detail::kNoPitchClass || x_note == detail::kNoteUnknown) return false;
    int d = std::abs(*z.ref_pc - x_note) % 12;
    d = std::min(d, 12 - d);
    if (d != 0 && d != 3 && d != 4 && d != 5) return false;
  }
  if (z.low_end) {
    const float xh = x.pitch_hz.value_or(0.0f);
    if (z.ref_hz > 20.0f && xh > 20.0f && x.duration > 0.45f && std::fabs(z.ref_hz - xh) > 4.0f) return false;
  }
  return true;
}

// The letters of each zone word, worked out once.
const std::vector<std::uint32_t>& zone_word_letters(std::size_t zone) {
  static const auto table = [] {
    std::array<std::vector<std::uint32_t>, 4> t;
    for (std::size_t z = 0; z < 4; ++z)
      for (auto w : kZoneWords[z]) t[z].push_back(detail::letters_of(w));
    return t;
  }();
  return table[zone];
}

// `held` is letters_of(f).
float zone_word_term(std::string_view f, std::uint32_t held, std::size_t zone) {
  float s = 0.0f;
  if (zone >= 4) return s;
  const auto& letters = zone_word_letters(zone);
  for (std::size_t i = 0; i < letters.size(); ++i)
    if ((letters[i] & ~held) == 0 && contains(f, kZoneWords[zone][i])) s += 500.0f;
  return s;
}

float zone_word_term(std::string_view f, std::size_t zone) { return zone_word_term(f, detail::letters_of(f), zone); }

// `words` is the zone's articulation-word term of the candidate.
float relevance(const SampleInfo& x, std::string_view f, const std::optional<std::string>& hint_lower,
                std::optional<std::string_view> display_hint, std::size_t zone, float words) {
  float s = words;
  if (hint_lower && contains(f, *hint_lower)) s += 2000.0f;
  if (display_hint && contains(f, *display_hint)) s += 1000.0f;
  const float d = x.duration;
  if (d > 0.05f && d <= 1.2f)
    s += 150.0f;
  else if (d > 2.0f)
    s -= 500.0f;
  if (zone == 1) s += 0.1f * x.brightness;
  if (zone == 2) s -= 0.1f * x.brightness;
  if (zone == 3) s += 10.0f * x.peak_db;
  return s;
}

std::string_view related_category(std::string_view c) {
  if (c == "Clap") return "Snare";
  if (c == "Snare") return "Clap";
  if (c == "Hihat") return "Cymbal";
  return {};
}

struct Ranked {
  std::size_t pos;
  float score;
};

// The best three in the order a stable sort by score would give them.
struct BestThree {
  std::array<Ranked, 3> r{};
  std::size_t n = 0;
  void offer(Ranked x) {
    if (n == 3 && !(x.score > r[2].score)) return;
    std::size_t at = n < 3 ? n : 2;
    while (at > 0 && x.score > r[at - 1].score) {
      r[at] = r[at - 1];
      --at;
    }
    if (n < 3) ++n;
    r[at] = x;
  }
};

}  // namespace

const std::vector<std::string_view>& zone_keywords(std::size_t zone) { return kZoneWords[zone < 4 ? zone : 0]; }

CategoryIndex CategoryIndex::of(const std::vector<SampleInfo>& pool) {
  CategoryIndex idx;
  for (std::size_t i = 0; i < pool.size(); ++i) idx.groups[pool[i].category_heuristic].push_back(i);
  return idx;
}

bool category_conflicts(std::string_view target, std::string_view category) {
  const auto t = sound_identity::family_from_text(target);
  const auto c = sound_identity::family_from_text(category);
  return t && c && !sound_identity::fits(*t, *c, true);
}

bool key_compatible_filter(std::string_view target, const std::optional<std::string>& layer_category,
                           const SampleInfo& reference, const SampleInfo& candidate) {
  const auto z = zone_target(target, layer_category, std::nullopt, reference);
  return compatible(z, candidate, text::to_lower(candidate.filename), sound_identity::family_of(candidate),
                    detail::note_class_of(candidate.note), true);
}

float sample_relevance_score(const SampleInfo& candidate, const std::optional<std::string>& keyword_hint,
                             std::optional<std::string_view> display_hint, std::size_t zone) {
  std::optional<std::string> hint;
  if (keyword_hint) hint = text::to_lower(*keyword_hint);
  const std::string f = text::to_lower(candidate.filename);
  return relevance(candidate, f, hint, display_hint, zone, zone_word_term(f, zone));
}

namespace detail {

ZoneGroups articulation_groups(std::string_view pad_category, const std::optional<std::string>& layer_category) {
  ZoneGroups g;
  g.target = std::string(pad_category);
  if (layer_category) {
    const auto d = category_display_name(*layer_category);
    g.target = std::string(d.category);
    g.display_hint = d.hint;
  }
  g.related = related_category(g.target);
  return g;
}

std::optional<std::size_t> articulation_pick_position(std::string_view pad_category, std::size_t zone,
                                                      const std::optional<std::string>& layer_category,
                                                      const std::optional<std::string>& keyword_hint,
                                                      const CategoryIndex& index, const std::vector<SampleInfo>& pool,
                                                      const PoolText& text, const PathSet& used,
                                                      const SampleInfo& reference, bool whole_pool) {
  const ZoneGroups groups = articulation_groups(pad_category, layer_category);
  const std::optional<std::string_view> display_hint = groups.display_hint;
  const ZoneTarget z = zone_target(pad_category, layer_category, keyword_hint, reference);
  std::optional<std::string> hint_lower;
  if (keyword_hint) hint_lower = ::text::to_lower(*keyword_hint);

  // The word terms of zones 1-3 are worked out together, the file name's
  // letters once.
  if (zone >= 1 && zone <= 3 && text.zone_words[0].size() != pool.size())
    for (auto& cache : text.zone_words) cache.assign(pool.size(), -1.0f);
  auto words_of = [&](std::size_t pos) {
    if (zone < 1 || zone > 3) return zone_word_term(text.filename[pos], zone);
    float& w = text.zone_words[zone - 1][pos];
    if (w < 0.0f) {
      const std::uint32_t held = letters_of(text.filename[pos]);
      for (std::size_t q = 1; q <= 3; ++q) text.zone_words[q - 1][pos] = zone_word_term(text.filename[pos], held, q);
    }
    return w;
  };

  // A path's hash is taken when a test first needs it (0: not taken yet; a
  // path whose hash is 0 is hashed again each time).
  if (text.path_hash.size() != pool.size()) text.path_hash.assign(pool.size(), 0);
  std::vector<std::size_t> used_hashes;
  used_hashes.reserve(used.size());
  for (const auto& p : used) used_hashes.push_back(std::hash<std::string>{}(p));
  std::sort(used_hashes.begin(), used_hashes.end());
  auto is_used = [&](std::size_t pos) {
    std::size_t& h = text.path_hash[pos];
    if (h == 0) h = std::hash<std::string>{}(pool[pos].filepath);
    return std::binary_search(used_hashes.begin(), used_hashes.end(), h) && used.contains(pool[pos].filepath);
  };

  // The members' relevance ranking, made once per pool for the group (or
  // the whole pool), zone and hints.
  std::string rank_key;
  auto ranking = [&](std::string_view group,
                     const std::vector<std::size_t>* members) -> const std::vector<std::pair<std::size_t, float>>* {
    rank_key.assign(members ? "g" : "w");
    rank_key += group;
    rank_key += '\0';
    rank_key += static_cast<char>('0' + zone);
    // A NUL and a mark before each hint (or its absence), so that no two
    // hint pairs give the same key.
    rank_key += '\0';
    if (hint_lower) {
      rank_key += 'h';
      rank_key += *hint_lower;
    } else {
      rank_key += '-';
    }
    rank_key += '\0';
    if (display_hint) {
      rank_key += 'd';
      rank_key += *display_hint;
    } else {
      rank_key += '-';
    }
    auto [it, fresh] = text.zone_rankings.try_emplace(rank_key);
    PoolText::ZoneRanking& r = it->second;
    if (fresh) {
      const std::size_t n = members ? members->size() : pool.size();
      r.order.reserve(n);
      for (std::size_t k = 0; k < n && r.ranked; ++k) {
        const std::size_t pos = members ? (*members)[k] : k;
        const float score = relevance(pool[pos], text.filename[pos], hint_lower, display_hint, zone, words_of(pos));
        r.ranked = !std::isnan(score);
        r.order.push_back({pos, score});
      }
      // Positions are distinct, so this order is the stable one by relevance.
      if (r.ranked)
        std::sort(r.order.begin(), r.order.end(), [](const auto& a, const auto& b) {
          return a.second > b.second || (a.second == b.second && a.first < b.first);
        });
      else
        r.order.clear();
    }
    return r.ranked ? &r.order : nullptr;
  };
  // The best three that pass the tests, in the order a scan of the members
  // in pool order keeping the best three would give them.
  bool related = false;
  auto try_members = [&](std::string_view group, const std::vector<std::size_t>* members) {
    BestThree best;
    const auto passes = [&](std::size_t pos) {
      // The cheap tests first; the used-path lookup hashes a whole path.
      return compatible(z, pool[pos], text.filename[pos], text.family[pos], text.note_class[pos], related) &&
             !is_used(pos);
    };
    if (const auto* order = ranking(group, members)) {
      for (const auto& [pos, r] : *order) {
        if (!passes(pos)) continue;
        best.offer({pos, r});
        if (best.n == 3) break;
      }
      return best;
    }
    const std::size_t n = members ? members->size() : pool.size();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t pos = members ? (*members)[k] : k;
      if (!passes(pos)) continue;
      best.offer({pos, relevance(pool[pos], text.filename[pos], hint_lower, display_hint, zone, words_of(pos))});
    }
    return best;
  };
  // The target's group and its related group first (a pool of only those
  // groups' sounds then gives the whole pool's answer wherever they hold a
  // candidate), then the whole pool: the pad's own family before one that may
  // stand in for it, never a sound of another family.
  auto group_pass = [&](std::string_view key, bool rel) {
    if (key.empty() || index.groups.empty()) return BestThree{};
    const auto it = index.groups.find(std::string(key));
    if (it == index.groups.end()) return BestThree{};
    related = rel;
    return try_members(key, &it->second);
  };
  auto pool_pass = [&] {
    related = false;
    BestThree best = try_members({}, nullptr);
    if (best.n == 0) {
      related = true;
      best = try_members({}, nullptr);
    }
    return best;
  };
  const auto passes = [&] {
    BestThree best;
    for (const bool rel : {false, true}) {
      if (best.n == 0) best = group_pass(groups.target, rel);
      if (best.n == 0) best = group_pass(groups.related, rel);
    }
    if (best.n == 0 && whole_pool) best = pool_pass();
    return best;
  };
  // A zone a semitone or two from its pad beats against it when both play:
  // with nothing in key left, the pad repeats its own sound instead.
  const BestThree best = passes();
  if (best.n == 0) return std::nullopt;
  return best.r[uniform_index(best.n)].pos;
}

SampleInfo articulation_pick(std::string_view pad_category, std::size_t zone,
                             const std::optional<std::string>& layer_category,
                             const std::optional<std::string>& keyword_hint, const CategoryIndex& index,
                             const std::vector<SampleInfo>& pool, const PoolText& text, const PathSet& used,
                             const SampleInfo& reference) {
  const auto pos = articulation_pick_position(pad_category, zone, layer_category, keyword_hint, index, pool, text, used,
                                              reference, true);
  return pos ? pool[*pos] : reference;
}

std::vector<SampleInfo> build_quadrant_layers(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& pool,
                                              const PoolText& text, const CategoryIndex& index,
                                              const PadTopographyPreset* preset) {
  return build_quadrant_layers(
      pads,
      [&](std::string_view pad_category, std::size_t zone, const std::optional<std::string>& layer_category,
          const std::optional<std::string>& hint, const PathSet& used, const SampleInfo& reference) {
        return articulation_pick(pad_category, zone, layer_category, hint, index, pool, text, used, reference);
      },
      preset);
}

namespace {

// Whether `x` is a sound the pad holds already: the same file, or a copy of
// one of its zones by the duplicate finder's test (at any gain or rate), which
// is only asked of sounds of the same length.
bool on_pad(const SampleInfo& x, const SampleInfo& pad, const std::vector<SampleInfo>& zones, std::size_t first) {
  const auto same = [&](const SampleInfo& held) {
    if (held.filepath == x.filepath) return true;
    return std::fabs(held.duration - x.duration) <= 0.025f && duplicate_detector::same_sound(held.filepath, x.filepath);
  };
  if (same(pad)) return true;
  for (std::size_t i = first; i < zones.size(); ++i)
    if (same(zones[i])) return true;
  return false;
}

// A zone's sound: one no pad holds yet; when none fits, one of the family
// that another pad holds; only when that fails too, the pad's own sound
// again. A copy of a sound the pad holds is ruled out like the sound itself.
SampleInfo pick_for_pad(const ZonePick& pick, const SampleInfo& pad, std::size_t q,
                        const std::optional<std::string>& layer_category, const std::optional<std::string>& hint,
                        const PathSet& used, const std::vector<SampleInfo>& zones, std::size_t first) {
  PathSet avoid = used;
  for (int attempt = 0; attempt < 4; ++attempt) {
    SampleInfo x = pick(pad.category_heuristic, q, layer_category, hint, avoid, pad);
    if (x.filepath == pad.filepath) break;  // nothing left that no pad holds
    if (!on_pad(x, pad, zones, first)) return x;
    avoid.insert(x.filepath);  // a copy: try the next best
  }
  // Sounds other pads hold, but never one this pad holds.
  PathSet mine{pad.filepath};
  for (std::size_t i = first; i < zones.size(); ++i) mine.insert(zones[i].filepath);
  for (int attempt = 0; attempt < 4; ++attempt) {
    SampleInfo x = pick(pad.category_heuristic, q, layer_category, hint, mine, pad);
    if (x.filepath == pad.filepath) break;
    if (!on_pad(x, pad, zones, first)) return x;
    mine.insert(x.filepath);
  }
  return pad;
}

}  // namespace

std::vector<SampleInfo> build_quadrant_layers(const std::vector<SampleInfo>& pads, const ZonePick& pick,
                                              const PadTopographyPreset* preset) {
  PathSet used;
  used.reserve(pads.size() + 64);
  for (const auto& p : pads) used.insert(p.filepath);

  std::vector<SampleInfo> zones;
  const std::size_t count = std::min<std::size_t>(16, pads.size());
  zones.reserve(count * 4);
  for (std::size_t p = 0; p < count; ++p) {
    const SampleInfo& pad = pads[p];
    const std::vector<records::PadLayerDefinition>* layers = nullptr;
    if (preset && p < preset->slots.size() && preset->slots[p].layers) layers = &*preset->slots[p].layers;
    for (std::size_t q = 0; q < 4; ++q) {
      const records::PadLayerDefinition* layer = layers && q < layers->size() ? &(*layers)[q] : nullptr;
      std::string role = layer ? layer->role : std::string(kQuadrantRoles[q]);
      std::optional<std::string> layer_category;
      std::optional<std::string> hint;
      if (layer) {
        if (!layer->category.empty() && !ascii_iequals(layer->category, "any")) layer_category = layer->category;
        hint = layer->keyword_hint;
      }
      SampleInfo zone;
      if (q == 0 && (!layer_category || ascii_iequals(*layer_category, pad.category_heuristic))) {
        zone = pad;
      } else {
        zone = pick_for_pad(pick, pad, q, layer_category, hint, used, zones, p * 4);
        used.insert(zone.filepath);
      }
      zone.pad_index = p;
      zone.quadrant_index = q;
      zone.quadrant_code = std::string(kQuadrantCodes[q]);
      zone.quadrant_role = std::move(role);
      zones.push_back(std::move(zone));
    }
  }
  return zones;
}

}  // namespace detail

SampleInfo articulation_layer_candidates(std::string_view pad_category, std::size_t zone,
                                         const std::optional<std::string>& layer_category,
                                         const std::optional<std::string>& keyword_hint, const CategoryIndex& index,
                                         const std::vector<SampleInfo>& pool, const PathSet& used,
                                         const SampleInfo& reference) {
  return detail::articulation_pick(pad_category, zone, layer_category, keyword_hint, index, pool, PoolText::of(pool),
                                   used, reference);
}

std::vector<SampleInfo> build_quadrant_layers(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& pool,
                                              const PadTopographyPreset* preset) {
  return detail::build_quadrant_layers(pads, pool, PoolText::of(pool), CategoryIndex::of(pool), preset);
}

}  // namespace kitgen
