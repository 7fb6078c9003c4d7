// The stars given to recorded kits.
#include "db/kit_rating.h"

#include "db/sqlite_util.h"

namespace db {

Result<bool> rate_kit(const LibraryDb& db, std::int64_t kit_id, std::int32_t stars) {
  return detail::guarded([&]() -> Result<bool> {
    auto conn = detail::open(db.path);
    SQLite::Statement up(conn, "UPDATE kit_history SET prompt_rating = ?1 WHERE id = ?2");
    up.bind(1, stars);
    up.bind(2, kit_id);
    // The count is of rows the WHERE matched, so giving a kit the same stars again still answers
    // true; 0 means the id is absent.
    return up.exec() > 0;
  });
}

Result<std::unordered_map<std::int64_t, std::int32_t>> kit_ratings(const LibraryDb& db) {
  return detail::guarded_read("kit_ratings", db, [&]() -> Result<std::unordered_map<std::int64_t, std::int32_t>> {
    auto conn = detail::open(db.path);
    // Leaves out NULL as well as 0, so a kit set back to 0 stars drops out of the map.
    SQLite::Statement q(conn, "SELECT id, prompt_rating FROM kit_history WHERE prompt_rating > 0");
    std::unordered_map<std::int64_t, std::int32_t> out;
    while (q.executeStep()) {
      // SQLite column types don't bind: a text rating such as 'abc' sorts above every number and
      // passes the > 0 test, so it is skipped here.
      if (detail::ctype(q, 0) != SQLITE_INTEGER || detail::ctype(q, 1) != SQLITE_INTEGER) continue;
      out[detail::cint(q, 0)] = static_cast<std::int32_t>(detail::cint(q, 1));
    }
    return out;
  });
}

}  // namespace db
