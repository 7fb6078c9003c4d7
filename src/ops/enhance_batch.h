// Enhancing a list of samples into named files of one folder: the batch a
// producer starts from the enhancer. The route only decodes the request,
// calls enhance_batch and encodes the outcome.
//
// Names are decided first, in request order (each hangs on its instrument and
// on how many files of that instrument came before it); then files with
// distinct output names are rendered side by side, and files that want one
// name one after another, so the folder ends as if every file ran in turn.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/enhancer_requests.h"
#include "sample_enhancer/sample_enhancer.h"

namespace ops {

// An input that was not written, and why.
struct BatchFailure {
  std::string filepath, reason;
};

struct EnhanceBatchOutcome {
  std::string output_dir;  // as the request named it
  std::size_t requested_count = 0;
  // The files the batch left on disk, in request order.
  std::vector<sample_enhancer::ProcessedSampleResult> results;
  // Every input that was not written: unreadable, refused, or replaced by a
  // later input that took the same name.
  std::vector<BatchFailure> failed;
};

// Enhances each existing, readable source into the output folder under a
// templated name numbered per instrument. Sources are never written: an
// output that names one of the request's sources is dropped.
EnhanceBatchOutcome enhance_batch(const records::EnhancerBatchPayload& req);

}  // namespace ops
