// The catalogue of sounds: batched upserts, reading rows back as sample records,
// rating, deleting, folder removal and listings, and the replacement pick.
#include <SQLiteCpp/Transaction.h>

#include <limits>
#include <memory>

#include "db/catalogue_internal.h"
#include "db/listing_pages.h"
#include "db/rating.h"
#include "db/sqlite_util.h"
#include "sound_identity/certainty.h"
#include "text/text.h"

namespace db {

namespace {

using detail::kColumns;

bool is_number(int t) { return t == SQLITE_INTEGER || t == SQLITE_FLOAT; }

}  // namespace

namespace detail {

std::string member_prefix(std::string_view folder) {
  std::string p(folder);
  if (p.empty() || !is_separator(p.back())) p += '/';
  return p;
}

std::string member_upper_bound(const std::string& prefix) {
  // Every text that starts with the prefix sorts at or after it and before the
  // prefix with its final separator raised by one.
  std::string u = prefix;
  u.back() = static_cast<char>(u.back() + 1);
  return u;
}

void bind_membership(SQLite::Statement& st, int first, const std::string& folder) {
  std::string prefix = member_prefix(folder);
  st.bind(first, folder);
  st.bind(first + 1, prefix);
  st.bind(first + 2, member_upper_bound(prefix));
}

int bind_membership(sqlite3_stmt* st, int first, const std::string& folder) {
  const std::string prefix = member_prefix(folder), upper = member_upper_bound(prefix);
  int rc = sqlite3_bind_text(st, first, folder.data(), static_cast<int>(folder.size()), SQLITE_TRANSIENT);
  rc |= sqlite3_bind_text(st, first + 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
  rc |= sqlite3_bind_text(st, first + 2, upper.data(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
  return rc;
}

namespace {

void assign_text(std::string& to, std::string_view from) { to.assign(from.data(), from.size()); }
void assign_text(std::optional<std::string>& to, std::string_view from) {
  if (to)
    to->assign(from.data(), from.size());
  else
    to.emplace(from);
}

// One reader for both kinds of statement (Q is SQLite::Statement& or a bare one).
template <class Q>
bool fill_row(Q&& st, records::SampleInfo& s) {
  if (detail::ctype(st, 0) != SQLITE_TEXT || detail::ctype(st, 1) != SQLITE_TEXT ||
      detail::ctype(st, 2) != SQLITE_TEXT || detail::ctype(st, 6) != SQLITE_TEXT)
    return false;
  assign_text(s.filepath, detail::cview(st, 0));
  assign_text(s.filename, detail::cview(st, 1));
  assign_text(s.category_heuristic, detail::cview(st, 2));
  int t = detail::ctype(st, 3);
  if (t == SQLITE_TEXT)
    assign_text(s.perc_type, detail::cview(st, 3));
  else if (t != SQLITE_NULL)
    return false;
  else
    s.perc_type.reset();
  if (!is_number(detail::ctype(st, 4))) return false;
  s.duration = static_cast<float>(detail::cdouble(st, 4));
  if (detail::ctype(st, 5) != SQLITE_INTEGER) return false;
  std::int64_t bpm = detail::cint(st, 5);
  if (bpm < 0 || bpm > std::numeric_limits<std::uint32_t>::max()) return false;
  s.bpm = static_cast<std::uint32_t>(bpm);
  assign_text(s.note, detail::cview(st, 6));
  // No pitch is NULL; rows from before the column read 0.0, which no
  // measurement gives: unknown too. A brightness not known reads 0.
  if (is_number(detail::ctype(st, 7)) && detail::cdouble(st, 7) > 0.0)
    s.pitch_hz = static_cast<float>(detail::cdouble(st, 7));
  else
    s.pitch_hz.reset();
  s.brightness = is_number(detail::ctype(st, 8)) ? static_cast<float>(detail::cdouble(st, 8)) : 0.0f;
  s.peak_db = is_number(detail::ctype(st, 9)) ? static_cast<float>(detail::cdouble(st, 9)) : -0.5f;
  s.rms_db = is_number(detail::ctype(st, 10)) ? static_cast<float>(detail::cdouble(st, 10)) : -12.0f;
  s.rating = 0;
  if (detail::ctype(st, 11) == SQLITE_INTEGER) {
    std::int64_t r = detail::cint(st, 11);
    if (r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())
      s.rating = static_cast<std::int32_t>(r);
  }
  const std::string_view tags = detail::ctype(st, 12) == SQLITE_TEXT ? detail::cview(st, 12) : std::string_view{};
  if (tags.empty()) {
    s.tags.reset();
  } else {
    // The pieces go into the strings already there, so a reused record grows
    // no new ones once it has seen as many tags.
    auto& list = s.tags ? *s.tags : s.tags.emplace();
    std::size_t used = 0, start = 0;
    for (;;) {
      std::size_t comma = tags.find(',', start);
      std::string_view piece =
          text::trim(tags.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (!piece.empty()) {
        if (used < list.size())
          assign_text(list[used], piece);
        else
          list.emplace_back(piece);
        ++used;
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    list.resize(used);
  }
  if (detail::ctype(st, 13) == SQLITE_TEXT)
    assign_text(s.sample_type, detail::cview(st, 13));
  else
    s.sample_type.reset();
  if (detail::ctype(st, 14) == SQLITE_TEXT)
    assign_text(s.folder_path, detail::cview(st, 14));
  else
    s.folder_path.reset();
  // The header's format; 0 for a row stored before it was kept (not known).
  const auto format = [&](int col, std::int64_t most) -> std::int64_t {
    if (detail::ctype(st, col) != SQLITE_INTEGER) return 0;
    const std::int64_t v = detail::cint(st, col);
    return v >= 0 && v <= most ? v : 0;
  };
  s.sample_rate = static_cast<std::uint32_t>(format(15, std::numeric_limits<std::uint32_t>::max()));
  s.channels = static_cast<std::uint16_t>(format(16, std::numeric_limits<std::uint16_t>::max()));
  s.bit_depth = static_cast<std::uint16_t>(format(17, std::numeric_limits<std::uint16_t>::max()));
  if (detail::ctype(st, 18) == SQLITE_FLOAT || detail::ctype(st, 18) == SQLITE_INTEGER)
    s.ac_rms_db = static_cast<float>(detail::cdouble(st, 18));
  else
    s.ac_rms_db.reset();
  // How sure the scan was of each family, kept for every kit that asks:
  // fourteen floats, or unknown (a blob of any other size is not ours).
  if (const auto blob = detail::family_blob(st, 19))
    sound_identity::keep_probabilities(s.filepath, *blob);
  else
    sound_identity::forget_probabilities(s.filepath);
  return true;
}

}  // namespace

std::optional<records::SampleInfo> read_library_row(SQLite::Statement& st) {
  records::SampleInfo s;
  if (!fill_row(st, s)) return std::nullopt;
  return s;
}

bool fill_library_row(sqlite3_stmt* st, records::SampleInfo& s) { return fill_row(st, s); }

std::vector<records::SampleInfo> read_library_rows(SQLite::Statement& q) {
  std::vector<records::SampleInfo> out;
  auto& st = q;
  for (;;) {
    int rc = st.tryExecuteStep();
    if (rc != SQLITE_ROW) break;  // done, or a failed step: keep what was read
    if (auto s = read_library_row(st)) out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace detail

bool in_folder(std::string_view filepath, std::string_view folder) {
  if (detail::same_text(filepath, folder)) return true;
  std::string prefix = detail::member_prefix(folder);
  return filepath.size() >= prefix.size() && detail::same_text(filepath.substr(0, prefix.size()), prefix);
}

namespace detail {

namespace {

constexpr int kSoundParams = 23;

// The upsert of `rows` sounds in one statement. Parameter 1 is the time of
// the store, given to both time columns of a new row (an updated row keeps its
// creation time); each row's own parameters follow, numbered on from the
// previous row's. The unnumbered "?" take the next number by themselves.
std::string sound_upsert_sql(std::size_t rows) {
  std::string sql =
      "INSERT INTO sounds (created_at, last_scanned_at, filepath, filename, category_heuristic, perc_type, bpm, "
      "note, pitch_hz, brightness, duration, peak_db, rms_db, rating, tags, sample_type, folder_path, sample_rate, "
      "channels, bit_depth, unreadable, file_size, file_mtime_ns, ac_rms_db, family_probability, pitch_measured)\n"
      "VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ",\n(?1, ?1" : "(?1, ?1";
    for (int k = 0; k < kSoundParams; ++k) sql += ", ?";
    // Every row stored now carries the pitch and brightness its sound gave.
    sql += ", 1)";
  }
  sql +=
      "\nON CONFLICT(filepath) DO UPDATE SET\n"
      "  filename=excluded.filename,\n"
      "  category_heuristic=excluded.category_heuristic,\n"
      "  perc_type=excluded.perc_type,\n"
      "  bpm=excluded.bpm,\n"
      "  note=excluded.note,\n"
      "  pitch_hz=excluded.pitch_hz,\n"
      "  brightness=excluded.brightness,\n"
      "  duration=excluded.duration,\n"
      "  peak_db=excluded.peak_db,\n"
      "  rms_db=excluded.rms_db,\n"
      "  tags=excluded.tags,\n"
      "  sample_type=excluded.sample_type,\n"
      "  folder_path=excluded.folder_path,\n"
      "  sample_rate=excluded.sample_rate,\n"
      "  channels=excluded.channels,\n"
      "  bit_depth=excluded.bit_depth,\n"
      "  unreadable=excluded.unreadable,\n"
      "  file_size=excluded.file_size,\n"
      "  file_mtime_ns=excluded.file_mtime_ns,\n"
      "  ac_rms_db=excluded.ac_rms_db,\n"
      "  family_probability=excluded.family_probability,\n"
      "  pitch_measured=excluded.pitch_measured,\n"
      "  last_scanned_at=excluded.last_scanned_at";
  return sql;
}

void join_tags_into(std::string& out, const std::optional<std::vector<std::string>>& tags) {
  out.clear();
  if (!tags) return;
  for (std::size_t i = 0; i < tags->size(); ++i) {
    if (i) out += ", ";
    out += (*tags)[i];
  }
}

// The row's parameters after `at`. The texts outlive the statement's
// execution, so SQLite need not copy them. Non-zero when a binding failed.
int bind_sound(sqlite3_stmt* st, int at, const records::SampleInfo& s, bool unreadable,
               const std::optional<FileStamp>& stamp, std::string& tags) {
  static const std::string kOneShot = "one_shot", kNone;
  int rc = bind_text(st, at + 1, s.filepath);
  rc |= bind_text(st, at + 2, s.filename);
  rc |= bind_text(st, at + 3, s.category_heuristic);
  rc |= s.perc_type ? bind_text(st, at + 4, *s.perc_type) : sqlite3_bind_null(st, at + 4);
  rc |= sqlite3_bind_int64(st, at + 5, static_cast<std::int64_t>(s.bpm));
  rc |= bind_text(st, at + 6, s.note);
  rc |= s.pitch_hz ? sqlite3_bind_double(st, at + 7, static_cast<double>(*s.pitch_hz)) : sqlite3_bind_null(st, at + 7);
  rc |= sqlite3_bind_double(st, at + 8, static_cast<double>(s.brightness));
  rc |= sqlite3_bind_double(st, at + 9, static_cast<double>(s.duration));
  rc |= sqlite3_bind_double(st, at + 10, static_cast<double>(s.peak_db));
  rc |= sqlite3_bind_double(st, at + 11, static_cast<double>(s.rms_db));
  rc |= sqlite3_bind_int(st, at + 12, s.rating);
  join_tags_into(tags, s.tags);
  rc |= bind_text(st, at + 13, tags);
  rc |= bind_text(st, at + 14, s.sample_type ? *s.sample_type : kOneShot);
  rc |= bind_text(st, at + 15, s.folder_path ? *s.folder_path : kNone);
  rc |= sqlite3_bind_int64(st, at + 16, static_cast<std::int64_t>(s.sample_rate));
  rc |= sqlite3_bind_int(st, at + 17, s.channels);
  rc |= sqlite3_bind_int(st, at + 18, s.bit_depth);
  rc |= sqlite3_bind_int(st, at + 19, unreadable ? 1 : 0);
  rc |= stamp ? sqlite3_bind_int64(st, at + 20, stamp->size) : sqlite3_bind_null(st, at + 20);
  rc |= stamp ? sqlite3_bind_int64(st, at + 21, stamp->mtime_ns) : sqlite3_bind_null(st, at + 21);
  rc |= s.ac_rms_db ? sqlite3_bind_double(st, at + 22, static_cast<double>(*s.ac_rms_db))
                    : sqlite3_bind_null(st, at + 22);
  const auto sure = sound_identity::kept_probabilities(s.filepath);
  rc |= sure ? sqlite3_bind_blob(st, at + 23, sure->data(), static_cast<int>(sizeof(*sure)), SQLITE_TRANSIENT)
             : sqlite3_bind_null(st, at + 23);
  return rc;
}

}  // namespace

SoundUpserter::SoundUpserter(SQLite::Database& conn)
    : conn_(conn), now_(conn, "SELECT CURRENT_TIMESTAMP"), one_(conn, sound_upsert_sql(1)) {}

void SoundUpserter::run(std::span<const records::SampleInfo> samples, std::span<const std::uint8_t> unreadable,
                        std::span<const std::optional<FileStamp>> stamps) {
  static const std::optional<FileStamp> kNoStamp;
  // The time of the store, as the column default would give it, asked once:
  // computed for each row of each statement it cost about a tenth of the
  // writer's time.
  if (sqlite3_step(now_.get()) != SQLITE_ROW) {
    SQLite::Exception e(conn_.getHandle(), sqlite3_reset(now_.get()));
    throw e;
  }
  stamp_.assign(cview(now_.get(), 0));
  sqlite3_reset(now_.get());
  // Rows go in groups of kGroup per statement while a whole group is left, and
  // what is left after them in one more statement: SQLite's work per statement
  // (the rowid counter, the program's set-up) is then shared by the group.
  // A scan's batches are all of one size, so the statement for the rest is
  // prepared once and kept. Rows are inserted in order all the same.
  std::size_t i = 0;
  const auto exec = [&](const RawStatement& raw, std::size_t rows) {
    sqlite3_stmt* st = raw.get();
    int rc = bind_text(st, 1, stamp_);
    for (std::size_t r = 0; r < rows; ++r)
      rc |= bind_sound(st, 1 + static_cast<int>(r) * kSoundParams, samples[i + r],
                       i + r < unreadable.size() && unreadable[i + r], i + r < stamps.size() ? stamps[i + r] : kNoStamp,
                       tags_[r]);
    if (rc != SQLITE_OK)
      rc = sqlite3_errcode(conn_.getHandle());
    else if ((rc = sqlite3_step(st)) == SQLITE_DONE)
      rc = SQLITE_OK;
    if (rc != SQLITE_OK) {
      SQLite::Exception e(conn_.getHandle(), rc);
      sqlite3_reset(st);
      throw e;
    }
    sqlite3_reset(st);
    i += rows;
  };
  if (samples.size() >= kGroup && !group_) group_.emplace(conn_, sound_upsert_sql(kGroup));
  while (samples.size() - i >= kGroup) exec(*group_, kGroup);
  const std::size_t rest = samples.size() - i;
  if (rest == 1) {
    exec(one_, 1);
  } else if (rest > 1) {
    if (rest_rows_ != rest) {
      rest_.reset();
      rest_rows_ = 0;
      rest_.emplace(conn_, sound_upsert_sql(rest));
      rest_rows_ = rest;
    }
    exec(*rest_, rest);
  }
}

void upsert_rows(SQLite::Database& conn, std::span<const records::SampleInfo> samples,
                 std::span<const std::uint8_t> unreadable) {
  SoundUpserter(conn).run(samples, unreadable);
}

}  // namespace detail

Result<std::uint64_t> upsert_sounds(const LibraryDb& db, std::span<const records::SampleInfo> samples) {
  return detail::guarded([&]() -> Result<std::uint64_t> {
    auto conn = detail::open(db.path);
    detail::Tx tx(conn);
    detail::upsert_rows(conn, samples);
    tx.commit();
    return static_cast<std::uint64_t>(samples.size());
  });
}

namespace {

// Every sound, newest first: what kits and tools choose from.
constexpr const char* kAllSounds = "FROM sounds WHERE rating >= 0 AND unreadable IS NOT 1 ORDER BY id DESC";
// The listing shown to the producer: the newest of them, at most the limit
// (the reply says how many there are in all).
constexpr const char* kListing =
    "FROM sounds WHERE rating >= 0 AND unreadable IS NOT 1 ORDER BY id DESC LIMIT 50000";
static_assert(detail::kListingLimit == 50000);

// The listing's rows, each read into one reused record and handed to `each`; a
// failed step ends the listing with what was read.
template <class F>
std::size_t stream_listing(SQLite::Database& conn, F&& each) {
  detail::RawStatement q(conn, std::string(kColumns) + kListing);
  records::SampleInfo s;
  std::size_t n = 0;
  while (sqlite3_step(q.get()) == SQLITE_ROW) {
    if (!detail::fill_library_row(q.get(), s)) continue;
    each(s);
    ++n;
  }
  return n;
}

}  // namespace

namespace detail {

std::vector<records::SampleInfo> read_listing(SQLite::Database& conn) {
  // Each row is read straight into its place in the list, sized once from
  // the table's row count (an upper bound of the listing, which the limit
  // caps): growing it row by row moved every record about twice over.
  std::vector<records::SampleInfo> out;
  {
    detail::RawStatement c(conn, "SELECT count(*) FROM sounds");  // an upper bound
    if (sqlite3_step(c.get()) == SQLITE_ROW) out.reserve(static_cast<std::size_t>(sqlite3_column_int64(c.get(), 0)));
  }
  detail::RawStatement q(conn, std::string(kColumns) + kAllSounds);
  while (sqlite3_step(q.get()) == SQLITE_ROW)
    if (!detail::fill_library_row(q.get(), out.emplace_back())) out.pop_back();
  return out;
}

}  // namespace detail

namespace {

// How many sounds the listing offers. The file keeps the number beside the
// rows, changed by triggers in the transaction of every row change, so a page
// that says it costs the same in any library; a file that could not take the
// number (opened read-only since) is counted row by row as before.
std::int64_t listed_sound_count(SQLite::Database& conn) {
  std::optional<detail::RawStatement> kept;
  try {
    kept.emplace(conn, "SELECT sounds FROM sounds_listed_count WHERE one = 1");
  } catch (const SQLite::Exception&) {
  }
  if (kept) {
    const int rc = sqlite3_step(kept->get());
    if (rc == SQLITE_ROW && sqlite3_column_type(kept->get(), 0) == SQLITE_INTEGER)
      return sqlite3_column_int64(kept->get(), 0);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw SQLite::Exception(conn.getHandle(), rc);
  }
  detail::RawStatement c(conn, "SELECT count(*) FROM sounds WHERE rating >= 0 AND unreadable IS NOT 1");
  const int rc = sqlite3_step(c.get());
  if (rc != SQLITE_ROW) throw SQLite::Exception(conn.getHandle(), rc);
  return sqlite3_column_int64(c.get(), 0);
}

}  // namespace

Result<std::int64_t> listable_sound_count(const LibraryDb& db) {
  return detail::guarded_read("listable_sound_count", db, [&]() -> Result<std::int64_t> {
    auto conn = detail::open(db.path);
    return listed_sound_count(conn);
  });
}

Result<std::vector<records::SampleInfo>> load_library_sounds(const LibraryDb& db) {
  return detail::guarded_read("load_library_sounds", db, [&]() -> Result<std::vector<records::SampleInfo>> {
    auto conn = detail::open(db.path);
    return detail::read_listing(conn);
  });
}

Result<std::size_t> for_each_library_sound(const LibraryDb& db,
                                           const std::function<void(const records::SampleInfo&)>& each) {
  std::size_t handed = 0;
  return detail::guarded_read("load_library_sounds", db, [&]() -> Result<std::size_t> {
    // Rows already handed on cannot be taken back: a listing that failed part
    // way is not tried again from the start.
    if (handed > 0) return std::unexpected(Error{SQLITE_ABORT, "the listing failed part way"});
    auto conn = detail::open(db.path);
    detail::small_page_cache(conn);
    return stream_listing(conn, [&](const records::SampleInfo& row) {
      ++handed;
      each(row);
    });
  });
}

namespace {

// A statement that reads `from` through the named index when the file has it
// (the planner prefers the table's own order for these, and walks every row
// in it); a library file that could not take the index yet (opened read-only
// since) is read without it.
std::unique_ptr<detail::RawStatement> through_index(SQLite::Database& conn, const std::string& select,
                                                    const char* index, const std::string& rest) {
  try {
    return std::make_unique<detail::RawStatement>(conn, select + " FROM sounds INDEXED BY " + index + " " + rest);
  } catch (const SQLite::Exception&) {
    return std::make_unique<detail::RawStatement>(conn, select + " FROM sounds " + rest);
  }
}

constexpr const char* kListed = "WHERE rating >= 0 AND unreadable IS NOT 1";

}  // namespace

Result<ListingPage> for_each_listing_page(const LibraryDb& db, std::int64_t offset, std::optional<std::int64_t> after,
                                          std::int64_t limit,
                                          const std::function<void(const records::SampleInfo&)>& each) {
  std::size_t handed = 0;
  return detail::guarded_read("for_each_listing_page", db, [&]() -> Result<ListingPage> {
    if (handed > 0) return std::unexpected(Error{SQLITE_ABORT, "the listing failed part way"});
    auto conn = detail::open(db.path);
    // One read transaction: a scan storing rows meanwhile cannot make the
    // count disagree with the page.
    conn.exec("BEGIN");
    ListingPage page;
    page.total = listed_sound_count(conn);
    int rc = SQLITE_OK;
    // The page starts below a key: the one given, or the id `offset` places
    // down the listing, found on the listing's own index of ids (a walk over
    // ids only, not over rows).
    std::int64_t below = after ? *after : std::numeric_limits<std::int64_t>::max();
    if (!after && offset > 0) {
      const auto k =
          through_index(conn, "SELECT id", "sounds_listed", std::string(kListed) + " ORDER BY id DESC LIMIT 1 OFFSET ?1");
      sqlite3_bind_int64(k->get(), 1, offset - 1);
      rc = sqlite3_step(k->get());
      if (rc == SQLITE_DONE) {
        conn.exec("COMMIT");
        return page;  // past the end: an empty page
      }
      if (rc != SQLITE_ROW) throw SQLite::Exception(conn.getHandle(), rc);
      below = sqlite3_column_int64(k->get(), 0);
    }
    // One row more than the page, to tell whether more follow.
    detail::RawStatement q(conn, std::string(kColumns) + ", id FROM sounds " + kListed +
                                     " AND id < ?2 ORDER BY id DESC LIMIT ?1");
    sqlite3_bind_int64(q.get(), 1, limit + 1);
    sqlite3_bind_int64(q.get(), 2, below);
    const int id_column = sqlite3_column_count(q.get()) - 1;
    records::SampleInfo s;
    std::int64_t read = 0;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
      if (++read > limit) {
        page.more = true;
        break;
      }
      // A row that cannot be read back is passed over; the next page still
      // starts below it.
      page.last_key = sqlite3_column_int64(q.get(), id_column);
      if (!detail::fill_library_row(q.get(), s)) continue;
      ++handed;
      each(s);
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw SQLite::Exception(conn.getHandle(), rc);
    conn.exec("COMMIT");
    return page;
  });
}

Result<std::int64_t> for_each_library_page(const LibraryDb& db, std::int64_t offset, std::int64_t limit,
                                           const std::function<void(const records::SampleInfo&)>& each) {
  auto page = for_each_listing_page(db, offset, std::nullopt, limit, each);
  if (!page) return std::unexpected(page.error());
  return page->total;
}

Result<std::vector<records::SampleInfo>> kit_sounds(const LibraryDb& db, std::int64_t kit_id) {
  return detail::guarded_read("kit_sounds", db, [&]() -> Result<std::vector<records::SampleInfo>> {
    auto conn = detail::open(db.path);
    // Links are inserted in pad order, so their row order is the pad order.
    SQLite::Statement q(conn, std::string(kColumns) +
                                  "FROM kit_sounds ks INNER JOIN sounds s ON s.id = ks.sound_id "
                                  "WHERE ks.kit_id = ?1 ORDER BY ks.rowid");
    q.bind(1, kit_id);
    return detail::read_library_rows(q);
  });
}

Result<std::int64_t> banished_sound_count(const LibraryDb& db) {
  return detail::guarded_read("banished_sound_count", db, [&]() -> Result<std::int64_t> {
    auto conn = detail::open(db.path);
    const auto q = through_index(conn, "SELECT COUNT(*)", "sounds_banished", "WHERE rating < 0 AND unreadable IS NOT 1");
    const int rc = sqlite3_step(q->get());
    if (rc != SQLITE_ROW) throw SQLite::Exception(conn.getHandle(), rc);
    return sqlite3_column_int64(q->get(), 0);
  });
}

Result<std::int64_t> rated_sound_count(const LibraryDb& db) {
  return detail::guarded_read("rated_sound_count", db, [&]() -> Result<std::int64_t> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn, "SELECT COUNT(*) FROM sounds WHERE rating != 0");
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
  });
}

Result<void> rate_sound(const LibraryDb& db, const std::string& filepath, std::int32_t rating,
                        const std::string& vibe) {
  return detail::guarded([&]() -> Result<void> {
    auto conn = detail::open(db.path);
    {
      SQLite::Statement up(conn, "UPDATE sounds SET rating = ?1 WHERE filepath = ?2");
      up.bind(1, rating);
      up.bind(2, filepath);
      up.exec();
    }
    std::int64_t id = 0;
    try {
      SQLite::Statement q(conn, "SELECT id FROM sounds WHERE filepath = ?1");
      q.bind(1, filepath);
      if (!q.executeStep() || q.getColumn(0).getType() != SQLITE_INTEGER) return {};
      id = q.getColumn(0).getInt64();
    } catch (const std::exception&) {
      return {};
    }
    SQLite::Statement ins(conn, "INSERT INTO style_ratings (sound_id, vibe, rating) VALUES (?1, ?2, ?3)");
    ins.bind(1, id);
    ins.bind(2, vibe);
    ins.bind(3, rating);
    ins.exec();
    return {};
  });
}

Result<bool> rate_listed_sound(const LibraryDb& db, const std::string& filepath, std::int32_t rating,
                               const std::string& vibe) {
  return detail::guarded([&]() -> Result<bool> {
    auto conn = detail::open(db.path);
    SQLite::Transaction tx(conn);
    std::int64_t id = 0;
    {
      SQLite::Statement q(conn, std::string("SELECT id FROM sounds WHERE filepath = ?1 AND ") + detail::kReadable);
      q.bind(1, filepath);
      if (!q.executeStep() || q.getColumn(0).getType() != SQLITE_INTEGER) return false;
      id = q.getColumn(0).getInt64();
    }
    SQLite::Statement up(conn, "UPDATE sounds SET rating = ?1 WHERE id = ?2");
    up.bind(1, rating);
    up.bind(2, id);
    up.exec();
    SQLite::Statement ins(conn, "INSERT INTO style_ratings (sound_id, vibe, rating) VALUES (?1, ?2, ?3)");
    ins.bind(1, id);
    ins.bind(2, vibe);
    ins.bind(3, rating);
    ins.exec();
    tx.commit();
    return true;
  });
}

Result<std::vector<StoredRole>> stored_roles(const LibraryDb& db) {
  return detail::guarded_read("stored_roles", db, [&]() -> Result<std::vector<StoredRole>> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn,
                        "SELECT filepath, filename, category_heuristic, duration, peak_db, perc_type, ac_rms_db IS NOT NULL "
                        "FROM sounds "
                        "WHERE rating >= 0 AND unreadable IS NOT 1 ORDER BY id");
    std::vector<StoredRole> out;
    while (q.executeStep()) {
      if (q.getColumn(0).getType() != SQLITE_TEXT) continue;
      StoredRole& r = out.emplace_back();
      r.filepath = q.getColumn(0).getString();
      r.filename = q.getColumn(1).getString();
      r.category = q.getColumn(2).getString();
      r.duration = static_cast<float>(q.getColumn(3).getDouble());
      r.peak_db = static_cast<float>(q.getColumn(4).getDouble());
      if (q.getColumn(5).getType() == SQLITE_TEXT) r.perc_type = q.getColumn(5).getString();
      r.identified = q.getColumn(6).getInt() != 0;
    }
    return out;
  });
}

Result<std::uint64_t> set_sound_categories(const LibraryDb& db, std::span<const CategoryChange> changes) {
  return detail::guarded([&]() -> Result<std::uint64_t> {
    auto conn = detail::open(db.path);
    detail::Tx tx(conn);
    SQLite::Statement read(conn, "SELECT tags FROM sounds WHERE filepath = ?1 AND category_heuristic = ?2");
    SQLite::Statement up(conn,
                         "UPDATE sounds SET category_heuristic = ?1, tags = ?2, perc_type = ?5 "
                         "WHERE filepath = ?3 AND category_heuristic = ?4");
    std::uint64_t changed = 0;
    for (const auto& c : changes) {
      read.reset();
      read.bind(1, c.filepath);
      read.bind(2, c.was);
      if (!read.executeStep()) continue;
      std::string tags = read.getColumn(0).getString();
      read.reset();
      // The description names the role it was built with: it names the new one.
      const std::string old_line = "Role: " + c.was;
      for (std::size_t at = tags.find(old_line); at != std::string::npos; at = tags.find(old_line, at + 1)) {
        const std::size_t end = at + old_line.size();
        const bool whole =
            (at == 0 || tags[at - 1] == ' ' || tags[at - 1] == ',') && (end == tags.size() || tags[end] == ',');
        if (!whole) continue;
        tags.replace(at, old_line.size(), "Role: " + c.category);
        break;
      }
      up.reset();
      up.bind(1, c.category);
      up.bind(2, tags);
      up.bind(3, c.filepath);
      up.bind(4, c.was);
      if (c.perc_type)
        up.bind(5, *c.perc_type);
      else
        up.bind(5);
      changed += static_cast<std::uint64_t>(up.exec());
    }
    tx.commit();
    return changed;
  });
}

Result<void> delete_sound(const LibraryDb& db, const std::string& filepath) {
  return detail::guarded([&]() -> Result<void> {
    auto conn = detail::open(db.path);
    SQLite::Statement st(conn, "DELETE FROM sounds WHERE filepath = ?1");
    st.bind(1, filepath);
    st.exec();
    return {};
  });
}

Result<void> remove_scan_path(const LibraryDb& db, const std::string& path) {
  if (text::trim(path).empty()) return std::unexpected(Error{-1, "the folder path is empty"});
  return detail::guarded([&]() -> Result<void> {
    auto conn = detail::open(db.path);
    detail::Tx tx(conn);
    {
      SQLite::Statement st(conn, "DELETE FROM scan_paths WHERE path = ?1");
      st.bind(1, path);
      st.exec();
    }
    // A sound that another registered folder still holds (the folder lies
    // inside it, or it lies inside the folder) stays in the library.
    std::vector<std::string> others;
    {
      SQLite::Statement q(conn, "SELECT path FROM scan_paths");
      while (q.executeStep())
        if (detail::ctype(q, 0) == SQLITE_TEXT) others.push_back(detail::ctext(q, 0));
    }
    std::vector<std::int64_t> doomed;
    {
      SQLite::Statement q(conn, std::string("SELECT id, filepath FROM sounds WHERE ") + detail::kMembership);
      detail::bind_membership(q, 1, path);
      while (q.executeStep()) {
        const std::string_view fp = detail::cview(q, 1);
        bool kept = false;
        for (const auto& o : others)
          if (in_folder(fp, o)) {
            kept = true;
            break;
          }
        if (!kept) doomed.push_back(detail::cint(q, 0));
      }
    }
    SQLite::Statement del(conn, "DELETE FROM sounds WHERE id = ?1");
    for (std::int64_t id : doomed) {
      del.bind(1, id);
      del.exec();
      del.reset();
    }
    tx.commit();
    return {};
  });
}

Result<std::vector<std::string>> list_scan_paths(const LibraryDb& db) {
  return detail::guarded_read("list_scan_paths", db, [&]() -> Result<std::vector<std::string>> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn, "SELECT path FROM scan_paths");
    std::vector<std::string> out;
    auto& st = q;
    while (st.tryExecuteStep() == SQLITE_ROW)
      if (detail::ctype(st, 0) == SQLITE_TEXT) out.push_back(detail::ctext(st, 0));
    return out;
  });
}

Result<std::vector<records::SampleInfo>> folder_sounds(const LibraryDb& db, const std::string& folder,
                                                       std::int64_t limit, std::int64_t offset) {
  return detail::guarded_read("folder_sounds", db, [&]() -> Result<std::vector<records::SampleInfo>> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn, std::string(kColumns) + "FROM sounds WHERE ((" + detail::kMembership +
                                  ") OR folder_path = ?1) AND " + detail::kReadable +
                                  " ORDER BY filename ASC, id ASC LIMIT ?4 OFFSET ?5");
    detail::bind_membership(q, 1, folder);
    q.bind(4, limit);
    q.bind(5, offset);
    return detail::read_library_rows(q);
  });
}

std::pair<std::string_view, bool> StoredStamps::kept_text(std::string_view path) const {
  if (!prefix_.empty() && path.size() > prefix_.size() && path.starts_with(prefix_))
    return {path.substr(prefix_.size()), false};
  return {path, true};
}

std::string_view StoredStamps::text_of(const Row& row) const {
  return std::string_view(blocks_[row.at >> kBlockBits]).substr(row.at & ((1u << kBlockBits) - 1), row.kept & ~kWhole);
}

void StoredStamps::add(std::string_view path, const Entry& entry) {
  const auto [text, whole] = kept_text(path);
  constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;
  // A text longer than a block, or one past the last block a row can name,
  // is not kept: its file is read again.
  if (text.size() >= kBlock || text.size() >= kWhole) return;
  if (blocks_.empty() || blocks_.back().size() + text.size() > kBlock) {
    if (blocks_.size() >= (std::size_t{1} << (32 - kBlockBits))) return;
    blocks_.emplace_back().reserve(kBlock);
  }
  std::string& block = blocks_.back();
  const auto at = static_cast<std::uint32_t>(((blocks_.size() - 1) << kBlockBits) | block.size());
  block.append(text);
  rows_.push_back({entry, at, static_cast<std::uint32_t>(text.size()) | (whole ? kWhole : 0)});
}

void StoredStamps::index() {
  // The last block gives back what it did not use.
  if (!blocks_.empty()) blocks_.back().shrink_to_fit();
  std::size_t cap = 16;
  while (cap < 2 * rows_.size()) cap *= 2;
  slots_.assign(cap, 0);
  for (std::uint32_t r = 0; r < rows_.size(); ++r) {
    const Row& row = rows_[r];
    const std::string_view text = text_of(row);
    for (std::size_t i = std::hash<std::string_view>{}(text) & (cap - 1);; i = (i + 1) & (cap - 1)) {
      if (slots_[i] == 0) {
        slots_[i] = r + 1;
        break;
      }
      const Row& other = rows_[slots_[i] - 1];
      if (other.kept == row.kept && text_of(other) == text) break;  // the first row is kept
    }
  }
}

const StoredStamps::Entry* StoredStamps::find(std::string_view path) const {
  if (slots_.empty()) return nullptr;
  const auto [text, whole] = kept_text(path);
  const std::uint32_t kept = static_cast<std::uint32_t>(text.size()) | (whole ? kWhole : 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(text) & mask; slots_[i] != 0; i = (i + 1) & mask) {
    const Row& row = rows_[slots_[i] - 1];
    if (row.kept == kept && text_of(row) == text) return &row.entry;
  }
  return nullptr;
}

Result<StoredStamps> stored_file_stamps(const LibraryDb& db, const std::string& folder) {
  return detail::guarded_read("stored_file_stamps", db, [&]() -> Result<StoredStamps> {
    auto conn = detail::open(db.path);
    // Only rows a scan would store as they are (detail::kStampedRow), read
    // from the index that holds just those rows and just these columns.
    std::string sql;
    for (const char* branch : detail::kMembershipBranches) {
      if (!sql.empty()) sql += " UNION ALL ";
      sql += std::string("SELECT filepath, file_size, file_mtime_ns, unreadable = 1 FROM sounds WHERE (") + branch +
             ") AND folder_path = ?1 AND " + detail::kStampedRow;
    }
    detail::RawStatement q(conn, sql);
    sqlite3_stmt* st = q.get();
    if (detail::bind_membership(st, 1, folder) != SQLITE_OK) throw SQLite::Exception(conn.getHandle());
    StoredStamps out;
    out.set_prefix(detail::member_prefix(folder));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (detail::ctype(st, 0) != SQLITE_TEXT || detail::ctype(st, 1) != SQLITE_INTEGER ||
          detail::ctype(st, 2) != SQLITE_INTEGER)
        continue;
      out.add(detail::cview(st, 0), {FileStamp{detail::cint(st, 1), detail::cint(st, 2)}, detail::cint(st, 3) != 0});
    }
    if (rc != SQLITE_DONE) throw SQLite::Exception(conn.getHandle(), rc);
    out.index();
    return out;
  });
}

std::optional<records::SampleInfo> pick_replacement_sound(const LibraryDb& db, const std::string& category,
                                                          const std::vector<std::string>& exclude,
                                                          float silence_floor_db) {
  try {
    auto conn = detail::open(db.path);
    std::string sql =
        "SELECT filepath, filename, category_heuristic, perc_type, duration, bpm, note, brightness, rating FROM sounds "
        "WHERE category_heuristic = ?1 AND unreadable IS NOT 1 AND COALESCE(peak_db, 0) >= ?2";
    for (std::size_t i = 0; i < exclude.size(); ++i) sql += " AND filepath != ?";
    sql += " ORDER BY rating DESC, RANDOM() LIMIT 1";
    SQLite::Statement q(conn, sql);
    if (q.getBindParameterCount() != static_cast<int>(exclude.size() + 2)) return std::nullopt;
    q.bind(1, category);
    q.bind(2, static_cast<double>(silence_floor_db));
    for (std::size_t i = 0; i < exclude.size(); ++i) q.bind(static_cast<int>(i + 3), exclude[i]);
    auto& st = q;
    if (st.tryExecuteStep() != SQLITE_ROW) return std::nullopt;
    records::SampleInfo s;
    for (int c : {0, 1, 2, 6})
      if (detail::ctype(st, c) != SQLITE_TEXT) return std::nullopt;
    s.filepath = detail::ctext(st, 0);
    s.filename = detail::ctext(st, 1);
    s.category_heuristic = detail::ctext(st, 2);
    int t = detail::ctype(st, 3);
    if (t == SQLITE_TEXT)
      s.perc_type = detail::ctext(st, 3);
    else if (t != SQLITE_NULL)
      return std::nullopt;
    if (!is_number(detail::ctype(st, 4)) || detail::ctype(st, 5) != SQLITE_INTEGER ||
        !(is_number(detail::ctype(st, 7)) || detail::ctype(st, 7) == SQLITE_NULL) ||
        detail::ctype(st, 8) != SQLITE_INTEGER)
      return std::nullopt;
    s.duration = static_cast<float>(detail::cdouble(st, 4));
    auto bpm = detail::cint(st, 5);
    auto rating = detail::cint(st, 8);
    if (bpm < 0 || bpm > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (rating < std::numeric_limits<std::int32_t>::min() || rating > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    s.bpm = static_cast<std::uint32_t>(bpm);
    s.note = detail::ctext(st, 6);
    s.brightness = is_number(detail::ctype(st, 7)) ? static_cast<float>(detail::cdouble(st, 7)) : 0.0f;
    s.rating = static_cast<std::int32_t>(rating);
    s.peak_db = -0.5f;
    s.rms_db = -12.0f;
    s.sample_rate = 44100;
    s.channels = 2;
    s.bit_depth = 16;
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace db
