// The hand-off store: the manifest's list in memory, and the only code of the
// engine that reads or writes the file.
//
// Two locks. write_mu_ makes send, accept and dismiss one step each from the
// fresh read of the file to the save, so no request's change is lost to
// another's reload and an offer that another suite added just before is kept.
// Other programs that rewrite the file without the folder lock are caught at
// the rename: the new file is exchanged with the manifest, and the one that
// comes out must be the one that was read, else it is merged and the write
// made again.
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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "json/writer.h"
#include "ownership/ownership.h"
#include "platform/paths.h"
#include "text/text.h"
#include "text/utf8.h"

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
    if (v != nullptr && text::valid_utf8(v)) return fs::path(v);
  }
  return fs::path(".");
}

std::string errno_text(int e) { return std::strerror(e); }

// Which file a name led to and whether it changed since: a file replaced by
// rename has another inode, one rewritten in place another size or time.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return {st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// What a writer saw under a name: the bytes, and the stamp of the file they came from.
struct Seen {
  std::string bytes;
  Stamp stamp;
};

}  // namespace

struct HandoffStore::FileState {
  enum class Kind { Absent, Unreadable, Read } kind = Kind::Absent;
  std::vector<HandoffPayload> list;
  std::vector<KeptMembers> kept;  // undeclared members of each entry of `list`, by position
  std::string reason;             // why an existing file could not be read
  Seen seen;                      // what a Read file held, to tell later whether it is still the one there
};

namespace {

using FileState = HandoffStore::FileState;
using KeptById = HandoffStore::KeptById;

// The whole content of a file; ENOENT (or ENOTDIR) when there is none.
std::expected<Seen, int> read_bytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string bytes;
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  if (stated && S_ISREG(info.st_mode) && info.st_size > 0)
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
      const int e = errno;
      ::close(fd);
      return std::unexpected(e);
    }
    break;
  }
  ::close(fd);
  return Seen{std::move(bytes), stated ? stamp_of(info) : Stamp{}};
}

FileState read_file(const fs::path& path) {
  FileState st;
  auto bytes = read_bytes(path);
  if (!bytes) {
    if (bytes.error() == ENOENT || bytes.error() == ENOTDIR) return st;
    st.kind = FileState::Kind::Unreadable;
    st.reason = errno_text(bytes.error());
    return st;
  }
  auto list = read_manifest(bytes->bytes);
  if (!list) {
    st.kind = FileState::Kind::Unreadable;
    st.reason = std::move(list.error());
    return st;
  }
  st.kind = FileState::Kind::Read;
  st.list = std::move(*list);
  st.kept = undeclared_members(bytes->bytes);
  st.seen = std::move(*bytes);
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

// The undeclared members a read found for each entry of `list` (by
// position), by the entry's id.
KeptById kept_by_id(const std::vector<HandoffPayload>& list, std::vector<KeptMembers>&& kept) {
  KeptById out;
  for (std::size_t i = 0; i < kept.size() && i < list.size(); ++i)
    if (!kept[i].empty()) out.emplace_back(list[i].id, std::move(kept[i]));
  return out;
}

const KeptMembers* kept_of(const KeptById& kept, const std::string& id) {
  for (const auto& [k, members] : kept)
    if (k == id) return &members;
  return nullptr;
}

bool has_id(const std::vector<HandoffPayload>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const HandoffPayload& h) { return h.id == id; });
}

// Adds to `list` the entries of `from` that `take` picks and `list` lacks (by
// id), each before the first entry that follows it in `from` and is in
// `list`, else at the end, so that the newest-first order holds; their
// undeclared members come along.
void add_missing(std::vector<HandoffPayload>& list, KeptById& kept, const std::vector<HandoffPayload>& from,
                 const KeptById& from_kept, const std::function<bool(const HandoffPayload&)>& take) {
  // From the back: an entry's followers are then already where they go.
  for (std::size_t i = from.size(); i-- > 0;) {
    const HandoffPayload& h = from[i];
    if (!take(h) || has_id(list, h.id)) continue;
    auto at = list.end();
    for (std::size_t j = i + 1; j < from.size() && at == list.end(); ++j)
      at = std::find_if(list.begin(), list.end(), [&](const HandoffPayload& e) { return e.id == from[j].id; });
    list.insert(at, h);
    if (const KeptMembers* k = kept_of(from_kept, h.id)) kept.emplace_back(h.id, *k);
  }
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

// A new file `path` holding `text`, with the mode bits of `like` when that is
// a file.
std::expected<void, std::string> write_new_file(const fs::path& path, const std::string& text, const fs::path& like) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno_text(errno));
  struct stat old {};
  if (::stat(like.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
  auto fail = [&](int e) -> std::expected<void, std::string> {
    ::unlink(path.c_str());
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
  return {};
}

// How putting a new manifest in place went.
struct Placement {
  enum class Kind {
    Done,       // the new text is in place and replaced what was expected there
    Displaced,  // the new text is in place, but replaced another file: that one is now at `displaced`
    Moved,      // nothing was written: the manifest is not what was expected (appeared, vanished, changed)
  } kind = Kind::Done;
  fs::path displaced;
};

// Puts `text` in the place of `target` through a hidden file beside it, so
// that a reader sees the old manifest or the new one, never a part of one.
// `expected` is what the writer saw there (none: nothing).
//
// Over an existing file, a look at its stamp just before the rename turns
// back a writer whose file was replaced meanwhile without writing anything.
// What slips in between that look and the rename is caught by the rename
// itself: the two names are exchanged in one step, and the file that comes
// out must hold the bytes that were read, else it is another program's, left
// at `displaced` for the writer. A file system that cannot exchange names
// gets the look and a plain rename, which leaves that short window open: a
// program renaming its file in it loses its write.
std::expected<Placement, std::string> place(const fs::path& target, const std::string& text,
                                            const std::optional<Seen>& expected) {
  const fs::path tmp = ownership::hidden_sibling(target, "tess-tmp");
  if (auto w = write_new_file(tmp, text, target); !w) return std::unexpected(w.error());
  auto give_up = [&](int e) -> std::expected<Placement, std::string> {
    ::unlink(tmp.c_str());
    if (e == 0) return Placement{Placement::Kind::Moved, {}};
    return std::unexpected(errno_text(e));
  };
  if (!expected) {
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Placement{};
    if (errno == EEXIST) return give_up(0);
    if (errno != EINVAL && errno != ENOSYS) return give_up(errno);
    // No "no replace" here: a look, then the plain rename.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) return give_up(0);
    if (::rename(tmp.c_str(), target.c_str()) != 0) return give_up(errno);
    return Placement{};
  }
  struct stat now {};
  if (::stat(target.c_str(), &now) != 0 || stamp_of(now) != expected->stamp) return give_up(0);
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return give_up(0);  // the manifest went away meanwhile
    if (errno != EINVAL && errno != ENOSYS) return give_up(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) return give_up(errno);
    return Placement{};
  }
  if (const auto out = read_bytes(tmp); out && out->bytes == expected->bytes) {
    ::unlink(tmp.c_str());
    return Placement{};
  }
  return Placement{Placement::Kind::Displaced, tmp};
}

// Puts another program's file, which a writer's exchange just moved to
// `displaced`, back in the manifest's place. `ours` is the writer's text,
// which should come out again; it is removed. When it does not (yet another
// program wrote in that moment), what came out is that program's file, left
// at `displaced` and returned for the writer to merge. Without the manifest
// (it went away meanwhile), the file goes back only where the name is free.
std::optional<fs::path> put_back(const fs::path& displaced, const fs::path& manifest, const std::string& ours) {
  if (::renameat2(AT_FDCWD, displaced.c_str(), AT_FDCWD, manifest.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT && ::renameat2(AT_FDCWD, displaced.c_str(), AT_FDCWD, manifest.c_str(), RENAME_NOREPLACE) == 0)
      return std::nullopt;
    return displaced;  // it stays beside; the writer merges it from there
  }
  if (const auto out = read_bytes(displaced); out && out->bytes == ours) {
    ::unlink(displaced.c_str());
    return std::nullopt;
  }
  return displaced;
}

// Another program's file, held beside the manifest by a write that gives up
// before it could merge it, moves to a name of its own that no sweep takes
// for a leftover, told on standard error. Where it is now.
fs::path keep_aside(const fs::path& held, const fs::path& manifest) {
  for (std::uint64_t ms = now_ms();; ++ms) {
    const fs::path kept = manifest.string() + ".unmerged-" + std::to_string(ms);
    int r = ::renameat2(AT_FDCWD, held.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS))
      r = ::link(held.c_str(), kept.c_str()) == 0 ? ::unlink(held.c_str()) : -1;
    if (r == 0) {
      std::fprintf(stderr,
                   "[handoff] Another program rewrote the hand-off manifest during a write; its file is kept in %s\n",
                   kept.c_str());
      return kept;
    }
    if (errno != EEXIST) return held;
  }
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

void HandoffStore::take_kept_locked(std::vector<KeptMembers>&& kept) { kept_ = kept_by_id(handoffs_, std::move(kept)); }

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

void HandoffStore::install_locked(FileState&& found, const Listing* also) {
  // Without a file the list in memory is what there is to change.
  if (found.kind == FileState::Kind::Read) {
    note_read_locked(found);
    handoffs_ = std::move(found.list);
    take_kept_locked(std::move(found.kept));
  }
  // What a file read under the folder lock lacks was removed by whoever
  // wrote it, and stays removed: only what this write placed after that read
  // (`also`, the previous round's list) comes back onto a file that took its
  // place meanwhile.
  if (also) add_missing(handoffs_, kept_, also->list, also->kept, [](const HandoffPayload&) { return true; });
  ++changes_;
}

std::string HandoffStore::text_locked() const {
  return write_manifest(handoffs_, [this](const HandoffPayload& h) { return kept_of(kept_, h.id); });
}

std::expected<void, std::string> HandoffStore::write_locked(FileState read, const Change& change) {
  // The list in memory is not what an unreadable file held, and the file is
  // another program's: never written over, nothing in the folder touched.
  if (read.kind == FileState::Kind::Unreadable) {
    std::unique_lock lock(list_mu_);
    note_read_locked(read);
    return std::unexpected(unreadable_refusal(read.reason));
  }
  // A temporary file of a writer that was killed part-way is nobody's.
  ownership::sweep_write_leftovers(dir_);

  // What the manifest's name holds as far as this write knows (none: nothing).
  std::optional<Seen> at_name;
  if (read.kind == FileState::Kind::Read) at_name = std::move(read.seen);
  // Other programs' files that an exchange moved out of the way and could not
  // put back; what they hold is in `previous` from then on, and they go once
  // a text holding that is in place.
  std::vector<fs::path> held;
  // The list the previous round wrote: everything in it stays in the next
  // round's list, for the program whose file turned up may have started from
  // an older one.
  std::optional<Listing> previous;
  FileState base = std::move(read);
  auto fail = [&](std::string why) -> std::expected<void, std::string> {
    for (const fs::path& h : held)
      why += "; another program's hand-off manifest is kept in " + keep_aside(h, manifest_).string();
    return std::unexpected(std::move(why));
  };
  auto refuse_unreadable = [&](const FileState& found) {
    {
      std::unique_lock lock(list_mu_);
      note_read_locked(found);
    }
    return fail(unreadable_refusal(found.reason));
  };

  for (int round = 0; round < kWriteRounds; ++round) {
    std::string text;
    {
      std::unique_lock lock(list_mu_);
      install_locked(std::move(base), previous ? &*previous : nullptr);
      auto changed = change();
      if (changed) {
        text = text_locked();
        previous = Listing{handoffs_, kept_};
      }
      lock.unlock();
      if (!changed) return fail(changed.error());
    }
    auto placed = place(manifest_, text, at_name);
    if (!placed) return fail(placed.error());
    if (placed->kind == Placement::Kind::Done) {
      // Success is what the file holds after the write: a program that
      // renamed its file over ours just now, without the lock, took our
      // change with it, and the change is made again on its file.
      const auto after = read_bytes(manifest_);
      if (after && after->bytes == text) {
        for (const fs::path& h : held) ::unlink(h.c_str());  // the text in place holds what they held
        return {};
      }
    }
    if (placed->kind == Placement::Kind::Displaced) {
      // Another program renamed its file in just before our exchange, which
      // then took its place. It goes back at once: our text lacks what it
      // wrote, and the program could read ours and build on it.
      if (auto other = put_back(placed->displaced, manifest_, text)) {
        held.push_back(*other);
        FileState also = read_file(*other);
        if (also.kind == FileState::Kind::Unreadable) return refuse_unreadable(also);
        add_missing(previous->list, previous->kept, also.list, kept_by_id(also.list, std::move(also.kept)),
                    [](const HandoffPayload&) { return true; });
      }
    }
    // The name holds a file this write has not seen: the change is made again on it.
    base = read_file_for_writer(manifest_);
    if (base.kind == FileState::Kind::Unreadable) return refuse_unreadable(base);
    at_name.reset();
    if (base.kind == FileState::Kind::Read) at_name = base.seen;
  }
  return fail("The hand-off manifest was rewritten by another program " + std::to_string(kWriteRounds) +
              " times during this write; the change may be missing from it");
}

std::optional<HandoffStore::Unreadable> HandoffStore::unreadable() const {
  std::shared_lock lock(list_mu_);
  return unreadable_;
}

std::expected<void, std::string> HandoffStore::save() {
  std::lock_guard writer(write_mu_);
  FolderLock across(dir_);
  std::vector<HandoffPayload> mine;
  KeptById mine_kept;
  {
    std::shared_lock lock(list_mu_);
    mine = handoffs_;
    mine_kept = kept_;
  }
  return write_locked(read_file_for_writer(manifest_), [&]() -> std::expected<void, std::string> {
    // The list in memory, and what the file holds that it lacks.
    std::vector<HandoffPayload> list = mine;
    KeptById kept = mine_kept;
    add_missing(list, kept, handoffs_, kept_, [](const HandoffPayload&) { return true; });
    handoffs_ = std::move(list);
    kept_ = std::move(kept);
    return {};
  });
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
    saved = write_locked(read_file_for_writer(manifest_), [&]() -> std::expected<void, std::string> {
      if (h.id.empty()) {
        std::uint64_t n = ms;
        while (has_id(handoffs_, "handoff-" + std::to_string(n))) ++n;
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
        if (!has_id(handoffs_, id)) std::erase_if(kept_, [&](const auto& k) { return k.first == id; });
      }
      return {};
    });
  }
  if (!saved) return std::unexpected(saved.error());
  if (is_enhancer_sibling(h.target_suite)) notify_();
  return h;
}

std::expected<HandoffStore::Acceptance, std::string> HandoffStore::update(const std::string& id) {
  std::lock_guard writer(write_mu_);
  FolderLock across(dir_);
  std::optional<Acceptance> done;
  auto written = write_locked(read_file_for_writer(manifest_), [&]() -> std::expected<void, std::string> {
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
    done = std::move(a);
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return std::move(*done);
}

std::expected<void, std::string> HandoffStore::dismiss(const std::string& id) {
  std::lock_guard writer(write_mu_);
  FolderLock across(dir_);
  return write_locked(read_file_for_writer(manifest_), [&]() -> std::expected<void, std::string> {
    auto it = std::find_if(handoffs_.begin(), handoffs_.end(), [&](const HandoffPayload& e) { return e.id == id; });
    if (it != handoffs_.end()) it->status = "dismissed";
    return {};
  });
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
