/*
 * Lists the request fields the enhancer's payloads are decoded from; `params` nests a whole
 * EnhancerParams record in each of them.
 */
#include "records/enhancer_requests.h"

#include "json/described.h"

namespace records {

RECORD_FIELDS(EnhancerProcessPayload, filepath, output_path, params)

RECORD_FIELDS(EnhancerBatchPayload, filepaths, output_dir, vibe, params, author, kit_name, naming_template)

RECORD_FIELDS(PolishKitRequest, kit_dir, kit_name, vibe, strict_mono_sub, samples, quadrant_samples, params, target_os)

}  // namespace records
