/*
 * Stores the fourteen family probabilities as a raw blob in a sound's row and reads them back.
 * Both readers pass their bytes through one size check, so a blob of another size reads as none.
 * The search for unfilled rows makes the same size test in SQL, and the writer binds exactly that
 * size, so a listed row drops out once it is written.
 */
#include "db/family_shares.h"

#include <cstring>

#include "db/catalogue_internal.h"
#include "db/sqlite_util.h"

namespace db {

namespace detail {

namespace {

std::optional<std::array<float, 14>> from_bytes(const void* bytes, int size) {
  std::array<float, 14> p{};
  if (!bytes || size != static_cast<int>(sizeof(p))) return std::nullopt;
  // Copied because SQLite's buffer lasts only until the statement moves on, and need not be
  // aligned for floats.
  std::memcpy(p.data(), bytes, sizeof(p));
  return p;
}

}  // namespace

std::optional<std::array<float, 14>> family_blob(SQLite::Statement& st, int column) {
  const auto c = st.getColumn(column);
  if (c.getType() != SQLITE_BLOB) return std::nullopt;
  return from_bytes(c.getBlob(), c.getBytes());
}

std::optional<std::array<float, 14>> family_blob(sqlite3_stmt* st, int column) {
  if (sqlite3_column_type(st, column) != SQLITE_BLOB) return std::nullopt;
  const void* bytes = sqlite3_column_blob(st, column);
  return from_bytes(bytes, sqlite3_column_bytes(st, column));
}

}  // namespace detail

Result<std::unordered_set<std::string>> sounds_without_probabilities(const LibraryDb& db) {
  return detail::guarded_read("sounds_without_probabilities", db, [&]() -> Result<std::unordered_set<std::string>> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn,
                        "SELECT filepath FROM sounds WHERE rating >= 0 AND unreadable IS NOT 1 AND "
                        "(family_probability IS NULL OR length(family_probability) != ?1)");
    // For a blob, SQL length() counts bytes: 14 floats of 4 bytes make 56.
    q.bind(1, static_cast<int>(sizeof(FamilyShares)));
    std::unordered_set<std::string> out;
    while (q.executeStep())
      if (q.getColumn(0).getType() == SQLITE_TEXT) out.insert(q.getColumn(0).getString());
    return out;
  });
}

Result<std::uint64_t> set_family_probabilities(const LibraryDb& db,
                                               std::span<const std::pair<std::string, FamilyShares>> shares) {
  return detail::guarded([&]() -> Result<std::uint64_t> {
    auto conn = detail::open(db.path);
    detail::Tx tx(conn);
    SQLite::Statement up(conn, "UPDATE sounds SET family_probability = ?1 WHERE filepath = ?2");
    std::uint64_t stored = 0;
    for (const auto& [path, p] : shares) {
      // SQLite refuses new bindings on a statement that was stepped and not reset.
      up.reset();
      up.bind(1, p.data(), static_cast<int>(sizeof(p)));
      up.bind(2, path);
      // A path without a row adds 0; one given twice is counted twice, its last shares staying.
      stored += static_cast<std::uint64_t>(up.exec());
    }
    tx.commit();
    return stored;
  });
}

}  // namespace db
