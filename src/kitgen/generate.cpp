// The generation road: one request in, one kit folder, one history row and one
// reply out. Lasting state (the folder, the history, the recent ring) changes
// only after every check has passed and the export has succeeded.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/wav_io.h"
#include "db/library_db.h"
#include "duplicate_detector/duplicate_detector.h"
#include "kitgen/internal.h"
#include "kitgen/kit_editing.h"
#include "pad_presets/pad_presets.h"
#include "sound_identity/certainty.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace kitgen {

namespace {

// Removes the sounds that cannot be heard (sound_identity::audible), keeping
// the order; answers how many went. No pad or zone ever takes one.
std::size_t drop_inaudible(std::vector<SampleInfo>& pool) {
  return std::erase_if(pool, [](const SampleInfo& s) { return !sound_identity::audible(s); });
}

// The filtered pool with its lower-cased texts.
struct Pool {
  std::vector<SampleInfo> sounds;
  detail::PoolText text;
};

// What the filter is asked for.
struct FilterArgs {
  std::string_view mode;
  float max_duration;
  bool include_melodic;
  bool include_loops;
  std::string_view kit_type;
};

// Where the pool comes from, and which of its sounds are gone from the disk.
//
// A library's sounds are read step by step of the filter, SQLite leaving out
// what the step drops, so a request reads the rows it can choose from and not
// the whole catalogue; a library of more than kPoolDraw sounds gives each
// request an even draw of that many (every sound can be picked, and the cost
// stays that of a library of that size). A library sound's file is looked at only when a kit would
// hold it (a sent or analysed pool's are all looked at once, as they are few): a sound found
// missing, or not to open as a sound, leaves the pool and the kit is chosen again. Only
// when a kit chosen without the sounds found so far still holds a missing one
// is every sound of the pool looked at, as a library with many stale rows
// would otherwise take round after round.
class PoolSource {
 public:
  PoolSource(const KitServices& svc, records::GenerateRequest& req) {
    if (req.use_library.value_or(false)) {
      snapshot_.emplace(svc.library);
    } else if (req.pre_scanned_samples) {
      given_ = std::move(*req.pre_scanned_samples);
    } else if (req.folder_paths) {
      for (const auto& folder : *req.folder_paths) {
        auto found = audio_engine::analyze_folder(folder);
        given_.insert(given_.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
      }
    }
  }

  // The filtered pool without the sounds known to be missing (and, with
  // `check_every`, without any sound whose file is gone), or why the library
  // could not be read (never an empty pool in its place: "no samples" would
  // send the producer to scan again).
  std::expected<Pool, std::string> filtered(const FilterArgs& a, bool check_every) {
    const auto gone = [&](const SampleInfo& s) {
      return missing_.contains(s.filepath) || (check_every && !on_disk(s));
    };
    if (!snapshot_) {
      // The sent or analysed pool stays as it came, for a second choice.
      if (!settled_) {
        // Every sound sent or analysed is looked at once: one that does not
        // open as a sound is left out and named, wherever the choice would
        // have put it.
        std::erase_if(given_, [&](const SampleInfo& s) { return !on_disk(s); });
        too_long_ = drop_too_long_to_decode(given_);
        silent_ = settle_pool(given_);
        silent_ += drop_inaudible(given_);
        settled_ = true;
      }
      if (!missing_.empty() || check_every) {
        std::vector<SampleInfo> left;
        for (const auto& s : given_)
          if (!gone(s)) left.push_back(s);
        detail::PoolText text = detail::PoolText::of(left);
        const auto keep = detail::curation_keep_positions(left, text, a.mode, a.max_duration, a.include_melodic,
                                                          a.include_loops, a.kit_type);
        return take(std::move(left), std::move(text), keep);
      }
      detail::PoolText text = detail::PoolText::of(given_);
      const auto keep = detail::curation_keep_positions(given_, text, a.mode, a.max_duration, a.include_melodic,
                                                        a.include_loops, a.kit_type);
      Pool p;
      p.sounds.reserve(keep.size());
      for (auto i : keep) p.sounds.push_back(given_[i]);
      p.text = text.take(keep);
      return p;
    }
    // One read transaction per pool, ended before the choice: nothing waits
    // on it while a model server thinks.
    struct EndRead {
      db::LibrarySnapshot& snapshot;
      ~EndRead() { snapshot.end(); }
    } end_read{*snapshot_};
    if (!drawn_) {
      // A library larger than the draw gives each kit an even draw of its
      // sounds, the same draw for every read of this request.
      drawn_ = true;
      const auto larger = snapshot_->holds_more_than(static_cast<std::int64_t>(kPoolDraw));
      if (!larger) return std::unexpected("cannot read the library: " + larger.error().message);
      if (*larger) seed_ = detail::rng()();
    }
    for (const auto& step : detail::filter_steps(a.mode, a.kit_type)) {
      db::PoolBounds bounds = step.kind == detail::FilterStep::whole
                                  ? db::PoolBounds{}
                                  : detail::step_bounds(step, a.max_duration, a.include_melodic);
      if (seed_) {
        bounds.sample_size = kPoolDraw;
        bounds.sample_seed = *seed_;
      }
      auto rows = snapshot_->pool_sounds(bounds);
      if (!rows) return std::unexpected("cannot read the library: " + rows.error().message);
      if (!missing_.empty() || check_every) std::erase_if(*rows, gone);
      too_long_ = drop_too_long_to_decode(*rows);
      silent_ = settle_pool(*rows);
      silent_ += drop_inaudible(*rows);
      detail::PoolText text = detail::PoolText::of(*rows);
      std::vector<std::size_t> keep;
      for (std::size_t i = 0; i < rows->size(); ++i)
        if (detail::step_keeps(step, (*rows)[i], text.category[i], text.filename[i], a.max_duration, a.include_melodic,
                               a.include_loops))
          keep.push_back(i);
      if (keep.size() >= step.needs) return take(std::move(*rows), std::move(text), keep);
    }
    return Pool{};
  }

  // How many silent or inaudible sounds the last pool left out.
  std::size_t silent() const { return silent_; }

  // The audible sounds of a family in the whole source, before any filter
  // (none when the library cannot be read): a pad left without its family is
  // told whether the library has none or the mode left them out.
  // The library's unfiltered draw is read once per request and kept: a kit
  // asks for it once per pad left without its family, and each read would
  // look up the whole draw again.
  std::vector<SampleInfo> whole_of(sound_identity::Family family) {
    if (snapshot_ && !whole_) {
      db::PoolBounds bounds;
      if (seed_) {
        bounds.sample_size = kPoolDraw;
        bounds.sample_seed = *seed_;
      }
      auto read = snapshot_->pool_sounds(bounds);
      snapshot_->end();
      if (!read) return {};
      whole_ = std::move(*read);
    }
    std::vector<SampleInfo> rows;
    for (const auto& s : snapshot_ ? *whole_ : given_)
      if (sound_identity::family_of(s) == family && sound_identity::audible(s) && !missing_.contains(s.filepath))
        rows.push_back(s);
    return rows;
  }
  // How many sounds too long to decode whole the last pool left out.
  std::size_t too_long() const { return too_long_; }

  // Whether the sound's file is there and still opens as the sound measured
  // (asked of the disk once per path).
  bool on_disk(const SampleInfo& s) {
    const std::string& path = s.filepath;
    const auto it = seen_.find(path);
    if (it != seen_.end()) return it->second;
    const bool present = detail::sound_file_present(path);
    const bool there = present && detail::sound_file_playable(s);
    seen_.emplace(path, there);
    if (!there) missing_.insert(path);
    if (present && !there) unplayable_.push_back(path);
    return there;
  }

  // The files found to be there but not to open as a sound, in the order met.
  const std::vector<std::string>& unplayable() const { return unplayable_; }

 private:
  static Pool take(std::vector<SampleInfo> rows, detail::PoolText text, const std::vector<std::size_t>& keep) {
    if (keep.size() == rows.size()) return Pool{std::move(rows), std::move(text)};
    Pool p;
    p.sounds.reserve(keep.size());
    for (auto i : keep) p.sounds.push_back(std::move(rows[i]));
    p.text = text.take(keep);
    return p;
  }

  // The sounds one kit is chosen from at most: the cost of a kit stays that
  // of a library of this size.
  static constexpr std::size_t kPoolDraw = 3000;

  std::optional<db::LibrarySnapshot> snapshot_;
  bool drawn_ = false;
  std::optional<std::uint64_t> seed_;
  std::vector<SampleInfo> given_;
  std::optional<std::vector<SampleInfo>> whole_;  // the library's unfiltered draw, once read
  bool settled_ = false;
  std::size_t silent_ = 0;
  std::size_t too_long_ = 0;
  std::unordered_map<std::string, bool> seen_;
  PathSet missing_;
  std::vector<std::string> unplayable_;
};

// One choice of a kit over a pool.
struct Choice {
  KitSelection selection;
  bool by_model = false;
  std::vector<SampleInfo> pads;
  std::vector<SampleInfo> zones;
  CurationReport curation;
  std::vector<std::size_t> off_family;  // pads holding a sound outside their slot's family
};

// Why the pool held no sound of a family the library has: the first of the
// filter's reasons that the first such sound meets. It is read in the kit
// view, so an option is named as the view names it, not by its request key.
std::string left_out_reason(const SampleInfo& s, const FilterArgs& a) {
  const std::string category = ::text::to_lower(s.category_heuristic);
  if (a.kit_type == "percussion") return "a percussion kit takes percussion, claps, snares and hats only";
  if (is_loop_sample(s) && !a.include_loops) return "loops are left out unless Include Long Samples / Loops is on";
  if ((category == "vocal" || category == "synth" || category == "loop") && !a.include_melodic)
    return "melodic sounds are left out unless Include Melodic Elements is on";
  if (s.duration > a.max_duration + 0.15f)
    return fmt::format("longer than the {:.2f} s of {}", a.max_duration, a.mode);
  return fmt::format("the {} filter", a.mode);
}

// What a kit must not hide, one line each, judged on the kit as it will be
// exported (after curation): a sound that cannot be heard, a pad of another
// family than its slot's while the library has a fitting one or not, a sound
// (or a copy of it, by the duplicate finder's rule) on two pads or on two
// zones of one pad. Fills the report's repeated sounds (all of them, true) and
// the roles the pool had no sound for; `notes` takes the pads that hold a
// related family in place of their own.
std::vector<std::string> kit_faults(const Choice& kit, const PadTopographyPreset& preset, const Pool& pool,
                                    PoolSource& source, const FilterArgs& args, records::KitQualityReport& quality,
                                    std::vector<std::string>& notes) {
  using sound_identity::Family;
  std::vector<std::string> faults;
  PathSet told;
  for (const auto* list : {&kit.pads, &kit.zones})
    for (const auto& s : *list)
      if (!sound_identity::audible(s) && told.insert(s.filepath).second)
        faults.push_back(fmt::format("Pad {} holds a sound that cannot be heard: {} (peak {:.1f} dBFS, RMS {:.1f} dBFS)",
                                     s.pad_index.value_or(0) + 1, s.filename, s.peak_db, s.rms_db));

  // How sure the engine is of each pool sound, asked once for every pad.
  std::vector<sound_identity::Probabilities> pool_sure;
  pool_sure.reserve(pool.sounds.size());
  for (std::size_t i = 0; i < pool.sounds.size(); ++i)
    pool_sure.push_back(sound_identity::probabilities_given(pool.sounds[i], pool.text.family[i]));
  for (const auto& slot : preset.slots) {
    if (slot.pad_index >= 16) continue;
    const auto wanted = detail::slot_family(slot);
    if (!wanted) continue;
    // The pool's sounds the engine is sure of for the pad.
    const std::size_t in_pool =
        static_cast<std::size_t>(std::ranges::count_if(pool_sure, [&](const sound_identity::Probabilities& p) {
          return sound_identity::sure_for(*wanted, p, false);
        }));
    // A pad whose sound is not sure for it is named in the report by its
    // role, as a role the pool had no fitting sound for.
    const auto unsure_role = [&] {
      if (std::ranges::find(quality.roles_without_candidates, slot.category) == quality.roles_without_candidates.end())
        quality.roles_without_candidates.push_back(slot.category);
    };
    const auto no_candidate = [&] {
      if (in_pool == 0 &&
          std::ranges::find(quality.roles_without_candidates, slot.category) == quality.roles_without_candidates.end())
        quality.roles_without_candidates.push_back(slot.category);
    };
    const auto it = std::ranges::find(kit.pads, std::optional<std::uint64_t>(slot.pad_index), &SampleInfo::pad_index);
    if (it == kit.pads.end()) {
      no_candidate();  // left empty: the kit is refused as too small
      continue;
    }
    const auto held_id = sound_identity::row_identity(*it);
    const auto& [held, sure] = held_id;
    if (sound_identity::sure_for(*wanted, sure, false)) continue;
    const std::string_view want_name = sound_identity::family_name(*wanted);
    if (sound_identity::fits(*wanted, held, true) && held != *wanted && sound_identity::sure_for(*wanted, sure, true)) {
      notes.push_back(fmt::format("Pad {} ({}) holds {}, a {}: {}", slot.pad_index + 1, slot.role, it->filename,
                                  sound_identity::family_name(held),
                                  in_pool == 0 ? fmt::format("the pool has no {} sound", want_name)
                                               : fmt::format("every {} sound of the pool is on another pad", want_name)));
      continue;
    }
    no_candidate();
    // The pad holds a sound of its family the engine is not sure of, or a
    // sound of another family: the report names the pad either way.
    if (held == *wanted || sound_identity::fits(*wanted, held, true)) {
      std::string line = sound_identity::pad_fault_line(
          slot.pad_index + 1, slot.role, *it, *wanted, held_id,
          in_pool > 0 ? fmt::format("every sound sure to be a {} ({}) is on another pad", want_name, in_pool)
                      : fmt::format("no sound of the pool is sure to be a {}", want_name));
      unsure_role();
      faults.push_back(std::move(line));
      continue;
    }
    std::string why;
    if (in_pool > 0) {
      why = fmt::format("every {} sound of the pool ({}) is on another pad or a copy of one", want_name, in_pool);
    } else {
      auto whole = source.whole_of(*wanted);
      // The library's sounds of the family the engine is not sure of are no
      // candidates: the producer hears which they were.
      std::vector<SampleInfo> unsure;
      std::erase_if(whole, [&](const SampleInfo& w) {
        if (sound_identity::probability_of(w, *wanted) >= sound_identity::kSureFloor) return false;
        unsure.push_back(w);
        return true;
      });
      if (whole.empty())
        why = sound_identity::unsure_reason(*wanted, unsure, "library");
      else
        why = fmt::format("the library's {} {} sound{} {} left out ({})", whole.size(), want_name,
                          whole.size() == 1 ? "" : "s", whole.size() == 1 ? "was" : "were",
                          left_out_reason(whole.front(), args));
    }
    std::string line = sound_identity::pad_fault_line(slot.pad_index + 1, slot.role, *it, *wanted, held_id, why);
    unsure_role();
    faults.push_back(std::move(line));
  }

  // Repeats, a copy counting as the sound it copies.
  quality.repeated_sounds.clear();
  std::vector<SampleInfo> distinct;
  PathSet seen_paths;
  for (const auto* list : {&kit.pads, &kit.zones})
    for (const auto& s : *list)
      if (seen_paths.insert(s.filepath).second) distinct.push_back(s);
  // copy path -> the path of the sound it repeats, through a copy of a twin
  const auto original = duplicate_detector::first_sound_of(duplicate_detector::find_duplicates(distinct));
  const auto sound_of = [&](const SampleInfo& s) {
    const auto it = original.find(s.filepath);
    return it == original.end() ? s.filepath : it->second;
  };
  const auto names = [](const std::vector<const SampleInfo*>& held) {
    std::vector<std::string> out;
    for (const auto* h : held)
      if (std::ranges::find(out, h->filename) == out.end()) out.push_back(h->filename);
    return fmt::format("{}", fmt::join(out, " = "));
  };
  const auto report = [&](std::string line) {
    quality.repeated_sounds.push_back(line);
    faults.push_back(std::move(line));
  };
  {
    std::vector<std::pair<std::string, std::vector<const SampleInfo*>>> on_pads;
    for (const auto& s : kit.pads) {
      const std::string id = sound_of(s);
      auto it = std::ranges::find(on_pads, id, &std::pair<std::string, std::vector<const SampleInfo*>>::first);
      if (it == on_pads.end())
        on_pads.emplace_back(id, std::vector<const SampleInfo*>{&s});
      else
        it->second.push_back(&s);
    }
    for (const auto& [id, held] : on_pads)
      if (held.size() > 1) report(fmt::format("{} on {} pads", names(held), held.size()));
  }
  for (std::size_t p = 0; records::Kit::zone_index(p, 0) < kit.zones.size(); ++p) {
    std::vector<std::pair<std::string, std::vector<const SampleInfo*>>> on_zones;
    for (std::size_t q = records::Kit::zone_index(p, 0); q < std::min(kit.zones.size(), records::Kit::zone_index(p + 1, 0));
         ++q) {
      const std::string id = sound_of(kit.zones[q]);
      auto it = std::ranges::find(on_zones, id, &std::pair<std::string, std::vector<const SampleInfo*>>::first);
      if (it == on_zones.end())
        on_zones.emplace_back(id, std::vector<const SampleInfo*>{&kit.zones[q]});
      else
        it->second.push_back(&kit.zones[q]);
    }
    for (const auto& [id, held] : on_zones)
      if (held.size() > 1) report(fmt::format("{} on {} zones of pad {}", names(held), held.size(), p + 1));
  }
  if (!faults.empty()) quality.passes_strict_mode = false;
  return faults;
}

}  // namespace

std::string too_few_sounds(std::size_t distinct, std::size_t pool_size, std::size_t silent, std::size_t too_long,
                           const std::vector<std::string>& roles_missing) {
  std::string text = fmt::format(
      "Only {} different sounds could be placed: the library offers {} usable sound{} for this kit, and a kit needs "
      "16 different ones",
      distinct, pool_size, pool_size == 1 ? "" : "s");
  if (!roles_missing.empty()) text += fmt::format("; no sound fits {}", fmt::join(roles_missing, ", "));
  if (silent > 0)
    text += fmt::format("; {} silent or inaudible sound{} left out", silent, silent == 1 ? " was" : "s were");
  if (too_long > 0)
    text += fmt::format("; {} sound{} too long to put on a pad {} left out (over {} MB of decoded audio)", too_long,
                        too_long == 1 ? "" : "s", too_long == 1 ? "was" : "were", wav_io::kMaxWholeDecodeBytes >> 20);
  return text + ". Add more sounds to your library. No kit was exported.";
}


GenerateChoices GenerateChoices::of(const records::GenerateRequest& req) {
  // Defaults, taken as sent otherwise (no trimming, no case folding).
  GenerateChoices c{
      .vibe = req.vibe.value_or("Modern Boom Bap"),
      .kit_mode = req.kit_mode.value_or("mpce_64"),
      .target_os = req.target_os.value_or("3.10"),
      .kit_type = req.kit_type.value_or("standard"),
      .include_melodic = req.include_melodic.value_or(false),
      .include_loops = req.include_loops.value_or(false),
      .settings = CurationSettings::from_request(req.curation_mode, req.max_duration_sec,
                                                 req.include_loops.value_or(false)),
  };
  return c;
}

std::expected<ChosenKit, std::string> choose_kit(const KitServices& svc, records::GenerateRequest& req,
                                                 const GenerateChoices& c) {
  const bool zones64 = c.kit_mode == records::Kit::kFourZoneMode;
  const float max_duration = c.settings.max_duration_sec;
  const FilterArgs filter{c.settings.mode, max_duration, c.include_melodic, c.include_loops, c.kit_type};

  // The pool, from exactly one source, filtered. Texts are lower-cased once
  // and follow the kept records.
  PoolSource source(svc, req);
  auto pool = source.filtered(filter, false);
  if (!pool) return std::unexpected(std::move(pool.error()));
  if (pool->sounds.empty()) return std::unexpected(std::string(kEmptyPoolError));

  // What was used lately rates down in the rule's choice. Only the pool's
  // sounds are scored, so only their counts are read: a library whose kits
  // used tens of thousands of sounds costs a request the few thousand of its
  // pool.
  const auto usage_of = [&](const Pool& p) {
    std::unordered_set<std::string_view> in_pool;
    in_pool.reserve(p.sounds.size());
    for (const auto& s : p.sounds) in_pool.insert(s.filepath);
    auto u = db::sound_usage_counts(svc.library, [&](std::string_view path) { return in_pool.contains(path); });
    return u ? std::move(*u) : UsageCounts{};
  };
  PathSet recent;
  if (auto r = db::recent_kit_sound_paths(svc.library, 5)) recent = std::move(*r);
  for (auto& p : recent_sample_paths_snapshot(svc.recent)) recent.insert(p);

  std::optional<PadTopographyPreset> preset;
  if (req.pad_preset_id) preset = pad_presets::find_preset(svc.presets, *req.pad_preset_id);
  if (!preset) preset = pad_presets::active_preset(svc.presets);

  // The model's choice (of sounds it is offered only when their files are
  // there), else (silently) the rule-based one; pads, zones, curation. A kit
  // that would hold a missing sound is chosen again without it; the model's
  // sixteen sounds, all there, stay its choice.
  const LlmClient client{svc.http, req.base_url, req.model_name};
  std::optional<std::vector<std::string>> model_paths;
  std::string model_name;
  bool model_tried = false;
  Choice kit;
  for (int round = 0;; ++round) {
    const Pool& p = *pool;
    kit = Choice{};
    if (!model_tried) {
      model_tried = true;
      if (auto llm =
              detail::llm_generate_kit(client, p.sounds, p.text, c.vibe, c.kit_type, zones64, recent,
                                       [&](std::size_t pos) { return source.on_disk(p.sounds[pos]); })) {
        kit.selection = std::move(*llm);
        kit.selection.kit_name = fit_kit_name(kit.selection.kit_name);  // a model may echo the whole direction
        kit.by_model = true;
        model_name = kit.selection.kit_name;
        model_paths.emplace();
        for (auto pos : kit.selection.positions) model_paths->push_back(p.sounds[pos].filepath);
      }
    } else if (model_paths) {
      // The model's sounds at their places in the pool chosen again.
      std::unordered_map<std::string_view, std::size_t> at;
      for (std::size_t i = 0; i < p.sounds.size(); ++i) at.emplace(p.sounds[i].filepath, i);
      kit.selection.kit_name = model_name;
      for (const auto& path : *model_paths)
        if (const auto it = at.find(path); it != at.end()) kit.selection.positions.push_back(it->second);
      kit.by_model = kit.selection.positions.size() == model_paths->size();
    }
    if (!kit.by_model)
      kit.selection =
          detail::select_kit_without_llm(p.sounds, p.text, c.vibe, c.kit_type, usage_of(p), recent, &*preset);

    // Sounds on pads, then zones.
    std::vector<SampleInfo> selected;
    selected.reserve(kit.selection.positions.size());
    for (auto pos : kit.selection.positions)
      if (pos < p.sounds.size()) selected.push_back(p.sounds[pos]);
    kit.pads = pad_presets::assign_samples_to_slots(std::move(selected), p.sounds, *preset,
                                                    {p.text.filename, p.text.category}, &kit.off_family);
    const CategoryIndex index = zones64 ? CategoryIndex::of(p.sounds) : CategoryIndex{};
    if (zones64) kit.zones = detail::build_quadrant_layers(kit.pads, p.sounds, p.text, index, &*preset);

    kit.curation = detail::curate_kit_before_export(kit.pads, kit.zones, p.sounds, p.text, index, &*preset,
                                                    c.settings.mode, max_duration);

    bool whole = true;
    for (const auto* list : {&kit.pads, &kit.zones})
      for (const auto& s : *list) whole = source.on_disk(s) && whole;
    if (whole || round == 2) break;
    pool = source.filtered(filter, round == 1);
    if (!pool) return std::unexpected(std::move(pool.error()));
    if (pool->sounds.empty()) return std::unexpected(std::string(kEmptyPoolError));
  }

  // A kit chosen by rule is named after what it ended up holding.
  if (!kit.by_model) kit.selection.kit_name = rule_kit_name(c.vibe, kit.pads);

  // The audit, with the percussion kit's own strictness.
  ChosenKit out;
  out.quality = audio_engine::kit_quality_report(kit.pads);
  if (c.kit_type == "percussion") {
    out.quality.missing_core_categories.clear();
    out.quality.passes_strict_mode = out.quality.tonal_compatibility_ratio >= 0.75f && out.quality.kick_808_decoupled;
  }
  kit.curation.curated_by_agent = kit.by_model;
  out.faults = kit_faults(kit, *preset, *pool, source, filter, out.quality, out.notes);

  out.by_model = kit.by_model;
  out.distinct_positions =
      std::unordered_set<std::size_t>(kit.selection.positions.begin(), kit.selection.positions.end()).size();
  out.curation = std::move(kit.curation);
  out.pool_size = pool->sounds.size();
  out.silent = source.silent();
  out.too_long = source.too_long();
  out.unplayable = source.unplayable();
  out.kit = records::Kit{.name = std::move(kit.selection.kit_name),
                         .mode = c.kit_mode,
                         .pads = std::move(kit.pads),
                         .zones = std::move(kit.zones),
                         .layout = std::move(preset)};
  return out;
}

}  // namespace kitgen
