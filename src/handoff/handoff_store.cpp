// The hand-off store: the manifest's list in memory, and the only code of the
// engine that reads or writes the file.
//
// Two locks. write_mu_ makes send, accept and dismiss one step each from the
// fresh read of the file to the save, so no request's change is lost to
// another's reload and an offer that another suite added just before is kept.
// list_mu_ is the reader-writer lock of the list itself. Readers (all,
// pending_for) read and parse the file outside both locks, which is where the
// time goes, and install what they read only if the list did not change
// meanwhile: a parse that started before a save must not bring back the older
// file.
#include "handoff/handoff_store.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "json/writer.h"
#include "platform/paths.h"
#include "text/text.h"

namespace handoff {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxKept = 50;

std::uint64_t now_ms() {
  const auto t = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;  // a clock before 1970 counts as 0
}

// HOME, else USERPROFILE: set and valid UTF-8 is enough (an empty value gives
// a folder relative to the working folder, as the other suites do).
fs::path home_folder() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && json::is_valid_utf8(v)) return fs::path(v);
  }
  return fs::path(".");
}

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

struct HandoffStore::FileState {
  enum class Kind { Absent, Unreadable, Read } kind = Kind::Absent;
  std::vector<HandoffPayload> list;
  std::vector<KeptMembers> kept;  // undeclared members of each entry of `list`, by position
  std::string reason;             // why an existing file could not be read
};

namespace {

using FileState = HandoffStore::FileState;

FileState read_file(const fs::path& path) {
  FileState st;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return st;
    st.kind = FileState::Kind::Unreadable;
    st.reason = errno_text(errno);
    return st;
  }
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);  // a hint only: read until the end
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      st.kind = FileState::Kind::Unreadable;
      st.reason = errno_text(errno);
      ::close(fd);
      return st;
    }
    break;
  }
  ::close(fd);
  auto list = read_manifest(bytes);
  if (!list) {
    st.kind = FileState::Kind::Unreadable;
    st.reason = std::move(list.error());
    return st;
  }
  st.kind = FileState::Kind::Read;
  st.list = std::move(*list);
  st.kept = undeclared_members(bytes);
  return st;
}

// A read for a writer: a file that does not read may be another suite's
// rewrite in place, seen half-way; it is read again for a while before the
// writer takes it for what it is.
FileState read_file_for_writer(const fs::path& path) {
  FileState st = read_file(path);
  for (int i = 0; i < HandoffStore::kUnreadableRetries && st.kind == FileState::Kind::Unreadable; ++i) {
    std::this_thread::sleep_for(HandoffStore::kUnreadableRetryWait);
    st = read_file(path);
  }
  return st;
}

// The advisory lock of the hand-off folder, held by a writer from its read of
// the manifest to its rename, so that two engines on one home (or a suite that
// takes the same lock) never both start from the same file and lose one's
// change. Without the folder there is nothing to lock; the save then fails.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

std::string unreadable_refusal(const std::string& reason) {
  return "The hand-off manifest cannot be read (" + reason + "); nothing was changed";
}

// Whether an offered file is there to be loaded.
bool offered_file_exists(const HandoffItem& f) {
  auto p = platform::path_from_text(f.filepath);
  return p && platform::file_kind(*p) == platform::FileKind::regular;
}

// Writes `text` beside `target` and renames it over, so a reader sees the old
// manifest or the new one, never a part of one.
std::expected<void, std::string> replace_file(const fs::path& target, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  const fs::path tmp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                                               "-" + std::to_string(counter++) + ".tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno_text(errno));
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
  auto fail = [&](int e) -> std::expected<void, std::string> {
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(e));
  };
  std::size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
    off += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  return {};
}

bool is_enhancer_sibling(const std::string& target) { return target == "lustrebox" || target == "Lustrebox"; }

}  // namespace

// ---------------------------------------------------------------------------

HandoffStore::HandoffStore(fs::path dir, Notifier notify)
    : dir_(std::move(dir)), manifest_(dir_ / "handoff_manifest.json"), notify_(std::move(notify)) {}

std::shared_ptr<HandoffStore> HandoffStore::create() { return open(home_folder() / ".mpc_suite_handoff"); }

std::shared_ptr<HandoffStore> HandoffStore::open(fs::path handoff_dir, Notifier notify) {
  if (!notify) notify = start_notify_sibling;
  std::shared_ptr<HandoffStore> store(new HandoffStore(std::move(handoff_dir), std::move(notify)));
  std::error_code ec;
  fs::create_directories(store->dir_, ec);
  store->load();
  return store;
}

void HandoffStore::note_read_locked(const FileState& read) {
  if (read.kind == FileState::Kind::Unreadable)
    unreadable_ = Unreadable{read.reason};
  else
    unreadable_.reset();  // it read again (a half-written file completed): nothing was lost
}

void HandoffStore::apply_read(FileState&& read, std::uint64_t changes_seen) {
  std::unique_lock lock(list_mu_);
  note_read_locked(read);
  if (read.kind != FileState::Kind::Read || changes_ != changes_seen) return;
  handoffs_ = std::move(read.list);
  take_kept_locked(std::move(read.kept));
  ++changes_;
}

void HandoffStore::take_kept_locked(std::vector<KeptMembers>&& kept) {
  kept_.clear();
  for (std::size_t i = 0; i < kept.size() && i < handoffs_.size(); ++i)
    if (!kept[i].empty()) kept_.emplace_back(handoffs_[i].id, std::move(kept[i]));
}

void HandoffStore::load() {
  std::uint64_t seen = 0;
  {
    std::shared_lock lock(list_mu_);
    seen = changes_;
  }
  FileState read = read_file(manifest_);
  if (read.kind == FileState::Kind::Absent) return;
  // Never between a writer's reload and its save.
  std::lock_guard writer(write_mu_);
  apply_read(std::move(read), seen);
}

HandoffStore::FileState HandoffStore::reload_locked() {
  FileState read = read_file_for_writer(manifest_);
  std::unique_lock lock(list_mu_);
  if (read.kind != FileState::Kind::Absent) note_read_locked(read);
  if (read.kind == FileState::Kind::Read) {
    handoffs_ = std::move(read.list);
    take_kept_locked(std::move(read.kept));
    read.list.clear();
    read.kept.clear();
    ++changes_;
  }
  return read;
}

std::expected<void, std::string> HandoffStore::save_locked(const FileState& known) {
  std::string text;
  {
    std::shared_lock lock(list_mu_);
    text = write_manifest(handoffs_, [this](const HandoffPayload& h) -> const KeptMembers* {
      for (const auto& [id, kept] : kept_)
        if (id == h.id) return &kept;
      return nullptr;
    });
  }
  // The list in memory is not what an unreadable file held, and the file is
  // another program's: never written over.
  if (known.kind == FileState::Kind::Unreadable) return std::unexpected(unreadable_refusal(known.reason));
  return replace_file(manifest_, text);
}

std::optional<HandoffStore::Unreadable> HandoffStore::unreadable() const {
  std::shared_lock lock(list_mu_);
  return unreadable_;
}

std::expected<void, std::string> HandoffStore::save() {
  std::lock_guard writer(write_mu_);
  FolderLock across(dir_);
  FileState now = read_file_for_writer(manifest_);
  // The list in memory is not what an unreadable file held: never written over it.
  if (now.kind == FileState::Kind::Unreadable) return std::unexpected(unreadable_refusal(now.reason));
  now.list.clear();
  return save_locked(now);
}

std::expected<HandoffPayload, std::string> HandoffStore::send(HandoffPayload h) {
  const std::uint64_t ms = now_ms();
  if (h.timestamp == 0) h.timestamp = ms / 1000;
  if (h.status.empty()) h.status = HandoffPayload::kDefaultStatus;
  for (auto& f : h.files)
    if (f.filename.empty()) f.filename = file_name_of(f.filepath);

  std::expected<void, std::string> saved;
  {
    std::lock_guard writer(write_mu_);
    FolderLock across(dir_);
    const FileState read = reload_locked();
    if (read.kind == FileState::Kind::Unreadable) return std::unexpected(unreadable_refusal(read.reason));
    {
      std::unique_lock lock(list_mu_);
      if (h.id.empty()) {
        auto taken = [&](const std::string& id) {
          return std::any_of(handoffs_.begin(), handoffs_.end(), [&](const HandoffPayload& e) { return e.id == id; });
        };
        std::uint64_t n = ms;
        while (taken("handoff-" + std::to_string(n))) ++n;
        h.id = "handoff-" + std::to_string(n);
      }
      // An offer made again under its id is this offer, not the old one with
      // another suite's notes on it.
      std::erase_if(handoffs_, [&](const HandoffPayload& e) { return e.id == h.id; });
      std::erase_if(kept_, [&](const auto& k) { return k.first == h.id; });
      handoffs_.insert(handoffs_.begin(), h);
      // The cap bounds what this application keeps there: its own entries
      // beyond the 50 newest go, never the new offer, and never another
      // suite's entry (those are that suite's to drop, pending or not).
      auto own = static_cast<std::size_t>(std::count_if(
          handoffs_.begin(), handoffs_.end(), [](const HandoffPayload& e) { return is_own_suite(e.source_suite); }));
      for (std::size_t i = handoffs_.size(); own > kMaxKept && i-- > 1;) {
        if (!is_own_suite(handoffs_[i].source_suite)) continue;
        const std::string id = handoffs_[i].id;
        handoffs_.erase(handoffs_.begin() + static_cast<std::ptrdiff_t>(i));
        --own;
        if (std::none_of(handoffs_.begin(), handoffs_.end(), [&](const HandoffPayload& e) { return e.id == id; }))
          std::erase_if(kept_, [&](const auto& k) { return k.first == id; });
      }
      ++changes_;
    }
    saved = save_locked(read);
  }
  if (!saved) return std::unexpected(saved.error());
  if (is_enhancer_sibling(h.target_suite)) notify_();
  return h;
}

std::expected<HandoffStore::Acceptance, std::string> HandoffStore::update(const std::string& id) {
  std::lock_guard writer(write_mu_);
  FolderLock across(dir_);
  const FileState read = reload_locked();
  if (read.kind == FileState::Kind::Unreadable) return std::unexpected(unreadable_refusal(read.reason));
  std::optional<Acceptance> done;
  {
    std::unique_lock lock(list_mu_);
    auto it = std::find_if(handoffs_.begin(), handoffs_.end(), [&](const HandoffPayload& e) { return e.id == id; });
    if (it == handoffs_.end()) return std::unexpected("Handoff with id '" + id + "' not found");
    Acceptance a;
    a.accepted = *it;
    a.accepted.files.clear();
    for (const HandoffItem& f : it->files) (offered_file_exists(f) ? a.accepted.files : a.missing).push_back(f);
    // Accepting an offer of nothing that exists would load empty pads and
    // mark it done; it stays pending so that its sender can offer it again.
    if (!it->files.empty() && a.accepted.files.empty()) {
      std::string names;
      for (const HandoffItem& f : a.missing) names += (names.empty() ? "" : ", ") + f.filepath;
      return std::unexpected("None of the offered files exists any more (" + names + "); the hand-off stays pending");
    }
    it->status = "accepted";
    a.accepted.status = it->status;
    ++changes_;
    done = std::move(a);
  }
  if (auto s = save_locked(read); !s) return std::unexpected(s.error());
  return std::move(*done);
}

std::expected<void, std::string> HandoffStore::dismiss(const std::string& id) {
  std::lock_guard writer(write_mu_);
  FolderLock across(dir_);
  const FileState read = reload_locked();
  if (read.kind == FileState::Kind::Unreadable) return std::unexpected(unreadable_refusal(read.reason));
  {
    std::unique_lock lock(list_mu_);
    auto it = std::find_if(handoffs_.begin(), handoffs_.end(), [&](const HandoffPayload& e) { return e.id == id; });
    if (it != handoffs_.end()) {
      it->status = "dismissed";
      ++changes_;
    }
  }
  return save_locked(read);
}

std::vector<HandoffPayload> HandoffStore::all() {
  load();
  std::shared_lock lock(list_mu_);
  return handoffs_;
}

std::vector<HandoffPayload> HandoffStore::pending_for(std::string_view suite) {
  load();
  const std::string normalised = normalise_suite(suite);
  std::vector<HandoffPayload> out;
  std::shared_lock lock(list_mu_);
  for (const auto& h : handoffs_)
    if (is_pending_for_suite(h, suite, normalised)) out.push_back(h);
  return out;
}

// ---------------------------------------------------------------------------

bool is_own_suite(std::string_view suite) {
  const std::string n = normalise_suite(suite);
  return n == normalise_suite(kOwnSuiteName) || n == normalise_suite(kEarlierOwnSuiteName) || n == "mpc_pellucine";
}

std::string normalise_suite(std::string_view suite) {
  std::string s = text::to_lower(suite);
  std::replace(s.begin(), s.end(), ' ', '_');
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

bool is_pending_for_suite(const HandoffPayload& h, std::string_view suite, std::string_view normalised) {
  if (h.status != "pending") return false;
  if (suite.empty()) return true;
  if (h.target_suite == "any") return true;
  if (suite == "any") return true;
  const std::string target = normalise_suite(h.target_suite);
  if (target == normalised) return true;
  if (target.find(normalised) != std::string::npos) return true;
  if (normalised.find(target) != std::string::npos) return true;
  auto both = [&](std::string_view word) {
    return target.find(word) != std::string::npos && normalised.find(word) != std::string::npos;
  };
  return both("mpc_pellucine") || both("lustrebox");
}

}  // namespace handoff
