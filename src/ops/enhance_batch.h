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

#include "records/enhancer_job_replies.h"
#include "records/enhancer_requests.h"

namespace ops {

// An input that was not written, and why.
using BatchFailure = records::FileFailure;
using EnhanceBatchOutcome = records::EnhancedBatch;

// Enhances each existing, readable source into the output folder under a
// templated name numbered per instrument. Sources are never written: an
// output that names one of the request's sources is dropped.
EnhanceBatchOutcome enhance_batch(const records::EnhancerBatchPayload& req);

}  // namespace ops
