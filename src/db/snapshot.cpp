// Reads of one operation from one state of the library: the whole listing, the
// listing's sounds of one category through the category index, and one
// sound's whole record.
#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>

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

// The name keys kept so far, by row id (see LibrarySnapshot::named_sounds).
constexpr const char* kKeptKeys = "SELECT coalesce(max(sound_id), 0) FROM sound_copy_names";
constexpr const char* kByKey = "SELECT sound_id FROM sound_copy_names WHERE name = ?1";
constexpr const char* kNotKept = "SELECT id, filepath FROM sounds WHERE id > ?1 ORDER BY id";
constexpr const char* kKeep = "INSERT OR IGNORE INTO sound_copy_names (sound_id, name) VALUES (?1, ?2)";
constexpr const char* kById =
    "FROM sounds WHERE id = ?1 AND rating >= 0 AND unreadable IS NOT 1 AND id >= ?2";
// Keys made are kept this many at a time, each group one transaction: a
// first read of a large library holds no more than that in memory.
constexpr std::size_t kKeepGroup = 8192;

// Keeps the keys of rows read in a library that another connection holds a
// snapshot of. Best effort: a file that is busy (a scan is storing), read
// only or without the table keeps none this time, and the next read makes
// those keys again. Groups are kept in id order, each only after the one
// before it, so the kept ids are always every id up to the highest.
class KeyKeeper {
 public:
  KeyKeeper(const std::filesystem::path& file, bool may_write) : file_(file), working_(may_write) {}
  void add(std::int64_t id, std::string key) {
    if (!working_) return;
    group_.emplace_back(id, std::move(key));
    if (group_.size() >= kKeepGroup) flush();
  }
  void flush() noexcept {
    if (!working_ || group_.empty()) return;
    try {
      if (!conn_) {
        conn_.emplace(detail::open(file_));
        // Never waits for a writer: the keys are kept another time.
        sqlite3_busy_timeout(conn_->getHandle(), 0);
      }
      detail::Tx tx(*conn_);
      detail::RawStatement ins(*conn_, kKeep);
      for (const auto& [id, key] : group_) {
        sqlite3_reset(ins.get());
        sqlite3_bind_int64(ins.get(), 1, id);
        detail::bind_text(ins.get(), 2, key);
        if (const int rc = sqlite3_step(ins.get()); rc != SQLITE_DONE) throw SQLite::Exception(conn_->getHandle(), rc);
      }
      tx.commit();
    } catch (...) {
      working_ = false;
    }
    group_.clear();
  }

 private:
  std::filesystem::path file_;
  bool working_;
  std::optional<SQLite::Database> conn_;
  std::vector<std::pair<std::int64_t, std::string>> group_;
};

}  // namespace

struct LibrarySnapshot::State {
  LibraryDb db;
  std::optional<SQLite::Database> conn;
  bool in_transaction = false;
  // The lowest row id a read reaches (every row: kits choose from them all).
  std::int64_t oldest_listed = std::numeric_limits<std::int64_t>::min();
  // The table's rows as far as they were counted: `counted` of them, all
  // there are when fewer than `counted_to`. A count of every row reads a
  // whole index, a cost that grows with the library, and each question
  // asked of the number is whether it passes a small bound.
  std::int64_t counted = 0, counted_to = 0;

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
      counted = counted_to = 0;
    } catch (...) {
      end();
      throw;
    }
    return *conn;
  }

  // The table's rows in this snapshot, counted no further than `bound`.
  std::int64_t rows_up_to(std::int64_t bound) {
    SQLite::Database& c = begin();
    if (bound > counted_to && counted == counted_to) {
      detail::RawStatement count(c, "SELECT count(*) FROM (SELECT 1 FROM sounds LIMIT ?1)");
      sqlite3_bind_int64(count.get(), 1, bound);
      const int rc = sqlite3_step(count.get());
      if (rc != SQLITE_ROW) throw SQLite::Exception(c.getHandle(), rc);
      counted = sqlite3_column_int64(count.get(), 0);
      counted_to = bound;
    }
    return std::min(counted, bound);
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

Result<std::vector<records::SampleInfo>> LibrarySnapshot::named_sounds(const std::vector<std::string>& keys,
                                                                      const NameKey& key_of) {
  return detail::guarded_read("named_sounds", state_->db, [&]() -> Result<std::vector<records::SampleInfo>> {
    auto& conn = state_->begin();
    std::vector<records::SampleInfo> out;
    if (keys.empty()) return out;
    const std::unordered_set<std::string> wanted(keys.begin(), keys.end());
    std::vector<std::int64_t> ids;
    // The kept keys, where the file has them: through their index.
    std::int64_t kept = 0;
    std::optional<detail::RawStatement> upto;
    try {
      upto.emplace(conn, kKeptKeys);
    } catch (const SQLite::Exception&) {
    }
    if (upto) {
      int rc = sqlite3_step(upto->get());
      if (rc != SQLITE_ROW) throw SQLite::Exception(conn.getHandle(), rc);
      kept = sqlite3_column_int64(upto->get(), 0);
      detail::RawStatement by_key(conn, kByKey);
      for (const auto& key : wanted) {
        sqlite3_reset(by_key.get());
        detail::bind_text(by_key.get(), 1, key);
        while ((rc = sqlite3_step(by_key.get())) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(by_key.get(), 0));
        if (rc != SQLITE_DONE) throw SQLite::Exception(conn.getHandle(), rc);
      }
    }
    // The rows stored since: their keys made here, and kept for next time.
    {
      KeyKeeper keeper(state_->db.path, upto.has_value() && detail::read_mode == detail::ReadMode::usual);
      detail::RawStatement rest(conn, kNotKept);
      sqlite3_bind_int64(rest.get(), 1, kept);
      int rc;
      while ((rc = sqlite3_step(rest.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(rest.get(), 1) != SQLITE_TEXT) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rest.get(), 1));
        const std::int64_t id = sqlite3_column_int64(rest.get(), 0);
        std::string key = key_of(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(rest.get(), 1))));
        if (wanted.contains(key)) ids.push_back(id);
        keeper.add(id, std::move(key));
      }
      if (rc != SQLITE_DONE) throw SQLite::Exception(conn.getHandle(), rc);
      keeper.flush();
    }
    // Their whole records, in the listing's order (newest first). A kept key
    // is checked against the path: it only ever narrows the rows read.
    std::sort(ids.begin(), ids.end(), std::greater<>());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    detail::RawStatement row(conn, std::string(detail::kColumns) + kById);
    for (const auto id : ids) {
      sqlite3_reset(row.get());
      sqlite3_bind_int64(row.get(), 1, id);
      sqlite3_bind_int64(row.get(), 2, state_->oldest_listed);
      const int rc = sqlite3_step(row.get());
      if (rc == SQLITE_DONE) continue;
      if (rc != SQLITE_ROW) throw SQLite::Exception(conn.getHandle(), rc);
      if (!detail::fill_library_row(row.get(), out.emplace_back()) || !wanted.contains(key_of(out.back().filepath)))
        out.pop_back();
    }
    return out;
  });
}

Result<std::vector<records::SampleInfo>> LibrarySnapshot::pool_sounds(const PoolBounds& bounds) {
  return detail::guarded_read("pool_sounds", state_->db, [&]() -> Result<std::vector<records::SampleInfo>> {
    auto& conn = state_->begin();
    // Enough of a count to tell whether the library is larger than the draw,
    // and to size the list of a read of every row at once.
    constexpr std::int64_t kListedAtOnce = 1 << 16;
    const std::int64_t bound = bounds.sample_size > 0 ? static_cast<std::int64_t>(bounds.sample_size) + 1 : kListedAtOnce;
    return detail::read_pool_rows(conn, state_->oldest_listed, bounds,
                                  static_cast<std::size_t>(state_->rows_up_to(bound)));
  });
}

Result<bool> LibrarySnapshot::holds_more_than(std::int64_t rows) {
  return detail::guarded_read("row_count", state_->db, [&]() -> Result<bool> {
    return rows < 0 || state_->rows_up_to(rows + 1) > rows;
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
