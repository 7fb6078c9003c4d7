// Folder listing and scanning into the library.
//
// The walk (platform::walk_files) lists each folder once, never enters a link
// below the root and stats each file it keeps; the listing keeps the five audio
// extensions and sorts component by component so that a checkpoint, a position
// in that sorted list, means the same files on the next run. Analysis runs on a
// pool of threads that take files in list order; the calling thread stores the
// batches in order as soon as each one is complete, so the stored checkpoint is
// always a prefix of the sorted list.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/audio_engine.h"
#include "platform/paths.h"

namespace audio_engine {

namespace {

constexpr std::size_t kMaxFilesPerTransaction = 1000;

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

// Components between separators compare as bytes; a path that is a prefix of
// another by components sorts first.
bool component_less(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && is_sep(a[i])) ++i;
    while (j < b.size() && is_sep(b[j])) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j < b.size();
    std::size_t ie = i, je = j;
    while (ie < a.size() && !is_sep(a[ie])) ++ie;
    while (je < b.size() && !is_sep(b[je])) ++je;
    int c = a.substr(i, ie - i).compare(b.substr(j, je - j));
    if (c != 0) return c < 0;
    i = ie;
    j = je;
  }
}

// Analyses paths[begin, end) on `threads` threads into `out` (indexed from
// begin) and lets the caller consume the finished prefix as it grows.
class ParallelAnalysis {
 public:
  ParallelAnalysis(const std::vector<std::string>& paths, std::size_t begin, std::size_t end, unsigned threads,
                   const std::string& folder)
      : paths_(paths),
        begin_(begin),
        end_(end),
        folder_(folder),
        out_(end - begin),
        done_(end - begin, 0),
        next_(begin) {
    unsigned n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    n = static_cast<unsigned>(std::min<std::size_t>(n, std::max<std::size_t>(end - begin, 1)));
    workers_.reserve(n);
    // When the system gives no (further) thread, the threads that did start do
    // the work; with none at all, the waiting caller analyses the files itself.
    try {
      for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
    }
  }
  ~ParallelAnalysis() {
    stop_.store(true);
    for (auto& t : workers_) t.join();
  }

  // Blocks until every file before `upto` (absolute position) is analysed.
  void wait_for(std::size_t upto) {
    if (workers_.empty()) {
      while (ready() < upto && analyse_next()) {
      }
      return;
    }
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return frontier_ >= upto; });
  }
  records::SampleInfo& at(std::size_t pos) { return out_[pos - begin_]; }
  // Absolute position before which every file is analysed.
  std::size_t ready() {
    std::lock_guard lk(m_);
    return frontier_;
  }
  void stop() { stop_.store(true); }

 private:
  void run() {
    while (!stop_.load(std::memory_order_relaxed) && analyse_next()) {
    }
  }

  // Analyses the next file of the list; false when none is left.
  bool analyse_next() {
    std::size_t i = next_.fetch_add(1);
    if (i >= end_) return false;
    analyse(i);
    mark_done(i);
    return true;
  }

  // Nothing a file does escapes the worker: whatever is thrown, the file gets
  // the record of a file that could not be read, and the scan goes on.
  void analyse(std::size_t i) noexcept {
    records::SampleInfo& slot = out_[i - begin_];
    try {
      slot = quick_analyze(paths_[i]);
      slot.folder_path = folder_;
      return;
    } catch (...) {
    }
    try {
      slot = fallback_sample(paths_[i]);
      slot.folder_path = folder_;
    } catch (...) {
      // Not even that could be built (memory ran out twice): the bare path.
      slot = records::SampleInfo{};
      try {
        slot.filepath = path_text(paths_[i]);
        slot.folder_path = folder_;
      } catch (...) {
      }
    }
  }

  void mark_done(std::size_t i) {
    std::lock_guard lk(m_);
    done_[i - begin_] = 1;
    std::size_t before = frontier_;
    while (frontier_ < end_ && done_[frontier_ - begin_]) ++frontier_;
    if (frontier_ != before) cv_.notify_all();
  }

  const std::vector<std::string>& paths_;
  std::size_t begin_, end_;
  const std::string& folder_;
  std::vector<records::SampleInfo> out_;
  std::vector<char> done_;
  std::atomic<std::size_t> next_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t frontier_ = begin_;
  std::vector<std::thread> workers_;
};

}  // namespace

std::vector<std::string> list_audio_files(const std::string& folder) {
  std::vector<std::string> out;
  const auto root = platform::path_from_text(folder);
  if (!root) return out;  // names no folder
  struct stat st {};
  if (::stat(root->c_str(), &st) != 0) return out;
  if (S_ISREG(st.st_mode)) {
    std::string_view name = folder;
    std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    if (audio_extension(name)) out.push_back(folder);
    return out;
  }
  if (!S_ISDIR(st.st_mode)) return out;
  platform::walk_files(folder, audio_extension, [&](std::string&& path) { out.push_back(std::move(path)); });
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return component_less(a, b); });
  return out;
}

std::vector<records::SampleInfo> analyze_folder(const std::string& folder) {
  auto paths = list_audio_files(folder);
  std::vector<records::SampleInfo> out;
  if (paths.empty()) return out;
  ParallelAnalysis pa(paths, 0, paths.size(), 0, folder);
  pa.wait_for(paths.size());
  out.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) out.push_back(std::move(pa.at(i)));
  return out;
}

ScanProgress scan_folder_from_checkpoint(const std::string& folder, std::uint64_t start, std::uint64_t batch_size,
                                         const db::LibraryDb& library, unsigned threads) {
  ScanProgress res;
  auto paths = list_audio_files(folder);
  const std::size_t n = paths.size();
  res.total_files = n;
  if (n == 0) return res;
  const std::size_t p0 = static_cast<std::size_t>(std::min<std::uint64_t>(start, n));
  if (p0 == n) {
    res.checkpoint_index = n;
    return res;
  }
  const std::size_t batch = static_cast<std::size_t>(std::max<std::uint64_t>(batch_size, 1));
  res.samples.reserve(n - p0);
  db::KeepLogOpen keep(library);
  ParallelAnalysis pa(paths, p0, n, threads, folder);
  std::vector<db::ScanBatch> pending;
  for (std::size_t b = p0; b < n;) {
    std::size_t end = std::min(n, b + batch);
    pa.wait_for(end);
    // When the analysis has run ahead of the disk, the batches already finished
    // go into the same transaction (each still followed by its checkpoint), up
    // to about a thousand files per transaction.
    const std::size_t ready = pa.ready();
    while (end < n && end - b < kMaxFilesPerTransaction) {
      std::size_t next = std::min(n, end + batch);
      if (next > ready) break;
      end = next;
    }
    const std::size_t first = res.samples.size();
    for (std::size_t i = b; i < end; ++i) res.samples.push_back(std::move(pa.at(i)));
    pending.clear();
    for (std::size_t s0 = b; s0 < end;) {
      std::size_t s1 = std::min(end, s0 + batch);
      const records::SampleInfo* base = res.samples.data() + first + (s0 - b);
      pending.push_back({std::span<const records::SampleInfo>(base, s1 - s0), static_cast<std::int64_t>(s1),
                         static_cast<std::int64_t>(n), base[s1 - s0 - 1].filepath});
      s0 = s1;
    }
    auto stored = db::store_scan_batches(library, folder, pending, "in_progress");
    if (!stored) {
      pa.stop();
      res.samples.resize(first);
      res.write_error = stored.error().message;
      break;
    }
    res.last_file = res.samples.back().filepath;
    b = end;
  }
  res.checkpoint_index = std::min<std::uint64_t>(n, p0 + res.samples.size());
  return res;
}

ScanProgress scan_folder(const std::string& folder, std::uint64_t start, std::uint64_t batch_size,
                         const db::LibraryDb& library, unsigned threads) {
  return scan_folder_from_checkpoint(folder, start, batch_size, library, threads);
}

}  // namespace audio_engine
