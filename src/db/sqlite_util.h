// Internal to db: the one way a connection is opened, the exception-to-value
// boundary, and a transaction guard that rolls back unless committed.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "db/library_db.h"

namespace db::detail {

inline constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
inline constexpr int kBusyTimeoutMs = 5000;

// The library runs in write-ahead-log mode (set once on the file by
// create_schema) with synchronous=NORMAL: a commit is an append to the log, not
// a round of fsyncs, so a scan can store a batch every 50 files at disk speed.
// The log is folded back into the file every 10,000 pages (about 40 MB) rather
// than every 1,000, so that a long scan pays that fsync a few times, not dozens.
// A crash of the process loses nothing committed; a power cut can lose the last
// commits, which a resumed scan analyses again.
//
// Before SQLite's first use the allocator's statistics are turned off: kept,
// they take one process-wide mutex around every allocation, and a scan's
// writer and its log folder allocate on two threads at once (about a tenth
// of the writer's time). Nothing here reads them. Once SQLite is in use the
// call is refused and changes nothing.
inline void configure_once() {
  static const bool done = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)done;
}

// How this thread opens its connections. A reader of a write-ahead-log
// library needs the shared-memory index beside the file; on a full disk (or a
// medium that refuses new files) it cannot be made, and the usual open fails
// even to read. A read that failed so is tried again with the index kept in
// the connection's own memory (exclusive locking: it then excludes other
// connections while it lasts), and last with the file opened read-only as
// unchanging, which needs no index and takes no lock (it then does not see
// commits still in the log).
enum class ReadMode { usual, private_index, immutable };
inline thread_local ReadMode read_mode = ReadMode::usual;

// A file name as a "file:" URI: the characters a URI gives a meaning escaped.
inline std::string file_uri(const std::filesystem::path& file, std::string_view query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : file.native()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?" + std::string(query);
}

inline SQLite::Database open(const std::filesystem::path& file) {
  configure_once();
  if (read_mode == ReadMode::immutable) {
    SQLite::Database conn(file_uri(file, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                          kBusyTimeoutMs);
    sqlite3_extended_result_codes(conn.getHandle(), 1);
    return conn;
  }
  SQLite::Database conn(file.c_str(), kOpenFlags, kBusyTimeoutMs);
  sqlite3* h = conn.getHandle();
  sqlite3_extended_result_codes(h, 1);
  // Before the first read, or it has no effect.
  if (read_mode == ReadMode::private_index) sqlite3_exec(h, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
  sqlite3_exec(h, "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=10000", nullptr, nullptr, nullptr);
  return conn;
}

// A connection that walks many pages once, in order (a pool drawn from the
// whole table, the whole listing), keeps few of them: it comes back only to
// the tree's upper pages, and fifty such reads at once would otherwise hold
// the default cache of 2 MB each.
inline void small_page_cache(SQLite::Database& conn) {
  sqlite3_exec(conn.getHandle(), "PRAGMA cache_size=-512", nullptr, nullptr, nullptr);
}

class ReadModeScope {
 public:
  explicit ReadModeScope(ReadMode m) : saved_(read_mode) { read_mode = m; }
  ~ReadModeScope() { read_mode = saved_; }
  ReadModeScope(const ReadModeScope&) = delete;
  ReadModeScope& operator=(const ReadModeScope&) = delete;

 private:
  ReadMode saved_;
};

// Failures of a read that another way of opening may get past: the file or
// its index could not be opened, made or grown.
inline bool another_open_may_read(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL ||
         primary == SQLITE_READONLY;
}

// Runs `fn`, turning the binding's exceptions into the error value.
template <class F>
auto guarded(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const SQLite::Exception& e) {
    return std::unexpected(Error{e.getExtendedErrorCode(), e.what()});
  } catch (const std::exception& e) {
    return std::unexpected(Error{SQLITE_ERROR, e.what()});
  }
}

// Statistics and listings fail when the file cannot be read (out of file
// handles, a vanished disk), and callers must never take that for an empty
// library. The reason also goes to standard error, at most once a minute for
// all of them together. `code` is SQLite's extended result code and
// `saved_errno` errno as the failure left it (named when the file could not be
// opened or read).
void report_read_failure(const char* function, const LibraryDb& db, std::string_view reason, int code, int saved_errno);
// Starts a new minute, as if nothing had been reported yet (for tests).
void forget_read_failure_reports();
inline void report_read_failure(const char* function, const LibraryDb& db, const std::exception& e, int saved_errno) {
  const auto* se = dynamic_cast<const SQLite::Exception*>(&e);
  report_read_failure(function, db, e.what(), se ? se->getExtendedErrorCode() : SQLITE_ERROR, saved_errno);
}

// guarded() for the reading operations: a read that failed to open or read
// the file is tried again in the other read modes (see ReadMode); a failure of
// them all is reported as above, with the first failure's reason.
template <class F>
auto guarded_read(const char* function, const LibraryDb& db, F&& fn) -> decltype(fn()) {
  auto r = guarded(fn);
  if (r) return r;
  const int saved = errno;
  const auto first = r.error();
  if (read_mode == ReadMode::usual && another_open_may_read(first.code)) {
    for (const ReadMode m : {ReadMode::private_index, ReadMode::immutable}) {
      ReadModeScope scope(m);
      r = guarded(fn);
      if (r) return r;
    }
    r = std::unexpected(first);
  }
  report_read_failure(function, db, first.message, first.code, saved);
  return r;
}

class Tx {
 public:
  explicit Tx(SQLite::Database& c) : c_(c) { c_.exec("BEGIN DEFERRED"); }
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  ~Tx() {
    if (!done_) sqlite3_exec(c_.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    c_.exec("COMMIT");
    done_ = true;
  }

 private:
  SQLite::Database& c_;
  bool done_ = false;
};

}  // namespace db::detail

namespace db::detail {

// Column access by storage class, for the row readers that decide per column.
inline int ctype(SQLite::Statement& q, int i) { return q.getColumn(i).getType(); }
inline std::int64_t cint(SQLite::Statement& q, int i) { return q.getColumn(i).getInt64(); }
inline double cdouble(SQLite::Statement& q, int i) { return q.getColumn(i).getDouble(); }
inline int cbytes(SQLite::Statement& q, int i) { return q.getColumn(i).getBytes(); }
inline std::string_view cview(SQLite::Statement& q, int i) {
  auto c = q.getColumn(i);
  const char* p = c.getText(nullptr);
  if (!p) return {};
  return std::string_view(p, static_cast<std::size_t>(c.getBytes()));
}
inline std::string ctext(SQLite::Statement& q, int i) { return std::string(cview(q, i)); }

// The same on a bare statement: the listings that stream every row read their
// columns without a column object (and its shared ownership) per access.
inline int ctype(sqlite3_stmt* q, int i) { return sqlite3_column_type(q, i); }
inline std::int64_t cint(sqlite3_stmt* q, int i) { return sqlite3_column_int64(q, i); }
inline double cdouble(sqlite3_stmt* q, int i) { return sqlite3_column_double(q, i); }
inline std::string_view cview(sqlite3_stmt* q, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(q, i));
  if (!p) return {};
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(q, i)));
}

// A bare statement prepared on a connection, finalized when it goes.
// Binds a text that outlives the statement's execution, so SQLite need not
// copy it.
inline int bind_text(sqlite3_stmt* st, int at, const std::string& text) {
  return sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

class RawStatement {
 public:
  RawStatement(SQLite::Database& conn, const std::string& sql) {
    if (sqlite3_prepare_v2(conn.getHandle(), sql.c_str(), -1, &st_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st_);
      st_ = nullptr;
      throw SQLite::Exception(conn.getHandle());
    }
  }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;
  ~RawStatement() { sqlite3_finalize(st_); }
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace db::detail
