// Copies of kit folders: the plain folder copy, the per-folder lock, and the
// staged install that writes beside someone else's files.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ownership/ownership.h"
#include "ownership/plain_list.h"

namespace ownership {

namespace {

// Equal as paths, component by component: doubled separators, a trailing
// separator and "." components make no difference; ".." is not resolved here
// (a link may stand before it) and letter case counts.
bool same_path(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p) {
      const auto& n = c.native();
      if (n.empty() || n == ".") continue;
      out.push_back(n);
    }
    return out;
  };
  return a.is_absolute() == b.is_absolute() && parts(a) == parts(b);
}

// True when `inner` lies below `outer` (both canonical).
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *i != *o) return false;
  }
  for (; i != inner.end(); ++i)
    if (!i->empty()) return true;
  return false;
}

std::string err_text(const std::error_code& ec, const fs::path& p) { return ec.message() + ": " + p.string(); }

std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A program names samples: it is copied after them.
bool is_program_name(const fs::path& name) {
  const std::string lower = ascii_lower(name.filename().string());
  return lower == "expansion.xml" || lower.ends_with(".xtd") || lower.ends_with(".xpm");
}

// The files an install keeps out of its copy: asked of each file, and named
// relative to the kit's folder as the install was given it.
struct LeaveOut {
  const std::function<std::optional<std::string>(const fs::path&)>& ask;
  const fs::path& top;
  std::vector<std::pair<std::string, std::string>>& out;
};

// The copy below the checks of copy_folder; `kit` is the canonical source root
// that links must stay inside.
Status copy_tree(const fs::path& from, const fs::path& to, const fs::path& kit, LeaveOut* leave = nullptr) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return std::unexpected(err_text(ec, to));
  // Files an interrupted copy left half written go before this one begins.
  sweep_write_leftovers(to);
  std::vector<fs::directory_entry> entries;
  {
    fs::directory_iterator it(from, ec);
    if (ec) return std::unexpected(err_text(ec, from));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(err_text(ec, from));
      entries.push_back(*it);
    }
  }
  std::stable_partition(entries.begin(), entries.end(),
                        [](const fs::directory_entry& e) { return !is_program_name(e.path()); });
  const bool at_top = same_path(from, kit);
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 1 && name.starts_with("._")) continue;
    if (is_write_leftover(name) || (at_top && name == kRecordName)) continue;
    const fs::path target = to / entry.path().filename();
    std::error_code sec;
    const bool is_link = entry.is_symlink(sec);
    const bool is_dir = !is_link && entry.is_directory(sec);
    if (is_dir) {
      if (auto r = copy_tree(entry.path(), target, kit, leave); !r) return r;
      continue;
    }
    // A link brings the content of the file it names only when that file is
    // part of the kit: a copy never carries files from elsewhere onto a drive,
    // and a link to a folder could lead anywhere (or back into the kit).
    if (is_link) {
      std::error_code kec;
      const fs::path named = fs::canonical(entry.path(), kec);
      const bool inside = !kec && fs::is_regular_file(named, kec) && !kec && strictly_inside(named, kit);
      if (!inside) {
        std::fprintf(stderr, "[copy_dir_all] Skipped link %s: it names no file inside the kit\n", entry.path().c_str());
        continue;
      }
    }
    if (same_path(entry.path(), target)) continue;
    if (leave && leave->ask)
      if (auto why = leave->ask(entry.path())) {
        leave->out.emplace_back(entry.path().lexically_relative(leave->top).generic_string(), std::move(*why));
        continue;
      }
    // Written beside the target and renamed over it, so an earlier copy that
    // is read-only is replaced all the same.
    if (auto r = replace_file_with_copy(entry.path(), target); !r) return r;
    std::error_code szec;
    const auto src_size = fs::file_size(entry.path(), szec);
    if (szec) continue;
    bool ok = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::error_code tec;
      auto tsize = fs::file_size(target, tec);
      if (!tec && tsize == src_size) {
        ok = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      (void)replace_file_with_copy(entry.path(), target);
    }
    if (!ok) std::fprintf(stderr, "[copy_dir_all] Warning: %s may be incomplete on destination\n", target.c_str());
  }
  return {};
}

// Whether two regular files hold the same bytes.
}  // namespace

bool detail::same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(a, ec)) || !fs::is_regular_file(fs::symlink_status(b, ec))) return false;
  const auto size = fs::file_size(a, ec);
  if (ec || fs::file_size(b, ec) != size || ec) return false;
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  std::FILE* fb = fa ? std::fopen(b.c_str(), "rb") : nullptr;
  bool same = fa && fb;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (same) {
    const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(na), bb.begin());
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

namespace {

fs::path canonical_or_empty(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? fs::path() : c;
}

}  // namespace

namespace {

Status copy_folder_leaving(const fs::path& from, const fs::path& to, LeaveOut* leave) {
  if (same_path(from, to)) return {};
  std::error_code ec1, ec2;
  auto cf = fs::canonical(from, ec1);
  auto ct = fs::canonical(to, ec2);
  if (!ec1 && !ec2 && cf == ct) return {};
  // A destination inside the source would be listed while it fills and copied
  // into itself without end. The destination need not exist yet.
  if (!ec1) {
    std::error_code ec3;
    const auto wt = fs::weakly_canonical(fs::absolute(to, ec3), ec3);
    if (!ec3 && strictly_inside(wt, cf))
      return std::unexpected("Cannot copy a folder into itself: " + to.string() + " lies inside " + from.string());
  }
  return copy_tree(from, to, ec1 ? fs::absolute(from, ec1).lexically_normal() : cf, leave);
}

}  // namespace

Status copy_folder(const fs::path& from, const fs::path& to) { return copy_folder_leaving(from, to, nullptr); }

namespace {

struct FolderLockRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> folders;
};

FolderLockRegistry& folder_locks() {
  static FolderLockRegistry registry;
  return registry;
}

}  // namespace

FolderLock::FolderLock(const fs::path& folder) {
  std::error_code ec;
  fs::path key = fs::absolute(folder, ec);
  if (ec) key = folder;
  key = key.lexically_normal();
  key_ = key.string();
  while (key_.size() > 1 && key_.back() == '/') key_.pop_back();
  auto& registry = folder_locks();
  {
    std::lock_guard guard(registry.mutex);
    auto& slot = registry.folders[key_];
    if (!slot) slot = std::make_shared<std::mutex>();
    mutex_ = slot;
  }
  lock_ = std::unique_lock(*mutex_);
}

FolderLock::~FolderLock() {
  lock_.unlock();
  auto& registry = folder_locks();
  std::lock_guard guard(registry.mutex);
  mutex_.reset();
  // Only the registry's own reference left: no writer holds or waits for this
  // folder, and the next one makes a fresh mutex.
  auto it = registry.folders.find(key_);
  if (it != registry.folders.end() && it->second.use_count() == 1) registry.folders.erase(it);
}

std::size_t FolderLock::live_folders() {
  auto& registry = folder_locks();
  std::lock_guard guard(registry.mutex);
  return registry.folders.size();
}

Result<Installed> install_copy(const InstallPlan& plan) {
  std::error_code ec;
  fs::create_directories(plan.parent, ec);
  if (ec) return std::unexpected(err_text(ec, plan.parent));

  const fs::path source_c = canonical_or_empty(plan.source);
  // The kit already where it would go (under any of its names): nothing to copy.
  for (unsigned n = 1; n <= 1000; ++n) {
    const fs::path candidate = plan.parent / sibling_name(plan.name, n);
    if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) break;
    if (!source_c.empty() && canonical_or_empty(candidate) == source_c) return Installed{candidate, false, {}, {}};
  }

  FolderPlan fp;
  fp.parent = plan.parent;
  fp.name = plan.name;
  // The copy's record names this kit, so its next install finds the same
  // folder again; a sibling name may be the real name of another kit, whose
  // copy stays whole.
  fp.kit = plan.name;
  fp.fresh = false;
  fp.adopt = plan.adopt;
  fp.adopted_record = plan.adopted_record;
  fp.name_usable = plan.name_usable;
  // A file of the producer's that the kit itself carries, byte for byte (an
  // earlier copy of a file they added to the kit), is the same file again.
  fp.identical_is_no_clash = true;
  for (;;) {
    auto txn = FolderTransaction::begin(fp);
    if (!txn) return std::unexpected(txn.error());
    std::vector<std::pair<std::string, std::string>> left_out;
    LeaveOut leave{plan.leave_out, plan.source, left_out};
    if (auto copied = copy_folder_leaving(plan.source, txn->stage(), &leave); !copied)
      return std::unexpected(copied.error());
    if (plan.tidy) plan.tidy(txn->stage());
    Record written = record_tree(txn->stage());
    if (plan.beside) {
      // What the producer added to an earlier copy goes into its archive too.
      if (auto carried = txn->carry_now(); !carried) return std::unexpected(carried.error());
      auto made = plan.beside(txn->stage(), txn->folder_name());
      if (!made) return std::unexpected(made.error());
      txn->put_beside(std::move(*made));
    }
    const fs::path dest = txn->destination();
    auto done = txn->commit(std::move(written));
    if (done) return Installed{dest, true, std::move(left_out), txn->beside_written()};
    if (!done.error().clash) return std::unexpected(done.error().text);
    // The producer has a file where the copy writes one: beside it instead.
    fp.first_attempt = txn->attempt() + 1;
  }
}

}  // namespace ownership
