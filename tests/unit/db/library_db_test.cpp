// The library database on real SQLite files: location, schema and migrations,
// catalogue, snapshots, kits, checkpoints, statistics and the wipe.
#include "db/library_db.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <chrono>

#include "db/listing_pages.h"
#include "db/sqlite_util.h"
#include "json/writer.h"
#include "records/sample_info.h"
#include "support/file_size_limit.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/tess-db-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

class Library : public testing::Test {
 protected:
  TempDir dir;
  db::LibraryDb lib;
  void SetUp() override {
    lib.path = dir.path / "lib" / "sound_library.db";
    db::create_schema(lib.path);
  }
  SQLite::Database conn() { return SQLite::Database(lib.path.string(), SQLite::OPEN_READWRITE); }
  std::int64_t count(const std::string& sql) {
    auto c = conn();
    SQLite::Statement q(c, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
  void exec(const std::string& sql) { conn().exec(sql); }
};

// The sounds table of the oldest library files, before any migration.
constexpr const char* kOldSoundsTable =
    "CREATE TABLE sounds (id INTEGER PRIMARY KEY AUTOINCREMENT, filepath TEXT UNIQUE, filename TEXT, "
    "category_heuristic TEXT, perc_type TEXT, bpm INTEGER DEFAULT 120, note TEXT DEFAULT 'C', brightness REAL "
    "DEFAULT 2000.0, duration REAL DEFAULT 1.0, rating INTEGER DEFAULT 0, created_at DATETIME DEFAULT "
    "CURRENT_TIMESTAMP, last_scanned_at DATETIME DEFAULT CURRENT_TIMESTAMP);";

records::SampleInfo sample(const std::string& path, const std::string& category = "Kick",
                           const std::string& note = "A1") {
  records::SampleInfo s;
  s.filepath = path;
  s.filename = fs::path(path).filename().string();
  s.category_heuristic = category;
  s.duration = 0.2f;
  s.sample_rate = 48000;
  s.channels = 1;
  s.bit_depth = 24;
  s.bpm = 120;
  s.note = note;
  s.pitch_hz = 55.0f;
  s.brightness = 450.0f;
  s.peak_db = -0.5f;
  s.rms_db = -12.0f;
  s.tags = std::vector<std::string>{"kick", "punchy"};
  s.sample_type = "one_shot";
  s.folder_path = fs::path(path).parent_path().string();
  return s;
}

std::vector<std::string> paths_of(const std::vector<records::SampleInfo>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(s.filepath);
  return out;
}

// Runs the body with the environment and working folder given, restoring them.
struct EnvGuard {
  std::string cwd = fs::current_path().string();
  std::optional<std::string> home, appdata, xdg;
  EnvGuard() {
    if (const char* h = getenv("HOME")) home = h;
    if (const char* a = getenv("APPDATA")) appdata = a;
    if (const char* x = getenv("XDG_DATA_HOME")) xdg = x;
    unsetenv("XDG_DATA_HOME");
  }
  ~EnvGuard() {
    if (home)
      setenv("HOME", home->c_str(), 1);
    else
      unsetenv("HOME");
    if (appdata)
      setenv("APPDATA", appdata->c_str(), 1);
    else
      unsetenv("APPDATA");
    if (xdg)
      setenv("XDG_DATA_HOME", xdg->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    fs::current_path(cwd);
  }
};

}  // namespace

TEST(LibraryLocation, ResolvesDataFolderThenAppdataThenHomeThenWorkingFolder) {
  EnvGuard guard;
  TempDir work, home, appdata;
  fs::current_path(work.path);
  unsetenv("APPDATA");
  unsetenv("HOME");
  EXPECT_EQ(db::resolve_library_path(), fs::path("sound_library.db"));

  setenv("HOME", home.path.c_str(), 1);
  auto lib = db::init_database();
  EXPECT_EQ(lib.path, home.path / ".local/share/mpc-pellucine/sound_library.db");
  EXPECT_TRUE(fs::exists(lib.path));

  setenv("APPDATA", appdata.path.c_str(), 1);
  lib = db::init_database();
  EXPECT_EQ(lib.path, appdata.path / "mpc-pellucine/sound_library.db");
  EXPECT_TRUE(fs::exists(lib.path));

  fs::create_directory(work.path / "data");
  EXPECT_EQ(db::resolve_library_path(), fs::path("./data/sound_library.db"));
}

TEST(LibraryLocation, TheDataFolderSettingIsUsedAndAnExistingLibraryIsStillFound) {
  EnvGuard guard;
  TempDir work, home, xdg;
  fs::current_path(work.path);
  unsetenv("APPDATA");
  setenv("HOME", home.path.c_str(), 1);
  setenv("XDG_DATA_HOME", xdg.path.c_str(), 1);
  auto lib = db::init_database();
  EXPECT_EQ(lib.path, xdg.path / "mpc-pellucine/sound_library.db");
  EXPECT_TRUE(fs::exists(lib.path));
  EXPECT_FALSE(fs::exists(home.path / ".local"));
  // A relative setting is not one.
  setenv("XDG_DATA_HOME", "rel", 1);
  EXPECT_EQ(db::resolve_library_path(), home.path / ".local/share/mpc-pellucine/sound_library.db");

  // A library kept below HOME before the setting, and none in the named folder:
  // that library is the one found.
  TempDir other;
  unsetenv("XDG_DATA_HOME");
  const auto old = db::init_database();
  ASSERT_EQ(old.path, home.path / ".local/share/mpc-pellucine/sound_library.db");
  ASSERT_TRUE(db::upsert_sounds(old, std::vector<records::SampleInfo>{sample("/s/kick.wav")}));
  setenv("XDG_DATA_HOME", other.path.c_str(), 1);
  lib = db::init_database();
  EXPECT_EQ(lib.path, old.path);
  EXPECT_EQ(paths_of(db::load_library_sounds(lib).value()), std::vector<std::string>{"/s/kick.wav"});
  EXPECT_FALSE(fs::exists(other.path / "mpc-pellucine"));
  // Once the named folder holds a library, it wins.
  setenv("XDG_DATA_HOME", xdg.path.c_str(), 1);
  EXPECT_EQ(db::resolve_library_path(), xdg.path / "mpc-pellucine/sound_library.db");
}

TEST(LibraryLocation, AnUnopenableFileDoesNotStopStartUp) {
  EnvGuard guard;
  TempDir home;
  fs::current_path(home.path);
  // A file where the folder should be: the folder cannot be made, nothing opens.
  std::ofstream(home.path / ".local") << "x";
  setenv("HOME", home.path.c_str(), 1);
  unsetenv("APPDATA");
  auto lib = db::init_database();
  EXPECT_EQ(lib.path, home.path / ".local/share/mpc-pellucine/sound_library.db");
  EXPECT_FALSE(db::load_library_sounds(lib));
  EXPECT_FALSE(db::library_stats(lib));
  EXPECT_FALSE(db::get_scan_checkpoint(lib, "/x"));
  EXPECT_FALSE(db::wipe_library(lib));
}

TEST(LibrarySchema, OldLayoutGainsItsColumnsAndASecondStartChangesNothing) {
  TempDir dir;
  auto file = dir.path / "old.db";
  {
    SQLite::Database c(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    c.exec(std::string(kOldSoundsTable) +
        "CREATE TABLE scan_paths (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT UNIQUE, files_found INTEGER DEFAULT "
        "0, "
        "last_scanned_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
        "INSERT INTO sounds (filepath, filename, category_heuristic) VALUES ('/s/k.wav', 'k.wav', 'Kick');"
        "INSERT INTO scan_paths (path, files_found) VALUES ('/s', 7);");
  }
  db::create_schema(file);
  db::LibraryDb lib{file};
  auto schema = [&] {
    SQLite::Database c(file.string());
    SQLite::Statement q(c, "SELECT group_concat(sql, ';') FROM sqlite_master");
    q.executeStep();
    return q.getColumn(0).getString();
  };
  const std::string after_first = schema();
  for (const char* col : {"pitch_hz", "peak_db", "rms_db", "tags", "sample_type", "folder_path", "total_files",
                          "checkpoint_index", "checkpoint_last_file", "status", "key_distribution", "category_counts"})
    EXPECT_NE(after_first.find(col), std::string::npos) << col;
  EXPECT_NE(after_first.find("kit_history"), std::string::npos);
  EXPECT_NE(after_first.find("INDEX sounds_by_category ON sounds (category_heuristic)"), std::string::npos);
  EXPECT_NE(after_first.find("style_ratings"), std::string::npos);

  auto sounds = db::load_library_sounds(lib);
  ASSERT_TRUE(sounds);
  ASSERT_EQ(sounds->size(), 1u);
  EXPECT_EQ((*sounds)[0].peak_db, -0.5f);
  EXPECT_EQ((*sounds)[0].rms_db, -12.0f);
  EXPECT_EQ((*sounds)[0].sample_type, "one_shot");
  EXPECT_EQ((*sounds)[0].folder_path, "");
  // A row from before the pitch was measured: no pitch, no note, brightness
  // not known, rather than 0 Hz, "C" and 2000 Hz read as measured.
  EXPECT_FALSE((*sounds)[0].pitch_hz);
  EXPECT_EQ((*sounds)[0].note, "");
  EXPECT_EQ((*sounds)[0].brightness, 0.0f);
  EXPECT_FALSE((*sounds)[0].tags);

  auto cp = db::get_scan_checkpoint(lib, "/s");
  ASSERT_TRUE(cp);
  EXPECT_EQ(cp->checkpoint_index, 0);
  EXPECT_EQ(cp->total_files, 0);
  EXPECT_EQ(cp->checkpoint_last_file, "");
  EXPECT_EQ(cp->status, "complete");

  // The old rows' figures are made unknown once, when the column comes: a
  // later start leaves what was written into them since.
  SQLite::Database(file.string(), SQLite::OPEN_READWRITE)
      .exec("UPDATE sounds SET brightness = 300, tags = 'kept' WHERE filepath = '/s/k.wav'");
  db::create_schema(file);
  sounds = db::load_library_sounds(lib);
  ASSERT_TRUE(sounds && sounds->size() == 1u);
  EXPECT_EQ((*sounds)[0].brightness, 300.0f);
  EXPECT_EQ((*sounds)[0].tags, std::vector<std::string>{"kept"});

  // What is stored from now on is measured: a later start leaves it be, and a
  // sound without a pitch keeps none.
  auto unpitched = sample("/s/hat.wav", "Hihat", "");
  unpitched.pitch_hz.reset();
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/k.wav"), unpitched}));
  db::create_schema(file);
  EXPECT_EQ(schema(), after_first);
  sounds = db::load_library_sounds(lib);
  ASSERT_TRUE(sounds);
  std::map<std::string, records::SampleInfo> by;
  for (auto& s : *sounds) by[s.filepath] = s;
  EXPECT_EQ(by["/s/k.wav"].pitch_hz, 55.0f);
  EXPECT_EQ(by["/s/k.wav"].note, "A1");
  EXPECT_EQ(by["/s/k.wav"].brightness, 450.0f);
  EXPECT_FALSE(by["/s/hat.wav"].pitch_hz);
}

TEST_F(Library, UpsertKeepsRatingIdAndReplacesTheRest) {
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/a.wav"), sample("/s/b.wav")}));
  ASSERT_TRUE(db::rate_sound(lib, "/s/a.wav", 3, "boom bap"));
  auto changed = sample("/s/a.wav", "Snare", "D");
  changed.perc_type = "Rim";
  changed.rating = 0;
  auto n = db::upsert_sounds(lib, {changed});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
  auto all = db::load_library_sounds(lib);
  ASSERT_TRUE(all);
  // Newest row first; the updated row keeps its place.
  EXPECT_EQ(paths_of(*all), (std::vector<std::string>{"/s/b.wav", "/s/a.wav"}));
  const auto& a = (*all)[1];
  EXPECT_EQ(a.rating, 3);
  EXPECT_EQ(a.category_heuristic, "Snare");
  EXPECT_EQ(a.perc_type, "Rim");
  EXPECT_EQ(a.note, "D");
  EXPECT_EQ(a.tags, (std::vector<std::string>{"kick", "punchy"}));
  // The header's format is stored and read back.
  EXPECT_EQ(a.sample_rate, 48000u);
  EXPECT_EQ(a.channels, 1);
  EXPECT_EQ(a.bit_depth, 24);
  EXPECT_EQ(count("SELECT COUNT(*) FROM style_ratings WHERE vibe = 'boom bap' AND rating = 3"), 1);
  EXPECT_EQ(count("SELECT tags = 'kick, punchy' FROM sounds WHERE filepath = '/s/a.wav'"), 1);
}

TEST_F(Library, RowsReadBackByTheirStoredTypes) {
  auto bare = sample("/s/bare.wav");
  bare.sample_type.reset();
  bare.folder_path.reset();
  bare.pitch_hz.reset();
  bare.tags.reset();
  ASSERT_TRUE(db::upsert_sounds(lib, {bare}));
  exec(
      "INSERT INTO sounds (filepath, filename, category_heuristic, bpm, note, duration, tags) VALUES "
      "('/s/t1.wav', 't1.wav', 'Kick', 120, 'C', 1.0, ' a, ,, b '),"
      "('/s/t2.wav', 't2.wav', 'Kick', 120, 'C', 1.0, ','),"
      "('/s/real_bpm.wav', 'x', 'Kick', 120.5, 'C', 1.0, ''),"
      "('/s/null_bpm.wav', 'x', 'Kick', NULL, 'C', 1.0, ''),"
      "('/s/int_perc.wav', 'x', 'Kick', 120, 'C', 1.0, '');"
      "UPDATE sounds SET perc_type = X'05' WHERE filepath = '/s/int_perc.wav';"
      "INSERT INTO sounds (filepath, filename, category_heuristic, bpm, note, duration, brightness, rating) VALUES "
      "('/s/nulls.wav', 'x', 'Kick', 120, 'C', 1.0, NULL, 0),"
      "('/s/null_rating.wav', 'x', 'Kick', 120, 'C', 1.0, 1.0, NULL),"
      "('/s/neg.wav', 'x', 'Kick', 120, 'C', 1.0, 1.0, -1);");
  auto all = db::load_library_sounds(lib);
  ASSERT_TRUE(all);
  std::map<std::string, records::SampleInfo> by;
  for (auto& s : *all) by[s.filepath] = s;
  EXPECT_EQ(by.size(), 4u);  // bare, t1, t2, nulls
  EXPECT_EQ(by["/s/bare.wav"].sample_type, "one_shot");
  EXPECT_EQ(by["/s/bare.wav"].folder_path, "");
  EXPECT_FALSE(by["/s/bare.wav"].pitch_hz);  // 0.0 is what a row from before the column holds: unknown
  EXPECT_FALSE(by["/s/bare.wav"].tags);
  EXPECT_EQ(by["/s/t1.wav"].tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(by["/s/t2.wav"].tags, std::vector<std::string>{});
  EXPECT_EQ(by["/s/nulls.wav"].brightness, 0.0f);  // not known
  EXPECT_FALSE(by.contains("/s/neg.wav"));
  // The negative rating still lists among the folder's sounds.
  auto folder = db::folder_sounds(lib, "/s", -1);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->size(), 6u);  // the two bpm rows and the integer perc_type row are unreadable
}

// The listing that streams rows reuses one record from row to row: what one
// row set (tags, perc_type, pitch, stored folder) must not show in the next,
// nor what an unreadable row had half read. Every row must come out as the
// gathered listing, which builds a fresh record per row, gives it.
TEST_F(Library, StreamedListingMatchesTheGatheredOneRowForRow) {
  // Inserted oldest first; listed newest first, so each row follows the one
  // below it here.
  exec(
      "INSERT INTO sounds (filepath, filename, category_heuristic, perc_type, bpm, note, pitch_hz, duration, "
      "brightness, peak_db, rms_db, rating, tags, sample_type, folder_path) VALUES "
      "('/s/full2.wav', 'full2.wav', 'Snare', 'clap', 90, 'D', 220.5, 0.5, 3000, -1, -9, 2, 'x', 'loop', '/s'),"
      "('/s/bad.wav', 'bad.wav', 'Kick', 'rim', 120.5, 'C', 55, 1.0, 1, 1, 1, 0, 'p, q, r, s', 'loop', '/s'),"
      "('/s/one_tag.wav', 'one_tag.wav', 'Hihat', NULL, 0, '', NULL, 0.1, NULL, NULL, NULL, 1, ' solo ', NULL, "
      "NULL),"
      "('/s/bare.wav', 'bare.wav', 'Kick', NULL, 0, 'C', NULL, 0.2, NULL, NULL, NULL, 0, NULL, NULL, NULL),"
      "('/s/full.wav', 'f\xc3\xa9.wav', 'Bass', 'sub', 120, 'A1', 55.0, 2.5, 800, -0.1, -14, 5, 'a, b, c', "
      "'one_shot', '/s/deep');");
  auto gathered = db::load_library_sounds(lib);
  ASSERT_TRUE(gathered);
  ASSERT_EQ(gathered->size(), 4u);  // the real-valued bpm row is unreadable
  const auto text = [](const records::SampleInfo& s) {
    json::Writer w(512);
    s.write(w);
    return w.take();
  };
  std::vector<std::string> streamed;
  auto n = db::for_each_library_sound(lib, [&](const records::SampleInfo& s) { streamed.push_back(text(s)); });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4u);
  ASSERT_EQ(streamed.size(), gathered->size());
  for (std::size_t i = 0; i < streamed.size(); ++i) EXPECT_EQ(streamed[i], text((*gathered)[i])) << i;
  // And the gathered rows are what the table holds.
  EXPECT_EQ((*gathered)[1].tags, std::nullopt);  // bare, after a row with three tags
  EXPECT_EQ((*gathered)[2].tags, std::vector<std::string>{"solo"});
  EXPECT_EQ((*gathered)[2].perc_type, std::nullopt);
  EXPECT_EQ((*gathered)[3].filepath, "/s/full2.wav");  // after the unreadable row
  EXPECT_EQ((*gathered)[3].tags, std::vector<std::string>{"x"});
  EXPECT_EQ((*gathered)[3].perc_type, "clap");
}

TEST_F(Library, AScanWriterStoresTheSameRowsHoweverTheyAreGroupedIntoStatements) {
  // Batches whose sizes change from store to store (so a statement prepared for
  // one size must not serve another), a re-scan that updates rows and adds new
  // ones in one batch, and a batch longer than a group of rows.
  std::vector<records::SampleInfo> v;
  for (int i = 0; i < 50; ++i)
    v.push_back(sample("/s/" + std::to_string(100 + i).substr(1) + ".wav", i % 2 ? "Snare" : "Kick"));
  std::vector<records::SampleInfo> rescan = {v[0], v[1], v[2]};
  for (auto& s : rescan) s.category_heuristic = "Perc";
  rescan.push_back(v[13]);
  rescan.push_back(v[14]);
  const auto span = [&](std::size_t from, std::size_t to) {
    return std::span<const records::SampleInfo>(v.data() + from, to - from);
  };
  const std::vector<std::span<const records::SampleInfo>> stores = {span(0, 5), span(5, 8), span(8, 13), rescan,
                                                                    span(15, 50)};
  const auto rows = [](const fs::path& file) {
    SQLite::Database c(file.string());
    std::vector<std::string> out;
    SQLite::Statement q(c, "SELECT id, filepath, category_heuristic, tags, folder_path FROM sounds ORDER BY id");
    while (q.executeStep()) {
      std::string row = std::to_string(q.getColumn(0).getInt64());
      for (int i = 1; i < 5; ++i) row += "|" + q.getColumn(i).getString();
      out.push_back(std::move(row));
    }
    // The counter that numbers the next sound (an update spends a number too).
    SQLite::Statement seq(c, "SELECT seq FROM sqlite_sequence WHERE name = 'sounds'");
    if (seq.executeStep()) out.push_back("next after " + seq.getColumn(0).getString());
    return out;
  };
  {
    db::ScanWriter w(lib, "/s");
    for (const auto& b : stores) {
      const db::ScanBatch batch{b, 1, 50, b.back().filepath};
      ASSERT_TRUE(w.store(std::span(&batch, 1), "in_progress"));
    }
  }
  // The reference: every row in a statement of its own.
  db::LibraryDb one{dir.path / "one.db"};
  db::create_schema(one.path);
  {
    db::ScanWriter w(one, "/s");
    for (const auto& b : stores)
      for (const auto& s : b) {
        const db::ScanBatch batch{std::span(&s, 1), 1, 50, s.filepath};
        ASSERT_TRUE(w.store(std::span(&batch, 1), "in_progress"));
      }
  }
  const auto got = rows(lib.path);
  EXPECT_EQ(got, rows(one.path));
  ASSERT_EQ(got.size(), 50u + 1u);
  EXPECT_EQ(got[0], "1|/s/00.wav|Perc|kick, punchy|/s");
  EXPECT_EQ(got[49].substr(got[49].find('|')), "|/s/49.wav|Snare|kick, punchy|/s");
}

// Every stored column of a row the way a plain one-row insert with the column
// defaults stores it (types and the exact bits of reals), whichever writer and
// statement size stored it; both times are the store's, text as SQLite gives
// CURRENT_TIMESTAMP, and an update keeps the creation time.
TEST_F(Library, StoredRowsAreThoseOfAPlainInsertAndTheTimesThoseOfTheStore) {
  std::vector<records::SampleInfo> v;
  for (int i = 0; i < 40; ++i) {
    auto s = sample("/s/" + std::to_string(1000 + i) + " x.wav", i % 3 ? "Kick" : "Hihat", i % 4 ? "A1" : "");
    if (i % 2) s.perc_type = "Rim";
    if (i % 5 == 0) s.pitch_hz.reset();
    if (i % 6 == 0) s.tags.reset();
    if (i % 6 == 1) s.tags = std::vector<std::string>{};
    if (i % 7 == 0) s.sample_type.reset();
    if (i % 8 == 0) s.folder_path.reset();
    s.rating = i % 9 == 0 ? -1 : i % 3;
    s.bpm = i == 3 ? 4294967295u : 120 + i;
    s.duration = 0.1f * static_cast<float>(i) + 1e-7f;
    s.brightness = 1.0f / 3.0f + static_cast<float>(i);
    s.peak_db = -0.1f * static_cast<float>(i);
    s.rms_db = -1e-30f;
    v.push_back(s);
  }
  const auto now = [&](const fs::path& file) {
    SQLite::Database c(file.string());
    SQLite::Statement q(c, "SELECT CURRENT_TIMESTAMP");
    q.executeStep();
    return q.getColumn(0).getString();
  };
  // The reference: each row by its own plain insert, the times by default.
  db::LibraryDb ref{dir.path / "ref.db"};
  db::create_schema(ref.path);
  {
    SQLite::Database c(ref.path.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement ins(c,
                          "INSERT INTO sounds (filepath, filename, category_heuristic, perc_type, bpm, note, pitch_hz, "
                          "brightness, duration, peak_db, rms_db, rating, tags, sample_type, folder_path, sample_rate, "
                          "channels, bit_depth, pitch_measured) VALUES "
                          "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, 1)");
    for (const auto& s : v) {
      ins.reset();
      ins.bind(1, s.filepath);
      ins.bind(2, s.filename);
      ins.bind(3, s.category_heuristic);
      if (s.perc_type)
        ins.bind(4, *s.perc_type);
      else
        ins.bind(4);
      ins.bind(5, static_cast<std::int64_t>(s.bpm));
      ins.bind(6, s.note);
      if (s.pitch_hz)
        ins.bind(7, static_cast<double>(*s.pitch_hz));
      else
        ins.bind(7);  // no pitch: NULL
      ins.bind(8, static_cast<double>(s.brightness));
      ins.bind(9, static_cast<double>(s.duration));
      ins.bind(10, static_cast<double>(s.peak_db));
      ins.bind(11, static_cast<double>(s.rms_db));
      ins.bind(12, s.rating);
      std::string tags;
      for (std::size_t k = 0; s.tags && k < s.tags->size(); ++k) tags += (k ? ", " : "") + (*s.tags)[k];
      ins.bind(13, tags);
      ins.bind(14, s.sample_type.value_or("one_shot"));
      ins.bind(15, s.folder_path.value_or(""));
      ins.bind(16, static_cast<std::int64_t>(s.sample_rate));
      ins.bind(17, s.channels);
      ins.bind(18, s.bit_depth);
      ins.exec();
    }
  }
  // Each row as text: storage class and bytes of every column but the times,
  // then the two times.
  struct Row {
    std::string columns, created, scanned;
  };
  const auto rows = [](const fs::path& file) {
    SQLite::Database c(file.string());
    SQLite::Statement q(c, "SELECT * FROM sounds ORDER BY id");
    std::vector<Row> out;
    while (q.executeStep()) {
      Row r;
      for (int i = 0; i < q.getColumnCount(); ++i) {
        const std::string name = q.getColumnName(i);
        auto col = q.getColumn(i);
        if (name == "created_at" || name == "last_scanned_at") {
          (name == "created_at" ? r.created : r.scanned) = std::to_string(col.getType()) + ":" + col.getString();
          continue;
        }
        r.columns += name + "=" + std::to_string(col.getType()) + ":";
        if (col.getType() == SQLITE_FLOAT) {
          const double d = col.getDouble();
          std::uint64_t bits;
          std::memcpy(&bits, &d, sizeof bits);
          r.columns += std::to_string(bits);
        } else {
          r.columns += col.getString();
        }
        r.columns += "|";
      }
      out.push_back(std::move(r));
    }
    return out;
  };
  const auto want = rows(ref.path);
  ASSERT_EQ(want.size(), v.size());
  const auto check = [&](const fs::path& file, const std::string& before, const std::string& after) {
    const auto got = rows(file);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].columns, want[i].columns) << i;
      EXPECT_EQ(got[i].created, got[i].scanned) << i;
      ASSERT_EQ(got[i].created.substr(0, 2), "3:") << i;  // text
      const std::string t = got[i].created.substr(2);
      EXPECT_GE(t, before) << i;
      EXPECT_LE(t, after) << i;
      EXPECT_EQ(t.size(), before.size()) << i;
    }
  };
  // Two stores through a scan's writer (a group of 32 and a rest), and the
  // same rows through the one-transaction upsert.
  std::string before = now(lib.path);
  {
    db::ScanWriter w(lib, "/s");
    const db::ScanBatch batches[] = {{std::span(v).subspan(0, 5), 5, 40, v[4].filepath},
                                     {std::span(v).subspan(5), 40, 40, v[39].filepath}};
    ASSERT_TRUE(w.store(batches, "in_progress"));
  }
  check(lib.path, before, now(lib.path));
  db::LibraryDb up{dir.path / "upsert.db"};
  db::create_schema(up.path);
  before = now(up.path);
  ASSERT_TRUE(db::upsert_sounds(up, v));
  check(up.path, before, now(up.path));

  // A stored row seen again: its creation time stays, its scan time is the
  // new store's.
  exec("UPDATE sounds SET created_at = '2001-02-03 04:05:06', last_scanned_at = '2001-02-03 04:05:06' WHERE id = 2");
  before = now(lib.path);
  ASSERT_TRUE(db::upsert_sounds(lib, std::vector<records::SampleInfo>{v[1]}));
  auto c = conn();
  SQLite::Statement q(c, "SELECT created_at, last_scanned_at, typeof(last_scanned_at) FROM sounds WHERE id = 2");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "2001-02-03 04:05:06");
  EXPECT_GE(q.getColumn(1).getString(), before);
  EXPECT_EQ(q.getColumn(2).getString(), "text");
}

namespace {

// Stores of a thousand sounds with long paths: each commit appends well over a
// megabyte to the log. Batches of 50, each with its checkpoint.
struct LargeStores {
  std::vector<records::SampleInfo> v;
  explicit LargeStores(int n) {
    const std::string deep = "/s/" + std::string(120, 'd') + "/";
    for (int i = 0; i < n; ++i)
      v.push_back(sample(deep + std::to_string(100000 + i) + ".wav", i % 3 ? "Kick" : "Snare"));
  }
  db::Result<void> store(db::ScanWriter& w, std::size_t from, std::size_t to) const {
    std::vector<db::ScanBatch> batches;
    for (std::size_t b = from; b < to; b += 50)
      batches.push_back({std::span(v).subspan(b, std::min(to, b + 50) - b),
                         static_cast<std::int64_t>(std::min(to, b + 50)), static_cast<std::int64_t>(v.size()),
                         v[std::min(to, b + 50) - 1].filepath});
    return w.store(batches, "in_progress");
  }
};

// What another connection reads of the library: "count|checkpoint|integrity"
// and whether the rows are the first `count` sounds, in order, numbered from 1.
std::string seen_by_another(const fs::path& file, const std::vector<records::SampleInfo>& v) {
  SQLite::Database c(file.string());
  SQLite::Statement q(c, "SELECT id, filepath FROM sounds ORDER BY id");
  std::int64_t n = 0;
  bool in_order = true;
  while (q.executeStep()) {
    in_order = in_order && q.getColumn(0).getInt64() == n + 1 && static_cast<std::size_t>(n) < v.size() &&
               q.getColumn(1).getString() == v[static_cast<std::size_t>(n)].filepath;
    ++n;
  }
  SQLite::Statement cp(c, "SELECT checkpoint_index FROM scan_paths WHERE path = '/s'");
  const std::string checkpoint = cp.executeStep() ? cp.getColumn(0).getString() : "none";
  return std::to_string(n) + "|" + checkpoint + "|" + c.execAndGet("PRAGMA integrity_check").getString() +
         (in_order ? "" : "|out of order");
}

}  // namespace

// Every commit of the scan's writer (here each well over a megabyte of log,
// folded into the file by its own thread meanwhile) must be whole for every
// other connection, and the close must leave the whole library.
TEST_F(Library, AScanWritersLargeCommitsAreWholeForEveryOtherConnection) {
  const LargeStores s(4000);
  {
    db::ScanWriter w(lib, "/s");
    for (std::size_t k = 0; k < 4; ++k) {
      ASSERT_TRUE(s.store(w, k * 1000, (k + 1) * 1000));
      const std::string n = std::to_string((k + 1) * 1000);
      EXPECT_EQ(seen_by_another(lib.path, s.v), n + "|" + n + "|ok") << k;
    }
  }
  EXPECT_EQ(seen_by_another(lib.path, s.v), "4000|4000|ok");
}

namespace {

// Descriptors of this process that still point at `file`, deleted or not.
int descriptors_on(const fs::path& file) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && (target == file.string() || target == file.string() + " (deleted)")) ++n;
  }
  return n;
}

// The descriptors the writer's close held on the log are all let go soon after
// (within ten seconds, however loaded the machine).
bool log_let_go(const fs::path& log) {
  for (int i = 0; i < 1000 && descriptors_on(log) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return descriptors_on(log) == 0;
}

}  // namespace

// The writer's close folds the log and deletes it; the log's blocks are given
// back after the close, and no descriptor on it stays behind. With another
// connection still open, the close is not the last: the log stays for that
// connection, whose own close then leaves the whole library.
TEST_F(Library, AScanWritersCloseDeletesTheLogAndLeavesNothingOpenOnIt) {
  const LargeStores s(2000);
  const fs::path log = lib.path.string() + "-wal";
  {
    db::ScanWriter w(lib, "/s");
    ASSERT_TRUE(s.store(w, 0, 1000));
    ASSERT_TRUE(fs::exists(log));
  }
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(log_let_go(log));
  EXPECT_EQ(seen_by_another(lib.path, s.v), "1000|1000|ok");
  {
    SQLite::Database other(lib.path.string(), SQLite::OPEN_READWRITE);
    other.exec("SELECT count(*) FROM sounds");
    {
      db::ScanWriter w(lib, "/s");
      ASSERT_TRUE(s.store(w, 1000, 2000));
    }
    EXPECT_TRUE(fs::exists(log));
    EXPECT_EQ(seen_by_another(lib.path, s.v), "2000|2000|ok");
  }
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(log_let_go(log));
  EXPECT_EQ(seen_by_another(lib.path, s.v), "2000|2000|ok");
}

// A store the disk refuses part way (here: a file-size limit below what the
// log needs) fails whole; the next store starts afresh and goes on from the
// last stored one.
TEST_F(Library, AStoreTheDiskRefusesLeavesTheLastStoreAndTheNextOneGoesOn) {
  const LargeStores s(3000);
  db::ScanWriter w(lib, "/s");
  ASSERT_TRUE(s.store(w, 0, 1000));
  {
    const testsupport::FileSizeLimit limit(64 << 10);
    EXPECT_FALSE(s.store(w, 1000, 2000));
  }
  EXPECT_EQ(seen_by_another(lib.path, s.v), "1000|1000|ok");
  ASSERT_TRUE(s.store(w, 1000, 3000));
  EXPECT_EQ(seen_by_another(lib.path, s.v), "3000|3000|ok");
}

TEST_F(Library, UpsertIsAllOrNothing) {
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/keep.wav")}));
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON sounds WHEN NEW.filepath = '/s/3.wav' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto r = db::upsert_sounds(lib, {sample("/s/1.wav"), sample("/s/2.wav"), sample("/s/3.wav")});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("refused"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sounds"), 1);
}

// Kits choose from every sound; only the listing shown to the producer stops
// at the newest 50,000, and the count says how many there are in all.
TEST_F(Library, LoadReadsEverySoundWhileTheListingStopsAtFiftyThousand) {
  std::vector<records::SampleInfo> v;
  for (int i = 0; i < 60000; ++i) v.push_back(sample("/big/" + std::to_string(i) + ".wav"));
  ASSERT_TRUE(db::upsert_sounds(lib, v));
  auto all = db::load_library_sounds(lib);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 60000u);
  EXPECT_EQ(all->front().filepath, "/big/59999.wav");
  EXPECT_EQ(all->back().filepath, "/big/0.wav");
  std::string last;
  auto listed = db::for_each_library_sound(lib, [&](const records::SampleInfo& s) { last = s.filepath; });
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, 50000u);
  EXPECT_EQ(last, "/big/10000.wav");
  auto total = db::listable_sound_count(lib);
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 60000);
  db::LibrarySnapshot snap(lib);
  auto old = snap.sound("/big/0.wav");
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->has_value()) << "the oldest sound can be picked";
}

TEST_F(Library, FolderMembershipNeedsASeparatorAndTakesPatternCharactersLiterally) {
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/S/Drums/k.wav"), sample("/S/Drums/sub/s.wav"), sample("/S/Drums2/k.wav"),
                                      sample("/S/drums/k.wav"), sample("/S/a_b/k.wav"), sample("/S/axb/k.wav"),
                                      sample("/S/100%/k.wav"), sample("/S/1000/k.wav"), sample("/S/one.wav")}));
  ASSERT_TRUE(db::upsert_scan_checkpoint(lib, "/S/Drums", 2, 2, "/S/Drums/sub/s.wav", "complete"));
  ASSERT_TRUE(db::remove_scan_path(lib, "/S/Drums"));
  ASSERT_TRUE(db::remove_scan_path(lib, "/S/a_b"));
  ASSERT_TRUE(db::remove_scan_path(lib, "/S/100%"));
  ASSERT_TRUE(db::remove_scan_path(lib, "/S/one.wav"));  // a single-file library folder
  auto left = db::folder_sounds(lib, "/S/", -1);
  ASSERT_TRUE(left);
  auto left_paths = paths_of(*left);
  std::set<std::string> paths(left_paths.begin(), left_paths.end());
  EXPECT_EQ(paths, (std::set<std::string>{"/S/Drums2/k.wav", "/S/drums/k.wav", "/S/axb/k.wav", "/S/1000/k.wav"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM scan_paths"), 0);

  for (const char* blank : {"", "  ", "\n"}) {
    auto r = db::remove_scan_path(lib, blank);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, -1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sounds"), 4);
  EXPECT_TRUE(db::in_folder("/S/Drums/x.wav", "/S/Drums"));
  EXPECT_TRUE(db::in_folder("/S/Drums/x.wav", "/S/Drums/"));
  EXPECT_FALSE(db::in_folder("/S/Drums2/x.wav", "/S/Drums"));
}

TEST_F(Library, FolderSoundsByNameWithLimitAndStoredFolder) {
  auto z = sample("/S/K/Zed.wav");
  auto a = sample("/S/K/a.wav");
  auto b = sample("/S/K/sub/B.wav");
  auto elsewhere = sample("/T/x.wav");
  elsewhere.folder_path = "/S/K";
  ASSERT_TRUE(db::upsert_sounds(lib, {z, a, b, elsewhere, sample("/S/K2/y.wav")}));
  auto all = db::folder_sounds(lib, "/S/K", 1000);
  ASSERT_TRUE(all);
  EXPECT_EQ(paths_of(*all), (std::vector<std::string>{"/S/K/sub/B.wav", "/S/K/Zed.wav", "/S/K/a.wav", "/T/x.wav"}));
  EXPECT_EQ(db::folder_sounds(lib, "/S/K", 0)->size(), 0u);
  EXPECT_EQ(db::folder_sounds(lib, "/S/K", 2)->size(), 2u);
}

TEST_F(Library, NestedFoldersKeepTheSoundsTheOtherStillHolds) {
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/S/Crate/a.wav"), sample("/S/Crate/Drums/k.wav"),
                                      sample("/S/Crate/Drums/deep/s.wav"), sample("/S/Other/x.wav")}));
  for (const char* f : {"/S/Crate", "/S/Crate/Drums", "/S/Other"})
    ASSERT_TRUE(db::upsert_scan_checkpoint(lib, f, 1, 1, "", "complete"));
  // The inner folder goes: the outer one still holds all of its sounds.
  ASSERT_TRUE(db::remove_scan_path(lib, "/S/Crate/Drums"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sounds"), 4);
  // The outer one goes: only the sounds outside the inner folder leave.
  ASSERT_TRUE(db::upsert_scan_checkpoint(lib, "/S/Crate/Drums", 1, 1, "", "complete"));
  ASSERT_TRUE(db::remove_scan_path(lib, "/S/Crate"));
  auto left = db::load_library_sounds(lib);
  ASSERT_TRUE(left);
  EXPECT_EQ(paths_of(*left),
            (std::vector<std::string>{"/S/Other/x.wav", "/S/Crate/Drums/deep/s.wav", "/S/Crate/Drums/k.wav"}));
}

TEST_F(Library, UnreadableFilesAreKeptButNeverListedPickedOrCounted) {
  const std::vector<records::SampleInfo> v = {sample("/s/good.wav"), sample("/s/broken.wav"),
                                              sample("/s/snare.wav", "Snare"), sample("/s/torn.wav", "Snare")};
  const std::uint8_t unreadable[] = {0, 1, 0, 1};
  {
    db::ScanWriter w(lib, "/s");
    const db::ScanBatch batch{v, 4, 4, v.back().filepath, unreadable};
    ASSERT_TRUE(w.store(std::span(&batch, 1), "in_progress"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sounds WHERE unreadable = 1"), 2);
  const std::vector<std::string> readable = {"/s/snare.wav", "/s/good.wav"};
  EXPECT_EQ(paths_of(*db::load_library_sounds(lib)), readable);
  EXPECT_EQ(paths_of(*db::folder_sounds(lib, "/s", -1)), (std::vector<std::string>{"/s/good.wav", "/s/snare.wav"}));
  db::LibrarySnapshot snap(lib);
  EXPECT_EQ(paths_of(*snap.category_sounds("Kick")), (std::vector<std::string>{"/s/good.wav"}));
  EXPECT_FALSE(snap.sound("/s/broken.wav")->has_value());
  snap.end();
  for (int i = 0; i < 10; ++i) {
    auto pick = db::pick_replacement_sound(lib, "Snare", {}, -50.0f);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->filepath, "/s/snare.wav");
  }
  auto stats = db::library_stats(lib);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->total_sounds, 2);
  EXPECT_EQ(stats->unreadable_count, 2);
  EXPECT_EQ(stats->categories, (records::CountMap{{"Kick", 1}, {"Snare", 1}}));
  ASSERT_EQ(stats->scan_paths.size(), 1u);
  EXPECT_EQ(stats->scan_paths[0].category_counts, (records::UCountMap{{"Kick", 1}, {"Snare", 1}}));
  // A rescan that decodes the file now lists it again.
  ASSERT_TRUE(db::upsert_sounds(lib, {v[1]}));
  EXPECT_EQ(db::load_library_sounds(lib)->size(), 3u);
}

TEST_F(Library, ReplacementPicksTheBestRatedOutsideTheExclusions) {
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/1.wav", "Snare"), sample("/s/2.wav", "Snare"),
                                      sample("/s/3.wav", "Snare"), sample("/s/k.wav", "Kick")}));
  ASSERT_TRUE(db::rate_sound(lib, "/s/1.wav", 5, ""));
  ASSERT_TRUE(db::rate_sound(lib, "/s/2.wav", 2, ""));
  ASSERT_TRUE(db::rate_sound(lib, "/s/3.wav", -1, ""));
  EXPECT_EQ(db::pick_replacement_sound(lib, "Snare", {}, -50.0f)->filepath, "/s/1.wav");
  auto p = db::pick_replacement_sound(lib, "Snare", {"/s/1.wav"}, -50.0f);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->filepath, "/s/2.wav");
  EXPECT_EQ(p->rating, 2);
  EXPECT_FALSE(p->pitch_hz);
  EXPECT_FALSE(p->tags);
  EXPECT_EQ(db::pick_replacement_sound(lib, "Snare", {"/s/1.wav", "/s/2.wav"}, -50.0f)->filepath, "/s/3.wav");
  EXPECT_FALSE(db::pick_replacement_sound(lib, "Snare", {"/s/1.wav", "/s/2.wav", "/s/3.wav"}, -50.0f));
  EXPECT_FALSE(db::pick_replacement_sound(lib, "snare", {}, -50.0f));
  EXPECT_FALSE(db::pick_replacement_sound(lib, "Vocal", {}, -50.0f));
  // A silent file is no replacement, whatever its rating.
  auto silent = sample("/s/silent.wav", "Snare");
  silent.peak_db = -90.0f;
  ASSERT_TRUE(db::upsert_sounds(lib, {silent}));
  ASSERT_TRUE(db::rate_sound(lib, "/s/silent.wav", 9, ""));
  EXPECT_EQ(db::pick_replacement_sound(lib, "Snare", {}, -50.0f)->filepath, "/s/1.wav");
  EXPECT_FALSE(db::pick_replacement_sound(lib, "Snare", {"/s/1.wav", "/s/2.wav", "/s/3.wav"}, -50.0f));
}

TEST_F(Library, RatingAnUncataloguedPathAddsNoStyleRating) {
  ASSERT_TRUE(db::rate_sound(lib, "/nowhere.wav", 4, "x"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM style_ratings"), 0);
  ASSERT_TRUE(db::delete_sound(lib, "/nowhere.wav"));
}

TEST_F(Library, KitsUsageRecentAndClearing) {
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/1.wav"), sample("/s/2.wav"), sample("/s/3.wav")}));
  auto none = db::record_kit(lib, "Ghost", "v", {"/x/unknown.wav"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(db::sound_usage_counts(lib)->empty());
  auto twice = db::record_kit(lib, "Twice", "v", {"/s/1.wav", "/s/1.wav"});
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, *none + 1);
  EXPECT_EQ(db::sound_usage_counts(lib)->at("/s/1.wav"), 1);
  // Kits 3..7: kit k uses sound (k mod 3) + 1.
  for (int k = 3; k <= 7; ++k)
    ASSERT_TRUE(db::record_kit(lib, "K" + std::to_string(k), "v", {"/s/" + std::to_string(k % 3 + 1) + ".wav"}));
  auto recent = db::recent_kit_sound_paths(lib, 5);  // kits 3..7
  ASSERT_TRUE(recent);
  EXPECT_EQ(*recent, (std::unordered_set<std::string>{"/s/1.wav", "/s/2.wav", "/s/3.wav"}));
  auto last2 = db::recent_kit_sound_paths(lib, 2);  // kits 6 (sound 1) and 7 (sound 2)
  EXPECT_EQ(*last2, (std::unordered_set<std::string>{"/s/1.wav", "/s/2.wav"}));
  // Kit 2 and kits 3, 6 use sound 1; kits 4, 7 sound 2; kit 5 sound 3. Read
  // for a pool of sounds 1 and 3 only, the counts are theirs, unchanged.
  const auto all = db::sound_usage_counts(lib);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::unordered_map<std::string, std::int64_t>{{"/s/1.wav", 3}, {"/s/2.wav", 2}, {"/s/3.wav", 1}}));
  const auto kept = db::sound_usage_counts(lib, [](std::string_view p) { return p != "/s/2.wav"; });
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::unordered_map<std::string, std::int64_t>{{"/s/1.wav", 3}, {"/s/3.wav", 1}}));

  auto st = db::library_stats(lib);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->kits_generated, 7);
  ASSERT_EQ(st->recent_kits.size(), 5u);
  EXPECT_EQ(st->recent_kits.front().kit_name, "K7");
  EXPECT_EQ(st->recent_kits.back().kit_name, "K3");
  EXPECT_EQ(st->recently_used_count, 3);  // kits 5, 6, 7 use sounds 3, 1, 2
  EXPECT_EQ(st->fresh_count, 0);

  ASSERT_TRUE(db::rate_sound(lib, "/s/2.wav", 1, "v"));
  ASSERT_TRUE(db::clear_kit_history(lib));
  EXPECT_TRUE(db::sound_usage_counts(lib)->empty());
  EXPECT_TRUE(db::recent_kit_sound_paths(lib, 5)->empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sounds"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM style_ratings"), 1);
  auto after = db::record_kit(lib, "After", "v", {});
  EXPECT_GT(*after, 7);
}

TEST_F(Library, CheckpointsUpsertByFolder) {
  EXPECT_FALSE(db::get_scan_checkpoint(lib, "/f"));
  ASSERT_TRUE(db::upsert_scan_checkpoint(lib, "/f", 50, 120, "/f/050.wav", "in_progress"));
  ASSERT_TRUE(db::upsert_scan_checkpoint(lib, "/f", 100, 120, "/f/100.wav", "complete"));
  auto cp = db::get_scan_checkpoint(lib, "/f");
  ASSERT_TRUE(cp);
  EXPECT_EQ(cp->checkpoint_index, 100);
  EXPECT_EQ(cp->total_files, 120);
  EXPECT_EQ(cp->checkpoint_last_file, "/f/100.wav");
  EXPECT_EQ(cp->status, "complete");
  EXPECT_EQ(count("SELECT COUNT(*) FROM scan_paths WHERE files_found = checkpoint_index"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scan_paths"), 1);
}

TEST_F(Library, StatsOfAnEmptyLibrary) {
  auto st = db::library_stats(lib);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, records::LibraryStats{});
}

TEST_F(Library, StatsCountFoldersOnlineAndOfflineInOnePass) {
  TempDir online;
  const std::string on = online.path.string();
  const std::string gone = "/nonexistent-tess/Kits";
  auto s1 = sample(on + "/k1.wav", "Kick", "A1");
  auto s2 = sample(on + "/deep/s.wav", "Snare", "");
  auto s3 = sample(gone + "/a.wav", "Bass", "F1");
  auto s4 = sample(gone + "/Inner/b.wav", "Bass", "F1");
  auto s5 = sample(gone + "2/c.wav", "Synth", "C");  // a sibling with the same leading text
  ASSERT_TRUE(db::upsert_sounds(lib, {s1, s2, s3, s4, s5}));
  exec("INSERT INTO sounds (filepath, filename, category_heuristic, bpm, note, duration) VALUES ('" + on +
       "/nocat.wav', 'n', NULL, 120, NULL, 1.0)");
  ASSERT_TRUE(db::upsert_scan_checkpoint(lib, on, 3, 3, "", "complete"));
  ASSERT_TRUE(db::upsert_scan_checkpoint(lib, gone, 2, 2, "", "complete"));
  ASSERT_TRUE(db::upsert_scan_checkpoint(lib, gone + "/Inner", 1, 1, "", "in_progress"));
  exec(
      "INSERT INTO scan_paths (path, files_found, last_scanned_at, total_files, checkpoint_index, "
      "checkpoint_last_file, "
      "status) VALUES ('/nulls', 9, '2000-01-01 00:00:00', NULL, NULL, NULL, NULL),"
      "(NULL, 1, '2000-01-01 00:00:00', 1, 1, '', 'complete')");

  auto st = db::library_stats(lib);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->total_sounds, 6);
  EXPECT_EQ(st->categories, (records::CountMap{{"Kick", 1}, {"Snare", 1}, {"Bass", 2}, {"Synth", 1}, {"Other", 1}}));
  ASSERT_EQ(st->scan_paths.size(), 4u);
  std::map<std::string, records::ScanPathItem> by;
  for (auto& p : st->scan_paths) by[p.path] = p;
  EXPECT_TRUE(by[on].online);
  EXPECT_EQ(by[on].key_distribution, (records::UCountMap{{"A1", 1}}));
  EXPECT_EQ(by[on].category_counts, (records::UCountMap{{"Kick", 1}, {"Snare", 1}}));
  EXPECT_FALSE(by[gone].online);
  EXPECT_EQ(by[gone].key_distribution, (records::UCountMap{{"F1", 2}}));
  EXPECT_EQ(by[gone + "/Inner"].status, "in_progress");
  EXPECT_EQ(by["/nulls"].total_files, 9);
  EXPECT_EQ(by["/nulls"].checkpoint_index, 9);
  EXPECT_EQ(by["/nulls"].checkpoint_last_file, "");
  EXPECT_EQ(by["/nulls"].status, "complete");
  EXPECT_EQ(st->scan_paths.back().path, "/nulls");  // oldest last
  // Offline: gone (2 sounds) + gone/Inner (1, counted again) + /nulls (0).
  EXPECT_EQ(st->offline_sound_count, 3);
  EXPECT_EQ(st->offline_paths.size(), 3u);
  EXPECT_EQ(st->fresh_count, 6);
}

TEST_F(Library, FreshCountNeverGoesNegative) {
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/1.wav"), sample("/s/2.wav")}));
  ASSERT_TRUE(db::record_kit(lib, "K", "v", {"/s/1.wav", "/s/2.wav"}));
  exec("DELETE FROM sounds");
  auto st = db::library_stats(lib);
  EXPECT_EQ(st->recently_used_count, 2);
  EXPECT_EQ(st->fresh_count, 0);
}

TEST_F(Library, WipeEmptiesEveryTableAndIdsContinue) {
  ASSERT_TRUE(db::wipe_library(lib));  // empty library
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/1.wav")}));
  ASSERT_TRUE(db::rate_sound(lib, "/s/1.wav", 1, "v"));
  auto k = db::record_kit(lib, "K", "v", {"/s/1.wav"});
  ASSERT_TRUE(db::upsert_scan_checkpoint(lib, "/s", 1, 1, "/s/1.wav", "complete"));
  ASSERT_TRUE(db::wipe_library(lib));
  for (const char* t : {"sounds", "scan_paths", "kit_history", "kit_sounds", "style_ratings"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  EXPECT_GT(*db::record_kit(lib, "K2", "v", {}), *k);
}

// Out of file handles, the statistics and listings still answer an empty
// library, as their callers expect, but say why on standard error, once a minute
// rather than once a call.
TEST_F(Library, ReadsThatCannotOpenTheLibraryReportWhyOnceAMinute) {
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/S/a.wav")}));
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  rlimit low = was;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  db::detail::forget_read_failure_reports();
  testing::internal::CaptureStderr();  // opens its file while it still can
  std::vector<int> held;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
  auto stats = db::library_stats(lib);
  auto sounds = db::load_library_sounds(lib);
  auto folders = db::list_scan_paths(lib);
  for (int fd : held) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &was);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(stats);
  EXPECT_FALSE(sounds);
  EXPECT_FALSE(folders);
  EXPECT_EQ(said.rfind("[library_stats] Warning: cannot read the library " + lib.path.string(), 0), 0u) << said;
  EXPECT_NE(said.find("(Too many open files)"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

  // With handles again the library reads as before.
  auto again = db::library_stats(lib);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->total_sounds, 1);
}

// A snapshot's category read is the library's sounds of that category: the
// same rows (never a hidden one, nor one the listing cannot read back), in the same order, with the same
// fields but those no candidate rule reads. Its whole record of a sound is the
// listing's.
TEST_F(Library, SnapshotCategoryReadsAreTheListingsSoundsOfTheCategory) {
  const char* categories[] = {"Kick", "kick", "Snare", "", "Hat"};
  std::vector<records::SampleInfo> v;
  for (int i = 0; i < 50100; ++i) {
    auto s = sample("/big/" + std::to_string(i) + ".wav", categories[i % 5]);
    s.rating = i % 1000 == 7 ? -1 : i % 3;
    s.duration = 0.01f * static_cast<float>(i % 300);
    v.push_back(s);
  }
  ASSERT_TRUE(db::upsert_sounds(lib, v));
  exec("UPDATE sounds SET bpm = 120.5 WHERE id % 997 = 0");  // unreadable rows
  auto listing = db::load_library_sounds(lib);
  ASSERT_TRUE(listing);
  // Every visible row: none is beyond an edge any more.
  ASSERT_EQ(static_cast<std::int64_t>(listing->size()),
            count("SELECT COUNT(*) FROM sounds WHERE rating >= 0 AND unreadable IS NOT 1 AND NOT (id % 997 = 0)"));

  const auto text = [](records::SampleInfo s) {
    json::Writer w(512);
    s.write(w);
    return w.take();
  };
  db::LibrarySnapshot snap(lib);
  for (std::string category : {"Kick", "kick", "", "Hat", "Absent"}) {
    SCOPED_TRACE("category '" + category + "'");
    auto got = snap.category_sounds(category);
    ASSERT_TRUE(got);
    std::vector<records::SampleInfo> want;
    for (const auto& s : *listing)
      if (s.category_heuristic == category) want.push_back(s);
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // The fields no rule reads come back absent.
      EXPECT_EQ((*got)[i].rms_db, -12.0f);
      EXPECT_FALSE((*got)[i].tags);
      EXPECT_FALSE((*got)[i].folder_path);
      records::SampleInfo partial = want[i];
      partial.rms_db = -12.0f;
      partial.tags.reset();
      partial.folder_path.reset();
      ASSERT_EQ(text((*got)[i]), text(partial)) << i;
    }
  }
  auto whole = snap.sounds();
  ASSERT_TRUE(whole);
  EXPECT_EQ(paths_of(*whole), paths_of(*listing));

  struct Lookup {
    std::string path;
    bool listed;
  };
  const Lookup lookups[] = {{"/big/50099.wav", true}, {"/big/60.wav", true},    {"/big/40.wav", true},
                            {"/big/7.wav", false},    {"/big/1007.wav", false}, {"/big/996.wav", false},
                            {"/big/none.wav", false}};
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.path);
    auto found = snap.sound(l.path);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->has_value(), l.listed);
    if (l.listed) {
      const auto it = std::find_if(listing->begin(), listing->end(), [&](auto& s) { return s.filepath == l.path; });
      ASSERT_NE(it, listing->end());
      EXPECT_EQ(text(**found), text(*it));
    }
  }
}

// Every read of one snapshot sees the library as its first read did, until
// the snapshot ends.
TEST_F(Library, SnapshotReadsAgreeWhileOthersWrite) {
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/a.wav"), sample("/s/b.wav", "Snare")}));
  db::LibrarySnapshot snap(lib);
  ASSERT_EQ(snap.category_sounds("Kick")->size(), 1u);
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/c.wav"), sample("/s/d.wav", "Snare")}));
  ASSERT_TRUE(db::delete_sound(lib, "/s/b.wav"));
  EXPECT_EQ(paths_of(*snap.category_sounds("Kick")), std::vector<std::string>{"/s/a.wav"});
  EXPECT_EQ(paths_of(*snap.category_sounds("Snare")), std::vector<std::string>{"/s/b.wav"});
  EXPECT_FALSE(snap.sound("/s/c.wav")->has_value());
  EXPECT_TRUE(snap.sound("/s/b.wav")->has_value());
  EXPECT_EQ(snap.sounds()->size(), 2u);

  // Ended, the snapshot holds nothing up; its next read sees the library anew.
  snap.end();
  EXPECT_EQ(paths_of(*snap.category_sounds("Snare")), std::vector<std::string>{"/s/d.wav"});
  EXPECT_EQ(paths_of(*snap.category_sounds("Kick")), (std::vector<std::string>{"/s/c.wav", "/s/a.wav"}));
}

// The statistics' kit count is kept by the file for whoever writes the
// history: the engine, another program on the file, a clear, a wipe. A
// library that already held kits when it gained the count starts from them,
// and one without the count is counted row by row.
TEST(LibrarySchema, TheKitCountIsKeptWhoeverWritesTheHistory) {
  TempDir dir;
  const fs::path file = dir.path / "kits.db";
  {
    SQLite::Database c(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    c.exec(
        "CREATE TABLE kit_history (id INTEGER PRIMARY KEY AUTOINCREMENT, kit_name TEXT, vibe TEXT, prompt_rating "
        "INTEGER DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
        "INSERT INTO kit_history (kit_name, vibe) VALUES ('a', 'v'), ('b', 'v'), ('c', 'v');");
  }
  db::create_schema(file);
  db::create_schema(file);  // a second start counts nothing twice
  const db::LibraryDb lib{file};
  const auto kits = [&] { return db::library_stats(lib)->kits_generated; };
  const auto plain = [&](const char* sql) { SQLite::Database(file.string(), SQLite::OPEN_READWRITE).exec(sql); };
  EXPECT_EQ(kits(), 3);
  ASSERT_TRUE(db::record_kit(lib, "d", "v", {}));
  EXPECT_EQ(kits(), 4);
  plain("INSERT INTO kit_history (kit_name, vibe) VALUES ('e', 'v'); DELETE FROM kit_history WHERE kit_name = 'a';");
  EXPECT_EQ(kits(), 4);
  ASSERT_TRUE(db::clear_kit_history(lib));
  EXPECT_EQ(kits(), 0);
  ASSERT_TRUE(db::record_kit(lib, "f", "v", {}));
  ASSERT_TRUE(db::record_kit(lib, "g", "v", {}));
  EXPECT_EQ(kits(), 2);
  ASSERT_TRUE(db::wipe_library(lib));
  EXPECT_EQ(kits(), 0);
  ASSERT_TRUE(db::record_kit(lib, "h", "v", {}));
  plain("DROP TRIGGER kit_history_counted_in; DROP TRIGGER kit_history_counted_out; DROP TABLE kit_history_count");
  EXPECT_EQ(kits(), 1);
}

// The number of listed sounds a page says is kept in the file by triggers: it
// follows every kind of write (the scan's upsert turning a row unreadable and
// back, ratings below zero and back, a NULL rating, plain SQL, deletes, the
// wipe), writers at once, and a transaction that never committed (as a kill
// leaves it), and a file without it is counted as before.
TEST(LibrarySchema, TheListedCountIsKeptWhoeverWritesTheSounds) {
  TempDir dir;
  const fs::path file = dir.path / "listed.db";
  {
    SQLite::Database c(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    c.exec(std::string(kOldSoundsTable) +
        "INSERT INTO sounds (filepath, filename, rating) VALUES ('/o/a.wav', 'a.wav', 0), ('/o/b.wav', 'b.wav', 3), "
        "('/o/c.wav', 'c.wav', -1), ('/o/d.wav', 'd.wav', NULL);");
  }
  db::create_schema(file);
  db::create_schema(file);  // a second start counts nothing twice
  const db::LibraryDb lib{file};
  const auto plain = [&](const std::string& sql) { SQLite::Database(file.string(), SQLite::OPEN_READWRITE).exec(sql); };
  const auto counted = [&] {
    SQLite::Database c(file.string());
    SQLite::Statement q(c, "SELECT count(*) FROM sounds WHERE rating >= 0 AND unreadable IS NOT 1");
    q.executeStep();
    return q.getColumn(0).getInt64();
  };
  // What a page and the listing say, each time checked against the number
  // kept in the file while it has one, and against the rows.
  bool kept = true;
  const auto said = [&] {
    const auto page = db::for_each_listing_page(lib, 0, std::nullopt, 1, [](const records::SampleInfo&) {});
    const auto listed = db::listable_sound_count(lib);
    EXPECT_TRUE(page && listed);
    EXPECT_EQ(page ? page->total : -1, listed ? *listed : -2);
    if (kept) {
      SQLite::Database c(file.string());
      SQLite::Statement q(c, "SELECT sounds FROM sounds_listed_count");
      EXPECT_TRUE(q.executeStep());
      EXPECT_EQ(q.getColumn(0).getInt64(), counted());
    }
    EXPECT_EQ(page ? page->total : -1, counted());
    return page ? page->total : -1;
  };
  EXPECT_EQ(said(), 2);

  auto gone = sample("/s/gone.wav");
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/k.wav"), sample("/s/s.wav", "Snare"), gone}));
  EXPECT_EQ(said(), 5);
  {
    db::ScanWriter w(lib, "/s");
    const std::vector<std::uint8_t> flags{0, 1};  // the snare no longer decodes
    const std::vector<records::SampleInfo> again{sample("/s/k.wav"), sample("/s/s.wav", "Snare")};
    const std::vector<db::ScanBatch> batches{{again, 2, 2, "/s/s.wav", flags}};
    ASSERT_TRUE(w.store(batches, "complete"));
  }
  EXPECT_EQ(said(), 4);
  ASSERT_TRUE(db::rate_sound(lib, "/s/k.wav", -1, "v"));
  ASSERT_TRUE(db::rate_sound(lib, "/o/c.wav", 1, "v"));
  EXPECT_EQ(said(), 4);
  plain("UPDATE sounds SET rating = NULL WHERE filepath = '/o/a.wav'; UPDATE sounds SET rating = 2 WHERE filepath = "
        "'/o/d.wav'; UPDATE sounds SET unreadable = NULL WHERE filepath = '/s/s.wav';"
        "INSERT INTO sounds (filepath, rating) VALUES ('/p/new.wav', 0), ('/p/null.wav', NULL);"
        "DELETE FROM sounds WHERE filepath IN ('/s/gone.wav', '/p/null.wav', '/s/k.wav');");
  EXPECT_EQ(said(), 5);

  // Never committed: the count is as the rows are.
  {
    SQLite::Database c(file.string(), SQLite::OPEN_READWRITE);
    c.exec("BEGIN; INSERT INTO sounds (filepath) VALUES ('/q/1.wav'), ('/q/2.wav'); DELETE FROM sounds WHERE "
           "filepath = '/o/b.wav'; ROLLBACK;");
  }
  EXPECT_EQ(said(), 5);

  // Writers at once, each row in a transaction of its own.
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string p = "/w/" + std::to_string(t) + "/" + std::to_string(i) + ".wav";
        EXPECT_TRUE(db::upsert_sounds(lib, {sample(p)}));
        if (i % 5 == 0) EXPECT_TRUE(db::rate_sound(lib, p, -1, "v"));
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(said(), 5 + 4 * 20);

  ASSERT_TRUE(db::wipe_library(lib));
  EXPECT_EQ(said(), 0);
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/k.wav")}));
  plain("DROP TRIGGER sounds_listed_in; DROP TRIGGER sounds_listed_out; DROP TRIGGER sounds_listed_changed; "
        "DROP TABLE sounds_listed_count");
  kept = false;
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/s/h.wav", "Hihat")}));
  EXPECT_EQ(said(), 2);
}

// A snapshot's read by name key is the listing's sounds of those keys, in the
// listing's order, however the keys are kept: made for every row on the first
// read, then only for rows stored since; a deleted row's key goes with it; a
// file that cannot keep keys (the table dropped) still gives the same rows.
TEST_F(Library, NamedSoundsAreTheListingsSoundsOfTheKeysWithEachKeyMadeOnce) {
  std::vector<records::SampleInfo> v;
  for (int i = 0; i < 40; ++i) {
    auto s = sample("/lib/" + std::to_string(i) + "/Hit " + std::to_string(i % 10) + ".wav");
    s.rating = i == 13 ? -1 : 0;  // "Hit 3" once banished
    v.push_back(s);
  }
  ASSERT_TRUE(db::upsert_sounds(lib, v));
  exec("UPDATE sounds SET unreadable = 1 WHERE filepath = '/lib/15/Hit 5.wav'");
  std::size_t made = 0;
  const db::LibrarySnapshot::NameKey key_of = [&](std::string_view p) {
    ++made;
    return std::string(p.substr(p.rfind('/') + 1));
  };
  const auto expect_named = [&](const std::vector<std::string>& keys, std::size_t keys_made) {
    auto listing = db::load_library_sounds(lib);
    ASSERT_TRUE(listing);
    std::vector<std::string> want;
    for (const auto& s : *listing)
      if (std::find(keys.begin(), keys.end(), fs::path(s.filepath).filename().string()) != keys.end())
        want.push_back(s.filepath);
    made = 0;
    db::LibrarySnapshot snap(lib);
    auto got = snap.named_sounds(keys, key_of);
    ASSERT_TRUE(got);
    EXPECT_EQ(paths_of(*got), want);
    // Beside the rows not kept yet, each row read is checked once.
    EXPECT_EQ(made, keys_made + got->size());
    for (std::size_t i = 0; i < got->size() && i < listing->size(); ++i)
      for (const auto& s : *listing)
        if (s.filepath == (*got)[i].filepath) EXPECT_EQ((*got)[i], s);
  };
  expect_named({"Hit 3.wav", "Hit 5.wav", "Absent.wav"}, 40);
  expect_named({"Hit 3.wav", "Hit 5.wav", "Absent.wav"}, 0);
  expect_named({"Hit 7.wav", "Hit 7.wav"}, 0);
  expect_named({}, 0);
  ASSERT_TRUE(db::upsert_sounds(lib, {sample("/new/Hit 7.wav"), sample("/new/Other.wav")}));
  expect_named({"Hit 7.wav"}, 2);
  exec("DELETE FROM sounds WHERE filepath IN ('/new/Other.wav', '/lib/37/Hit 7.wav')");
  expect_named({"Hit 7.wav", "Other.wav"}, 0);
  exec("DROP TABLE sound_copy_names");
  expect_named({"Hit 7.wav"}, 40);
}

// A draw from a large library: the asked number of rows that the bounds leave
// in, spread over the whole table, the same rows for the same seed; when too
// few rows qualify for a draw to find them, every qualifying row.
TEST_F(Library, APoolDrawIsEvenRepeatableAndNeverShort) {
  std::vector<records::SampleInfo> v;
  for (int i = 0; i < 20000; ++i) {
    auto s = sample("/big/" + std::to_string(i) + ".wav", i % 100 == 3 ? "Rare" : i % 2 ? "Kick" : "Loop");
    s.rating = i % 50 == 1 ? -1 : 0;
    v.push_back(s);
  }
  ASSERT_TRUE(db::upsert_sounds(lib, v));
  db::LibrarySnapshot snap(lib);
  const db::PoolBounds drawn{.categories_out = {"loop"}, .sample_size = 1000, .sample_seed = 7};
  auto a = snap.pool_sounds(drawn);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 1000u);
  std::set<std::string> seen;
  std::size_t older = 0;
  for (const auto& s : *a) {
    EXPECT_NE(s.category_heuristic, "Loop");
    EXPECT_GE(s.rating, 0);
    EXPECT_TRUE(seen.insert(s.filepath).second) << s.filepath;
    older += std::stoi(s.filepath.substr(5)) < 10000;
  }
  EXPECT_GT(older, 350u);
  EXPECT_LT(older, 650u);
  auto again = snap.pool_sounds(drawn);
  ASSERT_TRUE(again);
  EXPECT_EQ(paths_of(*again), paths_of(*a));
  auto other = snap.pool_sounds({.categories_out = {"loop"}, .sample_size = 1000, .sample_seed = 8});
  ASSERT_TRUE(other);
  EXPECT_NE(paths_of(*other), paths_of(*a));
  // 200 rare rows: a draw of 1000 cannot find them, so all 200 come.
  auto rare = snap.pool_sounds({.category_words = {"rare"}, .sample_size = 1000, .sample_seed = 7});
  ASSERT_TRUE(rare);
  EXPECT_EQ(rare->size(), 200u);
}

// A pool read is the library less the rows its bounds name: the same rows
// otherwise (never a hidden one), in the same order, as whole records.
// Categories are told apart with ASCII letters folded; a sound without a
// sample type is no loop, nor one typed "loop" for its length alone (a long
// one-shot), and a duration at the limit stays.
TEST_F(Library, PoolReadsAreTheListingLessWhatTheBoundsName) {
  const char* categories[] = {"Kick", "LOOP", "Vocal", "Snare", "Hi-Hat", "vocals", "Übersnare", "Perc"};
  std::vector<records::SampleInfo> v;
  for (int i = 0; i < 50100; ++i) {
    auto s = sample("/big/" + std::to_string(i) + ".wav", categories[i % 8]);
    s.rating = i % 1000 == 7 ? -1 : i % 3;
    s.duration = 0.25f * static_cast<float>(i % 13) - 0.25f;  // -0.25 .. 2.75 s
    if (i % 11 == 0) {
      s.sample_type = "loop";
      if (i % 2 == 0) s.bpm = 90;  // with a tempo; the others may be long one-shots
    }
    v.push_back(s);
  }
  ASSERT_TRUE(db::upsert_sounds(lib, v));
  exec("UPDATE sounds SET sample_type = NULL WHERE id % 17 = 0");
  auto listing = db::load_library_sounds(lib);
  ASSERT_TRUE(listing);
  ASSERT_EQ(static_cast<std::int64_t>(listing->size()), count("SELECT COUNT(*) FROM sounds WHERE rating >= 0"));

  const auto lower = [](std::string s) {
    for (auto& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  struct Case {
    const char* name;
    db::PoolBounds bounds;
  };
  const Case cases[] = {
      {"nothing left out", {}},
      {"at most 1.5 s", {.longest = 1.5}},
      {"no loops", {.no_loops = true}},
      {"categories out", {.categories_out = {"loop", "vocal", "synth"}}},
      {"category words", {.category_words = {"snare", "hat"}}},
      {"all at once", {.longest = 2.0, .no_loops = true, .categories_out = {"kick"}, .category_words = {"e"}}},
  };
  db::LibrarySnapshot snap(lib);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& b = c.bounds;
    std::vector<std::string> want;
    for (const auto& s : *listing) {
      const std::string cat = lower(s.category_heuristic);
      if (b.longest && s.duration > *b.longest) continue;
      if (b.no_loops &&
          ((s.sample_type && *s.sample_type == "loop" && (s.bpm > 0 || s.duration <= 2.0f)) || cat == "loop"))
        continue;
      if (std::find(b.categories_out.begin(), b.categories_out.end(), cat) != b.categories_out.end()) continue;
      if (!b.category_words.empty() && std::none_of(b.category_words.begin(), b.category_words.end(),
                                                    [&](const std::string& w) { return cat.find(w) != cat.npos; }))
        continue;
      want.push_back(s.filepath);
    }
    auto got = snap.pool_sounds(b);
    ASSERT_TRUE(got);
    EXPECT_EQ(paths_of(*got), want);
    if (!got->empty()) {
      const auto& first = got->front();
      const auto it = std::find_if(listing->begin(), listing->end(),
                                   [&](const records::SampleInfo& s) { return s.filepath == first.filepath; });
      ASSERT_NE(it, listing->end());
      EXPECT_EQ(first, *it);  // the whole record
    }
  }
}

// The re-catalog's write: a category changes only where it is still the one
// the job read (a scan in between wins), and the role line of the tags follows
// it; other lines and other rows stay.
TEST_F(Library, CategoryChangesApplyOnlyToTheCategoryReadAndRewriteTheRoleLine) {
  auto punch = sample("/s/Punch.wav", "Hihat");
  punch.tags = std::vector<std::string>{"Role: Hihat", "Role: Hihat Open", "Hard Transient"};
  auto moved = sample("/s/01.wav", "Snare");
  ASSERT_TRUE(db::upsert_sounds(lib, {punch, moved, sample("/s/Snare 1.wav", "Snare")}));
  const db::CategoryChange changes[] = {
      {"/s/Punch.wav", "Hihat", "Kick"},
      {"/s/01.wav", "Percussion", "Hihat"},  // stored as Snare since the job read it
      {"/s/none.wav", "Percussion", "Kick"},
  };
  auto n = db::set_sound_categories(lib, changes);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 1u);
  auto stored = db::stored_roles(lib);
  ASSERT_TRUE(stored);
  std::map<std::string, std::string> category;
  for (const auto& s : *stored) category[s.filename] = s.category;
  EXPECT_EQ(category, (std::map<std::string, std::string>{{"Punch.wav", "Kick"}, {"01.wav", "Snare"}, {"Snare 1.wav", "Snare"}}));
  EXPECT_EQ(count("SELECT tags = 'Role: Kick, Role: Hihat Open, Hard Transient' FROM sounds WHERE filepath = '/s/Punch.wav'"),
            1);
}
