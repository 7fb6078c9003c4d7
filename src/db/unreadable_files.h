// The files of the catalogue that no reader decoded, by path: they are no
// sounds, and the views name them so the producer can find and mend them.
#pragma once

#include <string>
#include <vector>

#include "db/library_db.h"

namespace db {

// Every file stored as unreadable, by path text in path order.
Result<std::vector<std::string>> unreadable_files(const LibraryDb& db);

}  // namespace db
