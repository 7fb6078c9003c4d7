// Linux home folders: USERPROFILE when set, else HOME (see home.h).
#include <cstdlib>

#include "platform/home.h"
#include "text/utf8.h"

namespace platform {

// Derives the user's folders from environment variables, read anew on each call. Every lookup goes
// through env_text, so an unusable value counts as unset and the next choice is tried. The named
// folders hang below home_dir, while the data and cache folders try their own variable first;
// without any usable value the result is nothing. No path is checked for existence.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::string s(v);
  if (!text::valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto p = env_text("USERPROFILE")) return std::filesystem::path(*p);
  if (auto h = env_text("HOME")) return std::filesystem::path(*h);
  return std::nullopt;
}

namespace {
std::optional<std::filesystem::path> below_home(const char* name) {
  auto h = home_dir();
  if (!h) return std::nullopt;
  return *h / name;
}
}  // namespace

std::optional<std::filesystem::path> downloads_dir() { return below_home("Downloads"); }
std::optional<std::filesystem::path> music_dir() { return below_home("Music"); }
std::optional<std::filesystem::path> desktop_dir() { return below_home("Desktop"); }

std::optional<std::filesystem::path> data_dir() {
  // front() needs a non-empty string, which env_text guarantees. A relative value such as "data"
  // falls through to the home folder.
  if (auto x = env_text("XDG_DATA_HOME"); x && x->front() == '/') return std::filesystem::path(*x);
  auto h = home_dir();
  if (!h) return std::nullopt;
  return *h / ".local" / "share";
}

std::optional<std::filesystem::path> cache_dir() {
  if (auto x = env_text("XDG_CACHE_HOME"); x && x->front() == '/') return std::filesystem::path(*x);
  auto h = home_dir();
  if (!h) return std::nullopt;
  return *h / ".cache";
}

}  // namespace platform
