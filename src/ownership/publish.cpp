// One file put in place without replacing anyone's: the finished file waits
// under a hidden name beside its target and moves in only where nothing is,
// or where what is there is the engine's own earlier file. The name is
// decided at the moment of the move, never earlier, so a file that someone
// saves under it while the engine writes (a browser finishing a download, an
// editor saving a take) is kept, and the engine's file takes the next free
// name, which the caller is told.
//
// The move is one call where the file system has it (a rename that refuses
// to replace); where it does not, a second name made with link(), which
// refuses too; where there are no second names either (FAT and exFAT cards),
// an empty file created exclusively under the name reserves it and the
// finished file is renamed onto that reservation only while it is still the
// one made.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ownership/detail/hooks.h"
#include "ownership/ownership.h"

namespace ownership {

namespace {

std::mutex g_hook_mutex;
std::function<void(const fs::path&)> g_before_move_in;

void before_move_in(const fs::path& target) {
  std::function<void(const fs::path&)> hook;
  {
    std::lock_guard guard(g_hook_mutex);
    hook = g_before_move_in;
  }
  if (hook) hook(target);
}

std::string sys_error(int err, const fs::path& p) { return fmt::format("{}: {}", std::strerror(err), p.string()); }

bool unsupported(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP; }

struct Seen {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Seen&) const = default;
};

std::optional<Seen> seen_file(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Seen{st.st_dev, st.st_ino, st.st_size,
              static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

enum class Moved { in, taken, failed };

// Moves `finished` to `target` where nothing is there. `taken` when
// something is (or arrives during the move).
Moved move_in_new(const fs::path& finished, const fs::path& target, int& err) {
  if (::renameat2(AT_FDCWD, finished.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Moved::in;
  err = errno;
  if (err == EEXIST || err == ENOTEMPTY) return Moved::taken;
  if (!unsupported(err)) return Moved::failed;
  if (::link(finished.c_str(), target.c_str()) == 0) {
    ::unlink(finished.c_str());
    return Moved::in;
  }
  err = errno;
  if (err == EEXIST) return Moved::taken;
  if (err != EPERM && err != EMLINK && !unsupported(err) && err != EXDEV) return Moved::failed;
  // No second names on this drive: an empty file made exclusively holds the
  // name, and the finished file goes onto it while it is still that file.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = errno;
    return err == EEXIST ? Moved::taken : Moved::failed;
  }
  struct stat made {};
  const bool have = ::fstat(fd, &made) == 0;
  ::close(fd);
  const auto now = seen_file(target);
  if (!have || !now || now->ino != made.st_ino || now->dev != made.st_dev || now->size != 0) return Moved::taken;
  if (::rename(finished.c_str(), target.c_str()) == 0) return Moved::in;
  err = errno;
  ::unlink(target.c_str());
  return Moved::failed;
}

// "stem 2.ext" for n = 2, and so on (candidate_name); `wanted` itself for 1.
fs::path numbered(const fs::path& wanted, unsigned n) {
  if (n <= 1) return wanted;
  const std::string stem = wanted.stem().string();
  return wanted.parent_path() / (candidate_name(stem, n) + wanted.extension().string());
}

// A file of someone else's that stepped aside under a hidden name goes back
// under its name, or where that was taken meanwhile under the next free one:
// never left under a name the sweep takes.
void put_back(const fs::path& aside, const fs::path& target) {
  for (unsigned n = 1; n <= kLastCandidate; ++n) {
    int err = 0;
    const Moved m = move_in_new(aside, numbered(target, n), err);
    if (m == Moved::in) {
      if (n > 1)
        std::fprintf(stderr, "[ownership] %s was saved twice while the engine wrote it; the later file is %s\n",
                     target.c_str(), numbered(target, n).c_str());
      return;
    }
    if (m == Moved::failed) break;
  }
  std::fprintf(stderr, "[ownership] could not put %s back in its place; it is kept as %s\n", target.c_str(),
               aside.c_str());
}

// Puts `finished` in the place of the replaceable file `target` as it was
// seen (`was`). `taken` when the file there is no longer that one: it is put
// back as it was.
Moved move_in_over(const fs::path& finished, const fs::path& target, const Seen& was, int& err) {
  if (::renameat2(AT_FDCWD, finished.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    // The file that came out now stands under the hidden name.
    if (seen_file(finished) == was) {
      ::unlink(finished.c_str());
      return Moved::in;
    }
    // Someone saved under the name between the look and the exchange: their
    // file goes back, and ours waits for the next name.
    if (::renameat2(AT_FDCWD, finished.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return Moved::taken;
    err = errno;
    return Moved::failed;
  }
  err = errno;
  if (err == ENOENT) return Moved::taken;  // it went meanwhile: look again
  if (!unsupported(err)) return Moved::failed;
  // Without an exchange: the earlier file steps aside under a hidden name of
  // ours, and only while it is the one seen does the new one move in.
  const fs::path aside = hidden_sibling(target, "tess-tmp");
  if (::rename(target.c_str(), aside.c_str()) != 0) {
    err = errno;
    return err == ENOENT ? Moved::taken : Moved::failed;
  }
  if (seen_file(aside) != was) {
    put_back(aside, target);
    return Moved::taken;
  }
  const Moved m = move_in_new(finished, target, err);
  if (m == Moved::in) {
    ::unlink(aside.c_str());
    return m;
  }
  put_back(aside, target);
  return m;
}

}  // namespace

void detail::set_before_move_in(std::function<void(const fs::path& target)> hook) {
  std::lock_guard guard(g_hook_mutex);
  g_before_move_in = std::move(hook);
}

Result<fs::path> publish_file(const fs::path& finished, const fs::path& wanted, const PublishRules& rules) {
  auto fail = [&](std::string text) -> Result<fs::path> {
    ::unlink(finished.c_str());
    return std::unexpected(std::move(text));
  };
  const unsigned last = rules.next_free_name ? kLastCandidate : 1;
  for (unsigned n = 1; n <= last; ++n) {
    const fs::path target = numbered(wanted, n);
    if (rules.taken.contains(target)) continue;
    // A name may be looked at again when its file changed under the look.
    for (int look = 0; look < 4; ++look) {
      std::error_code ec;
      const auto type = fs::symlink_status(target, ec).type();
      int err = 0;
      Moved m = Moved::taken;
      if (type == fs::file_type::not_found) {
        if (rules.before) rules.before(finished, target);
        before_move_in(target);
        m = move_in_new(finished, target, err);
      } else if (type == fs::file_type::regular && rules.replaceable) {
        const auto was = seen_file(target);
        if (!was || !rules.replaceable(target)) break;
        if (rules.before) rules.before(finished, target);
        before_move_in(target);
        m = move_in_over(finished, target, *was, err);
      } else {
        break;  // someone else's file, a folder or a link: the next name
      }
      if (m == Moved::in) return target;
      if (m == Moved::failed) return fail(sys_error(err, target));
    }
  }
  if (!rules.next_free_name)
    return fail(fmt::format("{} is there already and is not Tessaloop's; nothing was written", wanted.string()));
  return fail(fmt::format("No free name for {} in {}", wanted.filename().string(), wanted.parent_path().string()));
}

Result<fs::path> publish_file(const fs::path& wanted, const FileWriter& write, const PublishRules& rules) {
  const fs::path folder = wanted.parent_path().empty() ? fs::path(".") : wanted.parent_path();
  fs::path hidden;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    hidden = short_hidden_file(folder);
    fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(sys_error(errno, wanted));
  }
  if (fd < 0) return std::unexpected(sys_error(EEXIST, wanted));
  ::close(fd);
  Status written;
  try {
    written = write(hidden);
  } catch (const std::exception& e) {
    written = std::unexpected(std::string(e.what()));
  }
  if (!written) {
    ::unlink(hidden.c_str());
    return std::unexpected(written.error());
  }
  return publish_file(hidden, wanted, rules);
}

Result<fs::path> publish_output(const fs::path& finished, const fs::path& wanted, const std::set<fs::path>& taken) {
  PublishRules rules;
  rules.taken = taken;
  rules.replaceable = [](const fs::path& at) { return wrote_output(at); };
  // Without the note a later run writes beside this file instead of over
  // it: nothing is lost, so a failure of the note is no failure.
  rules.before = [](const fs::path& content, const fs::path& target) { (void)note_output(target, content); };
  return publish_file(finished, wanted, rules);
}

}  // namespace ownership
