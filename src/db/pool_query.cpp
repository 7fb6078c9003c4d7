// The listing narrowed for a kit's pool: the conditions a pool filter can state
// on stored columns, evaluated by SQLite, so that the rows a filter would drop
// are never read into records.
#include <string>

#include "db/catalogue_internal.h"
#include "db/sqlite_util.h"

namespace db::detail {

namespace {

// The cheap tests come first (SQLite tries them in the order written), and
// texts are folded by NOCASE, which folds ASCII letters as lower() does
// without making a folded copy. SQL's NULL never leaves a row in by accident:
// a row whose texts or duration are not of their types cannot be read back
// anyway.
void append_conditions(std::string& sql, const PoolBounds& b, int& next) {
  const auto param = [&] { return "?" + std::to_string(next++); };
  if (b.longest) sql += " AND duration <= " + param();
  if (b.no_loops) sql += " AND sample_type IS NOT 'loop' AND category_heuristic <> 'loop' COLLATE NOCASE";
  if (!b.categories_out.empty()) {
    sql += " AND category_heuristic COLLATE NOCASE NOT IN (";
    for (std::size_t i = 0; i < b.categories_out.size(); ++i) sql += (i ? ", " : "") + param();
    sql += ")";
  }
  if (!b.category_words.empty()) {
    sql += " AND (";
    for (std::size_t i = 0; i < b.category_words.size(); ++i)
      sql += (i ? " OR " : "") + ("category_heuristic LIKE " + param());
    sql += ")";
  }
}

}  // namespace

std::vector<records::SampleInfo> read_pool_rows(SQLite::Database& conn, std::int64_t oldest_listed,
                                                const PoolBounds& bounds, std::size_t most) {
  std::string sql = std::string(kColumns) + "FROM sounds WHERE rating >= 0 AND " + kReadable + " AND id >= ?1";
  int next = 2;
  append_conditions(sql, bounds, next);
  sql += " ORDER BY id DESC";
  RawStatement q(conn, sql);
  int at = 2;
  if (bounds.longest) sqlite3_bind_double(q.get(), at++, *bounds.longest);
  for (const auto& c : bounds.categories_out) bind_text(q.get(), at++, c);
  std::vector<std::string> patterns;  // bound texts must outlive the statement's steps
  patterns.reserve(bounds.category_words.size());
  for (const auto& w : bounds.category_words) bind_text(q.get(), at++, patterns.emplace_back("%" + w + "%"));
  sqlite3_bind_int64(q.get(), 1, oldest_listed);
  std::vector<records::SampleInfo> out;
  out.reserve(most);
  int rc;
  while ((rc = sqlite3_step(q.get())) == SQLITE_ROW)
    if (!fill_library_row(q.get(), out.emplace_back())) out.pop_back();
  if (rc != SQLITE_DONE) throw SQLite::Exception(conn.getHandle(), rc);
  return out;
}

}  // namespace db::detail
