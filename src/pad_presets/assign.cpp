// Slot matching and the three-pass placement of a kit's sounds on its pads.
//
// The pool can be the whole library (tens of thousands of sounds) and up to 32
// scans run over it per kit, so each pool sound's lower-cased name and category
// are computed once per assignment, on first use, and reused by every scan.
#include <algorithm>
#include <array>
#include <random>
#include <unordered_set>

#include "pad_presets/pad_presets.h"
#include "text/text.h"

namespace pad_presets {
namespace {

constexpr std::size_t kPadCount = 16;
constexpr float kShortSeconds = 2.0f;
constexpr std::size_t kShortPickRange = 6;
constexpr std::size_t kPickRange = 4;

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

using text::letters_of;

// A lower-cased text with its letters: a slot scan that finds nothing tests
// every pool sound, and a word the text lacks a letter of is ruled out
// without a search.
struct Lettered {
  std::string_view text;
  std::uint32_t letters;
};
bool has(const Lettered& t, std::string_view word) { return (letters_of(word) & ~t.letters) == 0 && has(t.text, word); }

// A sound's lower-cased file name and category, where the caller did not
// hand them in.
struct LowerText {
  std::string name, category;
  explicit LowerText(const SampleInfo& s)
      : name(text::to_lower(s.filename)), category(text::to_lower(s.category_heuristic)) {}
  LowerText() = default;
};

// What the category test needs of a sound; the texts are views of lower-cased
// texts that outlive the key.
struct SampleKey {
  std::string_view name;      // lower-cased filename
  std::string_view category;  // lower-cased category_heuristic
  bool loop_like = false;
  std::uint32_t name_letters = 0;
  std::uint32_t category_letters = 0;
};

SampleKey key_of(const SampleInfo& s, std::string_view lower_name, std::string_view lower_category) {
  SampleKey k{lower_name, lower_category, false, letters_of(lower_name), letters_of(lower_category)};
  const Lettered n{k.name, k.name_letters};
  k.loop_like = (s.sample_type && *s.sample_type == "loop") || k.category == "loop" || has(n, "loop") || has(n, "stem");
  return k;
}

enum class Hint { None, Open, Closed };

// What the tests need of a slot, lower-cased once per slot.
struct SlotRule {
  std::string wanted;
  Hint hint = Hint::None;
};

SlotRule rule_of(const PadSlotDefinition& slot) {
  SlotRule r{text::to_lower(slot.category), Hint::None};
  if (slot.keyword_hint) {
    const std::string h = text::to_lower(*slot.keyword_hint);
    if (h == "open")
      r.hint = Hint::Open;
    else if (h == "closed")
      r.hint = Hint::Closed;
  }
  return r;
}

bool category_fits(const SampleKey& k, std::string_view wanted) {
  const Lettered c{k.category, k.category_letters};
  const Lettered n{k.name, k.name_letters};
  if (wanted == "any") return true;
  if (wanted == "kick")
    return !k.loop_like && (has(c, "kick") || has(n, "kick") || has(n, "bd_") || has(n, "bd.")) && !has(n, "snare") &&
           !has(n, "808") && !has(c, "bass");
  if (wanted == "snare")
    return !k.loop_like && (has(c, "snare") || has(n, "snare") || has(n, "sd_") || has(n, "sd.")) && !has(c, "kick");
  if (wanted == "clap") return !k.loop_like && (has(c, "clap") || has(n, "clap") || has(n, "cp_") || has(n, "snap"));
  if (wanted == "hihat") return !k.loop_like && (has(c, "hat") || has(c, "hihat") || has(n, "hh_") || has(n, "hat"));
  if (wanted == "percussion") return !k.loop_like && (has(c, "percussion") || has(n, "percussion"));
  if (wanted == "cymbal")
    return !k.loop_like && (has(c, "cymbal") || has(c, "crash") || has(c, "ride") || has(n, "crash") || has(n, "ride"));
  if (wanted == "bass")
    return (has(c, "808") || has(c, "bass") || has(c, "sub") || has(n, "808") || has(n, "sub")) && !has(c, "kick");
  if (wanted == "vocal") return has(c, "vocal") || has(n, "vox") || has(n, "vocal") || has(n, "chant");
  if (wanted == "synth" || wanted == "melodic")
    return has(c, "synth") || has(c, "melodic") || has(n, "synth") || has(n, "guitar") || has(n, "riff") ||
           has(n, "chord") || has(n, "lead") || has(n, "stab") || has(n, "key");
  if (wanted == "fx")
    return has(c, "fx") || has(c, "sweep") || has(n, "fx") || has(n, "sweep") || has(n, "riser") || has(n, "laser") ||
           has(n, "noise");
  return has(c, wanted) || has(n, wanted);
}

bool matches(const SampleKey& k, float duration, const SlotRule& r) {
  if (!category_fits(k, r.wanted)) return false;
  switch (r.hint) {
    case Hint::Open:
      return duration > 0.25f || has(k.name, "open");
    case Hint::Closed:
      return duration <= 0.45f && !has(k.name, "open");
    case Hint::None:
      break;
  }
  return true;
}

std::mt19937_64& rng() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

std::size_t pick_index(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng()); }

// Lazily computed keys of the pool sounds.
class PoolKeys {
 public:
  PoolKeys(const std::vector<SampleInfo>& pool, const PoolTexts& texts)
      : pool_(pool), texts_(texts), keys_(pool.size()) {
    if (texts_.names.size() != pool.size() || texts_.categories.size() != pool.size()) {
      texts_ = {};
      own_.resize(pool.size());
    }
  }
  const SampleKey& operator[](std::size_t i) {
    if (keys_[i]) return *keys_[i];
    if (own_.empty()) {
      keys_[i] = key_of(pool_[i], texts_.names[i], texts_.categories[i]);
    } else {
      own_[i] = LowerText(pool_[i]);
      keys_[i] = key_of(pool_[i], own_[i].name, own_[i].category);
    }
    return *keys_[i];
  }

 private:
  const std::vector<SampleInfo>& pool_;
  PoolTexts texts_;
  std::vector<LowerText> own_;  // sized once: the keys view into it
  std::vector<std::optional<SampleKey>> keys_;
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
  const LowerText t(sample);
  return matches(key_of(sample, t.name, t.category), sample.duration, rule_of(slot));
}

std::optional<std::string_view> related_family(std::string_view c) {
  if (c == "snare") return "clap";
  if (c == "clap") return "snare";
  if (c == "hihat") return "cymbal";
  if (c == "cymbal") return "hihat";
  if (c == "percussion") return "clap";
  if (c == "fx") return "synth";
  if (c == "synth" || c == "melodic") return "fx";
  if (c == "vocal") return "synth";
  return std::nullopt;
}

std::vector<SampleInfo> assign_samples_to_slots(std::vector<SampleInfo> selected, const std::vector<SampleInfo>& pool,
                                                const PadTopographyPreset& preset, const PoolTexts& pool_texts,
                                                std::vector<std::size_t>* off_family) {
  if (selected.empty()) return {};

  Pads pads;
  const std::vector<const PadSlotDefinition*> slots = usable_slots(preset);
  std::vector<SlotRule> rules;
  rules.reserve(slots.size());
  for (const PadSlotDefinition* s : slots) rules.push_back(rule_of(*s));

  // Pass 1: the chosen sounds to the slots they fit. A later slot of the same
  // pad takes the pad over; the sound it displaces stays counted as used.
  {
    std::vector<LowerText> texts;
    texts.reserve(selected.size());
    std::vector<SampleKey> keys;
    keys.reserve(selected.size());
    for (const SampleInfo& s : selected) {
      const LowerText& t = texts.emplace_back(s);  // reserved: no text moves
      keys.push_back(key_of(s, t.name, t.category));
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      for (std::size_t j = 0; j < selected.size(); ++j) {
        if (pads.is_used(selected[j]) || !matches(keys[j], selected[j].duration, rules[i])) continue;
        pads.place(slots[i]->pad_index, selected[j]);
        break;
      }
    }
  }

  // Pass 2: slots still empty draw a fitting pool sound, short ones first.
  PoolKeys pool_keys(pool, pool_texts);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::size_t p = slots[i]->pad_index;
    if (pads.pad[p]) continue;
    // The pick range is the first six short candidates in pool order, or, when
    // none is short, the first four candidates; nothing past those matters.
    std::vector<std::size_t> short_ones;
    std::vector<std::size_t> first_ones;
    for (std::size_t k = 0; k < pool.size() && short_ones.size() < kShortPickRange; ++k) {
      if (pads.is_used(pool[k]) || !matches(pool_keys[k], pool[k].duration, rules[i])) continue;
      if (pool[k].duration <= kShortSeconds) short_ones.push_back(k);
      if (first_ones.size() < kPickRange) first_ones.push_back(k);
    }
    const std::vector<std::size_t>& range = short_ones.empty() ? first_ones : short_ones;
    if (range.empty()) continue;
    pads.place(p, pool[range[pick_index(range.size())]]);
  }

  // Pass 3: a slot still empty takes a sound of its related family, the
  // chosen ones first.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::size_t p = slots[i]->pad_index;
    if (pads.pad[p]) continue;
    const auto related = related_family(rules[i].wanted);
    if (!related) continue;
    const SlotRule rule{std::string(*related), Hint::None};
    bool placed = false;
    for (const SampleInfo& s : selected) {
      if (pads.is_used(s)) continue;
      const LowerText t(s);
      if (!matches(key_of(s, t.name, t.category), s.duration, rule)) continue;
      pads.place(p, s);
      placed = true;
      break;
    }
    if (placed) continue;
    std::vector<std::size_t> first_ones;
    for (std::size_t k = 0; k < pool.size() && first_ones.size() < kPickRange; ++k)
      if (!pads.is_used(pool[k]) && matches(pool_keys[k], pool[k].duration, rule)) first_ones.push_back(k);
    if (!first_ones.empty()) pads.place(p, pool[first_ones[pick_index(first_ones.size())]]);
  }

  // Pass 4: every pad still empty, from the lowest, takes the last unplaced
  // chosen sound, else one of the first four unused pool sounds, and is said
  // to hold a sound outside its family.
  std::vector<SampleInfo> leftovers;
  for (SampleInfo& s : selected)
    if (!pads.is_used(s)) leftovers.push_back(std::move(s));
  for (std::size_t p = 0; p < kPadCount; ++p) {
    if (pads.pad[p]) continue;
    if (off_family && std::ranges::any_of(slots, [&](const PadSlotDefinition* d) { return d->pad_index == p; }))
      off_family->push_back(p);
    // A path chosen twice is placed once: skip copies of what is already down.
    while (!leftovers.empty() && pads.is_used(leftovers.back())) leftovers.pop_back();
    if (!leftovers.empty()) {
      pads.place(p, std::move(leftovers.back()));
      leftovers.pop_back();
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
