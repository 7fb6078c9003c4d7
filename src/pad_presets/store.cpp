// The preset store: user layouts behind one lock, the active id behind another.
// Locks are held only while a list or a text is copied or edited; lookups scan
// copies, so nothing outside ever holds a reference into the locked state.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "pad_presets/pad_presets.h"

namespace pad_presets {
namespace {

constexpr std::size_t kPadCount = 16;
constexpr std::uint64_t kLayersPerPad = 4;

std::string not_found(std::string_view id) { return fmt::format("Preset '{}' not found", id); }

// Beyond the slot count, a stored layout must give each pad exactly one slot
// and keep its layers within a pad's four zones: kit building indexes pads and
// zones by these numbers.
std::optional<std::string> check_slots(const PadTopographyPreset& preset) {
  if (preset.slots.size() != kPadCount) return "A Pad Topography Preset must define exactly 16 pad slots.";
  std::array<bool, kPadCount> seen{};
  for (std::size_t i = 0; i < preset.slots.size(); ++i) {
    const PadSlotDefinition& slot = preset.slots[i];
    if (slot.pad_index >= kPadCount)
      return fmt::format("Slot {} has pad_index {}. Pad indices run from 0 to 15.", i + 1, slot.pad_index);
    if (seen[slot.pad_index])
      return fmt::format("Pad index {} is given to more than one slot. Give each of the 16 pads one slot.",
                         slot.pad_index);
    seen[slot.pad_index] = true;
    if (slot.layers) {
      for (const PadLayerDefinition& layer : *slot.layers) {
        if (layer.layer_index >= kLayersPerPad)
          return fmt::format("Slot {} has a layer with layer_index {}. Layer indices run from 0 to 3.", i + 1,
                             layer.layer_index);
      }
    }
  }
  return std::nullopt;
}

const PadTopographyPreset* find_in(const std::vector<PadTopographyPreset>& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const PadTopographyPreset& p) { return p.id == id; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

std::vector<PadTopographyPreset> list_presets(const PadPresetStore& store) {
  std::vector<PadTopographyPreset> out = builtin_presets();
  std::vector<PadTopographyPreset> user;
  {
    std::lock_guard lock(store.user_mutex_);
    user = store.user_presets_;
  }
  out.insert(out.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
  return out;
}

std::optional<PadTopographyPreset> find_preset(const PadPresetStore& store, std::string_view id) {
  std::vector<PadTopographyPreset> all = list_presets(store);
  for (PadTopographyPreset& p : all)
    if (p.id == id) return std::move(p);
  return std::nullopt;
}

PadTopographyPreset active_preset(const PadPresetStore& store) {
  std::string id;
  {
    std::lock_guard lock(store.active_mutex_);
    id = store.active_id_;
  }
  std::vector<PadTopographyPreset> all = list_presets(store);
  for (PadTopographyPreset& p : all)
    if (p.id == id) return std::move(p);
  // The built-ins head the list, so the first entry is "mpc-standard".
  return std::move(all.front());
}

std::expected<PadTopographyPreset, std::string> set_active_preset(PadPresetStore& store, std::string_view id) {
  std::optional<PadTopographyPreset> found = find_preset(store, id);
  if (!found) return std::unexpected(not_found(id));
  {
    std::lock_guard lock(store.active_mutex_);
    store.active_id_ = std::string(id);
  }
  return std::move(*found);
}

std::expected<PadTopographyPreset, std::string> save_user_preset(PadPresetStore& store, PadTopographyPreset preset) {
  if (auto refusal = check_slots(preset)) return std::unexpected(std::move(*refusal));
  preset.is_builtin = false;
  {
    std::lock_guard lock(store.user_mutex_);
    std::erase_if(store.user_presets_, [&](const PadTopographyPreset& p) { return p.id == preset.id; });
    store.user_presets_.push_back(preset);
  }
  return preset;
}

std::expected<void, std::string> delete_user_preset(PadPresetStore& store, std::string_view id) {
  std::lock_guard users(store.user_mutex_);
  const auto removed = std::erase_if(store.user_presets_, [&](const PadTopographyPreset& p) { return p.id == id; });
  if (removed == 0) {
    if (find_in(builtin_presets(), id)) return std::unexpected("Builtin presets cannot be deleted.");
    return std::unexpected(not_found(id));
  }
  std::lock_guard active(store.active_mutex_);
  if (store.active_id_ == id) store.active_id_ = std::string(kDefaultPresetId);
  return {};
}

}  // namespace pad_presets
