// The folder transaction: reserve a destination once, fill a stage, and at
// commit put the stage in place without losing anything that arrived in the
// destination meanwhile.
//
// The order of a commit is what keeps the producer's files:
//   1. the destination must still be the folder reserved or taken at begin
//      (same device and inode); one put in its place is someone else's;
//   2. it is listed now, not at begin: every entry the record does not name
//      as the engine's, or names but finds changed, gets a second name in
//      the stage (a hard link; nothing is copied where the file system has
//      links); one the stage writes itself is a clash, and the work goes
//      beside;
//   3. the stage and the destination trade places in one exchange, and the
//      folder that came out takes a hidden "kit-old" name at once;
//   4. that folder is retired: what arrived in it between 2 and 3 moves into
//      the new folder, and only what its record names is removed.
// A crash at any step leaves the earlier folder or the new one whole under
// the real name, and the sweep of the next writer finishes step 4.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ownership/ownership.h"
#include "ownership/plain_list.h"

namespace ownership {

namespace {

fs::file_type own_type(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

bool exists_no_follow(const fs::path& p) { return own_type(p) != fs::file_type::not_found; }

std::string sys_error(int err, const fs::path& p) { return fmt::format("{}: {}", std::strerror(err), p.string()); }

// A file system that does not have a call (or a flag of it) answers so.
bool refused_call(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP; }

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

bool same_inode(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// An advisory lock on the parent folder itself, between processes: two
// engines on one home write one parent in turn. Nothing is written for it.
// A file system that has no such locks (some network shares) goes without.
class ParentLock {
 public:
  explicit ParentLock(const fs::path& parent) {
    fd_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~ParentLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets the lock go
  }
  ParentLock(const ParentLock&) = delete;
  ParentLock& operator=(const ParentLock&) = delete;

 private:
  int fd_ = -1;
};

// Whether `rel` or a folder above it is one of `carried`.
bool under_carried(const std::string& rel, const std::set<std::string>* carried) {
  if (!carried) return false;
  for (std::string at = rel;;) {
    if (carried->contains(at)) return true;
    const auto slash = at.rfind('/');
    if (slash == std::string::npos) return false;
    at.resize(slash);
  }
}

// Renames `from` to `to` only where nothing is there (on a drive without the
// flag, a look just before a plain rename, under the parent's lock).
bool rename_into_free(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!refused_call(errno)) return false;
  return !exists_no_follow(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

struct MoveBack {
  const std::set<std::string>* carried = nullptr;
  std::vector<std::string>* stepped_aside = nullptr;
};

// Moves `from` (an entry of a retiring folder) to `to` in the new one where
// `to` has nothing; drops `from` where `to` is a second name of it. Returns
// the entries (below `rel`) that could go nowhere.
void move_back(const fs::path& from, const fs::path& to, const std::string& rel, std::vector<std::string>& stuck,
               const MoveBack& how = {}) {
  const auto from_type = own_type(from);
  if (from_type == fs::file_type::not_found) return;
  const auto to_type = own_type(to);
  std::error_code ec;
  if (to_type == fs::file_type::not_found) {
    fs::create_directories(to.parent_path(), ec);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      if (!exists_no_follow(to) && ::rename(from.c_str(), to.c_str()) == 0) return;
    }
    stuck.push_back(rel);
    return;
  }
  if (from_type == fs::file_type::directory && to_type == fs::file_type::directory) {
    std::vector<fs::path> inner;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) inner.push_back(it->path());
    for (const auto& p : inner) move_back(p, to / p.filename(), rel + "/" + p.filename().string(), stuck, how);
    fs::remove(from, ec);  // only once empty
    return;
  }
  if (from_type != fs::file_type::directory && same_inode(from, to)) {
    fs::remove(from, ec);
    return;
  }
  // A copy carried where the file system has no hard links holds the same
  // bytes: the copy in the new folder stands for it.
  if (from_type == fs::file_type::regular && detail::same_bytes(from, to)) {
    fs::remove(from, ec);
    return;
  }
  if (to_type != fs::file_type::directory && under_carried(rel, how.carried)) {
    // Saved again after the listing: the later file takes the name, and the
    // earlier version carried in steps aside beside it.
    const std::string stem = to.stem().string(), ext = to.extension().string();
    for (unsigned n = 2; n <= kLastCandidate; ++n) {
      const fs::path aside = to.parent_path() / (candidate_name(stem, n) + ext);
      if (exists_no_follow(aside)) continue;
      if (!rename_into_free(to, aside)) continue;
      if (rename_into_free(from, to)) {
        if (how.stepped_aside) {
          const auto slash = rel.rfind('/');
          how.stepped_aside->push_back((slash == std::string::npos ? std::string() : rel.substr(0, slash + 1)) +
                                       aside.filename().string());
        }
        return;
      }
      (void)rename_into_free(aside, to);  // someone else took the name meanwhile: as it was
      break;
    }
  }
  stuck.push_back(rel);
}

// Removes an emptied folder tree's hidden leftovers and empty folders, never
// a file.
void remove_empty_tree(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> inner;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) inner.push_back(it->path());
  for (const auto& p : inner) {
    if (own_type(p) == fs::file_type::directory && !is_write_leftover(p.filename().string()))
      remove_empty_tree(p);
    else if (is_write_leftover(p.filename().string()))
      fs::remove_all(p, ec);
  }
  fs::remove(dir, ec);
}

}  // namespace

std::vector<std::string> detail::retire_folder(const fs::path& old, const fs::path& dest, const Record* record,
                                               const std::set<std::string>* carried,
                                               std::vector<std::string>* stepped_aside) {
  std::vector<std::string> stuck;
  if (own_type(old) != fs::file_type::directory) return stuck;
  const Record rec = record ? *record : read_record(old).value_or(Record{});
  const MoveBack how{carried, stepped_aside};
  for (const auto& rel : foreign_entries(old, rec)) move_back(old / rel, dest / rel, rel, stuck, how);
  std::error_code ec;
  std::vector<std::string> top;
  for (fs::directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec))
    top.push_back(it->path().filename().string());
  for (const auto& rel : top) {
    if (rel == kRecordName || is_write_leftover(rel)) continue;
    remove_owned(old, rec, rel);
  }
  if (stuck.empty()) {
    fs::remove(old / std::string(kRecordName), ec);
    remove_empty_tree(old);
    // A move the producer began before the swap can end after the listing
    // above, into this folder: look again and put such late arrivals back
    // too, until a look finds the folder gone.
    for (int look = 0; look < 8 && stuck.empty() && exists_no_follow(old); ++look) {
      for (const auto& rel : foreign_entries(old, rec)) move_back(old / rel, dest / rel, rel, stuck, how);
      remove_empty_tree(old);
    }
  }
  if (exists_no_follow(old))
    std::fprintf(stderr, "[ownership] kept %s: it holds files that are not the engine's\n", old.c_str());
  return stuck;
}

struct FolderTransaction::State {
  FolderPlan plan;
  std::unique_ptr<FolderLock> lock;
  std::unique_ptr<ParentLock> parent_lock;
  fs::path stage;
  fs::path dest;
  std::string name;
  unsigned attempt = 0;
  Record earlier;
  bool existed = false;
  bool adopted = false;
  fs::path marker;  // the hidden file beside a reserved folder
  Identity identity;
  std::vector<std::pair<fs::path, std::string>> beside;
  std::set<std::string> carried;            // the producer's entries carry_now gave a name in the stage
  std::vector<std::string> beside_written;  // the names the files beside really took
  bool done = false;
};

namespace {

// The record that reserves `dir`, created only when no record is there.
// Puts the record of a reservation in `dir`, whole from its first moment: it
// is written complete in a hidden folder of the parent first, and then that
// folder moves in under the name (a new folder, with no-replace semantics) or
// the record is linked into the vacant folder (never over one that arrived).
// An engine killed at any moment leaves either no reservation or a whole one,
// never an empty folder or an empty record that looks like neither. Returns
// false when someone else's folder or record arrived there first.
Result<bool> reserve_in(const fs::path& dir, const std::string& kit, const std::string& marker, bool made) {
  Record r;
  r.kit = kit;
  r.reservation = marker;
  r.reserved_new = made;
  const fs::path claim = hidden_sibling(dir, "kit-claim");
  if (::mkdir(claim.c_str(), 0777) != 0) return std::unexpected(sys_error(errno, claim));
  const fs::path* scratch = &claim;
  std::error_code ec;
  auto drop_scratch = [&] { fs::remove_all(*scratch, ec); };
  if (auto st = write_record(*scratch, r); !st) {
    drop_scratch();
    return std::unexpected(st.error());
  }
  const fs::path from = *scratch / std::string(kRecordName), file = dir / std::string(kRecordName);
  if (made) {
    if (::renameat2(AT_FDCWD, scratch->c_str(), AT_FDCWD, dir.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int e = errno;
    if (!refused_call(e)) {
      drop_scratch();
      if (e == EEXIST || e == ENOTEMPTY) return false;
      return std::unexpected(sys_error(e, dir));
    }
    // A drive without the flag: making the folder is the exclusive step, and
    // the record follows into it. Cut short between the two, an empty folder
    // stands at the name, which the next writer takes as vacant.
    if (::mkdir(dir.c_str(), 0777) != 0) {
      const int m = errno;
      drop_scratch();
      if (m == EEXIST) return false;
      return std::unexpected(sys_error(m, dir));
    }
    const int moved = ::rename(from.c_str(), file.c_str()) == 0 ? 0 : errno;
    drop_scratch();
    if (moved == 0) return true;
    ::rmdir(dir.c_str());
    return std::unexpected(sys_error(moved, file));
  }
  int linked = ::link(from.c_str(), file.c_str()) == 0 ? 0 : errno;
  if (linked != 0 && linked != EEXIST && (linked == EPERM || linked == EMLINK || refused_call(linked))) {
    // No second names on this drive: an empty record made exclusively holds
    // the place, and the whole one is renamed onto it while it is still that
    // empty file (an empty record reads as no record, so nothing is claimed
    // by it if the engine stops between).
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      linked = errno;
    } else {
      struct stat made_st {
      }, now{};
      const bool mine = ::fstat(fd, &made_st) == 0 && ::lstat(file.c_str(), &now) == 0 &&
                        made_st.st_ino == now.st_ino && now.st_size == 0;
      ::close(fd);
      linked = mine && ::rename(from.c_str(), file.c_str()) == 0 ? 0 : (mine ? errno : EEXIST);
    }
  }
  drop_scratch();
  if (linked == 0) return true;
  if (linked == EEXIST) return false;
  return std::unexpected(sys_error(linked, file));
}

}  // namespace

FolderTransaction::FolderTransaction(std::unique_ptr<State> s) : s_(std::move(s)) {}
FolderTransaction::FolderTransaction(FolderTransaction&&) noexcept = default;
FolderTransaction::~FolderTransaction() { abandon(); }

const fs::path& FolderTransaction::stage() const { return s_->stage; }
const fs::path& FolderTransaction::destination() const { return s_->dest; }
const std::string& FolderTransaction::folder_name() const { return s_->name; }
unsigned FolderTransaction::attempt() const { return s_->attempt; }
const Record& FolderTransaction::earlier() const { return s_->earlier; }
bool FolderTransaction::existed() const { return s_->existed; }

const std::vector<std::string>& FolderTransaction::beside_written() const { return s_->beside_written; }

void FolderTransaction::put_beside(std::vector<std::pair<fs::path, std::string>> files) {
  for (auto& f : files) s_->beside.push_back(std::move(f));
}

// Decides the destination once, under both locks: the kit's own folder, a
// vacant one claimed by creating its record, or a new one made with
// no-replace semantics. Fills in everything of the state but the stage.
Status FolderTransaction::reserve_place(State* s) {
  const FolderPlan& plan = s->plan;
  std::error_code ec;
  fs::create_directories(plan.parent, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", ec.message(), plan.parent.string()));
  s->lock = std::make_unique<FolderLock>(plan.parent);
  s->parent_lock = std::make_unique<ParentLock>(plan.parent);
  sweep_write_leftovers(plan.parent);

  for (unsigned n = std::max(1u, plan.first_attempt); n <= kLastCandidate; ++n) {
    const std::string candidate = candidate_name(plan.name, n);
    if (plan.name_usable && !plan.name_usable(candidate)) continue;
    const fs::path dir = plan.parent / candidate;
    const auto type = own_type(dir);
    bool take = false, reserve = false, made = false;
    if (type == fs::file_type::not_found) {
      reserve = made = true;
    } else if (type == fs::file_type::directory) {
      if (!plan.fresh) {
        const auto rec = read_record(dir);
        const bool own_name = n == 1;
        if (rec && !rec->producers_folder && rec->reservation.empty() &&
            (rec->kit == plan.kit ||
             (own_name && (rec->kit.empty() || (rec->kit == plan.older_kit_name && plan.older_kit_is_this &&
                                                plan.older_kit_is_this(dir)))))) {
          s->earlier = *rec;
          take = true;
        } else if (!rec && own_name && plan.adopt && plan.adopt(dir)) {
          s->earlier = plan.adopted_record ? plan.adopted_record(dir) : record_tree(dir);
          s->adopted = take = true;
        }
      }
      if (!take && !exists_no_follow(dir / std::string(kRecordName)) && vacant_folder(dir)) reserve = true;
    }
    if (!take && !reserve) continue;
    s->name = candidate;
    s->dest = dir;
    s->attempt = n;
    if (reserve) {
      s->marker = hidden_sibling(dir, "kit-reserve");
      {
        std::ofstream mark(s->marker, std::ios::binary);
        if (!mark) {
          const int e = errno;
          return std::unexpected(sys_error(e ? e : EIO, s->marker));
        }
      }
      const auto got = reserve_in(dir, plan.kit, s->marker.filename().string(), made);
      if (!got || !*got) {
        fs::remove(s->marker, ec);
        s->marker.clear();
        if (!got) return std::unexpected(got.error());
        continue;  // a folder or record arrived just now: someone else's
      }
      s->earlier = Record{};
      s->earlier.kit = plan.kit;
    } else {
      s->existed = true;
    }
    const auto id = identity_of(dir);
    if (!id) return std::unexpected(sys_error(ENOTDIR, dir));
    s->identity = *id;
    return {};
  }
  return std::unexpected(
      fmt::format("No free name for {} in {}; choose another name or folder", plan.name, plan.parent.string()));
}

Result<FolderTransaction> FolderTransaction::begin(const FolderPlan& plan) {
  auto s = std::make_unique<State>();
  s->plan = plan;
  if (auto st = reserve_place(s.get()); !st) return std::unexpected(st.error());
  auto stage = make_stage_folder(plan.parent);
  if (!stage) {
    FolderTransaction t(std::move(s));
    return std::unexpected(stage.error());
  }
  s->stage = *stage;
  return FolderTransaction(std::move(s));
}

Result<FolderTransaction> FolderTransaction::prepare(const FolderPlan& plan) {
  auto s = std::make_unique<State>();
  s->plan = plan;
  std::error_code ec;
  fs::create_directories(plan.parent, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", ec.message(), plan.parent.string()));
  // Without the parent's locks: the stage carries this process's id, so no
  // sweep takes it while the process runs, and nothing else is decided yet.
  auto stage = make_stage_folder(plan.parent);
  if (!stage) return std::unexpected(stage.error());
  s->stage = *stage;
  return FolderTransaction(std::move(s));
}

Status FolderTransaction::reserve() {
  if (!s_ || s_->done) return std::unexpected(std::string("The folder transaction is already over"));
  if (!s_->dest.empty()) return std::unexpected(std::string("The folder transaction has reserved its folder already"));
  auto st = reserve_place(s_.get());
  if (!st) {
    // Nothing stays reserved: the parent is free again, and the stage waits
    // for abandon().
    if (!s_->marker.empty()) {
      std::error_code ec;
      release_reservation(s_->dest, s_->marker.filename().string());
      fs::remove(s_->marker, ec);
      s_->marker.clear();
    }
    s_->parent_lock.reset();
    s_->lock.reset();
    s_->dest.clear();
  }
  return st;
}

std::vector<std::string> FolderTransaction::foreign_now() const {
  if (own_type(s_->dest) != fs::file_type::directory) return {};
  return foreign_entries(s_->dest, s_->earlier);
}

Result<std::vector<std::string>> FolderTransaction::carry_now() {
  if (!s_ || s_->done) return std::unexpected(std::string("The folder transaction is already over"));
  State& s = *s_;
  Record there = s.earlier;
  if (!s.adopted)
    if (auto rec = read_record(s.dest)) there = *rec;
  std::vector<std::string> foreign = foreign_entries(s.dest, there);
  std::erase_if(foreign, [&](const std::string& rel) { return exists_no_follow(s.stage / rel); });
  if (auto st = carry_foreign(s.dest, foreign, s.stage); !st) return std::unexpected(st.error());
  s.carried.insert(foreign.begin(), foreign.end());
  return foreign;
}

void FolderTransaction::abandon() {
  if (!s_ || s_->done) return;
  s_->done = true;
  std::error_code ec;
  // The stage holds the engine's writes and second names of the producer's
  // entries, whose first names stay in the destination.
  if (!s_->stage.empty()) fs::remove_all(s_->stage, ec);
  for (const auto& [hidden, name] : s_->beside) fs::remove(hidden, ec);
  if (!s_->marker.empty()) {
    release_reservation(s_->dest, s_->marker.filename().string());
    fs::remove(s_->marker, ec);
  }
  s_->parent_lock.reset();
  s_->lock.reset();
}

std::expected<void, CommitRefusal> FolderTransaction::commit(std::optional<Record> mine_in) {
  auto refuse = [&](std::string text, bool clash = false, std::vector<std::string> entries = {}) {
    return std::unexpected(CommitRefusal{clash, std::move(entries), std::move(text)});
  };
  if (!s_ || s_->done) return refuse("The folder transaction is already over");
  State& s = *s_;
  if (s.dest.empty()) return refuse("The folder transaction has no folder reserved");
  Record mine = mine_in ? std::move(*mine_in) : record_tree(s.stage);
  for (auto it = mine.files.begin(); it != mine.files.end(); ++it) mine.note_file(s.stage, *it);

  // 1. Still the folder reserved or taken at begin.
  const auto now_id = identity_of(s.dest);
  if (!now_id || !(*now_id == s.identity))
    return refuse(fmt::format("{} was replaced while the work was written; it was left as it is", s.dest.string()),
                  true);
  // 2. What is there now and not the engine's goes along.
  Record there = s.earlier;
  if (!s.adopted) {
    if (auto rec = read_record(s.dest)) {
      if (!s.marker.empty() && rec->reservation != s.marker.filename().string())
        return refuse(fmt::format("{} was taken by another writer; it was left as it is", s.dest.string()), true);
      there = *rec;
    } else {
      // Inode numbers come back after a removal: the record is what tells
      // the folder reserved from one put in its place.
      return refuse(fmt::format("{} is no longer a folder of the engine's; it was left as it is", s.dest.string()),
                    true);
    }
  }
  std::vector<std::string> foreign = foreign_entries(s.dest, there);
  if (s.plan.identical_is_no_clash)
    std::erase_if(foreign, [&](const std::string& rel) { return detail::same_bytes(s.dest / rel, s.stage / rel); });
  std::vector<std::string> clashes;
  for (const auto& rel : foreign)
    if (!s.carried.contains(rel) && exists_no_follow(s.stage / rel)) clashes.push_back(rel);
  if (!clashes.empty()) {
    std::string text = fmt::format("{} holds files of the producer's where the work writes its own: {}",
                                   s.dest.string(), clashes.front());
    return refuse(std::move(text), true, std::move(clashes));
  }
  if (auto st = carry_foreign(s.dest, foreign, s.stage); !st) return refuse(st.error());
  for (const auto& rel : foreign) {
    // Carried, so never the engine's, whatever the writer listed.
    std::erase_if(mine.files, [&](const std::string& f) { return f == rel || f.starts_with(rel + "/"); });
    std::erase_if(mine.folders, [&](const std::string& f) { return f == rel || f.starts_with(rel + "/"); });
  }
  std::erase_if(mine.stamps, [&](const auto& kv) { return !mine.files.contains(kv.first); });
  mine.coming.clear();  // the stage holds every file finished
  if (mine.kit.empty()) mine.kit = s.plan.kit;
  mine.reservation.clear();
  mine.producers_folder = false;
  for (const auto& [name, stamp] : there.beside) mine.beside.emplace(name, stamp);
  for (const auto& [hidden, name] : s.beside) {
    const auto stamp = stamp_of(hidden);
    if (!stamp) return refuse(fmt::format("Cannot read {}", hidden.string()));
    mine.beside[name] = *stamp;  // a rename keeps size and time
  }
  if (auto st = write_record(s.stage, mine); !st) return refuse(st.error());

  // 3. The swap; the folder that came out takes a hidden name at once.
  const fs::path old = hidden_sibling(s.dest, "kit-old");
  if (s.beside.empty()) {
    if (::renameat2(AT_FDCWD, s.stage.c_str(), AT_FDCWD, s.dest.c_str(), RENAME_EXCHANGE) == 0) {
      std::error_code ec;
      fs::rename(s.stage, old, ec);
      if (ec) {
        // Retired where it is: a stage's name is swept whole, so nothing of
        // the producer's may stay under it.
        const auto stuck = detail::retire_folder(s.stage, s.dest, &there);
        s.stage.clear();
        abandon();
        if (!stuck.empty())
          return refuse(
              fmt::format("The new {} is in place, but {} arrived in it while it was written and could "
                          "not be put back",
                          s.dest.string(), stuck.front()));
        return {};
      }
    } else {
      const int e = errno;
      if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return refuse(sys_error(e, s.dest));
      // A file system without exchange: the earlier folder steps aside first,
      // and the sweep puts it back should the new one never follow.
      std::error_code ec;
      fs::rename(s.dest, old, ec);
      if (ec) return refuse(sys_error(ec.value(), s.dest));
      fs::rename(s.stage, s.dest, ec);
      if (ec) {
        std::error_code back;
        fs::rename(old, s.dest, back);
        return refuse(sys_error(ec.value(), s.dest));
      }
    }
  } else {
    // The folder and the files beside it are several names; the place is
    // emptied first so a crash never shows the new folder beside an earlier
    // archive (the sweep joins a waiting kit with its archive).
    const fs::path ready = hidden_sibling(s.dest, "kit-ready");
    std::error_code ec;
    fs::rename(s.stage, ready, ec);
    if (ec) return refuse(sys_error(ec.value(), s.dest));
    s.stage = ready;
    fs::rename(s.dest, old, ec);
    if (ec) return refuse(sys_error(ec.value(), s.dest));
    // Each file beside goes in only where nothing is, or the engine's own
    // earlier file of that name is: one saved under the name meanwhile (a
    // browser finishing a download of the same name) stays, and ours takes
    // the next free name, which the record and the writer are told.
    std::string beside_error;
    std::map<std::string, std::string> renamed;
    for (const auto& [hidden, name] : s.beside) {
      PublishRules rules;
      const auto earlier = there.beside.find(name);
      if (earlier != there.beside.end())
        rules.replaceable = [stamp = earlier->second](const fs::path& at) { return stamp_of(at) == stamp; };
      auto put = publish_file(hidden, s.dest.parent_path() / name, rules);
      if (!put) {
        if (beside_error.empty()) beside_error = put.error();
        continue;
      }
      const std::string got = put->filename().string();
      s.beside_written.push_back(got);
      if (got != name) renamed.emplace(name, got);
    }
    s.beside.clear();
    fs::rename(ready, s.dest, ec);
    if (ec) {
      std::error_code back;
      fs::rename(old, s.dest, back);
      return refuse(sys_error(ec.value(), s.dest));
    }
    if (!renamed.empty()) {
      // The record named the wanted names; the files took others.
      for (const auto& [wanted, got] : renamed) {
        const auto stamp = mine.beside.find(wanted);
        if (stamp == mine.beside.end()) continue;
        mine.beside[got] = stamp->second;
        const auto before = there.beside.find(wanted);
        if (before != there.beside.end())
          mine.beside[wanted] = before->second;
        else
          mine.beside.erase(wanted);
      }
      if (auto st = write_record(s.dest, mine); !st && beside_error.empty()) beside_error = st.error();
    }
    if (!beside_error.empty()) {
      s.stage.clear();
      detail::retire_folder(old, s.dest, &there);
      abandon();
      return refuse(beside_error);
    }
  }
  s.stage.clear();

  // The other writers of the parent may go on now: the new folder stands
  // under its name with its record, and the folder that came out and the
  // marker carry hidden names of this process, which no sweep takes while it
  // runs. Retiring that folder frees files, which waits on a busy disk, so
  // it holds none of them up (a builder commits many folders of one parent).
  s.done = true;
  s.parent_lock.reset();
  s.lock.reset();

  // 4. What arrived in the earlier folder after step 2 goes back; only the
  // engine's own files of it go.
  const std::set<std::string> carried(foreign.begin(), foreign.end());
  std::vector<std::string> stepped_aside;
  const auto stuck = detail::retire_folder(old, s.dest, &there, &carried, &stepped_aside);
  for (const auto& rel : stepped_aside)
    std::fprintf(stderr, "[ownership] %s was saved again while the kit was written; the earlier version is %s\n",
                 (s.dest / rel).c_str(), rel.c_str());
  std::error_code ec;
  if (!s.marker.empty()) fs::remove(s.marker, ec);
  s.marker.clear();
  if (!stuck.empty())
    return refuse(fmt::format("The new {} is in place, but {} arrived in it while it was written and is kept in {}",
                              s.dest.string(), stuck.front(), old.string()));
  return {};
}

}  // namespace ownership
