// The replies of the enhancer's two many-file routes, the kit polish and the
// batch, as the typed outcomes of their operations (ops/polish_kit.h,
// ops/enhance_batch.h): each names every input it did not write, with why,
// and counts only the files it left on disk.
#pragma once

#include <boost/json/object.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "records/enhancer_replies.h"
#include "records/file_reasons.h"
#include "records/sample_info.h"

namespace records {

// An input that was not written, and why.
using FileFailure = FileReason;

// POST /api/enhancer/polish-kit: the updated sample records, the count of
// pads polished and every record that was not ("partial"; "error" when no pad
// was), or the error alone when the polish was refused.
struct PolishedKit {
  // Set when the polish was refused or failed; nothing else is then told.
  std::optional<std::string> error;
  std::string kit_dir, kit_name, vibe;
  std::size_t polished_count = 0;       // pad records polished
  std::size_t requested_count = 0;      // pad records asked for
  std::vector<SampleInfo> pads, zones;  // the records as they are now
  std::vector<FileFailure> failed;      // every record of either list that was not polished
  // What of the kit's layout the programs cannot hold, when programs were
  // written; none for a request that changed nothing.
  std::optional<std::vector<std::string>> layout_not_held;

  boost::json::object serialize() const;
};

// POST /api/enhancer/batch: every input that was not written with its reason
// ("partial", or "error" when none was); its results and count are the files
// left on disk.
struct EnhancedBatch {
  std::string output_dir;  // as the request named it
  std::size_t requested_count = 0;
  // The files the batch left on disk, in request order.
  std::vector<ProcessedSampleResult> results;
  // Every input that was not written: unreadable, refused, or replaced by a
  // later input that took the same name.
  std::vector<FileFailure> failed;

  boost::json::object serialize() const;
};

}  // namespace records
