// The quick builder's pads the engine is not sure of, as the kit generator
// warns of them: one line per pad whose sound is not sure to be of the
// pad's family, naming the pad, the sound and how sure the engine is.
#pragma once

#include <string>
#include <vector>

#include "auto_producer/auto_producer.h"

namespace auto_producer {

// produce_kit, with the kit's warnings going to `warnings` (when given).
std::expected<AutoProduceKitResult, std::string> produce_kit(const db::LibraryDb& db,
                                                             const records::AutoGenerateKitPayload& req,
                                                             const records::PadTopographyPreset* layout,
                                                             std::vector<std::string>* layout_not_held,
                                                             std::vector<PassedOver>* passed_over,
                                                             std::vector<std::string>* warnings);

// The lines for the pads of the pad plan (pads in plan order) that hold a
// sound the engine is not sure of for the pad; each such pad's role goes to
// `roles` (once) as a role the library held no fitting sound for.
std::vector<std::string> pad_doubts(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& pool,
                                    std::vector<std::string>& roles);

}  // namespace auto_producer
