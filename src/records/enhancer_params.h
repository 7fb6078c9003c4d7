// EnhancerParams: the complete settings of the enhancement chain — a vibe name,
// 22 numeric settings and the mono-sub switch. The enhancer's presets are
// records of this kind, requests carry one as `params`, and every enhancement
// reports the one it applied. Three fields may be left out of a request and
// then take the defaults below.
#pragma once

#include "json/decode.h"

#include <boost/json/object.hpp>

#include <string>

namespace records {

struct EnhancerParams {
  std::string vibe_name;
  float eq_200hz = 0.0f;
  float highpass_freq = 0.0f;
  float lowpass_freq = 0.0f;
  float drive_db = 0.0f;
  float comp_threshold = 0.0f;
  float comp_ratio = 0.0f;
  float comp_attack_ms = 0.0f;
  float comp_release_ms = 0.0f;
  float clipper_threshold = 0.0f;
  float transient_attack_boost = 0.0f;
  float transient_sustain_db = 0.0f;
  float saturation_drive = 0.0f;
  float saturation_mix = 0.0f;
  float harmonic_odd_even = 0.0f;
  float presence_boost_hz = 0.0f;
  float presence_boost_db = 0.0f;
  float mud_freq = 0.0f;
  float mud_cut_db = 0.0f;
  float mud_q = 0.0f;
  float harshness_freq = kDefaultHarshnessFreq;
  float harshness_cut_db = kDefaultHarshnessCutDb;
  float wow_flutter = 0.0f;
  bool strict_mono_sub = false;

  static constexpr float kDefaultHarshnessFreq = 3800.0f;
  static constexpr float kDefaultHarshnessCutDb = 1.5f;

  static const json::RecordDesc& schema();
  // All 24 keys, always, in declaration order.
  boost::json::object serialize() const;

  bool operator==(const EnhancerParams&) const = default;
};

}  // namespace records
