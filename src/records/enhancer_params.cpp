#include "records/enhancer_params.h"

#include "json/writer.h"

namespace records {

const json::RecordDesc& EnhancerParams::schema() {
  using E = EnhancerParams;
  static const auto d = json::record<E>(
      "EnhancerParams", {
                            json::required("vibe_name", &E::vibe_name),
                            json::required("eq_200hz", &E::eq_200hz),
                            json::required("highpass_freq", &E::highpass_freq),
                            json::required("lowpass_freq", &E::lowpass_freq),
                            json::required("drive_db", &E::drive_db),
                            json::required("comp_threshold", &E::comp_threshold),
                            json::required("comp_ratio", &E::comp_ratio),
                            json::required("comp_attack_ms", &E::comp_attack_ms),
                            json::required("comp_release_ms", &E::comp_release_ms),
                            json::required("clipper_threshold", &E::clipper_threshold),
                            json::required("transient_attack_boost", &E::transient_attack_boost),
                            json::required("transient_sustain_db", &E::transient_sustain_db),
                            json::required("saturation_drive", &E::saturation_drive),
                            json::required("saturation_mix", &E::saturation_mix),
                            json::required("harmonic_odd_even", &E::harmonic_odd_even),
                            json::required("presence_boost_hz", &E::presence_boost_hz),
                            json::required("presence_boost_db", &E::presence_boost_db),
                            json::required("mud_freq", &E::mud_freq),
                            json::required("mud_cut_db", &E::mud_cut_db),
                            json::required("mud_q", &E::mud_q),
                            json::defaulted("harshness_freq", &E::harshness_freq, kDefaultHarshnessFreq),
                            json::defaulted("harshness_cut_db", &E::harshness_cut_db, kDefaultHarshnessCutDb),
                            json::required("wow_flutter", &E::wow_flutter),
                            json::defaulted("strict_mono_sub", &E::strict_mono_sub, false),
                        });
  return d;
}

boost::json::object EnhancerParams::serialize() const {
  boost::json::object o;
  o.reserve(24);
  o.emplace("vibe_name", vibe_name);
  o.emplace("eq_200hz", json::f32(eq_200hz));
  o.emplace("highpass_freq", json::f32(highpass_freq));
  o.emplace("lowpass_freq", json::f32(lowpass_freq));
  o.emplace("drive_db", json::f32(drive_db));
  o.emplace("comp_threshold", json::f32(comp_threshold));
  o.emplace("comp_ratio", json::f32(comp_ratio));
  o.emplace("comp_attack_ms", json::f32(comp_attack_ms));
  o.emplace("comp_release_ms", json::f32(comp_release_ms));
  o.emplace("clipper_threshold", json::f32(clipper_threshold));
  o.emplace("transient_attack_boost", json::f32(transient_attack_boost));
  o.emplace("transient_sustain_db", json::f32(transient_sustain_db));
  o.emplace("saturation_drive", json::f32(saturation_drive));
  o.emplace("saturation_mix", json::f32(saturation_mix));
  o.emplace("harmonic_odd_even", json::f32(harmonic_odd_even));
  o.emplace("presence_boost_hz", json::f32(presence_boost_hz));
  o.emplace("presence_boost_db", json::f32(presence_boost_db));
  o.emplace("mud_freq", json::f32(mud_freq));
  o.emplace("mud_cut_db", json::f32(mud_cut_db));
  o.emplace("mud_q", json::f32(mud_q));
  o.emplace("harshness_freq", json::f32(harshness_freq));
  o.emplace("harshness_cut_db", json::f32(harshness_cut_db));
  o.emplace("wow_flutter", json::f32(wow_flutter));
  o.emplace("strict_mono_sub", strict_mono_sub);
  return o;
}

}  // namespace records
