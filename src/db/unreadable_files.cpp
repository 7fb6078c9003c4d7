/*
 * Runs one ordered query over the sounds table inside the guarded read and collects the paths of
 * rows flagged unreadable, skipping a path not stored as text.
 */
#include "db/unreadable_files.h"

#include "db/sqlite_util.h"

namespace db {

Result<std::vector<std::string>> unreadable_files(const LibraryDb& db) {
  return detail::guarded_read("unreadable_files", db, [&]() -> Result<std::vector<std::string>> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn, "SELECT filepath FROM sounds WHERE unreadable IS 1 ORDER BY filepath");
    std::vector<std::string> out;
    while (q.executeStep())
      if (detail::ctype(q, 0) == SQLITE_TEXT) out.push_back(detail::ctext(q, 0));
    return out;
  });
}

}  // namespace db
