// The replies of the enhancer's two many-file routes, the kit polish and the
// batch: each decoded request goes to its operation (ops/polish_kit.h,
// ops/enhance_batch.h), and the outcome is encoded here, keys in the order
// the routes have always sent them.
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <vector>

#include "records/enhancer_requests.h"
#include "records/pad_preset.h"

namespace server {

// The reply of POST /api/enhancer/polish-kit: the updated sample records, the
// count of pads polished and every record that was not ("partial"; "error"
// when no pad was), or the error alone when the polish was refused.
boost::json::object polish_kit_handler(const records::PolishKitRequest& req,
                                       const records::PadTopographyPreset* layout = nullptr,
                                       std::vector<std::string> layout_not_held = {});

// The reply of POST /api/enhancer/batch: every input that was not written
// with its reason ("partial", or "error" when none was); its results and
// count are the files left on disk.
boost::json::object enhancer_batch(const records::EnhancerBatchPayload& req);

}  // namespace server
