#include "records/pad_preset.h"

#include "records/encode.h"

namespace records {

namespace {
const json::FieldOpts kUsize{.int_word = "usize"};
}

const json::RecordDesc& PadLayerDefinition::schema() {
  using L = PadLayerDefinition;
  static const auto d =
      json::record<L>("PadLayerDefinition", {
                                                json::required("layer_index", &L::layer_index, kUsize),
                                                json::required("role", &L::role),
                                                json::required("category", &L::category),
                                                json::optional("keyword_hint", &L::keyword_hint),
                                                json::defaulted("vel_start", &L::vel_start, 0),
                                                json::defaulted("vel_end", &L::vel_end, 127),
                                                json::defaulted("active", &L::active, true),
                                            });
  return d;
}

const json::RecordDesc& PadSlotDefinition::schema() {
  using P = PadSlotDefinition;
  static const auto d =
      json::record<P>("PadSlotDefinition", {
                                               json::required("pad_index", &P::pad_index, kUsize),
                                               json::required("pad_name", &P::pad_name),
                                               json::required("role", &P::role),
                                               json::required("category", &P::category),
                                               json::optional("keyword_hint", &P::keyword_hint),
                                               json::required("gm_note", &P::gm_note),
                                               json::defaulted("play_mode", &P::play_mode, std::nullopt),
                                               json::defaulted("layers", &P::layers, std::nullopt),
                                               json::defaulted("mute_group", &P::mute_group, std::nullopt),
                                           });
  return d;
}

const json::RecordDesc& PadTopographyPreset::schema() {
  using T = PadTopographyPreset;
  static const auto d = json::record<T>("PadTopographyPreset", {
                                                                   json::required("id", &T::id),
                                                                   json::required("name", &T::name),
                                                                   json::required("platform", &T::platform),
                                                                   json::required("description", &T::description),
                                                                   json::required("is_builtin", &T::is_builtin),
                                                                   json::required("slots", &T::slots),
                                                               });
  return d;
}

boost::json::object PadLayerDefinition::serialize() const {
  boost::json::object o;
  o.reserve(7);
  o.emplace("layer_index", layer_index);
  o.emplace("role", role);
  o.emplace("category", category);
  o.emplace("keyword_hint", opt_string(keyword_hint));
  o.emplace("vel_start", vel_start);
  o.emplace("vel_end", vel_end);
  o.emplace("active", active);
  return o;
}

boost::json::object PadSlotDefinition::serialize() const {
  boost::json::object o;
  o.reserve(9);
  o.emplace("pad_index", pad_index);
  o.emplace("pad_name", pad_name);
  o.emplace("role", role);
  o.emplace("category", category);
  o.emplace("keyword_hint", opt_string(keyword_hint));
  o.emplace("gm_note", gm_note);
  o.emplace("play_mode", opt_string(play_mode));
  if (layers)
    o.emplace("layers", serialize_list(*layers));
  else
    o.emplace("layers", nullptr);
  o.emplace("mute_group", opt_int(mute_group));
  return o;
}

boost::json::object PadTopographyPreset::serialize() const {
  boost::json::object o;
  o.reserve(6);
  o.emplace("id", id);
  o.emplace("name", name);
  o.emplace("platform", platform);
  o.emplace("description", description);
  o.emplace("is_builtin", is_builtin);
  o.emplace("slots", serialize_list(slots));
  return o;
}

}  // namespace records
