// The replies of the kit-making routes (generation, agent curation), as typed
// outcomes of their operations: each is encoded once, here, with the keys in
// the order the UI and the agents read them.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/file_reasons.h"
#include "records/kit.h"
#include "records/kit_reports.h"

namespace records {

// A kit generation that wrote nothing: why, with the reports of the kit that
// was refused where one was chosen.
struct GenerateRefusal {
  std::string error;
  std::optional<KitQualityReport> quality;
  std::optional<CurationReport> curation;
  // What failed the strict check, one line each (a strict refusal only).
  std::optional<std::vector<std::string>> strict_failures;
  // "model" or "rule" where the refusal says which chose the kit.
  std::optional<std::string> chosen_by;

  boost::json::object serialize() const;
};

// A generated kit, on disk.
struct GeneratedKit {
  Kit kit;  // name, mode, the pads and zones as written
  std::optional<std::int64_t> kit_id;
  std::string output_dir;
  std::string target_os;
  std::string curation_mode;
  float max_duration_sec = 0.0f;
  CurationReport curation;
  KitQualityReport quality;
  bool articulations_enabled = true;
  // Said when the kit is on disk but the library has no row for it.
  std::optional<std::string> warning;
  std::vector<std::string> layout_not_held;
  std::string chosen_by;
  std::vector<std::string> kit_warnings;

  boost::json::object serialize() const;
};

// What the agent's curation of a kit answers. `export_error` is set when the
// kit was asked to be written and was not.
struct CuratedKit {
  Kit kit;
  std::optional<std::string> output_dir;
  CurationReport curation;
  KitQualityReport quality;
  bool articulations_enabled = true;
  // Only when the kit was written (null otherwise).
  std::optional<std::vector<std::string>> layout_not_held;
  std::optional<std::string> export_error;

  boost::json::object serialize() const;
};

// A kit written again as the producer holds it: where it went and the
// records as written (the zones only for a four-zone kit).
struct SyncedKit {
  Kit kit;
  std::string output_folder;
  std::vector<std::string> layout_not_held;

  boost::json::object serialize() const;
};

// Why a kit sync wrote nothing (the reply's "Failed to sync kit: …").
struct SyncRefusal {
  std::string why;
  boost::json::object serialize() const;
};

// A sound a swap could have taken and did not, and why.
using PassedOver = FileReason;

// A swap that changed nothing on disk: the index was not in the kit
// (`message`, answered with "status" "error"), no sound fits, or the kit could
// not be written again (`error`); with the sounds passed over where a swap
// looked at some.
struct SwapRefusal {
  std::optional<std::string> message;
  std::optional<std::string> error;
  std::vector<PassedOver> passed_over;
  boost::json::object serialize() const;
};

// A pad swapped: the kit's lists as edited (and written, when the request
// named the kit and its folder), the replacement and a fresh audit.
struct SwappedPad {
  Kit kit;
  bool has_zones = false;  // the request carried zones (null otherwise)
  std::size_t pad = 0;
  KitQualityReport quality;
  std::optional<std::vector<std::string>> layout_not_held;  // only for a kit written
  std::vector<PassedOver> passed_over;
  boost::json::object serialize() const;
};

// A zone swapped: the zones and pads as edited, the replacement.
struct SwappedZone {
  Kit kit;
  SampleInfo replacement;
  std::optional<std::vector<std::string>> layout_not_held;  // only for a kit written
  std::vector<PassedOver> passed_over;
  boost::json::object serialize() const;
};

}  // namespace records
