#include "kitgen/shared_services.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "kitgen/recent_ring.h"
#include "mpc_exporter/mpc_exporter.h"
#include "text/text.h"

namespace kitgen {

namespace fs = std::filesystem;

void RecentSampleRing::remember(const std::vector<std::string>& paths) {
  std::lock_guard lock(mu_);
  for (const auto& p : paths) {
    bool held = false;
    for (const auto& q : paths_)
      if (q == p) {
        held = true;
        break;
      }
    if (!held) paths_.push_back(p);
  }
  while (paths_.size() > kCapacity) paths_.pop_front();
}

std::unordered_set<std::string> RecentSampleRing::snapshot() const {
  std::lock_guard lock(mu_);
  return {paths_.begin(), paths_.end()};
}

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

}  // namespace

namespace {

// The copy below the checks of copy_dir_all; `kit` is the canonical source root
// that links must stay inside.
std::expected<void, std::string> copy_tree(const fs::path& from, const fs::path& to, const fs::path& kit) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return std::unexpected(err_text(ec, to));
  // Files an interrupted copy left half written go before this one begins.
  mpc_exporter::sweep_write_leftovers(to);
  fs::directory_iterator it(from, ec);
  if (ec) return std::unexpected(err_text(ec, from));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(err_text(ec, from));
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.size() > 1 && name.starts_with("._")) continue;
    const fs::path target = to / entry.path().filename();
    std::error_code sec;
    const bool is_link = entry.is_symlink(sec);
    const bool is_dir = !is_link && entry.is_directory(sec);
    if (is_dir) {
      if (auto r = copy_tree(entry.path(), target, kit); !r) return r;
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
    // Written beside the target and renamed over it, so an earlier copy that
    // is read-only is replaced all the same.
    if (auto r = mpc_exporter::replace_file_with_copy(entry.path(), target); !r) return r;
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
      (void)mpc_exporter::replace_file_with_copy(entry.path(), target);
    }
    if (!ok) std::fprintf(stderr, "[copy_dir_all] Warning: %s may be incomplete on destination\n", target.c_str());
  }
  return {};
}

}  // namespace

std::expected<void, std::string> copy_dir_all(const fs::path& from, const fs::path& to) {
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
  return copy_tree(from, to, ec1 ? fs::absolute(from, ec1).lexically_normal() : cf);
}

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

std::string clean_path_input(std::string_view input) {
  std::string_view t = text::trim(input);
  if (t.empty()) return {};
  while (t.size() >= 2 && is_quote(t.front()) && t.front() == t.back()) {
    t = text::trim(t.substr(1, t.size() - 2));
    if (t.empty()) return {};
  }
  if (!t.empty() && is_quote(t.front())) {
    t = text::trim(t.substr(1));
    if (t.empty()) return {};
  }
  if (!t.empty() && is_quote(t.back())) t = text::trim(t.substr(0, t.size() - 1));
  if (t.size() >= 7 && t.starts_with("file://")) t.remove_prefix(7);
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == ' ') {
      out += ' ';
      ++i;
    } else {
      out += t[i];
    }
  }
  return out;
}

}  // namespace kitgen
