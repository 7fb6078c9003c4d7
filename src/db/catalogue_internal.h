// Internal to db: folder membership in SQL and in C++, and the reading of a
// catalogue row back into a sample record (shared by the listings).
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/library_db.h"
#include "db/sqlite_util.h"

namespace db::detail {

#if defined(_WIN32) || defined(__APPLE__)
inline constexpr bool kFoldCase = true;
#else
inline constexpr bool kFoldCase = false;
#endif

inline bool is_separator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

inline char fold(char c) { return kFoldCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The folder text with one trailing separator.
std::string member_prefix(std::string_view folder);

// Membership condition on `filepath`, taking three parameters from the given
// number on (folder, prefix, prefix upper bound). On Linux it is an index range.
#if defined(_WIN32) || defined(__APPLE__)
inline constexpr const char* kMembership =
    "lower(filepath) = lower(?1) OR (?3 IS NOT NULL AND substr(lower(filepath), 1, length(?2)) = lower(?2))";
#else
inline constexpr const char* kMembership = "filepath = ?1 OR (filepath >= ?2 AND filepath < ?3)";
#endif
// The same condition as branches of a UNION ALL, which match no row twice:
// SQLite answers an OR of two index searches by gathering and sorting every
// matching row id before it reads the first row, which for a folder of a
// million sounds cost more than reading the rows. Each branch here is one
// stretch of an index on the path.
#if defined(_WIN32) || defined(__APPLE__)
inline constexpr std::array<const char*, 1> kMembershipBranches = {kMembership};
#else
inline constexpr std::array<const char*, 2> kMembershipBranches = {"filepath = ?1", "filepath >= ?2 AND filepath < ?3"};
#endif

// The rows whose stamps a rescan compares, those a scan would keep as they
// are: with a stamp, and with what the current analysis measures (a row
// without the measured format was stored before the scan measured it, and a
// row from before pitch and brightness were measured is read again too). A
// file no reader decoded is always read again (its rights may have changed,
// which leaves its time alone); its stamp only tells whether its row changes.
// The text is both the read's condition and that of the index sounds_stamps
// (create_schema): SQLite uses a partial index only for a query that states
// its condition term by term.
inline constexpr const char* kStampedRow =
    "file_size IS NOT NULL AND file_mtime_ns IS NOT NULL AND pitch_measured = 1"
    " AND (unreadable = 1 OR ac_rms_db IS NOT NULL)"
    " AND (unreadable = 1 OR (sample_rate IS NOT NULL AND COALESCE(unreadable, 0) = 0))";
void bind_membership(SQLite::Statement& st, int first, const std::string& folder);
// The same on a bare statement; non-zero when a binding failed.
int bind_membership(sqlite3_stmt* st, int first, const std::string& folder);

// The catalogue upsert, on a connection inside the caller's transaction.
// `unreadable` is empty (every sound was decoded) or holds one flag per sample.
void upsert_rows(SQLite::Database& conn, std::span<const records::SampleInfo> samples,
                 std::span<const std::uint8_t> unreadable = {});
// The same with its statements prepared once, for a caller that upserts
// batch after batch on one connection.
class SoundUpserter {
 public:
  explicit SoundUpserter(SQLite::Database& conn);
  // `unreadable` and `stamps` are each empty or hold one entry per sample.
  void run(std::span<const records::SampleInfo> samples, std::span<const std::uint8_t> unreadable = {},
           std::span<const std::optional<FileStamp>> stamps = {});

 private:
  static constexpr std::size_t kGroup = 32;
  SQLite::Database& conn_;
  RawStatement now_;   // the time of a store
  std::string stamp_;  // its text
  RawStatement one_;
  std::optional<RawStatement> group_;
  std::optional<RawStatement> rest_;  // for rest_rows_ rows, fewer than a group
  std::size_t rest_rows_ = 0;
  std::array<std::string, kGroup> tags_;
};
// The checkpoint upsert, on a connection.
void upsert_checkpoint_row(SQLite::Database& conn, const std::string& path, std::int64_t checkpoint_index,
                           std::int64_t total_files, const std::string& last_file, const std::string& status);

// The columns of a catalogue row as read_library_row and fill_library_row
// read them, in this order.
inline constexpr const char* kColumns =
    "SELECT filepath, filename, category_heuristic, perc_type, duration, bpm, note, pitch_hz, brightness, peak_db, "
    "rms_db, rating, tags, sample_type, folder_path, sample_rate, channels, bit_depth, ac_rms_db, "
    "family_probability ";
// The rows every listing offers as sounds: a file no reader decoded is kept
// in the catalogue (so a rescan knows it) but never listed, picked or counted
// as a sound.
inline constexpr const char* kReadable = "unreadable IS NOT 1";
// The listing shown to the producer: rows rated 0 or more, newest first, at
// most this many (kits and tools read every row).
inline constexpr std::int64_t kListingLimit = 50000;

// A stored family-probability column: fourteen 32-bit floats in the
// identity's family order, or none (NULL, or a blob of another size).
std::optional<std::array<float, 14>> family_blob(SQLite::Statement& st, int column);
std::optional<std::array<float, 14>> family_blob(sqlite3_stmt* st, int column);

std::optional<records::SampleInfo> read_library_row(SQLite::Statement& st);
// The row into `s`, every field the row carries set or reset, so that one
// record can serve row after row; false (and `s` unspecified) when the row
// cannot be read back.
bool fill_library_row(sqlite3_stmt* st, records::SampleInfo& s);
std::vector<records::SampleInfo> read_library_rows(SQLite::Statement& q);
// load_library_sounds' listing on an open connection.
std::vector<records::SampleInfo> read_listing(SQLite::Database& conn);
// The listing's rows with an id at or above `oldest_listed`, less those the
// bounds leave out (pool_query.cpp); `most` bounds their number, so that the
// list is made once in its full size rather than grown row by row.
std::vector<records::SampleInfo> read_pool_rows(SQLite::Database& conn, std::int64_t oldest_listed,
                                                const PoolBounds& bounds, std::size_t most);

}  // namespace db::detail
