// Kit generation as one operation: a generation request in, a kit on disk (or
// the reason there is none) out. The kit generator chooses the kit; this
// decides whether it may be written, writes it, records it and says what
// became of it. Lasting state (the folder, the history, the recent ring)
// changes only after every check has passed and the export has succeeded.
#pragma once

#include <variant>

#include "kitgen/kitgen.h"
#include "records/kit_replies.h"
#include "records/outcome.h"
#include "records/kit_requests.h"

namespace ops {

// A kit written and recorded, or why none was.
using GenerateOutcome = std::variant<records::GeneratedKit, records::GenerateRefusal>;

GenerateOutcome generate_kit(const kitgen::KitServices& services, records::GenerateRequest req);

}  // namespace ops
