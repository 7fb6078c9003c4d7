// Pad and zone swaps on a kit the client holds. The request carries the whole
// kit; the handler edits its own copy and answers the edited lists. A swap
// never repeats a sound the kit already holds where the kit's own rule says
// so: a pad swap avoids every pad's sound, a zone swap every zone's, a pad
// copy the exporter shortened counting as the sound it was cut from.
//
// A swap is a click the user waits on, and its rules choose among the sounds
// of one or two categories. So the library is not loaded whole: the swap reads
// those categories' sounds through the category index, with only the fields
// the rules look at, and the whole records of the few it keeps. A kit holding
// shortened copies reads their sources by name through the library's index of
// copy names. Only a rule's last resort (a zone no sound of its groups fits)
// reads the whole library, and only when it is reached; each rule then sees
// the sounds it saw when the whole library was its pool, in the same order,
// and draws the same random numbers.
#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "audio/audio_engine.h"
#include "db/library_db.h"
#include "kitgen/internal.h"
#include "kitgen/kit_editing.h"
#include "kitgen/sound_identity.h"
#include "mpc_exporter/mpc_exporter.h"
#include "pad_presets/pad_presets.h"
#include "platform/paths.h"
#include "text/text.h"

namespace kitgen {

namespace {

using detail::contains;
using detail::contains_any;

// A sound a swap could have taken by its stored category and did not, and
// why; `stored` is that category (empty for a sound that was drawn).
struct PassedOver {
  std::string filepath, reason, stored;
};

// Why a sound is never a candidate (never_a_candidate), as the reply says it.
std::string never_a_candidate_reason(const SampleInfo& s) {
  return below_silence_floor(s) ? "too quiet to be heard" : "too long to open whole";
}

// The sounds of `sounds` that never_a_candidate or settling to another
// category than the one they are stored under takes out, as passed over.
void note_passed(const std::vector<SampleInfo>& sounds, const std::vector<std::string>& stored,
                 std::vector<PassedOver>& out) {
  for (std::size_t i = 0; i < sounds.size() && i < stored.size(); ++i)
    if (!stored[i].empty() && sounds[i].category_heuristic != stored[i])
      out.push_back({sounds[i].filepath,
                     fmt::format("filed under {}, but it is what the library calls {}", stored[i],
                                 sounds[i].category_heuristic.empty() ? std::string("no category")
                                                                      : sounds[i].category_heuristic),
                     stored[i]});
}

// A pool with the texts and the category groups the zone pick works on.
// A sound is in the group of a category when it is stored under it and
// settles as it too, as the library's category reads find it (a sound stored
// under another category is found there once the re-catalog has stored its
// role).
struct Pool {
  std::vector<SampleInfo> sounds;
  std::vector<std::string> stored;  // each sound's stored category; empty: the same as its settled one
  detail::PoolText text;
  CategoryIndex index;
  void index_sounds() {
    text = detail::PoolText::of(sounds);
    index = CategoryIndex::of(sounds);
    if (stored.size() != sounds.size()) return;
    for (auto& [category, positions] : index.groups)
      std::erase_if(positions, [&](std::size_t i) { return stored[i] != category; });
  }
  // Silence and sounds too long to open out, the stored categories kept, every
  // sound settled; what goes or changes family is added to `passed`, when
  // given.
  void settle_sounds(std::vector<PassedOver>* passed = nullptr) {
    std::erase_if(sounds, [&](const SampleInfo& s) {
      if (!never_a_candidate(s)) return false;
      if (passed) passed->push_back({s.filepath, never_a_candidate_reason(s), s.category_heuristic});
      return true;
    });
    stored.clear();
    for (const auto& s : sounds) stored.push_back(s.category_heuristic);
    settle_pool(sounds);
    if (passed) note_passed(sounds, stored, *passed);
  }
};

// Where a swap's candidates come from: a list (the request's sounds or its
// analysed folders), held whole, or the library through one snapshot, read by
// category on demand. Sounds of the library's category reads carry only the
// fields the rules read until complete() gives their whole record. Every
// sound is settled as the generator settles its pool: silence out, the role
// from the name's word or the measured sound.
class Candidates {
 public:
  Candidates(const db::LibraryDb& library, std::optional<std::vector<SampleInfo>> list) : snapshot_(library) {
    if (list) {
      from_list_ = true;
      part_.sounds = std::move(*list);
      part_.settle_sounds(&passed_);
      part_.index_sounds();
    }
  }

  // A drawn sound whose file no longer opens as a sound.
  void note_broken(const SampleInfo& s) {
    passed_.push_back({s.filepath, "its file no longer opens as a sound", std::string()});
  }

  // The sounds passed over that the swap of these categories would have
  // looked at (stored under one of them, or drawn), each once, with why.
  std::vector<records::PassedOver> passed_over(std::initializer_list<std::string_view> categories) const {
    std::vector<records::PassedOver> out;
    std::set<std::string> named;
    for (const auto& p : passed_) {
      if (!p.stored.empty() && std::find(categories.begin(), categories.end(), p.stored) == categories.end()) continue;
      if (!named.insert(p.filepath).second) continue;
      out.push_back({p.filepath, p.reason});
    }
    return out;
  }

  // Whether the sounds read so far are the whole pool.
  bool whole_at_hand() const { return from_list_; }

  // The positions in part() of the sounds of exactly `category`, in pool order.
  std::vector<std::size_t> of_category(const std::string& category) {
    if (!from_list_) {
      const auto [begin, end] = read(category);
      std::vector<std::size_t> out(end - begin);
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = begin + i;
      return out;
    }
    std::vector<std::size_t> out;
    if (const auto it = part_.index.groups.find(category); it != part_.index.groups.end()) out = it->second;
    return out;
  }

  // The sounds read so far, holding at least the groups a zone pick for
  // `groups` searches.
  const Pool& part(const detail::ZoneGroups& groups) {
    if (!from_list_) {
      for (std::string_view c : {std::string_view(groups.target), groups.related})
        if (!c.empty()) read(std::string(c));
      if (stale_) {
        part_.index_sounds();
        stale_ = false;
      }
    }
    return part_;
  }
  const std::vector<SampleInfo>& part_sounds() const { return part_.sounds; }

  // The whole pool, read on first use.
  const Pool& whole() {
    if (from_list_) return part_;
    if (!whole_) {
      whole_.emplace();
      if (auto all = snapshot_.sounds()) whole_->sounds = std::move(*all);
      whole_->settle_sounds();
      whole_->index_sounds();
    }
    return *whole_;
  }

  // The pool's sounds that the pad copies among `kit` may have been cut from,
  // in pool order and settled as the whole pool is: in the library, only
  // those whose names give a copy's name, read through the library's index
  // of those names rather than every sound.
  const std::vector<SampleInfo>& copy_sources(const std::vector<SampleInfo>& kit, std::string_view folder) {
    if (from_list_) return part_.sounds;
    if (whole_) return whole_->sounds;
    std::vector<std::string> keys;
    for (const auto& s : kit)
      if (detail::is_pad_copy(s.filepath, folder)) keys.push_back(detail::copy_name_key(s.filepath));
    sources_.clear();
    if (auto rows = snapshot_.named_sounds(keys, [](std::string_view p) { return detail::copy_name_key(p); }))
      sources_ = std::move(*rows);
    std::erase_if(sources_, never_a_candidate);
    settle_pool(sources_);
    return sources_;
  }

  // Ends the library's snapshot before work that reads no more (the export).
  void release() { snapshot_.end(); }

  // The whole record of a sound of part(), with its settled role.
  SampleInfo complete(const SampleInfo& s) {
    if (from_list_) return s;
    auto full = snapshot_.sound(s.filepath);
    if (!full || !*full) return s;
    // The role it was chosen as, not the stored guess.
    (*full)->category_heuristic = s.category_heuristic;
    (*full)->sample_type = s.sample_type;
    return std::move(**full);
  }

 private:
  // The range of part() that holds `category`, read on first use. A read that
  // fails adds nothing, as a library that cannot be read did to the pool.
  std::pair<std::size_t, std::size_t> read(const std::string& category) {
    auto [it, fresh] = ranges_.try_emplace(category);
    if (fresh) {
      const std::size_t begin = part_.sounds.size();
      if (auto rows = snapshot_.category_sounds(category)) {
        // The stored category is the name's guess: a sound it misfiled
        // ("Punch.wav" under the hats) is what the generator takes it for,
        // and leaves this category's candidates when that is another role.
        std::erase_if(*rows, [&](const SampleInfo& s) {
          if (!never_a_candidate(s)) return false;
          passed_.push_back({s.filepath, never_a_candidate_reason(s), category});
          return true;
        });
        settle_pool(*rows);
        std::erase_if(*rows, [&](const SampleInfo& s) {
          if (s.category_heuristic == category) return false;
          note_passed({s}, {category}, passed_);
          return true;
        });
        part_.sounds.insert(part_.sounds.end(), std::make_move_iterator(rows->begin()),
                            std::make_move_iterator(rows->end()));
      }
      it->second = {begin, part_.sounds.size()};
      stale_ = stale_ || it->second.second > begin;
    }
    return it->second;
  }

  db::LibrarySnapshot snapshot_;
  bool from_list_ = false;
  Pool part_;
  bool stale_ = false;
  std::map<std::string, std::pair<std::size_t, std::size_t>> ranges_;
  std::optional<Pool> whole_;
  std::vector<SampleInfo> sources_;  // the last copy_sources of the library
  std::vector<PassedOver> passed_;
};

// The request's own list of sounds, or none when the swap takes the library:
// when `use_library` is true, and when the list (the given sounds, else the
// analysed folders in request order) is empty.
std::optional<std::vector<SampleInfo>> request_list(std::optional<bool> use_library,
                                                    const std::optional<std::vector<std::string>>& folder_paths,
                                                    std::optional<std::vector<SampleInfo>> pre_scanned_samples) {
  if (use_library.value_or(false)) return std::nullopt;
  std::vector<SampleInfo> list;
  if (pre_scanned_samples) {
    list = std::move(*pre_scanned_samples);
  } else if (folder_paths) {
    for (const auto& folder : *folder_paths) {
      auto found = audio_engine::analyze_folder(folder);
      list.insert(list.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  if (list.empty()) return std::nullopt;
  return list;
}

// One zone's sound: the zone pick over the groups it searches first, then,
// only when they hold nothing that fits, over the whole pool; the reference
// when nothing fits at all.
SampleInfo pick_zone_once(Candidates& pool, std::string_view pad_category, std::size_t zone,
                          const std::optional<std::string>& layer_category, const std::optional<std::string>& hint,
                          const PathSet& used, const SampleInfo& reference) {
  const detail::ZoneGroups groups = detail::articulation_groups(pad_category, layer_category);
  const bool whole = pool.whole_at_hand();
  const Pool& part = pool.part(groups);
  if (auto pos = detail::articulation_pick_position(pad_category, zone, layer_category, hint, part.index, part.sounds,
                                                    part.text, used, reference, whole))
    return pool.complete(part.sounds[*pos]);
  if (whole) return reference;
  // The groups' passes find nothing here either and draw nothing.
  const Pool& all = pool.whole();
  if (auto pos = detail::articulation_pick_position(pad_category, zone, layer_category, hint, all.index, all.sounds,
                                                    all.text, used, reference, true))
    return all.sounds[*pos];
  return reference;
}

// Whether a candidate's file may go on a pad: one that is there but no longer
// opens as a sound (cut short since it was measured) may not. A file that is
// not there at all is left to the export, which names each missing sound.
bool not_broken(const SampleInfo& s) {
  const auto path = platform::path_from_text(s.filepath);
  if (path && platform::file_kind(*path) == platform::FileKind::none) return true;
  return detail::sound_file_playable(s);
}

// The zone's pick among sounds whose files open as sounds: one that does not
// (cut short since it was measured) is passed over for the next best.
SampleInfo pick_zone(Candidates& pool, std::string_view pad_category, std::size_t zone,
                     const std::optional<std::string>& layer_category, const std::optional<std::string>& hint,
                     const PathSet& used, const SampleInfo& reference) {
  PathSet passed = used;
  for (int tries = 0; tries < 8; ++tries) {
    SampleInfo s = pick_zone_once(pool, pad_category, zone, layer_category, hint, passed, reference);
    if (s.filepath == reference.filepath || not_broken(s)) return s;
    pool.note_broken(s);
    passed.insert(s.filepath);
  }
  return reference;
}

// The narrower loop test of the swap score: it does not look at the category,
// unlike the pool filter.
bool swap_loop(const SampleInfo& s) {
  return (s.sample_type && *s.sample_type == "loop") || sound_identity::loop_by_name(s.filename, s.duration);
}

// From the kick/808 pairing score to the base of a low-end candidate.
float low_end_base(const audio_engine::Kick808Check& c) {
  return c.decoupled ? 40.0f * c.score + 20.0f : 40.0f * c.score - 30.0f;
}

float key_base(std::string_view kit_key, std::string_view note) {
  static constexpr float kByDistance[7] = {40.0f, -32.0f, 30.0f, 34.0f, 34.0f, 38.0f, -28.0f};
  const auto d = detail::folded_interval(kit_key, note);
  return d ? kByDistance[*d] : 28.0f;
}

// The paths of a kit's records together with the pool sounds that its
// shortened copies were cut from. The kit's folder name, when the request
// gives it, also finds the copies of a 2.x kit, which lie in that folder. The
// sources may be of any category: they are found by name.
PathSet kit_sound_paths(const std::vector<SampleInfo>& kit, Candidates& pool,
                        const std::optional<std::string>& kit_name) {
  const std::string folder = kit_name ? mpc_exporter::sanitize_kit_name(*kit_name) : std::string();
  PathSet paths;
  paths.reserve(kit.size() * 2);
  for (const auto& s : kit) paths.insert(s.filepath);
  const bool copies =
      std::any_of(kit.begin(), kit.end(), [&](const SampleInfo& s) { return detail::is_pad_copy(s.filepath, folder); });
  if (copies)
    for (auto& id : detail::sound_identities(kit, pool.copy_sources(kit, folder), folder)) paths.insert(std::move(id));
  return paths;
}

}  // namespace

void seed_thread_random(std::uint32_t seed) {
  detail::rng().seed(seed);
  pad_presets::seed_thread_random(seed);
}

KitMatchContext kit_match_context(const std::vector<SampleInfo>& pads, std::size_t pad, CurationSettings settings,
                                  PathSet recent, UsageCounts usage) {
  KitMatchContext ctx;
  for (const auto& s : pads) {
    if (ctx.kick_reference && ctx.bass_reference) break;
    const std::string c = text::to_lower(s.category_heuristic);
    if (!ctx.kick_reference && contains(c, "kick")) ctx.kick_reference = s;
    if (!ctx.bass_reference && contains_any(c, {"bass", "808"})) ctx.bass_reference = s;
  }
  if (ctx.bass_reference)
    ctx.kit_key = ctx.bass_reference->note;
  else if (ctx.kick_reference)
    ctx.kit_key = ctx.kick_reference->note;

  const std::string target = text::to_lower(pads[pad].category_heuristic);
  ctx.target_kick = contains(target, "kick");
  ctx.target_bass = contains_any(target, {"bass", "808"});
  ctx.target_tonal = contains_any(target, {"bass", "808", "synth", "vocal", "lead", "pad"});
  ctx.settings = std::move(settings);
  ctx.recent = std::move(recent);
  ctx.usage = std::move(usage);
  return ctx;
}

float kit_match_score_fixed(const SampleInfo& x, const KitMatchContext& ctx) {
  float score;
  if (ctx.target_kick)
    score = ctx.bass_reference ? low_end_base(audio_engine::kick_808_compatibility(x, *ctx.bass_reference)) : 50.0f;
  else if (ctx.target_bass)
    score = ctx.kick_reference ? low_end_base(audio_engine::kick_808_compatibility(*ctx.kick_reference, x)) : 50.0f;
  else if (ctx.target_tonal)
    score = key_base(ctx.kit_key, x.note);
  else
    score = 50.0f;

  const std::string_view mode = ctx.settings.mode;
  if (mode == CurationSettings::kShortOneShots) {
    if (x.duration > 0.0f && x.duration <= ctx.settings.max_duration_sec)
      score += 30.0f;
    else if (x.duration > ctx.settings.max_duration_sec)
      score -= 90.0f;
    if (swap_loop(x)) score -= 100.0f;
  } else if (mode == CurationSettings::kLoopsAndTruncate) {
    if (x.duration > 1.8f || swap_loop(x)) score += 35.0f;
  }

  if (ctx.recent.contains(x.filepath)) score -= 100.0f;
  const auto used = ctx.usage.find(x.filepath);
  if (used != ctx.usage.end() && used->second > 0)
    score -= used->second >= 4 ? 40.0f : 10.0f * static_cast<float>(used->second);
  else
    score += 35.0f;
  if (x.rating > 0) score += 25.0f;
  return score;
}

float kit_match_score(const SampleInfo& x, const KitMatchContext& ctx) {
  return kit_match_score_fixed(x, ctx) + detail::uniform(0.0f, 15.0f);
}

std::expected<PadSwap, records::SwapRefusal> choose_pad_swap(const KitEditServices& svc, records::SwapPadRequest& req) {
  // The index is checked before anything is read.
  const auto position = records::swap_pad_position(req);
  if (!position) return std::unexpected(records::SwapRefusal{.message = std::string(records::kInvalidPadIndex)});
  const std::size_t p = *position;
  std::vector<SampleInfo>& pads = req.current_samples;

  Candidates pool(svc.library, request_list(req.use_library, req.folder_paths, std::move(req.pre_scanned_samples)));
  CurationSettings settings =
      CurationSettings::from_request(req.curation_mode, req.max_duration_sec, req.include_loops.value_or(false));

  // Candidates: exactly the pad's category, on no pad of the kit (a sound that
  // is only in a zone may come back as the pad's sound). A pad that holds a
  // shortened copy holds the copy's source too.
  const PathSet kit_paths = kit_sound_paths(pads, pool, req.kit_name);
  const std::string category = pads[p].category_heuristic;
  std::vector<std::size_t> candidates = pool.of_category(category);
  const std::vector<SampleInfo>& sounds = pool.part_sounds();
  std::erase_if(candidates, [&](std::size_t i) { return kit_paths.contains(sounds[i].filepath); });

  // Only the candidates are scored, so only their counts are read.
  UsageCounts usage;
  {
    std::unordered_set<std::string_view> scoring;
    scoring.reserve(candidates.size());
    for (auto i : candidates) scoring.insert(sounds[i].filepath);
    if (auto u = db::sound_usage_counts(svc.library, [&](std::string_view path) { return scoring.contains(path); }))
      usage = std::move(*u);
  }
  PathSet recent;
  if (auto r = db::recent_kit_sound_paths(svc.library, 5)) recent = std::move(*r);
  for (auto& path : recent_sample_paths_snapshot(svc.recent)) recent.insert(path);
  const KitMatchContext ctx = kit_match_context(pads, p, settings, std::move(recent), std::move(usage));

  struct Scored {
    std::size_t pos;
    float score;
  };
  std::vector<Scored> scored;
  scored.reserve(candidates.size());
  for (auto i : candidates) scored.push_back({i, kit_match_score(sounds[i], ctx)});
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  // Of the best, only sounds whose files still open as sounds: a file cut
  // short since it was measured goes on no pad.
  std::vector<Scored> best;
  for (const auto& c : scored) {
    if (best.size() == 4) break;
    if (not_broken(sounds[c.pos]))
      best.push_back(c);
    else
      pool.note_broken(sounds[c.pos]);
  }
  if (best.empty())
    return std::unexpected(
        records::SwapRefusal{.error = std::string(kNoPadCandidateError), .passed_over = pool.passed_over({category})});

  // At random among the four best. The ring learns the sound before the
  // export, so it stays remembered when the export fails.
  pads[p] = pool.complete(sounds[best[detail::uniform_index(best.size())].pos]);
  remember_recent_sample_paths(svc.recent, {pads[p].filepath});

  // The pad's four zones, rebuilt around the new sound.
  std::optional<std::vector<SampleInfo>>& zones = req.quadrant_samples;
  if (zones && p < records::Kit::pads_covered(zones->size())) {
    std::vector<SampleInfo> rebuilt = detail::build_quadrant_layers(
        {pads[p]},
        [&pool](std::string_view pad_category, std::size_t zone, const std::optional<std::string>& layer_category,
                const std::optional<std::string>& hint, const PathSet& used, const SampleInfo& reference) {
          return pick_zone(pool, pad_category, zone, layer_category, hint, used, reference);
        },
        nullptr);
    if (rebuilt.size() >= records::Kit::kZonesPerPad)
      for (std::size_t q = 0; q < records::Kit::kZonesPerPad; ++q) {
        rebuilt[q].pad_index = p;
        (*zones)[records::Kit::zone_index(p, q)] = std::move(rebuilt[q]);
      }
  }
  pool.release();

  PadSwap out;
  out.pad = p;
  out.settings = settings;
  // The pad's category and the zones' groups are what this swap looked at.
  out.passed_over = pool.passed_over({category});
  out.kit.name = req.kit_name.value_or("");
  out.kit.mode = req.kit_mode.value_or("");
  out.kit.pads = std::move(pads);
  out.has_zones = zones.has_value();
  if (zones) out.kit.zones = std::move(*zones);
  return out;
}

std::string_view quadrant_code(std::size_t q) { return q < 4 ? kQuadrantCodes[q] : std::string_view(); }
std::string_view default_quadrant_role(std::size_t q) { return q < 4 ? kQuadrantRoles[q] : std::string_view(); }

std::expected<ZoneSwap, records::SwapRefusal> choose_zone_swap(const db::LibraryDb& library,
                                                               records::SwapQuadrantRequest& req) {
  const auto position = records::swap_quadrant_position(req);
  if (!position) return std::unexpected(records::SwapRefusal{.message = std::string(records::kInvalidQuadrantIndex)});
  const std::size_t z = *position;
  const std::size_t p = req.pad_index;  // below z / 4 + 1, so it fits
  const std::size_t q = req.quadrant_index;
  std::vector<SampleInfo>& zones = req.quadrant_samples;
  std::vector<SampleInfo>& pads = req.current_samples;

  Candidates pool(library, request_list(req.use_library, req.folder_paths, std::move(req.pre_scanned_samples)));

  // Only the zones' sounds are avoided: a sound that is only on a pad record
  // may fill a zone.
  const PathSet used = kit_sound_paths(zones, pool, req.kit_name);

  const SampleInfo& current = zones[z];
  SampleInfo chosen = pick_zone(pool, current.category_heuristic, q, req.target_category, std::nullopt, used, current);
  pool.release();
  const detail::ZoneGroups groups = detail::articulation_groups(current.category_heuristic, req.target_category);
  ZoneSwap out;
  out.passed_over = pool.passed_over({groups.target, groups.related});
  chosen.pad_index = p;
  chosen.quadrant_index = q;
  chosen.quadrant_code = std::string(quadrant_code(q));
  chosen.quadrant_role = req.target_role ? *req.target_role : std::string(default_quadrant_role(q));

  // A kit of one sound a pad holds its pads spread four times as zones: a
  // new first zone is the pad's new sound, and the spread follows it, so the
  // kit stays one sound a pad. A new sound in another zone gives the pad a
  // zone of its own: the kit has four zones a pad from then on.
  const bool one_sound_a_pad = req.kit_mode && *req.kit_mode != records::Kit::kFourZoneMode;
  if (one_sound_a_pad && q == 0 && p < pads.size()) {
    const std::string old_path = pads[p].filepath;
    for (std::size_t other = 1; other < records::Kit::kZonesPerPad; ++other) {
      SampleInfo* spread =
          records::Kit::zone_index(p, other) < zones.size() ? &zones[records::Kit::zone_index(p, other)] : nullptr;
      if (!spread || spread->filepath != old_path) continue;
      SampleInfo copy = chosen;
      copy.quadrant_index = spread->quadrant_index;
      copy.quadrant_code = std::move(spread->quadrant_code);
      copy.quadrant_role = std::move(spread->quadrant_role);
      *spread = std::move(copy);
    }
    out.kit.mode = *req.kit_mode;
  } else {
    out.kit.mode = std::string(records::Kit::kFourZoneMode);
  }
  zones[z] = chosen;
  if (q == 0 && p < pads.size()) pads[p] = chosen;
  out.zone = z;
  out.replacement = std::move(chosen);
  out.kit.name = req.kit_name.value_or("");
  out.kit.pads = std::move(pads);
  out.kit.zones = std::move(zones);
  return out;
}

}  // namespace kitgen
