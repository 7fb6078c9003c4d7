// Library statistics. Files that no reader decoded count apart from the sounds
// (unreadable_count) and in none of the sound counts. The per-folder note and category spreads and the offline
// counts come from a single pass over the sounds: each sound is matched to its
// folders by looking up every separator-ended prefix of its path, so the cost is
// the number of sounds times their path depth, whatever the number of folders.
#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>

#include "db/catalogue_internal.h"
#include "db/sqlite_util.h"

namespace db {

namespace {

std::string fold_key(std::string_view s) {
  std::string k(s);
  for (char& c : k) c = detail::fold(c);
  return k;
}

struct StrHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct StrEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
using FolderIndex = std::unordered_map<std::string, std::vector<std::size_t>, StrHash, StrEq>;

std::int64_t count_of(SQLite::Database& conn, const char* sql) {
  SQLite::Statement q(conn, sql);
  if (!q.executeStep()) return 0;
  return q.getColumn(0).getInt64();
}

// The kit count the file keeps; none where it keeps none. A count that
// cannot be read here is counted row by row, where a failed read is an error.
std::optional<std::int64_t> kept_kit_count(SQLite::Database& conn) {
  try {
    SQLite::Statement q(conn, "SELECT kits FROM kit_history_count WHERE one = 1");
    if (q.executeStep() && q.getColumn(0).getType() == SQLITE_INTEGER && q.getColumn(0).getInt64() >= 0)
      return q.getColumn(0).getInt64();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Steps a statement to its next row; a read that fails throws, so that a
// library that cannot be read is never counted as a smaller one.
bool next_row(SQLite::Statement& q) {
  const int rc = q.tryExecuteStep();
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) q.executeStep();  // throws with the connection's reason
  return false;
}

Result<records::LibraryStats> read_stats(const LibraryDb& db) {
  SQLite::Database conn = detail::open(db.path);
  records::LibraryStats out;

  // The kept count where the file has it (a library that could not be
  // migrated, on a read-only medium, is counted row by row).
  out.kits_generated = kept_kit_count(conn).value_or(-1);
  if (out.kits_generated < 0) out.kits_generated = count_of(conn, "SELECT COUNT(*) FROM kit_history");

  // Folders, most recently scanned first.
  std::vector<bool> offline;
  {
    SQLite::Statement q(
        conn,
        "SELECT path, files_found, last_scanned_at, total_files, checkpoint_index, checkpoint_last_file, "
        "status FROM scan_paths ORDER BY last_scanned_at DESC, id DESC");
    auto& st = q;
    while (next_row(st)) {
      if (detail::ctype(st, 0) != SQLITE_TEXT || detail::ctype(st, 1) != SQLITE_INTEGER ||
          detail::ctype(st, 2) != SQLITE_TEXT)
        continue;
      records::ScanPathItem item;
      item.path = detail::ctext(st, 0);
      item.files_found = detail::cint(st, 1);
      item.last_scanned_at = detail::ctext(st, 2);
      item.total_files = detail::ctype(st, 3) == SQLITE_INTEGER ? detail::cint(st, 3) : item.files_found;
      item.checkpoint_index = detail::ctype(st, 4) == SQLITE_INTEGER ? detail::cint(st, 4) : item.files_found;
      item.checkpoint_last_file = detail::ctype(st, 5) == SQLITE_TEXT ? detail::ctext(st, 5) : std::string();
      item.status = detail::ctype(st, 6) == SQLITE_TEXT ? detail::ctext(st, 6) : std::string("complete");
      struct stat sb {};
      item.online = ::stat(item.path.c_str(), &sb) == 0;
      if (!item.online) out.offline_paths.push_back(item.path);
      offline.push_back(!item.online);
      out.scan_paths.push_back(std::move(item));
    }
  }

  // Folder lookup tables: exact path, and path followed by a separator.
  FolderIndex exact, prefixed;
  for (std::size_t i = 0; i < out.scan_paths.size(); ++i) {
    const std::string& p = out.scan_paths[i].path;
    exact[fold_key(p)].push_back(i);
    prefixed[fold_key(detail::member_prefix(p))].push_back(i);
  }

  // The one pass over the sounds.
  {
    SQLite::Statement q(conn, "SELECT filepath, note, category_heuristic, unreadable IS 1 FROM sounds");
    auto& st = q;
    std::vector<std::size_t> hits;
    std::string key;
    while (next_row(st)) {
      // A file no reader decoded is counted apart, never as a sound.
      if (detail::cint(st, 3) != 0) {
        ++out.unreadable_count;
        continue;
      }
      ++out.total_sounds;
      bool has_cat = detail::ctype(st, 2) != SQLITE_NULL;
      std::string cat(has_cat ? detail::cview(st, 2) : std::string_view("Other"));
      ++out.categories[cat];
      if (out.scan_paths.empty() || detail::ctype(st, 0) == SQLITE_NULL) continue;

      std::string_view fp = detail::cview(st, 0);
      std::string_view lookup = fp;
      if constexpr (detail::kFoldCase) {
        key = fold_key(fp);
        lookup = key;
      }
      hits.clear();
      if (auto e = exact.find(lookup); e != exact.end()) hits.insert(hits.end(), e->second.begin(), e->second.end());
      for (std::size_t i = 0; i < lookup.size(); ++i) {
        if (!detail::is_separator(lookup[i])) continue;
        if (auto e = prefixed.find(lookup.substr(0, i + 1)); e != prefixed.end())
          hits.insert(hits.end(), e->second.begin(), e->second.end());
      }
      if (hits.empty()) continue;
      bool has_note = detail::ctype(st, 1) != SQLITE_NULL && detail::cbytes(st, 1) > 0;
      std::string note(has_note ? detail::cview(st, 1) : std::string_view());
      for (std::size_t f : hits) {
        auto& item = out.scan_paths[f];
        if (offline[f]) ++out.offline_sound_count;
        if (has_note) ++item.key_distribution[note];
        if (has_cat) ++item.category_counts[cat];
      }
    }
  }

  {
    SQLite::Statement q(conn, "SELECT id, kit_name, vibe, created_at FROM kit_history ORDER BY id DESC LIMIT 5");
    auto& st = q;
    while (next_row(st)) {
      if (detail::ctype(st, 0) != SQLITE_INTEGER || detail::ctype(st, 1) != SQLITE_TEXT ||
          detail::ctype(st, 2) != SQLITE_TEXT || detail::ctype(st, 3) != SQLITE_TEXT)
        continue;
      out.recent_kits.push_back(
          {detail::cint(st, 0), detail::ctext(st, 1), detail::ctext(st, 2), detail::ctext(st, 3)});
    }
  }

  out.recently_used_count = count_of(conn,
                                     "SELECT COUNT(DISTINCT sound_id) FROM kit_sounds WHERE kit_id IN (\n"
                                     "  SELECT id FROM kit_history ORDER BY id DESC LIMIT 3\n"
                                     ")");
  out.fresh_count = out.total_sounds > out.recently_used_count ? out.total_sounds - out.recently_used_count : 0;
  return out;
}

}  // namespace

Result<records::LibraryStats> library_stats(const LibraryDb& db) {
  return detail::guarded_read("library_stats", db, [&] { return read_stats(db); });
}

}  // namespace db
