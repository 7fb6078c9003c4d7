// How sure the scan was of each family of what a sound is, kept beside the
// stored category: the re-catalog fills it for rows stored before it was
// kept. Library reads hand it to sound_identity's book as they read rows.
#pragma once

#include <array>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>

#include "db/library_db.h"

namespace db {

using FamilyShares = std::array<float, 14>;

// The paths of the sounds a kit may choose from whose probabilities were
// never stored.
Result<std::unordered_set<std::string>> sounds_without_probabilities(const LibraryDb& db);
// Each sound's probabilities stored beside its row, in one transaction;
// answers how many rows took them.
Result<std::uint64_t> set_family_probabilities(const LibraryDb& db,
                                               std::span<const std::pair<std::string, FamilyShares>> shares);

}  // namespace db
