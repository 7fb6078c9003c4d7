// Kit history, sound usage and scan checkpoints.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "db/catalogue_internal.h"
#include "db/sqlite_util.h"

namespace db {

namespace {}  // namespace

Result<std::int64_t> record_kit(const LibraryDb& db, const std::string& kit_name, const std::string& vibe,
                                const std::vector<std::string>& sample_paths) {
  return detail::guarded([&]() -> Result<std::int64_t> {
    auto conn = detail::open(db.path);
    detail::Tx tx(conn);
    {
      SQLite::Statement ins(conn, "INSERT INTO kit_history (kit_name, vibe) VALUES (?1, ?2)");
      ins.bind(1, kit_name);
      ins.bind(2, vibe);
      ins.exec();
    }
    std::int64_t kit_id = conn.getLastInsertRowid();
    SQLite::Statement find(conn, "SELECT id FROM sounds WHERE filepath = ?1");
    SQLite::Statement link(conn, "INSERT OR IGNORE INTO kit_sounds (kit_id, sound_id) VALUES (?1, ?2)");
    for (const auto& p : sample_paths) {
      // A path that is not catalogued, or whose lookup or link fails, is skipped.
      try {
        find.reset();
        find.bind(1, p);
        if (!find.executeStep() || find.getColumn(0).getType() != SQLITE_INTEGER) continue;
        std::int64_t sound_id = find.getColumn(0).getInt64();
        link.reset();
        link.bind(1, kit_id);
        link.bind(2, sound_id);
        link.exec();
      } catch (const std::exception&) {
      }
    }
    tx.commit();
    return kit_id;
  });
}

Result<std::unordered_map<std::string, std::int64_t>> sound_usage_counts(
    const LibraryDb& db, const std::function<bool(std::string_view)>& keep) {
  return detail::guarded([&]() -> Result<std::unordered_map<std::string, std::int64_t>> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn,
                        "SELECT s.filepath, COUNT(ks.kit_id)\n"
                        "  FROM sounds s\n"
                        "  INNER JOIN kit_sounds ks ON s.id = ks.sound_id\n"
                        "  GROUP BY ks.sound_id");
    std::unordered_map<std::string, std::int64_t> out;
    auto& st = q;
    while (st.tryExecuteStep() == SQLITE_ROW) {
      if (detail::ctype(st, 0) != SQLITE_TEXT) continue;
      const std::string_view path = detail::cview(st, 0);
      if (keep && !keep(path)) continue;
      out[std::string(path)] = detail::cint(st, 1);
    }
    return out;
  });
}

Result<std::unordered_set<std::string>> recent_kit_sound_paths(const LibraryDb& db, std::int64_t kit_count) {
  return detail::guarded([&]() -> Result<std::unordered_set<std::string>> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn,
                        "SELECT DISTINCT s.filepath FROM sounds s\n"
                        "  INNER JOIN kit_sounds ks ON s.id = ks.sound_id\n"
                        "  WHERE ks.kit_id IN (\n"
                        "    SELECT id FROM kit_history ORDER BY id DESC LIMIT ?1\n"
                        "  )");
    q.bind(1, kit_count);
    std::unordered_set<std::string> out;
    auto& st = q;
    while (st.tryExecuteStep() == SQLITE_ROW)
      if (detail::ctype(st, 0) == SQLITE_TEXT) out.insert(detail::ctext(st, 0));
    return out;
  });
}

Result<void> clear_kit_history(const LibraryDb& db) {
  return detail::guarded([&]() -> Result<void> {
    auto conn = detail::open(db.path);
    detail::Tx tx(conn);
    conn.exec("DELETE FROM kit_history");
    conn.exec("DELETE FROM kit_sounds");
    tx.commit();
    return {};
  });
}

Result<void> remember_kit_layout(const LibraryDb& db, const std::string& kit_dir, const std::string& layout_json) {
  return detail::guarded([&]() -> Result<void> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn,
                        "INSERT INTO kit_layouts (kit_dir, layout) VALUES (?1, ?2) ON CONFLICT(kit_dir) DO UPDATE SET "
                        "layout = excluded.layout, recorded_at = CURRENT_TIMESTAMP");
    q.bind(1, kit_dir);
    q.bind(2, layout_json);
    q.exec();
    return {};
  });
}

Result<std::optional<std::string>> kit_layout(const LibraryDb& db, const std::string& kit_dir) {
  return detail::guarded_read("kit_layout", db, [&]() -> Result<std::optional<std::string>> {
    auto conn = detail::open(db.path);
    SQLite::Statement q(conn, "SELECT layout FROM kit_layouts WHERE kit_dir = ?1");
    q.bind(1, kit_dir);
    if (!q.executeStep()) return std::optional<std::string>{};
    return std::optional<std::string>(q.getColumn(0).getString());
  });
}

namespace {

constexpr const char* kCheckpointUpsert =
    "INSERT INTO scan_paths (path, files_found, total_files, checkpoint_index, "
    "checkpoint_last_file, status, last_scanned_at)\n"
    "VALUES (?1, ?2, ?3, ?2, ?4, ?5, CURRENT_TIMESTAMP)\n"
    "ON CONFLICT(path) DO UPDATE SET\n"
    "  files_found = excluded.files_found,\n"
    "  total_files = excluded.total_files,\n"
    "  checkpoint_index = excluded.checkpoint_index,\n"
    "  checkpoint_last_file = excluded.checkpoint_last_file,\n"
    "  status = excluded.status,\n"
    "  last_scanned_at = CURRENT_TIMESTAMP";

void run_checkpoint(SQLite::Statement& st, const std::string& path, std::int64_t checkpoint_index,
                    std::int64_t total_files, const std::string& last_file, const std::string& status) {
  st.bind(1, path);
  st.bind(2, checkpoint_index);
  st.bind(3, total_files);
  st.bind(4, last_file);
  st.bind(5, status);
  st.exec();
  st.reset();
}

}  // namespace

void detail::upsert_checkpoint_row(SQLite::Database& conn, const std::string& path, std::int64_t checkpoint_index,
                                   std::int64_t total_files, const std::string& last_file, const std::string& status) {
  SQLite::Statement st(conn, kCheckpointUpsert);
  run_checkpoint(st, path, checkpoint_index, total_files, last_file, status);
}

Result<void> upsert_scan_checkpoint(const LibraryDb& db, const std::string& path, std::int64_t checkpoint_index,
                                    std::int64_t total_files, const std::string& last_file, const std::string& status) {
  return detail::guarded([&]() -> Result<void> {
    auto conn = detail::open(db.path);
    detail::upsert_checkpoint_row(conn, path, checkpoint_index, total_files, last_file, status);
    return {};
  });
}

namespace {

// Folds the log into the file on a thread of its own after each commit, while
// the scan goes on, so that the fold at the last close (copying the pages and
// syncing log and file) is left with only the batches since the last fold.
// Without a connection or a thread the close folds everything, as ever.
class LogFolder {
 public:
  explicit LogFolder(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &h_, detail::kOpenFlags, nullptr) != SQLITE_OK) {
      sqlite3_close(h_);
      h_ = nullptr;
      return;
    }
    // Reading the schema version attaches the connection to the log.
    sqlite3_exec(h_, "PRAGMA synchronous=NORMAL; PRAGMA schema_version", nullptr, nullptr, nullptr);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {  // no thread (or no memory for one): the close folds everything
    }
  }
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;
  ~LogFolder() {
    {
      std::lock_guard lk(m_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
    sqlite3_close(h_);
  }
  void committed() {
    {
      std::lock_guard lk(m_);
      due_ = true;
    }
    cv_.notify_one();
  }

 private:
  void run() noexcept {
    std::unique_lock lk(m_);
    for (;;) {
      cv_.wait(lk, [&] { return stop_ || due_; });
      if (stop_) return;
      due_ = false;
      lk.unlock();
      // Passive: never waits for the writer or a reader, folds what it can.
      sqlite3_wal_checkpoint_v2(h_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lk.lock();
    }
  }

  sqlite3* h_ = nullptr;
  std::mutex m_;
  std::condition_variable cv_;
  bool due_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace

// Holds the log open across the writer's close. The last connection's close
// folds the log into the file and deletes it; with this descriptor open the
// deletion only takes away its name, and the log's blocks are given back when
// the descriptor is closed, on a thread of its own. A file system that
// discards freed blocks on the device does so within the call that frees them,
// which took milliseconds at the end of every scan. Nothing is read or written
// through it, and a process that ends first leaves nothing behind: the system
// closes it.
class LogKeeper {
 public:
  explicit LogKeeper(const std::filesystem::path& file)
      : fd_(::open((file.native() + "-wal").c_str(), O_RDONLY | O_CLOEXEC)) {}
  LogKeeper(const LogKeeper&) = delete;
  LogKeeper& operator=(const LogKeeper&) = delete;
  ~LogKeeper() {
    if (fd_ < 0) return;
    const int fd = fd_;
    try {
      std::thread([fd] { ::close(fd); }).detach();
    } catch (...) {  // no thread: closed here, as if never held
      ::close(fd);
    }
  }

 private:
  int fd_;
};

struct ScanWriter::State {
  explicit State(const std::filesystem::path& file)
      : conn(detail::open(file)), sounds(conn), checkpoint(conn, kCheckpointUpsert), folder(file) {}
  SQLite::Database conn;
  detail::SoundUpserter sounds;
  SQLite::Statement checkpoint;
  LogFolder folder;  // gone before the connection, whose close folds the rest
};

ScanWriter::ScanWriter(const LibraryDb& db, std::string folder) : path_(db.path), folder_(std::move(folder)) {}

ScanWriter::~ScanWriter() {
  if (!state_) return;
  const LogKeeper keep(path_);
  state_.reset();
}

Result<void> ScanWriter::store(std::span<const ScanBatch> batches, const std::string& status) {
  auto stored = detail::guarded([&]() -> Result<void> {
    if (!state_) state_ = std::make_unique<State>(path_);
    detail::Tx tx(state_->conn);
    for (const auto& b : batches) {
      state_->sounds.run(b.samples, b.unreadable, b.stamps);
      run_checkpoint(state_->checkpoint, folder_, b.checkpoint_index, b.total_files, b.last_file, status);
    }
    tx.commit();
    state_->folder.committed();
    return {};
  });
  // A statement that failed part way is left as it was; the next store starts
  // afresh rather than reuse it.
  if (!stored) state_.reset();
  return stored;
}

std::optional<ScanCheckpoint> get_scan_checkpoint(const LibraryDb& db, const std::string& path) {
  try {
    auto conn = detail::open(db.path);
    SQLite::Statement q(
        conn, "SELECT checkpoint_index, total_files, checkpoint_last_file, status FROM scan_paths WHERE path = ?1");
    q.bind(1, path);
    auto& st = q;
    if (st.tryExecuteStep() != SQLITE_ROW) return std::nullopt;
    if (detail::ctype(st, 0) != SQLITE_INTEGER || detail::ctype(st, 1) != SQLITE_INTEGER ||
        detail::ctype(st, 2) != SQLITE_TEXT || detail::ctype(st, 3) != SQLITE_TEXT)
      return std::nullopt;
    return ScanCheckpoint{detail::cint(st, 0), detail::cint(st, 1), detail::ctext(st, 2), detail::ctext(st, 3)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace db
