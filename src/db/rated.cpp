// The rated sounds as the notes vault's ledger lists them: favourites and
// banished sounds alike, which the library listing (ratings 0 and up) leaves
// out.
#include "db/catalogue_internal.h"
#include "db/sqlite_util.h"

namespace db {

Result<std::vector<records::SampleInfo>> rated_sounds(const LibraryDb& db) {
  return detail::guarded_read("rated_sounds", db, [&]() -> Result<std::vector<records::SampleInfo>> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn, std::string(detail::kColumns) + "FROM sounds WHERE rating != 0 AND " + detail::kReadable +
                                  " ORDER BY id DESC LIMIT ?1");
    q.bind(1, detail::kListingLimit);
    return detail::read_library_rows(q);
  });
}

}  // namespace db
