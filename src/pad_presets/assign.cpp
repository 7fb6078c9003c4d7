// Slot matching and the passes that place a kit's sounds on its pads. What a
// sound is and what a slot asks for are sound_identity's answers; a pad takes
// a sound only when the engine is sure enough that the sound is of the pad's
// family (sound_identity/certainty), and a related family only when no sound
// sure of its own is there.
//
// The pool can be the whole library (tens of thousands of sounds) and up to 32
// scans run over it per kit, so each pool sound's family is worked out once
// per assignment, on first use, and reused by every scan.
#include <algorithm>
#include <array>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "pad_presets/pad_presets.h"
#include "sound_identity/certainty.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace pad_presets {
namespace {

using sound_identity::Family;

constexpr std::size_t kPadCount = 16;
constexpr float kShortSeconds = 2.0f;
constexpr std::size_t kShortPickRange = 6;
constexpr std::size_t kPickRange = 4;

// What a slot takes: a sound of its family (none: any sound), or with
// `related` also one of the family the layout lets stand in for it.
struct SlotRule {
  std::optional<Family> family;
  bool related = false;
};

SlotRule rule_of(const PadSlotDefinition& slot) {
  return {sound_identity::family_for_slot(slot.category, slot.role, slot.keyword_hint.value_or("")), false};
}

// Whether a sound of these probabilities is sure enough for the slot.
bool sure_for(const sound_identity::Probabilities& p, const SlotRule& r) {
  return !r.family || sound_identity::sure_for(*r.family, p, r.related);
}

std::mt19937_64& rng() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

std::size_t pick_index(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng()); }

// How sure the engine is of each pool sound's family, worked out on first
// use; an inaudible sound is no candidate for any slot.
class PoolFamilies {
 public:
  explicit PoolFamilies(const std::vector<SampleInfo>& pool) : pool_(pool), known_(pool.size()) {}
  const sound_identity::Probabilities* operator[](std::size_t i) {
    if (!known_[i]) {
      known_[i] = true;
      if (sound_identity::audible(pool_[i])) sure_.emplace(i, sound_identity::probabilities_of(pool_[i]));
    }
    const auto it = sure_.find(i);
    return it == sure_.end() ? nullptr : &it->second;
  }

 private:
  const std::vector<SampleInfo>& pool_;
  std::vector<bool> known_;
  std::unordered_map<std::size_t, sound_identity::Probabilities> sure_;
};

struct Pads {
  std::array<std::optional<SampleInfo>, kPadCount> pad;
  std::unordered_set<std::string> used;

  bool is_used(const SampleInfo& s) const { return used.contains(s.filepath); }
  void place(std::size_t p, SampleInfo s) {
    used.insert(s.filepath);
    s.pad_index = p;
    pad[p] = std::move(s);
  }
};

// The first 16 slots whose pad index names a pad.
std::vector<const PadSlotDefinition*> usable_slots(const PadTopographyPreset& preset) {
  std::vector<const PadSlotDefinition*> out;
  const std::size_t n = std::min(preset.slots.size(), kPadCount);
  for (std::size_t i = 0; i < n; ++i)
    if (preset.slots[i].pad_index < kPadCount) out.push_back(&preset.slots[i]);
  return out;
}

}  // namespace

void seed_thread_random(std::uint64_t seed) { rng().seed(seed); }

bool sample_matches_slot(const SampleInfo& sample, const PadSlotDefinition& slot) {
  return sure_for(sound_identity::probabilities_of(sample), rule_of(slot));
}

std::vector<SampleInfo> assign_samples_to_slots(std::vector<SampleInfo> selected, const std::vector<SampleInfo>& pool,
                                                const PadTopographyPreset& preset, const PoolTexts& pool_texts,
                                                std::vector<std::size_t>* off_family) {
  if (selected.empty()) return {};

  Pads pads;
  (void)pool_texts;  // the families are read from the records themselves
  const std::vector<const PadSlotDefinition*> slots = usable_slots(preset);
  std::vector<SlotRule> rules;
  rules.reserve(slots.size());
  for (const PadSlotDefinition* s : slots) rules.push_back(rule_of(*s));

  // Pass 1: the chosen sounds to the slots of their family, as the one
  // assignment that is surest over the whole kit (a sound that is 70 % snare
  // and 25 % clap serves the snare pad, a surer clap the clap pad, whatever
  // their stored labels say); then the slots that ask for no family take
  // the first chosen sounds left. A later slot of the same pad takes the pad
  // over; the sound it displaces stays counted as used. A sound chosen twice
  // (by path) is placed once.
  std::vector<sound_identity::Probabilities> chosen;
  chosen.reserve(selected.size());
  for (std::size_t j = 0; j < selected.size(); ++j) {
    const bool repeat = std::any_of(selected.begin(), selected.begin() + static_cast<std::ptrdiff_t>(j),
                                    [&](const SampleInfo& e) { return e.filepath == selected[j].filepath; });
    chosen.push_back(repeat ? sound_identity::Probabilities{} : sound_identity::probabilities_of(selected[j]));
  }
  {
    std::vector<std::optional<Family>> wanted;
    wanted.reserve(rules.size());
    for (const SlotRule& r : rules) wanted.push_back(r.family);
    const auto pick = sound_identity::assign_by_certainty(wanted, chosen, false);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!rules[i].family) {
        for (std::size_t j = 0; j < selected.size(); ++j) {
          if (pads.is_used(selected[j]) || std::ranges::find(pick, j) != pick.end()) continue;
          pads.place(slots[i]->pad_index, selected[j]);
          break;
        }
      } else if (pick[i] && !pads.is_used(selected[*pick[i]])) {
        pads.place(slots[i]->pad_index, selected[*pick[i]]);
      }
    }
  }

  // Pass 2: slots still empty draw a pool sound of their family, short ones
  // first.
  PoolFamilies families(pool);
  const auto fits_at = [&](std::size_t k, const SlotRule& rule) {
    const auto* p = families[k];
    return p && sure_for(*p, rule);
  };
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::size_t p = slots[i]->pad_index;
    if (pads.pad[p]) continue;
    // The pick range is the first six short candidates in pool order, or, when
    // none is short, the first four candidates; nothing past those matters.
    std::vector<std::size_t> short_ones;
    std::vector<std::size_t> first_ones;
    for (std::size_t k = 0; k < pool.size() && short_ones.size() < kShortPickRange; ++k) {
      if (pads.is_used(pool[k]) || !fits_at(k, rules[i])) continue;
      if (pool[k].duration <= kShortSeconds) short_ones.push_back(k);
      if (first_ones.size() < kPickRange) first_ones.push_back(k);
    }
    const std::vector<std::size_t>& range = short_ones.empty() ? first_ones : short_ones;
    if (range.empty()) continue;
    pads.place(p, pool[range[pick_index(range.size())]]);
  }

  // Pass 3: a slot still empty takes a sound of a family that may stand in
  // for its own (a clap for a snare, an open hat for a crash), the chosen
  // ones first.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::size_t p = slots[i]->pad_index;
    if (pads.pad[p] || !rules[i].family) continue;
    const SlotRule rule{rules[i].family, true};
    bool placed = false;
    for (std::size_t j = 0; j < selected.size(); ++j) {
      if (pads.is_used(selected[j]) || !sure_for(chosen[j], rule)) continue;
      pads.place(p, selected[j]);
      placed = true;
      break;
    }
    if (placed) continue;
    std::vector<std::size_t> first_ones;
    for (std::size_t k = 0; k < pool.size() && first_ones.size() < kPickRange; ++k)
      if (!pads.is_used(pool[k]) && fits_at(k, rule)) first_ones.push_back(k);
    if (!first_ones.empty()) pads.place(p, pool[first_ones[pick_index(first_ones.size())]]);
  }

  // Pass 4: every pad still empty, from the lowest, takes the last unplaced
  // chosen sound, else one of the first four unused pool sounds, and is said
  // to hold a sound outside its family.
  // A pad whose slot asks for a family takes, of those, the one likeliest
  // of it (the kit's warnings then name it as too unsure).
  std::vector<SampleInfo> leftovers;
  std::vector<sound_identity::Probabilities> leftover_sure;
  for (std::size_t j = 0; j < selected.size(); ++j)
    if (!pads.is_used(selected[j])) {
      leftovers.push_back(std::move(selected[j]));
      leftover_sure.push_back(chosen[j]);
    }
  for (std::size_t p = 0; p < kPadCount; ++p) {
    if (pads.pad[p]) continue;
    const auto slot = std::ranges::find_if(slots, [&](const PadSlotDefinition* d) { return d->pad_index == p; });
    if (off_family && slot != slots.end()) off_family->push_back(p);
    // A path chosen twice is placed once: skip copies of what is already down.
    while (!leftovers.empty() && pads.is_used(leftovers.back())) {
      leftovers.pop_back();
      leftover_sure.pop_back();
    }
    if (!leftovers.empty()) {
      std::size_t take = leftovers.size() - 1;
      if (slot != slots.end())
        if (const auto f = rules[static_cast<std::size_t>(slot - slots.begin())].family)
          for (std::size_t j = leftovers.size(); j-- > 0;)
            if (!pads.is_used(leftovers[j]) &&
                leftover_sure[j][static_cast<std::size_t>(*f)] > leftover_sure[take][static_cast<std::size_t>(*f)])
              take = j;
      pads.place(p, std::move(leftovers[take]));
      leftovers.erase(leftovers.begin() + static_cast<std::ptrdiff_t>(take));
      leftover_sure.erase(leftover_sure.begin() + static_cast<std::ptrdiff_t>(take));
      continue;
    }
    std::vector<std::size_t> first_ones;
    for (std::size_t k = 0; k < pool.size() && first_ones.size() < kPickRange; ++k)
      if (!pads.is_used(pool[k])) first_ones.push_back(k);
    if (!first_ones.empty()) pads.place(p, pool[first_ones[pick_index(first_ones.size())]]);
  }

  std::vector<SampleInfo> out;
  out.reserve(kPadCount);
  for (auto& slot : pads.pad)
    if (slot) out.push_back(std::move(*slot));
  return out;
}

}  // namespace pad_presets
