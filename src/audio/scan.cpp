// Folder listing and scanning into the library.
//
// The walk (platform's shared walk) lists each folder once, never enters a link
// below the root and stats each file it keeps; the listing keeps the five audio
// extensions and sorts component by component so that a checkpoint, a position
// in that sorted list, means the same files on the next run. One pool of
// threads walks the tree and, on a fresh scan, analyses files as they are
// found; after the sort they take the files left in list order. The calling
// thread stores the batches in order as soon as each one is complete, so the
// stored checkpoint is always a prefix of the sorted list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/scan_tally.h"
#include "audio/wav_io.h"
#include "platform/paths.h"

namespace audio_engine {

namespace {

constexpr std::size_t kMaxFilesPerTransaction = 1000;
// How far the analysis runs ahead of the files the caller stores, and how
// many files it analyses in walk order before the listing is sorted (those
// records wait for their place in the list): what a scan holds of records
// stays the same however large the folder.
constexpr std::size_t kAheadOfWriter = 4 * kMaxFilesPerTransaction;
constexpr std::size_t kAheadOfSort = 16384;

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool audio_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // none, or a hidden name without another dot
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() < 3 || ext.size() > 4) return false;
  char e[5] = {};
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c & 0x80) return false;
    e[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  std::string_view x(e, ext.size());
  return x == "wav" || x == "aif" || x == "aiff" || x == "flac" || x == "mp3";
}

// A file's stamp, taken before it is read, so that a change made while it is
// read gives a newer one next time. A file changed in the last seconds gets
// none: a file system that keeps coarse times (two seconds on FAT drives)
// could give a later change within the same tick the same time, and the next
// scan must not take the file as unchanged then.
std::optional<db::FileStamp> settled(const db::FileStamp& seen) {
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  constexpr std::int64_t kSettled = 3'000'000'000;
  if (now_ns - seen.mtime_ns < kSettled) return std::nullopt;
  return seen;
}

std::optional<db::FileStamp> stamp_from(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return settled({static_cast<std::int64_t>(st.st_size), mtime_ns});
}

std::optional<db::FileStamp> stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_from(st);
}

// The stamps of one listed folder's files, each stat'ed by its name within
// the folder, which is looked up once: a stat by the whole path walks every
// folder above the file again, and that walk was most of what a rescan of
// an unchanged library cost the system. Links are followed, as a stat of the
// path follows them. A file whose folder cannot be opened is stat'ed by its
// path.
std::vector<std::optional<db::FileStamp>> stamps_of(const std::vector<std::string>& paths) {
  std::vector<std::optional<db::FileStamp>> out(paths.size());
  int dir = -1;
  std::string_view dir_text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& p = paths[i];
    const std::size_t cut = p.rfind('/');
    if (cut == std::string::npos || cut == 0) {
      out[i] = stamp_of(p);
      continue;
    }
    const std::string_view parent(p.data(), cut);
    if (dir < 0 || parent != dir_text) {
      if (dir >= 0) ::close(dir);
      dir = ::open(std::string(parent).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      dir_text = parent;
    }
    struct stat st {};
    if (dir < 0)
      out[i] = stamp_of(p);
    else if (::fstatat(dir, p.c_str() + cut + 1, &st, 0) == 0)
      out[i] = stamp_from(st);
  }
  if (dir >= 0) ::close(dir);
  return out;
}

enum class Root { folder, audio_file, other };

// A folder text that names an audio file lists that one file; one that names
// nothing, or something else, lists nothing.
Root root_kind(const std::string& folder) {
  const auto root = platform::path_from_text(folder);
  const auto kind = root ? platform::file_kind(*root) : platform::FileKind::none;
  if (kind == platform::FileKind::folder) return Root::folder;
  if (kind != platform::FileKind::regular) return Root::other;
  std::string_view name = folder;
  std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name = name.substr(cut + 1);
  return audio_extension(name) ? Root::audio_file : Root::other;
}

// A listing holds each folder's text once and each file by its name after
// it: a library of a million files costs its names, not a million paths. A
// path is split at its last separator; paths listed one after the other in
// the same folder share its entry, which is never changed once made, so the
// threads read it without the lock.
struct ListedFolder {
  std::string text;  // the path before its last separator
  char sep = 0;      // that separator; 0 for a path without one
  // The folder's components joined by a NUL byte (which no name holds), with
  // a NUL after the last when there is any: a file's key in the order below
  // is this followed by its name.
  std::string key;
  std::string names;  // the names of its files, one after the other
  // The folder's place among the listing's folders in the order of their
  // keys, and the place after the last folder whose key starts with its own
  // (the folders below it, and those of the same key): set by
  // ListedFolders::rank, for the order below.
  std::uint32_t rank = 0, below_end = 0;
};

struct ListedPath {
  const ListedFolder* folder = nullptr;
  std::uint32_t name_at = 0, name_len = 0;
  std::string_view name() const { return std::string_view(folder->names).substr(name_at, name_len); }
  std::string path() const {
    std::string out;
    out.reserve(folder->text.size() + 1 + name_len);
    out += folder->text;
    if (folder->sep) out.push_back(folder->sep);
    out += name();
    return out;
  }
};

class ListedFolders {
 public:
  // The paths' entries, in the same order. Not safe to call on two threads at once.
  std::vector<ListedPath> add(const std::vector<std::string>& paths) {
    std::vector<ListedPath> out;
    out.reserve(paths.size());
    ListedFolder* f = nullptr;
    std::size_t i = 0;
    while (i < paths.size()) {
      const auto [text, sep] = split(paths[i]);
      // The run of paths in this folder, its names sized once.
      std::size_t j = i, bytes = 0;
      for (; j < paths.size(); ++j) {
        const auto [t, c] = split(paths[j]);
        if (t != text || c != sep) break;
        bytes += paths[j].size() - t.size() - (c ? 1 : 0);
      }
      f = &all_.emplace_back();
      f->text = text;
      f->sep = sep;
      f->key = key_of(text);
      f->names.reserve(bytes);
      for (; i < j; ++i) {
        const std::size_t skip = text.size() + (sep ? 1 : 0);
        out.push_back({f, static_cast<std::uint32_t>(f->names.size()), static_cast<std::uint32_t>(paths[i].size() - skip)});
        f->names.append(paths[i], skip);
      }
    }
    return out;
  }

 private:
  static std::pair<std::string_view, char> split(std::string_view p) {
    std::size_t cut = p.size();
    while (cut > 0 && !is_sep(p[cut - 1])) --cut;
    if (cut == 0) return {std::string_view(), '\0'};
    return {p.substr(0, cut - 1), p[cut - 1]};
  }
  static std::string key_of(std::string_view p) {
    std::string key;
    key.reserve(p.size() + 1);
    for (std::size_t i = 0; i < p.size();) {
      while (i < p.size() && is_sep(p[i])) ++i;
      std::size_t e = i;
      while (e < p.size() && !is_sep(p[e])) ++e;
      if (e == i) break;
      key.append(p, i, e - i);
      key.push_back('\0');
      i = e;
    }
    return key;
  }
  // A deque: an entry keeps its place as more are made.
  std::deque<ListedFolder> all_;

 public:
  // Sets each folder's rank and below_end, once every folder is added.
  void rank() {
    std::vector<ListedFolder*> by_key;
    by_key.reserve(all_.size());
    for (ListedFolder& f : all_) by_key.push_back(&f);
    std::sort(by_key.begin(), by_key.end(), [](const ListedFolder* a, const ListedFolder* b) { return a->key < b->key; });
    for (std::size_t i = 0; i < by_key.size(); ++i) by_key[i]->rank = static_cast<std::uint32_t>(i);
    // Those below a folder follow it: their keys start with its own. Found
    // from the end, each folder's end reached by leaps over the ends of the
    // folders below it.
    for (std::size_t i = by_key.size(); i-- > 0;) {
      std::size_t end = i + 1;
      while (end < by_key.size() && by_key[end]->key.starts_with(by_key[i]->key)) end = by_key[end]->below_end;
      by_key[i]->below_end = static_cast<std::uint32_t>(end);
    }
  }
};

// The three-way comparison of two texts each given in pieces, as bytes.
int compare_pieces(std::initializer_list<std::string_view> a, std::initializer_list<std::string_view> b) {
  auto ia = a.begin(), ib = b.begin();
  std::string_view ra = ia != a.end() ? *ia : std::string_view(), rb = ib != b.end() ? *ib : std::string_view();
  for (;;) {
    while (ra.empty() && ia != a.end() && ++ia != a.end()) ra = *ia;
    while (rb.empty() && ib != b.end() && ++ib != b.end()) rb = *ib;
    if (ra.empty() || rb.empty()) return ra.empty() ? (rb.empty() ? 0 : -1) : 1;
    const std::size_t n = std::min(ra.size(), rb.size());
    if (const int c = ra.substr(0, n).compare(rb.substr(0, n)); c != 0) return c;
    ra.remove_prefix(n);
    rb.remove_prefix(n);
  }
}

// The order of a listing: components between separators compare as bytes,
// and a path that is a prefix of another by components sorts first. The
// folders must be ranked (ListedFolders::rank). Files of two folders neither
// of which lies below the other are in their folders' order whatever their
// names: the keys differ at a component both have. Only a folder's own files
// and those of the folders below it interleave by their names.
template <class ListedOf>
std::vector<std::uint32_t> component_order(std::size_t n, ListedOf listed_of) {
  std::vector<std::uint32_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
  std::sort(order.begin(), order.end(), [&](std::uint32_t ka, std::uint32_t kb) {
    const ListedPath& a = listed_of(ka);
    const ListedPath& b = listed_of(kb);
    if (a.folder == b.folder) return a.name() < b.name();
    const ListedFolder &fa = *a.folder, &fb = *b.folder;
    if ((fb.rank < fa.rank || fb.rank >= fa.below_end) && (fa.rank < fb.rank || fa.rank >= fb.below_end))
      return fa.rank < fb.rank;
    if (const int c = compare_pieces({a.folder->key, a.name()}, {b.folder->key, b.name()}); c != 0) return c < 0;
    // Paths that differ only in their separators ("a/b" and "a\\b", or a
    // doubled one) are equal by components; their own bytes decide, so that
    // the order does not hang on which thread listed which folder first.
    const char sa[1] = {a.folder->sep}, sb[1] = {b.folder->sep};
    return compare_pieces({a.folder->text, std::string_view(sa, a.folder->sep ? 1 : 0), a.name()},
                          {b.folder->text, std::string_view(sb, b.folder->sep ? 1 : 0), b.name()}) < 0;
  });
  return order;
}

// A folder's audio files listed and analysed by one pool of threads. The
// threads list folders while any waits (so the walk runs on every thread) and
// analyse the files found; once the walk ends the caller sorts the listing,
// and from then on the files left are taken in list order, so that the
// finished prefix the caller consumes grows steadily. A scan that resumes part
// way analyses nothing before the sort, since only the sort tells which files
// the checkpoint already counts.
class FolderAnalysis {
 public:
  // A rescan compares each file's stamp with the library's: the threads start
  // walking at once, and analyse nothing until the caller hands over the
  // stamps it read meanwhile (use_stamps). A file whose stamp equals its
  // stored one is not read: it is marked unchanged and keeps the library's
  // row as it is.
  enum class Stamps { none, to_come };
  FolderAnalysis(const std::string& folder, std::size_t start, unsigned threads, Stamps stamps = Stamps::none)
      : folder_(folder), start_(start), awaiting_stamps_(stamps == Stamps::to_come), stat_listed_(awaiting_stamps_) {
    switch (root_kind(folder)) {
      case Root::folder:
        walk_.emplace(folder, audio_extension);
        break;
      case Root::audio_file:
        for (const ListedPath& l : folders_.add({folder})) items_.emplace_back(l);
        break;
      case Root::other:
        break;
    }
    // A single file, or nothing, is analysed by the waiting caller itself.
    unsigned n = !walk_ ? 0 : threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    workers_.reserve(n);
    // When the system gives no (further) thread, the threads that did start do
    // the work; with none at all, the waiting caller does it itself.
    try {
      for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { run(); });
    } catch (...) {
      // std::system_error, or std::bad_alloc for the thread's own state
    }
  }
  ~FolderAnalysis() {
    stop();
    for (auto& t : workers_) t.join();
  }

  // The stamps the library holds; they outlive the analysis. Any thread may
  // hand them over, before or after the sort.
  void use_stamps(const db::StoredStamps& stored) {
    std::lock_guard lk(m_);
    stored_ = &stored;
    nothing_stored_ = stored.size() == 0;
    awaiting_stamps_ = false;
    if (sorted_) begin_checks();
    work_cv_.notify_all();
  }

  // Blocks until the walk is over, sorts the listing and returns its size.
  std::size_t wait_listed() {
    std::unique_lock lk(m_);
    if (workers_.empty())
      while (work_once(lk)) {
        if (walked()) break;
      }
    ready_cv_.wait(lk, [&] { return walked(); });
    lk.unlock();
    // Nothing is added once the walk is over, and the paths are never
    // changed, so the sort reads them while the threads go on analysing.
    // Nor does any thread read a folder's rank but the sort.
    folders_.rank();
    auto order = component_order(items_.size(), [&](std::size_t k) -> const ListedPath& { return items_[k].listed; });
    lk.lock();
    order_ = std::move(order);
    for (std::size_t pos = std::min(start_, order_.size()); pos < order_.size(); ++pos)
      if (!items_[order_[pos]].taken) left_.push_back(static_cast<std::uint32_t>(pos));
    frontier_ = std::min(start_, order_.size());
    advance();
    sorted_ = true;
    if (!awaiting_stamps_) begin_checks();
    work_cv_.notify_all();
    return order_.size();
  }

  // Blocks until every file before `upto` (a position in the sorted list) is
  // analysed.
  void wait_for(std::size_t upto) {
    std::unique_lock lk(m_);
    wanted_ = upto;
    work_cv_.notify_all();  // the threads may go further ahead now
    if (workers_.empty()) {
      // The caller does the work itself, once the stamps are in.
      work_cv_.wait(lk, [&] { return !awaiting_stamps_; });
      while (frontier_ < upto && work_once(lk)) {
      }
    }
    ready_cv_.wait(lk, [&] { return frontier_ >= upto; });
  }
  // Position in the sorted list before which every file is analysed.
  std::size_t ready() {
    std::lock_guard lk(m_);
    return frontier_;
  }
  // The record of the file at `pos`; a file whose record could not even be
  // made (memory ran out) gets the bare path, as analyse gives it otherwise.
  records::SampleInfo& at(std::size_t pos) {
    Item& item = items_[order_[pos]];
    if (!item.info) {
      item.info = std::make_unique<records::SampleInfo>();
      item.info->filepath = path_text(item.listed.path());
      item.info->folder_path = folder_;
    }
    return *item.info;
  }
  // Frees the record at `pos` once the caller has taken it: a library of a
  // million files would otherwise hold every record twice over.
  void release(std::size_t pos) { items_[order_[pos]].info.reset(); }
  // Whether the file at `pos` was found unchanged (and so not analysed).
  bool unchanged(std::size_t pos) const { return items_[order_[pos]].unchanged; }
  const std::optional<db::FileStamp>& stamp(std::size_t pos) const { return items_[order_[pos]].stamp; }
  std::string path(std::size_t pos) const { return items_[order_[pos]].listed.path(); }
  bool readable(std::size_t pos) const { return items_[order_[pos]].readable; }
  // Whether the file at `pos` was read, is still unreadable and has the stamp
  // its stored row has as unreadable: its row would be written as it is.
  bool unreadable_as_stored(std::size_t pos) const { return items_[order_[pos]].unreadable_as_stored; }
  void stop() {
    std::lock_guard lk(m_);
    stop_ = true;
    work_cv_.notify_all();
  }

 private:
  struct Item {
    explicit Item(const ListedPath& l) : listed(l) {}
    ListedPath listed;
    // Made when the file is analysed: an unchanged file of a rescan, most of
    // a large library, never needs one.
    std::unique_ptr<records::SampleInfo> info;
    std::optional<db::FileStamp> stamp;
    bool unchanged = false;
    bool readable = false;
    bool unreadable_as_stored = false;
    bool stat_taken = false;  // `stamp` holds what a stat saw as the file was listed
    bool taken = false;
    bool done = false;
  };

  bool walked() const { return !walk_ || walk_->finished(); }

  void run() noexcept {
    std::unique_lock lk(m_);
    while (!stop_) {
      if (work_once(lk)) continue;
      if (sorted_ && next_left_ == left_.size()) return;
      work_cv_.wait(lk);
    }
  }

  // One step of work, with the lock held on entry and on return: list a
  // waiting folder, else analyse a file that may be analysed now. False when
  // there was nothing to do.
  bool work_once(std::unique_lock<std::mutex>& lk) noexcept {
    if (walk_ && !sorted_ && walk_->waiting()) {  // after the sort the walk is over
      lk.unlock();
      bool listed = false;
      try {
        listed = walk_->list_next([&](std::vector<std::string>&& paths) { add(std::move(paths)); });
      } catch (...) {
        // Out of memory part way through a folder: what was added stays, and
        // the others are woken all the same, or a walk that ended here would
        // leave them waiting.
        listed = true;
      }
      lk.lock();
      if (listed) {
        // New files, new folders or the end of the walk.
        work_cv_.notify_all();
        ready_cv_.notify_all();
      }
      return true;
    }
    if (next_check_ < check_end_) {
      check_some(lk);
      return true;
    }
    Item* item = nullptr;
    if (awaiting_stamps_ || checks_left_ > 0) {
      // Nothing to analyse until the stamps come and the files they show
      // unchanged are set apart.
    } else if (sorted_) {
      // A file the checks found unchanged is done already.
      while (next_left_ < left_.size() && items_[order_[left_[next_left_]]].taken) ++next_left_;
      // No further ahead of the position the caller waits for than it can
      // use: a record waits in memory until its batch is stored, and the
      // writer is slower than the analysis of small files.
      if (next_left_ < left_.size() && left_[next_left_] < wanted_ + kAheadOfWriter)
        item = &items_[order_[left_[next_left_++]]];
    } else if (start_ == 0 && next_found_ < items_.size() && next_found_ < kAheadOfSort) {
      item = &items_[next_found_++];
    }
    if (!item) return false;
    item->taken = true;
    lk.unlock();
    analyse(*item);
    lk.lock();
    item->done = true;
    if (sorted_) advance();
    return true;
  }

  // On a rescan each file is stat'ed as its folder is listed, while the
  // caller still reads the stamps to compare with: the walking threads have
  // little else to do then. Once the library is known to hold none for the
  // folder, that stat would not be used: each file's stamp comes from its
  // open, before it is read.
  void add(std::vector<std::string>&& paths) {
    std::vector<std::optional<db::FileStamp>> stamps;
    if (stat_listed_ && !nothing_stored_.load(std::memory_order_relaxed)) try {
        stamps = stamps_of(paths);
      } catch (...) {
        stamps.clear();  // out of memory: the analysis stats these files itself
      }
    std::lock_guard lk(m_);
    const std::vector<ListedPath> listed = folders_.add(paths);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      Item& item = items_.emplace_back(listed[i]);
      if (i < stamps.size()) {
        item.stamp = stamps[i];
        item.stat_taken = true;
      }
    }
  }

  // With the lock held, once the listing is sorted and the stamps are in:
  // the files left are checked against their stored stamps a run at a time
  // (check_some) before any is analysed. A rescan of an unchanged library
  // is almost all such files, and taking them one by one, each with the lock
  // twice, cost more than the check itself.
  void begin_checks() {
    if (!stored_ || nothing_stored_) return;
    next_check_ = std::min(start_, order_.size());
    check_end_ = order_.size();
    checks_left_ = check_end_ - next_check_;
  }

  // With the lock held on entry and on return: checks the next run of
  // files, and marks those whose stamp is the stored one unchanged and done.
  // A file taken already (analysed before the sort) is left to its
  // analysis; a file without a stat from its listing, or not found
  // unchanged, to the analysis after the checks, which looks again.
  void check_some(std::unique_lock<std::mutex>& lk) noexcept {
    constexpr std::size_t kRun = 512;
    const std::size_t from = next_check_, to = std::min(check_end_, from + kRun);
    next_check_ = to;
    std::vector<Item*> run;
    try {
      run.reserve(to - from);
      for (std::size_t pos = from; pos < to; ++pos)
        if (Item& item = items_[order_[pos]]; !item.taken) run.push_back(&item);
    } catch (...) {
      run.clear();  // out of memory: the analysis checks these files one by one
    }
    lk.unlock();
    std::size_t k = 0;
    try {
      std::string path;  // one text for the run's paths
      for (; k < run.size(); ++k) {
        Item& item = *run[k];
        const ListedPath& l = item.listed;
        path.assign(l.folder->text);
        if (l.folder->sep) path.push_back(l.folder->sep);
        path.append(l.name());
        const db::StoredStamps::Entry* was = item.stat_taken ? stored_->find(path) : nullptr;
        if (!(was && item.stamp && !was->unreadable && was->stamp == *item.stamp)) run[k] = nullptr;
      }
    } catch (...) {
      // Out of memory: the file that failed and those after it are analysed.
      std::fill(run.begin() + static_cast<std::ptrdiff_t>(k), run.end(), nullptr);
    }
    lk.lock();
    for (Item* item : run)
      if (item) {
        item->unchanged = true;
        item->taken = true;
        item->done = true;
      }
    checks_left_ -= to - from;
    advance();
    if (checks_left_ == 0) work_cv_.notify_all();  // the analysis may begin
  }

  // With the lock held, after the sort.
  // The caller is woken only when the position it waits for is reached, not
  // for every file: thousands of needless wake-ups would cost the thread that
  // writes the batches.
  void advance() {
    const std::size_t before = frontier_;
    while (frontier_ < order_.size() && items_[order_[frontier_]].done) ++frontier_;
    if (before < wanted_ && frontier_ >= wanted_) ready_cv_.notify_all();
  }

  // Nothing a file does escapes the worker: whatever is thrown, the file gets
  // the record of a file that could not be read, and the scan goes on.
  void analyse(Item& item) noexcept {
    item.readable = false;
    std::string path;
    try {
      path = item.listed.path();
    } catch (...) {
      return;  // out of memory: the caller makes the bare record of an unreadable file
    }
    // A file the library holds a stamp for is stat'ed first (as its folder
    // was listed): unchanged, it is not opened at all. A file without one is
    // read at once, and its stamp is what the open saw before reading (a
    // stamp taken after a read could be newer than what was read); for a
    // file that does not open, what a stat saw. Without either it is stored
    // without a stamp, and read again next time.
    bool stamp_at_open = false;
    const db::StoredStamps::Entry* was = nullptr;
    if (stored_) {
      try {
        was = stored_->find(path);
        if (!was) {
          stamp_at_open = true;
        } else {
          if (!item.stat_taken) item.stamp = stamp_of(path);
          if (item.stamp && was && !was->unreadable && was->stamp == *item.stamp) {
            item.unchanged = true;
            return;
          }
        }
      } catch (...) {
        item.stamp.reset();  // analysed as any other file, and stored without a stamp
      }
    }
    try {
      item.info = std::make_unique<records::SampleInfo>();
    } catch (...) {
      return;  // out of memory: the caller makes the bare record of an unreadable file
    }
    records::SampleInfo& slot = *item.info;
    try {
      ScannedFile f = scan_file(path);
      if (stamp_at_open && f.opened) item.stamp = settled(*f.opened);
      slot = std::move(f.sample);
      slot.folder_path = folder_;
      item.readable = f.readable;
      item.unreadable_as_stored = !f.readable && item.stamp && was && was->unreadable && was->stamp == *item.stamp;
      return;
    } catch (...) {
    }
    try {
      slot = fallback_sample(path);
      slot.folder_path = folder_;
    } catch (...) {
      // Not even that could be built (memory ran out twice): the bare path.
      slot = records::SampleInfo{};
      try {
        slot.filepath = path_text(path);
        slot.folder_path = folder_;
      } catch (...) {
      }
    }
  }

  const std::string& folder_;
  const std::size_t start_;
  const db::StoredStamps* stored_ = nullptr;
  bool awaiting_stamps_;
  const bool stat_listed_;
  std::atomic<bool> nothing_stored_{false};  // the library holds no stamp for the folder
  std::optional<platform::SharedWalk> walk_;
  std::mutex m_;
  ListedFolders folders_;  // the items' folders and names
  std::condition_variable work_cv_, ready_cv_;
  // A deque, so that an item keeps its place while the walk adds more.
  std::deque<Item> items_;
  std::size_t next_found_ = 0;        // next item in walk order (before the sort)
  std::vector<std::uint32_t> order_;  // items in list order
  std::vector<std::uint32_t> left_;   // positions from the start on whose items were not taken at the sort
  std::size_t next_left_ = 0;
  // The positions of the checks (begin_checks): the next to check, the end,
  // and how many are not yet checked (some being checked on other threads).
  std::size_t next_check_ = 0, check_end_ = 0, checks_left_ = 0;
  std::size_t frontier_ = 0;
  std::size_t wanted_ = 0;  // the position the caller waits for
  bool sorted_ = false;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};
}  // namespace

std::vector<std::string> list_audio_files(const std::string& folder, unsigned threads) {
  std::vector<std::string> out;
  const Root kind = root_kind(folder);
  if (kind == Root::audio_file) out.push_back(folder);
  if (kind != Root::folder) return out;
  const auto keep = [&](std::string&& path) { out.push_back(std::move(path)); };
  if (threads == 1)
    platform::walk_files(folder, audio_extension, keep);
  else
    platform::walk_files_parallel(folder, audio_extension, keep, threads);
  ListedFolders folders;
  const std::vector<ListedPath> listed = folders.add(out);
  folders.rank();
  const auto order = component_order(listed.size(), [&](std::size_t k) -> const ListedPath& { return listed[k]; });
  std::vector<std::string> sorted;
  sorted.reserve(out.size());
  for (auto k : order) sorted.push_back(std::move(out[k]));
  return sorted;
}

std::vector<records::SampleInfo> analyze_folder(const std::string& folder) {
  FolderAnalysis fa(folder, 0, 0);
  const std::size_t n = fa.wait_listed();
  std::vector<records::SampleInfo> out;
  if (n == 0) return out;
  fa.wait_for(n);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (fa.readable(i)) {
      out.push_back(std::move(fa.at(i)));
      fa.release(i);
    }
  return out;
}

namespace {

// What a scan does with the records of each transaction once it is stored.
// Stored whole, the records are handed over (`take`) and counted; on a
// failed write, none of that transaction's.
struct ScanTotals {
  std::uint64_t unchanged = 0, stored = 0, checkpoint_index = 0, total_files = 0;
  std::string last_file;
  std::optional<std::string> write_error;
};

template <class Take>
ScanTotals scan_batches(const std::string& folder, std::uint64_t start, std::uint64_t batch_size,
                        const db::LibraryDb& library, unsigned threads, Take&& take) {
  ScanTotals res;
  const std::size_t from = static_cast<std::size_t>(start);
  // What the library holds from this folder's last scan, read while the
  // threads walk the folder; a read that fails leaves nothing to compare
  // with, and every file is read. Files stored as unreadable are read again;
  // one that is still unreadable and unchanged on disk gives the row it
  // already has.
  //
  // The read has a thread of its own, which hands the stamps over as soon as
  // they are in, so that the listing is sorted while they are read: in a
  // large library each takes a good part of a rescan. Without a thread the
  // caller reads them before it waits for the listing.
  db::StoredStamps stored;  // before the analysis, whose threads read it to the end
  FolderAnalysis fa(folder, from, threads, FolderAnalysis::Stamps::to_come);
  const auto read_stamps = [&]() noexcept {
    try {
      if (auto s = db::stored_file_stamps(library, folder)) stored = std::move(*s);
    } catch (...) {
      stored = db::StoredStamps{};  // out of memory: nothing to compare with
    }
    fa.use_stamps(stored);
  };
  std::thread reader;
  try {
    reader = std::thread(read_stamps);
  } catch (...) {
    read_stamps();
  }
  struct Joined {
    std::thread& t;
    ~Joined() {
      if (t.joinable()) t.join();
    }
  } joined{reader};
  const std::size_t n = fa.wait_listed();
  res.total_files = n;
  if (n == 0) return res;
  const std::size_t p0 = std::min(from, n);
  if (p0 == n) {
    res.checkpoint_index = n;
    return res;
  }
  const std::size_t batch = static_cast<std::size_t>(std::max<std::uint64_t>(batch_size, 1));
  // One transaction's records, flags and stamps, in step; the spans the
  // batches take of them stay valid, as they are sized for the largest.
  std::vector<records::SampleInfo> samples;
  std::vector<std::uint8_t> unreadable;
  std::vector<std::optional<db::FileStamp>> stamps;
  const std::size_t most = std::min(n - p0, batch > n ? n : kMaxFilesPerTransaction + batch);
  samples.reserve(most);
  unreadable.reserve(most);
  stamps.reserve(most);
  db::ScanWriter writer(library, folder);
  std::vector<db::ScanBatch> pending;
  for (std::size_t b = p0; b < n;) {
    std::size_t end = std::min(n, b + batch);
    fa.wait_for(end);
    // When the analysis has run ahead of the disk, the batches already finished
    // go into the same transaction (each still followed by its checkpoint), up
    // to about a thousand files per transaction.
    const std::size_t ready = fa.ready();
    while (end < n && end - b < kMaxFilesPerTransaction) {
      std::size_t next = std::min(n, end + batch);
      if (next > ready) break;
      end = next;
    }
    // An unchanged file is in no batch: its row stays as the library has it.
    // Its batch's checkpoint still counts it.
    samples.clear();
    unreadable.clear();
    stamps.clear();
    std::uint64_t unchanged = 0;
    bool changes = false;
    std::string last_file;
    pending.clear();
    for (std::size_t s0 = b; s0 < end;) {
      const std::size_t s1 = std::min(end, s0 + batch);
      const std::size_t from_sample = samples.size();
      for (std::size_t i = s0; i < s1; ++i) {
        if (fa.unchanged(i)) {
          ++unchanged;
          continue;
        }
        if (!changes && !fa.unreadable_as_stored(i)) changes = true;
        samples.push_back(std::move(fa.at(i)));
        fa.release(i);
        unreadable.push_back(fa.readable(i) ? 0 : 1);
        stamps.push_back(fa.stamp(i));
      }
      // The batch's last file, by its path as listed when it is unchanged,
      // as its record has it when it was read: made once per batch, not for
      // every file of a library that did not change.
      last_file = fa.unchanged(s1 - 1) ? fa.path(s1 - 1) : samples.back().filepath;
      const std::size_t count = samples.size() - from_sample;
      pending.push_back({std::span<const records::SampleInfo>(samples.data() + from_sample, count),
                         static_cast<std::int64_t>(s1), static_cast<std::int64_t>(n), last_file,
                         std::span<const std::uint8_t>(unreadable.data() + from_sample, count),
                         std::span<const std::optional<db::FileStamp>>(stamps.data() + from_sample, count)});
      s0 = s1;
    }
    // Batches of unchanged files alone (and files still unreadable as they
    // were) change no row: they are not written at all, so that a rescan of
    // an unchanged library leaves its file as it was (a resumed scan only
    // stats those files again).
    auto stored_batches = changes ? writer.store(pending, "in_progress") : db::Result<void>{};
    if (!stored_batches) {
      fa.stop();
      res.write_error = stored_batches.error().message;
      break;
    }
    res.stored += samples.size();
    take(samples, unreadable);
    res.unchanged += unchanged;
    res.last_file = std::move(last_file);
    b = end;
  }
  res.checkpoint_index = std::min<std::uint64_t>(n, p0 + res.stored + res.unchanged);
  return res;
}

}  // namespace

ScanProgress scan_folder_from_checkpoint(const std::string& folder, std::uint64_t start, std::uint64_t batch_size,
                                         const db::LibraryDb& library, unsigned threads) {
  ScanProgress res;
  ScanTotals t = scan_batches(folder, start, batch_size, library, threads,
                              [&](std::vector<records::SampleInfo>& samples, const std::vector<std::uint8_t>& flags) {
                                std::move(samples.begin(), samples.end(), std::back_inserter(res.samples));
                                res.unreadable.insert(res.unreadable.end(), flags.begin(), flags.end());
                              });
  res.unchanged = t.unchanged;
  res.checkpoint_index = t.checkpoint_index;
  res.total_files = t.total_files;
  res.last_file = std::move(t.last_file);
  res.write_error = std::move(t.write_error);
  return res;
}

ScanTally scan_folder_tally(const std::string& folder, std::uint64_t start, std::uint64_t batch_size,
                            const db::LibraryDb& library, unsigned threads) {
  ScanTally res;
  ScanTotals t = scan_batches(folder, start, batch_size, library, threads,
                              [&](std::vector<records::SampleInfo>& samples, const std::vector<std::uint8_t>& flags) {
                                for (std::size_t i = 0; i < samples.size(); ++i)
                                  if (flags[i])
                                    res.unreadable.push_back(std::move(samples[i].filepath));
                                  else
                                    ++res.sounds;
                              });
  res.sounds += t.unchanged;
  res.unchanged = t.unchanged;
  res.stored = t.stored;
  res.checkpoint_index = t.checkpoint_index;
  res.total_files = t.total_files;
  res.last_file = std::move(t.last_file);
  res.write_error = std::move(t.write_error);
  return res;
}

ScanProgress scan_folder(const std::string& folder, std::uint64_t start, std::uint64_t batch_size,
                         const db::LibraryDb& library, unsigned threads) {
  return scan_folder_from_checkpoint(folder, start, batch_size, library, threads);
}

}  // namespace audio_engine
