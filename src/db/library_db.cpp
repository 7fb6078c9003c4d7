// The library file: where it lies, how a connection is opened, the schema with
// its column migrations, and the wipe.
#include "db/library_db.h"

#include <cstdlib>
#include <system_error>

#include "db/catalogue_internal.h"
#include "db/sqlite_util.h"
#include "text/utf8.h"

namespace db {

namespace {


std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !text::valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sounds (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    filepath TEXT UNIQUE,
    filename TEXT,
    category_heuristic TEXT,
    perc_type TEXT,
    bpm INTEGER DEFAULT 120,
    note TEXT DEFAULT 'C',
    brightness REAL DEFAULT 2000.0,
    duration REAL DEFAULT 1.0,
    rating INTEGER DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    last_scanned_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS scan_paths (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    path TEXT UNIQUE,
    files_found INTEGER DEFAULT 0,
    last_scanned_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS kit_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kit_name TEXT,
    vibe TEXT,
    prompt_rating INTEGER DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS kit_sounds (
    kit_id INTEGER,
    sound_id INTEGER,
    PRIMARY KEY (kit_id, sound_id)
);
CREATE TABLE IF NOT EXISTS kit_layouts (
    kit_dir TEXT PRIMARY KEY,
    layout TEXT NOT NULL,
    recorded_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS style_ratings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sound_id INTEGER,
    vibe TEXT,
    rating INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
)sql";

// The migration after which kOnPitchMeasured runs: only when it adds the
// column, on the start that first sees the file without it.
constexpr const char* kPitchMeasuredColumn = "ALTER TABLE sounds ADD COLUMN pitch_measured INTEGER DEFAULT 0";

// Older libraries lack these columns. There is no version number: each start
// tries them all, and a column that exists already just fails its statement.
constexpr const char* kMigrations[] = {
    "ALTER TABLE sounds ADD COLUMN pitch_hz REAL DEFAULT 0.0",
    "ALTER TABLE sounds ADD COLUMN peak_db REAL DEFAULT -0.5",
    "ALTER TABLE sounds ADD COLUMN rms_db REAL DEFAULT -12.0",
    "ALTER TABLE sounds ADD COLUMN tags TEXT DEFAULT ''",
    "ALTER TABLE sounds ADD COLUMN sample_type TEXT DEFAULT 'one_shot'",
    "ALTER TABLE sounds ADD COLUMN folder_path TEXT DEFAULT ''",
    "ALTER TABLE scan_paths ADD COLUMN total_files INTEGER DEFAULT 0",
    "ALTER TABLE scan_paths ADD COLUMN checkpoint_index INTEGER DEFAULT 0",
    "ALTER TABLE scan_paths ADD COLUMN checkpoint_last_file TEXT DEFAULT ''",
    "ALTER TABLE scan_paths ADD COLUMN status TEXT DEFAULT 'complete'",
    "ALTER TABLE scan_paths ADD COLUMN key_distribution TEXT DEFAULT '{}'",
    "ALTER TABLE scan_paths ADD COLUMN category_counts TEXT DEFAULT '{}'",
    // A swap reads the sounds of one category, newest first: the index gives
    // them in that order (its entries end in the row id) without a pass over
    // the whole catalogue.
    "CREATE INDEX IF NOT EXISTS sounds_by_category ON sounds (category_heuristic)",
    // The header's format of each sound (NULL in rows stored before: not
    // known), and whether any reader decoded the file at all.
    "ALTER TABLE sounds ADD COLUMN sample_rate INTEGER",
    "ALTER TABLE sounds ADD COLUMN channels INTEGER",
    "ALTER TABLE sounds ADD COLUMN bit_depth INTEGER",
    "ALTER TABLE sounds ADD COLUMN unreadable INTEGER DEFAULT 0",
    // What a scan saw of the file before reading it; a rescan that sees the
    // same skips the file. NULL: unknown, the file is read again. A row
    // without the measured format above (stored before it was measured) is
    // read again whatever its stamp says.
    "ALTER TABLE sounds ADD COLUMN file_size INTEGER",
    "ALTER TABLE sounds ADD COLUMN file_mtime_ns INTEGER",
    // The statistics show how many kits were made; counting the history's
    // rows reads every page of it, so that read grows with each kit. The
    // file keeps the number itself, kept by triggers whoever writes the
    // history. The triggers come first: a kit recorded between them and the
    // first count is counted once, by the count.
    "CREATE TABLE IF NOT EXISTS kit_history_count (one INTEGER PRIMARY KEY CHECK (one = 1), kits INTEGER NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS kit_history_counted_in AFTER INSERT ON kit_history BEGIN "
    "UPDATE kit_history_count SET kits = kits + 1 WHERE one = 1; END",
    "CREATE TRIGGER IF NOT EXISTS kit_history_counted_out AFTER DELETE ON kit_history BEGIN "
    "UPDATE kit_history_count SET kits = kits - 1 WHERE one = 1; END",
    "INSERT OR IGNORE INTO kit_history_count (one, kits) SELECT 1, COUNT(*) FROM kit_history",
    // Whether the row's pitch and brightness were measured from the sound.
    // Rows stored before hold per-category constants there (130.81 Hz "C" on
    // every hat, a brightness per category): see kOnPitchMeasured.
    kPitchMeasuredColumn,
    // How loud the sound gets without its offset (NULL: stored before it was
    // measured; what the sound is was then told from its name alone, so the
    // next scan of its folder reads it again).
    "ALTER TABLE sounds ADD COLUMN ac_rms_db REAL",
    // The ids of the sounds a listing shows, newest first: a page far into
    // the listing finds where it starts by walking this small index instead
    // of every row before it, so the last page costs what the first does.
    "CREATE INDEX IF NOT EXISTS sounds_listed ON sounds (id) WHERE rating >= 0 AND unreadable IS NOT 1",
    // The few sounds the producer banished, counted beside every page.
    "CREATE INDEX IF NOT EXISTS sounds_banished ON sounds (id) WHERE rating < 0 AND unreadable IS NOT 1",
    // How many sounds the listing offers, said beside every page: counting
    // them reads the listing's index whole, so even the first page cost more
    // as the library grew. The file keeps the number, changed by triggers in
    // the transaction of each row change, whoever writes, so it stays exact
    // under writers at once and after a kill. A NULL rating is not listed,
    // and adds nothing. All of it in one transaction: triggers without their
    // table would refuse every write, and a row stored between them and the
    // first count would be counted twice. Counted once, not on every start.
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS sounds_listed_count (one INTEGER PRIMARY KEY CHECK (one = 1), sounds INTEGER NOT NULL);"
    "CREATE TRIGGER IF NOT EXISTS sounds_listed_in AFTER INSERT ON sounds "
    "WHEN new.rating >= 0 AND new.unreadable IS NOT 1 BEGIN "
    "UPDATE sounds_listed_count SET sounds = sounds + 1 WHERE one = 1; END;"
    "CREATE TRIGGER IF NOT EXISTS sounds_listed_out AFTER DELETE ON sounds "
    "WHEN old.rating >= 0 AND old.unreadable IS NOT 1 BEGIN "
    "UPDATE sounds_listed_count SET sounds = sounds - 1 WHERE one = 1; END;"
    "CREATE TRIGGER IF NOT EXISTS sounds_listed_changed AFTER UPDATE OF rating, unreadable ON sounds BEGIN "
    "UPDATE sounds_listed_count SET sounds = sounds + coalesce(new.rating >= 0 AND new.unreadable IS NOT 1, 0) "
    "- coalesce(old.rating >= 0 AND old.unreadable IS NOT 1, 0) WHERE one = 1; END;"
    "INSERT INTO sounds_listed_count (one, sounds) "
    "SELECT 1, (SELECT COUNT(*) FROM sounds WHERE rating >= 0 AND unreadable IS NOT 1) "
    "WHERE NOT EXISTS (SELECT 1 FROM sounds_listed_count);"
    "COMMIT",
    // The file name a pad copy of each sound takes, less its number: a swap
    // on a kit of shortened copies finds their sources by it through the
    // index instead of reading every sound. Kept by row id as the swaps make
    // them (LibrarySnapshot::named_sounds); a row's path never changes, and
    // its key goes with the row.
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS sound_copy_names (sound_id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS sound_copy_names_by_name ON sound_copy_names (name);"
    "CREATE TRIGGER IF NOT EXISTS sound_copy_names_out AFTER DELETE ON sounds BEGIN "
    "DELETE FROM sound_copy_names WHERE sound_id = old.id; END;"
    "COMMIT",
    // How many recorded kits used each sound, which every generated kit
    // reads: in this order the counts come group by group off the index,
    // where grouping the history's rows first took a sort as large as the
    // history on every request.
    "CREATE INDEX IF NOT EXISTS kit_sounds_by_sound ON kit_sounds (sound_id, kit_id)",
    // How sure the scan was of each family of what the sound is: fourteen
    // 32-bit floats, little-endian, in the identity's family order (NULL:
    // stored before they were kept; the re-catalog fills them). The category
    // beside it stays the most likely family, for every reader that knows
    // only the category.
    "ALTER TABLE sounds ADD COLUMN family_probability BLOB",
};


// Run once, right after the column above is added: the figures of the rows
// stored before become unknown (no pitch, no note, brightness not known, no
// description built from them) rather than shown as measured, and the next
// scan of their folder reads them again (stored_file_stamps passes them by).
constexpr const char* kOnPitchMeasured =
    "UPDATE sounds SET pitch_hz = NULL, note = '', brightness = NULL, tags = '' WHERE pitch_measured = 0";

}  // namespace

std::filesystem::path resolve_library_path() {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto st = fs::status("./data", ec);
  if (!ec && st.type() != fs::file_type::not_found) return fs::path("./data/sound_library.db");
  if (auto appdata = env_text("APPDATA")) return fs::path(*appdata) / "mpc-pellucine" / "sound_library.db";
  const auto home = env_text("HOME");
  const auto below_home =
      home ? std::optional(fs::path(*home) / ".local" / "share" / "mpc-pellucine" / "sound_library.db") : std::nullopt;
  // The user's data folder when they name one (an absolute path, as that
  // convention asks). A library already kept at the usual place below HOME,
  // and none yet in the named folder, is still the one opened: moving the
  // setting must not start the producer over with an empty library.
  if (auto xdg = env_text("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
    const fs::path named = fs::path(*xdg) / "mpc-pellucine" / "sound_library.db";
    if (below_home && below_home != named && fs::exists(*below_home, ec) && !fs::exists(named, ec)) return *below_home;
    return named;
  }
  if (below_home) return *below_home;
  return fs::path("sound_library.db");
}

void create_schema(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  try {
    auto conn = detail::open(file);
    // Persistent on the file; see detail::open. Fails harmlessly on a read-only
    // medium, where the default journal stays.
    sqlite3_exec(conn.getHandle(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    try {
      conn.exec(kSchema);
    } catch (const std::exception&) {
      return;  // no migrations on this start
    }
    for (const char* m : kMigrations) {
      try {
        conn.exec(m);
        if (m == kPitchMeasuredColumn) conn.exec(kOnPitchMeasured);
      } catch (const std::exception&) {
        // A migration of several statements that failed part way leaves
        // nothing behind.
        if (!sqlite3_get_autocommit(conn.getHandle()))
          sqlite3_exec(conn.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
      }
    }
    // The stamps a rescan compares, in path order, apart from the rows'
    // other columns: a rescan of an unchanged folder reads this index alone
    // (a fraction of the table's pages) instead of every whole row. After
    // the migrations, as it names their columns.
    try {
      conn.exec(std::string("CREATE INDEX IF NOT EXISTS sounds_stamps ON sounds "
                            "(filepath, folder_path, file_size, file_mtime_ns, unreadable) WHERE ") +
                detail::kStampedRow);
    } catch (const std::exception&) {
    }
  } catch (const std::exception&) {
  }
}

LibraryDb init_database() {
  LibraryDb db{resolve_library_path()};
  create_schema(db.path);
  return db;
}

Result<void> wipe_library(const LibraryDb& db) {
  return detail::guarded([&]() -> Result<void> {
    auto conn = detail::open(db.path);
    detail::Tx tx(conn);
    conn.exec(
        "DELETE FROM sounds; DELETE FROM scan_paths; DELETE FROM kit_history; DELETE FROM kit_sounds; "
        "DELETE FROM style_ratings;");
    tx.commit();
    return {};
  });
}

}  // namespace db
