// Pad layouts: which kind of sound belongs on each of a kit's 16 pads.
//
// Seven layouts are built in and can be neither changed nor deleted; the user
// may add layouts of their own, and one layout is active. The kit generator
// places its chosen sounds on the pads along a layout with
// assign_samples_to_slots.
//
// The built-in layouts are never stored: builtin_presets() builds them afresh
// on every call, and every lookup puts them in front of the user's layouts, so
// a built-in id always resolves to the built-in. The store lives in memory only
// and starts empty with "mpc-standard" active at every start of the process.
//
// Every function that hands out a layout hands out a copy; no caller ever sees
// into the store's locked state.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/pad_preset.h"
#include "records/sample_info.h"

namespace pad_presets {

using records::PadLayerDefinition;
using records::PadSlotDefinition;
using records::PadTopographyPreset;
using records::SampleInfo;

inline constexpr std::string_view kDefaultPresetId = "mpc-standard";

// The user's layouts and the active id, one per process (held by AppState).
// Two locks: the user list and the active id. Only delete_user_preset holds
// both, and always the user list first, so the two cannot deadlock.
struct PadPresetStore {
  PadPresetStore() = default;
  PadPresetStore(const PadPresetStore&) = delete;
  PadPresetStore& operator=(const PadPresetStore&) = delete;

 private:
  mutable std::mutex user_mutex_;
  std::vector<PadTopographyPreset> user_presets_;  // every one: 16 slots, is_builtin false, ids unique
  mutable std::mutex active_mutex_;
  std::string active_id_{kDefaultPresetId};

  friend std::vector<PadTopographyPreset> list_presets(const PadPresetStore&);
  friend PadTopographyPreset active_preset(const PadPresetStore&);
  friend std::expected<PadTopographyPreset, std::string> set_active_preset(PadPresetStore&, std::string_view);
  friend std::expected<PadTopographyPreset, std::string> save_user_preset(PadPresetStore&, PadTopographyPreset);
  friend std::expected<void, std::string> delete_user_preset(PadPresetStore&, std::string_view);
};

// --- Built-in layouts -------------------------------------------------------

// The seven built-in layouts in their fixed order, "mpc-standard" first. A new
// list on every call; its slots carry a keyword hint, no play mode and no
// layers, and the default mute groups of effective_mute_group.
std::vector<PadTopographyPreset> builtin_presets();

// A slot's mute group, 0 for none: its own when it has one, else 1 for hi-hats,
// 2 for bass, 808 and sub sounds, 3 for vocals, loops and chops, judged from the
// lower-cased category (whole text) and role (substring). Used while the
// built-ins are built; user layouts keep the groups they carry.
std::uint8_t effective_mute_group(const PadSlotDefinition& slot);

// --- The store ----------------------------------------------------------------

// The built-ins, then copies of the user layouts in the order they were saved.
std::vector<PadTopographyPreset> list_presets(const PadPresetStore& store);

// The first layout of list_presets with exactly this id (byte for byte).
std::optional<PadTopographyPreset> find_preset(const PadPresetStore& store, std::string_view id);

// The layout the active id names; the first built-in when it names none (a
// delete can race a set-active and leave it so).
PadTopographyPreset active_preset(const PadPresetStore& store);

// Makes `id` the active layout and returns it, or "Preset '{id}' not found"
// with the active id unchanged.
std::expected<PadTopographyPreset, std::string> set_active_preset(PadPresetStore& store, std::string_view id);

// Stores a user layout in place of any with the same id, at the end of the
// list and with is_builtin false, and returns it as stored. Refused, with the
// store unchanged, unless it has exactly 16 slots whose pad indices are 0 to 15
// each once and whose layers have indices 0 to 3: the kit code indexes pads and
// zones by these numbers.
std::expected<PadTopographyPreset, std::string> save_user_preset(PadPresetStore& store, PadTopographyPreset preset);

// Removes the user layouts with this id; "mpc-standard" becomes active when the
// active one was removed. Fails with "Builtin presets cannot be deleted." for a
// built-in id no user layout carries, else "Preset '{id}' not found".
std::expected<void, std::string> delete_user_preset(PadPresetStore& store, std::string_view id);

// --- Placing sounds on pads -----------------------------------------------------

// Whether a sound may sit on a slot: its family (sound_identity::family_of)
// is the one the slot asks for (sound_identity::family_for_slot); a slot that
// names no family takes any sound.
bool sample_matches_slot(const SampleInfo& sample, const PadSlotDefinition& slot);

// Places the kit's chosen sounds on the 16 pads along `preset`. A sound
// counts for a slot only when the engine is sure enough it is of the slot's
// family (sound_identity/certainty.h, with a related family's share where
// the step says so):
//   1. the slots (the first 16; pad indices above 15 place nothing) that ask
//      for a family take the chosen sounds in the one assignment that is
//      surest over the kit; the slots that ask for none take the first
//      chosen sounds left;
//   2. each slot still empty takes an audible pool sound sure of its family,
//      picked at random among the first six of at most 2 s, else among the
//      first four;
//   3. every slot still empty takes a sound sure for it with a related
//      family counted: the first unplaced chosen one, else one of the first
//      four audible ones of the pool; a slot without even that, and every pad
//      no slot names, takes the unplaced chosen sound likeliest of the slot's
//      family (the last one, for a pad no slot names), else one of the first
//      four unused pool sounds at random, and its pad is counted in
//      `off_family` (when given), in pad order.
// A sound (by filepath) is placed at most once. Each placed record is a copy of
// its source with pad_index set to its pad. The result is in pad order and
// leaves out pads that stayed empty; an empty `selected` gives an empty result.
// The random picks draw from a thread-local generator.
// `pool_texts` is no longer read (families come from the records); callers
// may still hand it in.
struct PoolTexts {
  std::span<const std::string> names;
  std::span<const std::string> categories;
};
std::vector<SampleInfo> assign_samples_to_slots(std::vector<SampleInfo> selected, const std::vector<SampleInfo>& pool,
                                                const PadTopographyPreset& preset, const PoolTexts& pool_texts = {},
                                                std::vector<std::size_t>* off_family = nullptr);
// Seeds the calling thread's generator of those picks, so that the same
// sounds, layout and seed give the same pads again (tests and benchmarks).
void seed_thread_random(std::uint64_t seed);

}  // namespace pad_presets
