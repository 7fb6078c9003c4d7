// The two reports that travel with a finished kit: the quality audit and what
// the curation pass changed. Kit generation, pad swapping, agent curation and
// the auto producer answer with them.
#pragma once

#include "records/encode.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace records {

struct KitQualityReport {
  std::string tonal_root_note;
  std::uint64_t tonal_total = 0;
  float tonal_compatibility_ratio = 1.0f;
  std::vector<std::string> tonal_clashes;
  UCountMap category_counts;
  std::vector<std::string> missing_core_categories;
  float spectral_masking_score = 0.0f;
  bool kick_808_decoupled = false;
  std::string collision_guard_notes;
  bool passes_strict_mode = false;
  // A sound on more than one pad, one line each ("Snare 1.wav on 11 pads"), in
  // the order of its first pad; a kit that repeats a sound does not pass.
  std::vector<std::string> repeated_sounds;
  // The pad roles for which the library held no sound of that role, so the pad
  // took another sound; filled by the builder that knows its roles.
  std::vector<std::string> roles_without_candidates;

  boost::json::object serialize() const;
  bool operator==(const KitQualityReport&) const = default;
};

struct CurationReport {
  std::string curation_mode;
  float max_duration_sec = 0.0f;
  std::uint64_t auto_truncated_count = 0;
  std::uint64_t role_clashes_resolved = 0;
  std::uint64_t harmonic_clashes_resolved = 0;
  std::uint64_t sub_collisions_resolved = 0;
  std::uint64_t intra_pad_clashes_resolved = 0;
  std::uint64_t duplicate_pads_resolved = 0;
  std::vector<std::string> actions;
  bool curated_by_agent = true;

  boost::json::object serialize() const;
  bool operator==(const CurationReport&) const = default;
};

}  // namespace records
