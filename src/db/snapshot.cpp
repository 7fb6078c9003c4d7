// Reads of one operation from one state of the library: the whole listing, the
// listing's sounds of one category through the category index, and one
// sound's whole record.
#include <algorithm>
#include <limits>

#include "db/catalogue_internal.h"
#include "db/sqlite_util.h"

namespace db {

namespace {

// The listing's columns with those no candidate rule reads left out: a NULL
// in their place reads back as the absent value, and every test that makes a
// row unreadable still sees its column.
constexpr const char* kCandidateColumns =
    "SELECT filepath, filename, category_heuristic, perc_type, duration, bpm, note, pitch_hz, brightness, peak_db, "
    "NULL, rating, NULL, sample_type, NULL, sample_rate, channels, bit_depth ";

// Every sound is one a kit may take: rows rated 0 or more (?2, the lowest id
// read, names no bound today; every stored sound can be picked).
constexpr const char* kByCategory =
    "FROM sounds WHERE category_heuristic = ?1 AND rating >= 0 AND unreadable IS NOT 1 AND id >= ?2 ORDER BY id DESC";
constexpr const char* kByPath =
    "FROM sounds WHERE filepath = ?1 AND rating >= 0 AND unreadable IS NOT 1 AND id >= ?2";

}  // namespace

struct LibrarySnapshot::State {
  LibraryDb db;
  std::optional<SQLite::Database> conn;
  bool in_transaction = false;
  // The lowest row id a read reaches (every row: kits choose from them all).
  std::int64_t oldest_listed = std::numeric_limits<std::int64_t>::min();
  // The table's rows when the snapshot began (a bound of any read's rows).
  std::int64_t table_rows = 0;

  ~State() { end(); }

  void end() {
    if (in_transaction) sqlite3_exec(conn->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction = false;
    conn.reset();
    oldest_listed = std::numeric_limits<std::int64_t>::min();
  }

  // The connection and its read transaction, opened by the first read; the
  // transaction's state is fixed by the first statement it runs.
  SQLite::Database& begin() {
    if (conn) return *conn;
    // A begin that fails leaves no connection behind, so that a read tried
    // again (in another read mode) opens its own.
    try {
      conn.emplace(detail::open(db.path));
      detail::small_page_cache(*conn);
      conn->exec("BEGIN DEFERRED");
      in_transaction = true;
      detail::RawStatement count(*conn, "SELECT count(*) FROM sounds");
      const int rc = sqlite3_step(count.get());
      if (rc != SQLITE_ROW) throw SQLite::Exception(conn->getHandle(), rc);
      table_rows = sqlite3_column_int64(count.get(), 0);
    } catch (...) {
      end();
      throw;
    }
    return *conn;
  }
};

LibrarySnapshot::LibrarySnapshot(const LibraryDb& db) : state_(std::make_unique<State>()) { state_->db = db; }

LibrarySnapshot::~LibrarySnapshot() = default;

void LibrarySnapshot::end() { state_->end(); }

Result<std::vector<records::SampleInfo>> LibrarySnapshot::sounds() {
  return detail::guarded_read("load_library_sounds", state_->db, [&]() -> Result<std::vector<records::SampleInfo>> {
    return detail::read_listing(state_->begin());
  });
}

Result<std::vector<records::SampleInfo>> LibrarySnapshot::category_sounds(const std::string& category) {
  return detail::guarded_read("category_sounds", state_->db, [&]() -> Result<std::vector<records::SampleInfo>> {
    auto& conn = state_->begin();
    detail::RawStatement q(conn, std::string(kCandidateColumns) + kByCategory);
    detail::bind_text(q.get(), 1, category);
    sqlite3_bind_int64(q.get(), 2, state_->oldest_listed);
    std::vector<records::SampleInfo> out;
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW)
      if (!detail::fill_library_row(q.get(), out.emplace_back())) out.pop_back();
    if (rc != SQLITE_DONE) throw SQLite::Exception(conn.getHandle(), rc);
    return out;
  });
}

Result<std::vector<records::SampleInfo>> LibrarySnapshot::pool_sounds(const PoolBounds& bounds) {
  return detail::guarded_read("pool_sounds", state_->db, [&]() -> Result<std::vector<records::SampleInfo>> {
    auto& conn = state_->begin();
    return detail::read_pool_rows(conn, state_->oldest_listed, bounds, static_cast<std::size_t>(state_->table_rows));
  });
}

Result<std::int64_t> LibrarySnapshot::row_count() {
  return detail::guarded_read("row_count", state_->db, [&]() -> Result<std::int64_t> {
    state_->begin();
    return state_->table_rows;
  });
}

Result<std::optional<records::SampleInfo>> LibrarySnapshot::sound(const std::string& filepath) {
  return detail::guarded_read("sound", state_->db, [&]() -> Result<std::optional<records::SampleInfo>> {
    auto& conn = state_->begin();
    detail::RawStatement q(conn, std::string(detail::kColumns) + kByPath);
    detail::bind_text(q.get(), 1, filepath);
    sqlite3_bind_int64(q.get(), 2, state_->oldest_listed);
    const int rc = sqlite3_step(q.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) throw SQLite::Exception(conn.getHandle(), rc);
    records::SampleInfo s;
    if (!detail::fill_library_row(q.get(), s)) return std::nullopt;
    return s;
  });
}

}  // namespace db
