// How well a recorded kit matched what the producer asked for: the stars
// (1-5) given to the kit, kept in its kit_history row (prompt_rating; 0 there
// means never rated).
#pragma once

#include <cstdint>
#include <unordered_map>

#include "db/library_db.h"

namespace db {

// Stores the stars of the kit `kit_id`; a later rating replaces an earlier
// one. Answers false when no recorded kit has that id (nothing is stored).
Result<bool> rate_kit(const LibraryDb& db, std::int64_t kit_id, std::int32_t stars);
// Kit id -> stars, for every recorded kit that was rated.
Result<std::unordered_map<std::int64_t, std::int32_t>> kit_ratings(const LibraryDb& db);

}  // namespace db
