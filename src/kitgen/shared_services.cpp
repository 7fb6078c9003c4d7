/*
 * Remembers recently used sample paths in a bounded, mutex-guarded queue, and turns typed or
 * pasted path text into a plain path. Folder copying is passed straight on to the ownership code.
 */
#include "kitgen/shared_services.h"

#include <vector>

#include "kitgen/recent_ring.h"
#include "ownership/ownership.h"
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
    // A path already held keeps its old place, so using it again does not delay its eviction.
    if (!held) paths_.push_back(p);
  }
  while (paths_.size() > kCapacity) paths_.pop_front();
}

std::unordered_set<std::string> RecentSampleRing::snapshot() const {
  std::lock_guard lock(mu_);
  return {paths_.begin(), paths_.end()};
}

std::expected<void, std::string> copy_dir_all(const fs::path& from, const fs::path& to) {
  return ownership::copy_folder(from, to);
}

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

std::string clean_path_input(std::string_view input) {
  std::string_view t = text::trim(input);
  if (t.empty()) return {};
  // Peels nested pairs, so "'/a b'" gives /a b; the size test keeps a lone quote from counting as
  // its own pair.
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
    // Other backslashes stay, so C:\kits is unchanged.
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
