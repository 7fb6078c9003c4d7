/*
 * Ties the EnhancerParams members to their JSON keys, for reading requests and for writing
 * replies. One member list serves both: serialize() walks it through encode_fields, so its order
 * is the key order.
 */
#include "records/enhancer_params.h"

#include "json/described.h"
#include "json/writer.h"
#include "records/encode.h"

namespace records {

// The false for strict_mono_sub is repeated from the member's initializer in the header, so the
// two must change together; the harshness defaults share named constants instead.
RECORD_FIELDS_WITH(EnhancerParams,
                   (vibe_name, eq_200hz, highpass_freq, lowpass_freq, drive_db, comp_threshold, comp_ratio,
                    comp_attack_ms, comp_release_ms, clipper_threshold, transient_attack_boost, transient_sustain_db,
                    saturation_drive, saturation_mix, harmonic_odd_even, presence_boost_hz, presence_boost_db, mud_freq,
                    mud_cut_db, mud_q, harshness_freq, harshness_cut_db, wow_flutter, strict_mono_sub),
                   json::defaulted("harshness_freq", &EnhancerParams::harshness_freq, kDefaultHarshnessFreq),
                   json::defaulted("harshness_cut_db", &EnhancerParams::harshness_cut_db, kDefaultHarshnessCutDb),
                   json::defaulted("strict_mono_sub", &EnhancerParams::strict_mono_sub, false))

boost::json::object EnhancerParams::serialize() const { return encode_fields(*this); }

}  // namespace records
