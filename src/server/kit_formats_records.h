// Request records of the portable kit package routes (shared with the
// exporter and the command-line mode, see records/kit_format_requests.h).
#pragma once

#include "records/kit_format_requests.h"

namespace server {

using records::ExportRequest;
using records::ImportRequest;

}  // namespace server
