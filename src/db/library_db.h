// db: the sample library, one SQLite file (sound_library.db).
//
// Tables: sounds (the catalogue, one row per file path), scan_paths (library
// folders with their scan checkpoints), kit_history and kit_sounds (generated
// kits and the sounds they used), style_ratings (ratings given for a style).
//
// Every operation opens a connection of its own (read-write, create, URI names,
// no per-connection mutex, extended result codes, busy time-out 5000 ms), runs
// prepared statements with bound parameters only, and closes the connection
// before it returns; concurrent requests meet only in SQLite's file locks.
// Multi-row writes run in one transaction.
//
// Folder membership (removing a folder, folder listings, statistics) means: the
// file path equals the folder text, or begins with the folder text followed by a
// path separator ("/S/Drums" never takes "/S/Drums2/x.wav"). Letter case is exact
// on Linux and compared without regard to ASCII case on Windows and macOS.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "records/library_replies.h"
#include "records/sample_info.h"

namespace db {

struct LibraryDb {
  std::filesystem::path path;
};

// SQLite's (or the binding's) failure: extended result code and message. Code -1
// marks a request this module refuses itself.
struct Error {
  int code = 0;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// Resolves the library file, creates its folder, the tables and the column
// migrations of older layouts; every failure on the way is absorbed. Never fails.
LibraryDb init_database();
// Where init_database puts the file: ./data when that exists, else under APPDATA,
// else under XDG_DATA_HOME (when absolute) or HOME/.local/share, in the folder
// mpc-pellucine; else the working folder. With XDG_DATA_HOME set, a library
// already below HOME/.local/share and none yet in XDG_DATA_HOME is still found
// where it is.
std::filesystem::path resolve_library_path();
// The schema and migrations on an explicit file (init_database's work after
// resolving; tests use it on temporary files).
void create_schema(const std::filesystem::path& file);

// Empties all five tables in one transaction.
Result<void> wipe_library(const LibraryDb& db);

// ---- the catalogue ---------------------------------------------------------
// Inserts or updates by file path in one transaction; a known path keeps its
// rating, id and creation time and loses its file stamp (what is stored may
// no longer be what the scan read from the file). All rows are stored, or none.
Result<std::uint64_t> upsert_sounds(const LibraryDb& db, std::span<const records::SampleInfo> samples);
inline Result<std::uint64_t> upsert_sounds(const LibraryDb& db, const std::vector<records::SampleInfo>& samples) {
  return upsert_sounds(db, std::span<const records::SampleInfo>(samples));
}
// Every sound rated 0 or more, newest row first. Rows that cannot be read
// back are skipped, and so are files no reader decoded (kept in the catalogue
// as unreadable). sample_rate/channels/bit_depth are the header's, 0 in rows
// stored before the format was kept.
Result<std::vector<records::SampleInfo>> load_library_sounds(const LibraryDb& db);
// The listing shown to the producer: the same sounds in the same order, at
// most the newest 50,000, handed one at a time to `each` as they are read,
// without gathering them (the record is reused from row to row). Returns how
// many were handed over.
Result<std::size_t> for_each_library_sound(const LibraryDb& db,
                                           const std::function<void(const records::SampleInfo&)>& each);
// One page of every listable sound (the listing's order, without its cap):
// the rows from `offset` on, at most `limit`, handed to `each` as they are
// read, and how many listable sounds there are in all, read together so that
// the count and the page agree.
Result<std::int64_t> for_each_library_page(const LibraryDb& db, std::int64_t offset, std::int64_t limit,
                                           const std::function<void(const records::SampleInfo&)>& each);
// How many sounds load_library_sounds gives (the listing's whole, of which
// it may show only a part).
Result<std::int64_t> listable_sound_count(const LibraryDb& db);
// How many readable sounds the producer banished: the listing leaves them out.
Result<std::int64_t> banished_sound_count(const LibraryDb& db);
// The sounds a recorded kit links to, in the order the kit listed them (pad
// order); a link whose sound is gone gives nothing.
Result<std::vector<records::SampleInfo>> kit_sounds(const LibraryDb& db, std::int64_t kit_id);
// Sounds rated other than 0.
Result<std::int64_t> rated_sound_count(const LibraryDb& db);
// Those sounds themselves, banished ones too, newest first, at most 50,000;
// files no reader decoded are left out.
Result<std::vector<records::SampleInfo>> rated_sounds(const LibraryDb& db);
Result<void> rate_sound(const LibraryDb& db, const std::string& filepath, std::int32_t rating, const std::string& vibe);
Result<void> delete_sound(const LibraryDb& db, const std::string& filepath);
// Drops the folder's scan_paths row and every sound in the folder that no other
// registered folder holds (a folder inside it, or one it lies inside). A blank
// folder text is refused (it would name every file).
Result<void> remove_scan_path(const LibraryDb& db, const std::string& path);
Result<std::vector<std::string>> list_scan_paths(const LibraryDb& db);
// Sounds in the folder or whose stored folder is the folder text, by file name,
// from position `offset` on, at most `limit` (negative: no limit). Files that
// no reader decoded are not listed.
Result<std::vector<records::SampleInfo>> folder_sounds(const LibraryDb& db, const std::string& folder,
                                                       std::int64_t limit, std::int64_t offset = 0);
// What the re-catalog reads of a stored sound to decide whether its role is
// to be measured.
struct StoredRole {
  std::string filepath;
  std::string filename;
  std::string category;
  float duration = 0.0f;
  float peak_db = 0.0f;
  std::optional<std::string> perc_type;
  // Stored by a scan that measured what the sound is (none: an older row).
  bool identified = false;
};
// Every sound a kit may choose from (rated 0 or more, decoded), oldest first.
Result<std::vector<StoredRole>> stored_roles(const LibraryDb& db);
// A re-catalog's result for one sound: its category becomes `category` and
// its percussion type `perc_type` (none clears it) when the category is still
// `was` (a scan in between wins), and the role line of its tags ("Role:
// Hihat") follows.
struct CategoryChange {
  std::string filepath;
  std::string was;
  std::string category;
  std::optional<std::string> perc_type;
};
// The changes in one transaction; answers how many rows changed.
Result<std::uint64_t> set_sound_categories(const LibraryDb& db, std::span<const CategoryChange> changes);
// The best-rated sound of the category (random among equals) that is none of
// `exclude` and whose measured peak reaches `silence_floor_db` (a silent file
// is no replacement, however it is rated); none when there is none or
// anything fails.
std::optional<records::SampleInfo> pick_replacement_sound(const LibraryDb& db, const std::string& category,
                                                          const std::vector<std::string>& exclude,
                                                          float silence_floor_db);

// What a read of the listing for a kit's pool may leave out. Each field names
// rows to leave out; every other row of the listing is read, in the listing's
// order. Texts are compared with only the ASCII letters folded to lower case.
struct PoolBounds {
  // Rows whose duration is a number above this.
  std::optional<double> longest;
  // Loops by their type or category: sample type "loop" with a tempo or of
  // 2 s at most, or category "loop" (a loop known only by its name, or typed
  // "loop" for its length alone, is the caller's to tell apart).
  bool no_loops = false;
  // Rows whose category is one of these lower-case texts.
  std::vector<std::string> categories_out;
  // When not empty: rows whose category contains none of these lower-case
  // texts (which hold no "%" or "_").
  std::vector<std::string> category_words;
  // When not 0 and the library holds more rows than this: an even draw of
  // this many of the rows the other bounds leave in (every stored row as
  // likely as any other, by row ids drawn from `sample_seed`; the same seed
  // on the same library draws the same rows), in the order drawn. When
  // the draw cannot find that many (few rows qualify), every qualifying row.
  // A kit's cost then stays that of a library of this size, however large
  // the library grows, and no part of it is left out for good.
  std::size_t sample_size = 0;
  std::uint64_t sample_seed = 0;
};

// The library as one operation reads it: a connection of its own and one read
// transaction from the first read to the snapshot's end, so that several reads
// agree as the parts of one listing would. The category reads go through an
// index on the category, so a swap reads the few thousand sounds its rule can
// choose from instead of the whole catalogue. A read that fails answers the
// error, reported as the listings report theirs.
class LibrarySnapshot {
 public:
  explicit LibrarySnapshot(const LibraryDb& db);
  ~LibrarySnapshot();
  LibrarySnapshot(const LibrarySnapshot&) = delete;
  LibrarySnapshot& operator=(const LibrarySnapshot&) = delete;

  // load_library_sounds' sounds.
  Result<std::vector<records::SampleInfo>> sounds();
  // The sounds of load_library_sounds whose category is exactly `category`, in
  // the same order, with only the fields a candidate rule reads (and those that
  // decide whether a row can be read at all): path, name, category, perc type,
  // duration, bpm, note, pitch, brightness, peak, rating and sample type.
  // rms_db, tags and folder_path are read as absent (-12, none, none); sound()
  // gives the whole record.
  Result<std::vector<records::SampleInfo>> category_sounds(const std::string& category);
  // The sounds of load_library_sounds less those the bounds leave out, in the
  // same order, whole records; SQLite leaves the rows out, so a narrow pool
  // costs only its own rows.
  Result<std::vector<records::SampleInfo>> pool_sounds(const PoolBounds& bounds);
  // Whether the sounds table holds more than `rows` rows in this snapshot
  // (begins it). Rows are counted only up to the bound: a count of them all
  // costs a pass over a whole index.
  Result<bool> holds_more_than(std::int64_t rows);
  // The whole record of `filepath` among load_library_sounds' sounds; none when
  // it is not one of them.
  Result<std::optional<records::SampleInfo>> sound(const std::string& filepath);
  // A row's name key: any text that a path alone decides (the same path
  // always gives the same key).
  using NameKey = std::function<std::string(std::string_view filepath)>;
  // The sounds of load_library_sounds whose name key is one of `keys`, in the
  // same order, whole records. The keys are kept in the file by row id as they
  // are made (one rule of keys per file: the name a pad copy of the sound
  // takes, see kitgen's copy_name_key), so that a later read makes keys only
  // for the rows stored since and finds the others through an index. A file
  // that cannot keep them has each row's key made on every read.
  Result<std::vector<records::SampleInfo>> named_sounds(const std::vector<std::string>& keys, const NameKey& key_of);
  // Ends the read transaction and closes the connection, so that nothing waits
  // on it while the operation goes on with other work; a later read begins a
  // new snapshot.
  void end();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- kits, usage, checkpoints ------------------------------------------------
// A new kit row and links to the catalogued sounds among `sample_paths`.
Result<std::int64_t> record_kit(const LibraryDb& db, const std::string& kit_name, const std::string& vibe,
                                const std::vector<std::string>& sample_paths);
// File path -> number of kits that used it (only sounds used at least once).
// With `keep`, only the paths it keeps: a request that scores a pool of a few
// thousand sounds holds their counts, not those of every sound ever used.
Result<std::unordered_map<std::string, std::int64_t>> sound_usage_counts(
    const LibraryDb& db, const std::function<bool(std::string_view)>& keep = {});
// File paths used by the newest `kit_count` kits (negative: all kits).
Result<std::unordered_set<std::string>> recent_kit_sound_paths(const LibraryDb& db, std::int64_t kit_count);
// Deletes every kit and link, in one transaction.
Result<void> clear_kit_history(const LibraryDb& db);

// The pad layout a kit folder was built with, by the folder's path text as the
// exporter gave it: the layout's JSON as the layout studio stores it (id, name
// and every slot), kept whole so that the kit plays it again after the layout
// was changed or deleted. A later build of the folder replaces it. Kept apart
// from the history, which a clear empties while the kits stay on disk.
Result<void> remember_kit_layout(const LibraryDb& db, const std::string& kit_dir, const std::string& layout_json);
// The JSON remember_kit_layout kept for the folder, none when it kept none.
Result<std::optional<std::string>> kit_layout(const LibraryDb& db, const std::string& kit_dir);

struct ScanCheckpoint {
  std::int64_t checkpoint_index = 0;
  std::int64_t total_files = 0;
  std::string checkpoint_last_file;
  std::string status;
};
Result<void> upsert_scan_checkpoint(const LibraryDb& db, const std::string& path, std::int64_t checkpoint_index,
                                    std::int64_t total_files, const std::string& last_file, const std::string& status);
std::optional<ScanCheckpoint> get_scan_checkpoint(const LibraryDb& db, const std::string& path);

// A scan's batches and the checkpoint written after each, stored by one store
// in one transaction: for each batch in order, its sounds (as upsert_sounds)
// and then the folder's checkpoint (as upsert_scan_checkpoint). A scan whose
// analysis runs ahead of the disk hands over several finished batches at
// once; either all of them are stored or none.
// What a scan saw of a file before it read it: its size and modification time
// (nanoseconds since the epoch). A scan that finds both unchanged does not
// read the file again.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct ScanBatch {
  std::span<const records::SampleInfo> samples;
  std::int64_t checkpoint_index = 0;
  std::int64_t total_files = 0;
  std::string last_file;
  // Empty (every file was decoded), or one flag per sample: 1 for a file no
  // reader decoded, stored as unreadable.
  std::span<const std::uint8_t> unreadable = {};
  // The stamp of each sample, in the same order; empty, or an entry without
  // a value, where none was taken. A sound stored without one is read again
  // by the next scan.
  std::span<const std::optional<FileStamp>> stamps = {};
};

// A scan's writer stores them batch after batch: one connection for the
// whole scan, its statements prepared once, each store one transaction. The
// library is in write-ahead-log mode, and SQLite folds the log back into the
// file (with its fsyncs) whenever the last connection to the file closes; with
// a connection per batch a scan would pay that after every batch, while this
// one keeps the log attached, so a batch commit is an append to the log.
// After a failed store the next one starts on a fresh connection.
class ScanWriter {
 public:
  ScanWriter(const LibraryDb& db, std::string folder);
  ~ScanWriter();
  ScanWriter(const ScanWriter&) = delete;
  ScanWriter& operator=(const ScanWriter&) = delete;
  Result<void> store(std::span<const ScanBatch> batches, const std::string& status);

 private:
  struct State;
  std::filesystem::path path_;
  std::string folder_;
  std::unique_ptr<State> state_;
};

// The stamps stored for the sounds that the scan of `folder` stored last,
// read in one pass over the folder's rows: for each row whose folder_path is
// the folder text and whose stamp is known, the file path, its stamp and
// whether no reader decoded the file. Rows written by anything but a scan
// carry none. A row a scan would not keep as it is (stored before the format,
// or pitch and brightness, were measured) is left out, so that its file is
// read again. A library of a million sounds in one folder is held in a few
// tens of megabytes: each path once, without the folder's own text before it,
// in blocks that never move as more come; a row of fixed size; a flat look-up
// table. A look-up hashes the path once.
class StoredStamps {
 public:
  struct Entry {
    FileStamp stamp;
    // No reader decoded the file: a scan reads it again each time (it may
    // have become readable), and one still unreadable with this stamp
    // changes nothing in its row.
    bool unreadable = false;
  };
  // The text every path of the folder starts with (the folder and its
  // separator), held once instead of in every row; given before the rows.
  void set_prefix(std::string prefix) { prefix_ = std::move(prefix); }
  // The entry of `path`, or none.
  const Entry* find(std::string_view path) const;
  std::size_t size() const { return rows_.size(); }
  // For the read: rows are added, then the look-up table is built once.
  void add(std::string_view path, const Entry& entry);
  void index();

 private:
  struct Row {
    Entry entry;
    std::uint32_t at;    // block number (high bits) and place in the block
    std::uint32_t kept;  // the length of the text kept, and kWhole
  };
  static constexpr std::uint32_t kWhole = 1u << 31;  // kept whole: the path does not start with the prefix
  static constexpr unsigned kBlockBits = 22;       // blocks of 4 MB
  // The text a row of `path` keeps, and whether that is the whole path.
  std::pair<std::string_view, bool> kept_text(std::string_view path) const;
  std::string_view text_of(const Row& row) const;
  std::string prefix_;
  std::vector<std::string> blocks_;
  std::deque<Row> rows_;
  std::vector<std::uint32_t> slots_;  // row number + 1, or 0 for an empty slot
};

// A failed read gives the error (and the scan reads every file).
Result<StoredStamps> stored_file_stamps(const LibraryDb& db, const std::string& folder);

// ---- statistics ----------------------------------------------------------------
// Counts, categories, every folder with its checkpoint, online state and note and
// category spread (one pass over the sounds for all folders), recent kits.
// Fails only when no connection can be opened.
Result<records::LibraryStats> library_stats(const LibraryDb& db);

// ---- helpers ----------------------------------------------------------------------
// True when `filepath` lies in `folder` by the membership rule above.
bool in_folder(std::string_view filepath, std::string_view folder);

}  // namespace db
