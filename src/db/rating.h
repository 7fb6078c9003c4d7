// The producer's rating of one sound, as the rating route stores it.
#pragma once

#include <cstdint>
#include <string>

#include "db/library_db.h"

namespace db {

// The ratings a sound can have: banished (-1), none (0), liked (1) and
// favourite (2). The kit choice, the vault's ledger and the replacement pick
// read no other.
inline constexpr std::int32_t kBanishedRating = -1;
inline constexpr std::int32_t kFavouriteRating = 2;

// Stores the rating of the sound the library lists under `filepath` (a file
// stored as unreadable is no sound) and, beside it, the rating under `vibe`.
// False, with nothing stored, when the library lists no such sound.
Result<bool> rate_listed_sound(const LibraryDb& db, const std::string& filepath, std::int32_t rating,
                               const std::string& vibe);

}  // namespace db
