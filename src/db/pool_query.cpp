// The listing narrowed for a kit's pool: the conditions a pool filter can state
// on stored columns, evaluated by SQLite, so that the rows a filter would drop
// are never read into records.
#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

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
  // A sound typed "loop" for its length alone (over 2 s, no tempo) may be a
  // long one-shot: the caller tells those apart by their names.
  if (b.no_loops)
    sql +=
        " AND NOT (sample_type IS 'loop' AND (bpm > 0 OR duration <= 2.0)) AND category_heuristic <> 'loop' COLLATE "
        "NOCASE";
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

// The bounds' values, bound from parameter 2 on in the order
// append_conditions wrote them; the texts must outlive the statement's steps.
void bind_bounds(sqlite3_stmt* q, const PoolBounds& bounds, std::vector<std::string>& patterns) {
  int at = 2;
  if (bounds.longest) sqlite3_bind_double(q, at++, *bounds.longest);
  for (const auto& c : bounds.categories_out) bind_text(q, at++, c);
  patterns.reserve(bounds.category_words.size());
  for (const auto& w : bounds.category_words) bind_text(q, at++, patterns.emplace_back("%" + w + "%"));
}

// An even draw of about `bounds.sample_size` of the qualifying rows, by row
// ids drawn at random (each stored row as likely as any other), in the order
// drawn; none when the qualifying rows are too few for the draw to find them
// (the caller then reads them all).
std::optional<std::vector<records::SampleInfo>> draw_pool_rows(SQLite::Database& conn, const PoolBounds& bounds) {
  std::int64_t max_id = 0;
  {
    RawStatement m(conn, "SELECT max(id) FROM sounds");
    if (sqlite3_step(m.get()) == SQLITE_ROW) max_id = sqlite3_column_int64(m.get(), 0);
  }
  if (max_id <= 0) return std::nullopt;
  std::string sql = std::string(kColumns) + "FROM sounds WHERE id = ?1 AND rating >= 0 AND " + kReadable;
  int next = 2;
  append_conditions(sql, bounds, next);
  RawStatement q(conn, sql);
  std::vector<std::string> patterns;
  bind_bounds(q.get(), bounds, patterns);
  std::mt19937_64 gen(bounds.sample_seed);
  std::uniform_int_distribution<std::int64_t> pick(1, max_id);
  const std::size_t want = bounds.sample_size;
  // Ids are drawn in rounds and looked up in ascending order, so that the
  // lookups walk the table's pages once from front to back instead of at
  // random; the rows keep the order they were drawn in. A round keeps only
  // the rows the draw still needs, the earliest drawn (every row of a later
  // round is drawn after those of an earlier one): a row drawn after as many
  // as are needed is never read into a record.
  using Row = std::pair<std::size_t, records::SampleInfo>;  // draw position, row
  const auto earlier = [](const Row& a, const Row& b) { return a.first < b.first; };
  std::unordered_set<std::int64_t> tried;
  std::vector<Row> rows;
  rows.reserve(want);
  std::size_t drawn = 0;
  for (int round = 0; round < 4 && rows.size() < want && tried.size() < static_cast<std::size_t>(max_id); ++round) {
    std::vector<std::pair<std::int64_t, std::size_t>> ids;  // id, draw position
    for (std::size_t k = 0; k < want && tried.size() < static_cast<std::size_t>(max_id); ++k) {
      const std::int64_t id = pick(gen);
      if (tried.insert(id).second) ids.emplace_back(id, drawn++);
    }
    std::sort(ids.begin(), ids.end());
    const std::size_t need = want - rows.size();
    const auto first = static_cast<std::ptrdiff_t>(rows.size());
    // This round's rows form a heap from `first` on, the latest drawn on top.
    for (const auto& [id, at] : ids) {
      const bool full = rows.size() - static_cast<std::size_t>(first) == need;
      if (full && at > rows[static_cast<std::size_t>(first)].first) continue;
      sqlite3_reset(q.get());
      sqlite3_bind_int64(q.get(), 1, id);
      const int rc = sqlite3_step(q.get());
      if (rc == SQLITE_ROW) {
        Row row{at, records::SampleInfo{}};
        if (!fill_library_row(q.get(), row.second)) continue;
        if (full) {
          std::pop_heap(rows.begin() + first, rows.end(), earlier);
          rows.back() = std::move(row);
        } else {
          rows.push_back(std::move(row));
        }
        std::push_heap(rows.begin() + first, rows.end(), earlier);
      } else if (rc != SQLITE_DONE) {
        throw SQLite::Exception(conn.getHandle(), rc);
      }
    }
  }
  if (rows.size() < want) return std::nullopt;
  // In the order drawn: the choosers break ties by pool order, and the
  // listing's newest-first order would hand every tie to the newer half.
  std::sort(rows.begin(), rows.end(), earlier);
  std::vector<records::SampleInfo> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.second));
  return out;
}

}  // namespace

std::vector<records::SampleInfo> read_pool_rows(SQLite::Database& conn, std::int64_t oldest_listed,
                                                const PoolBounds& bounds, std::size_t most) {
  if (bounds.sample_size > 0 && most > bounds.sample_size)
    if (auto drawn = draw_pool_rows(conn, bounds)) return std::move(*drawn);
  std::string sql = std::string(kColumns) + "FROM sounds WHERE rating >= 0 AND " + kReadable + " AND id >= ?1";
  int next = 2;
  append_conditions(sql, bounds, next);
  sql += " ORDER BY id DESC";
  RawStatement q(conn, sql);
  std::vector<std::string> patterns;
  bind_bounds(q.get(), bounds, patterns);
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
