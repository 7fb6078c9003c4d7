// The preview cache and the two ways a cover preview arrives.
#include "artwork/previews.h"

#include "platform/home.h"
#include "platform/paths.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <deque>

namespace artwork {

namespace {

// Changes only the bytes A to Z, whatever the locale, so the bytes of a multi-byte UTF-8 name pass
// through untouched.
std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Wall-clock milliseconds since the epoch; a clock set before it gives 0 rather than wrapping to a
// huge unsigned number.
std::uint64_t now_ms() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Resolves links and relative parts, which needs the path to exist; when that fails, the path is
// given as it came.
std::string reported(const fs::path& p) {
  std::error_code ec;
  const fs::path c = fs::canonical(p, ec);
  return platform::path_text(ec ? p : c);
}

// The prefix goes into the file name, so "custom" at millisecond 5000 gives
// artwork_custom_5000.jpg. The path is resolved only after the write, when the file is there.
std::expected<CoverPreview, std::string> write_preview(const RgbPicture& cover, std::string_view prefix) {
  const fs::path path = reserve_preview_path(fmt::format("artwork_{}", prefix));
  if (auto w = write_jpeg(path, cover); !w) return std::unexpected(fmt::format("Failed to save JPEG: {}", w.error()));
  CoverPreview out;
  out.artwork_path = reported(path);
  return out;
}

}  // namespace

// Claims a name by creating an empty file under it, which the caller then writes over. A taken
// name gets a counter: x_5000.jpg, then x_5000_1.jpg, then x_5000_2.jpg.
fs::path reserve_preview_path(std::string_view stem) {
  const fs::path dir = preview_cache_dir();
  const std::uint64_t ms = now_ms();
  fs::path path = dir / fmt::format("{}_{}.jpg", stem, ms);
  for (unsigned n = 1; n < 1000; ++n) {
    // O_EXCL makes the check and the creation one step, so two callers in the same millisecond
    // can't both claim one name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return path;  // the write that follows reports why
    path = dir / fmt::format("{}_{}_{}.jpg", stem, ms, n);
  }
  return path;
}

std::string preview_path_text(const fs::path& path) { return reported(path); }

fs::path preview_cache_dir() {
  std::error_code ec;
  if (const auto cache = platform::cache_dir()) {
    const fs::path dir = *cache / "mpc-pellucine" / "preview_cache";
    // An error here is not reported; it shows when a file is opened in the folder.
    fs::create_directories(dir, ec);
    return dir;
  }
  // Without a data folder the shared temporary folder holds a folder of our
  // own: made 0700 and used only while it is a real folder owned by us, so no
  // other user can read the covers or put a link in its place.
  const fs::path base = fs::temp_directory_path(ec);
  const fs::path dir = (ec ? fs::path("/tmp") : base) / fmt::format("mpc_pellucine_preview_cache-{}", ::geteuid());
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  // lstat does not follow a link, so a link fails the folder test. The mask refuses any group or
  // other permission: 0700 & 0077 is 0, while 0755 & 0077 is 0055.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)
    return dir / "unusable";  // the write fails and says so
  return dir;
}

// Picks one picture by name alone, without opening it, and looks only at the folder's own entries.
// `shown` serves just for the error text.
std::expected<fs::path, std::string> folder_picture(const fs::path& folder, std::string_view shown) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  const auto none = std::unexpected(fmt::format("No image file found in directory '{}'", shown));
  if (ec) return none;
  std::deque<fs::path> candidates;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A listing that breaks off midway still offers the candidates found so far.
    if (ec) break;
    if (platform::file_kind(it->path()) != platform::FileKind::regular) continue;
    const std::string name = lower_ascii(it->path().filename().string());
    auto ends = [&](std::string_view e) { return name.ends_with(e); };
    // Ends the search at once, ahead of any cover already queued. The name is in lower case by
    // now, so COM.A.PNG matches too.
    if (name.starts_with("com.") && (ends(".jpg") || ends(".png") || ends(".jpeg"))) return it->path();
    // Exact cover names go to the front, so the last one listed wins; other pictures queue behind
    // in listing order, and the first of them is used only when no cover name turned up.
    if (name == "cover.jpg" || name == "cover.png" || name == "artwork.jpg" || name == "artwork.png")
      candidates.push_front(it->path());
    else if (ends(".jpg") || ends(".jpeg") || ends(".png") || ends(".webp") || ends(".bmp"))
      candidates.push_back(it->path());
  }
  if (candidates.empty()) return none;
  return candidates.front();
}

// Takes a picture file or a folder holding one; text that gives no path and a path with nothing
// there get the same error.
std::expected<CoverPreview, std::string> apply_cover_preview(const std::string& cleaned,
                                                             const std::optional<CropSquare>& crop) {
  const auto missing = std::unexpected(fmt::format("Source image not found on disk: {}", cleaned));
  const auto p = platform::path_from_text(cleaned);
  if (!p) return missing;
  const platform::FileKind kind = platform::file_kind(*p);
  if (kind == platform::FileKind::none) return missing;
  fs::path source = *p;
  if (kind == platform::FileKind::folder) {
    auto chosen = folder_picture(*p, cleaned);
    if (!chosen) return std::unexpected(chosen.error());
    source = *chosen;
  }
  auto picture = load_image_file(source);
  if (!picture) return std::unexpected(fmt::format("Failed to decode image file: {}", picture.error()));
  auto out = write_preview(crop_square_1000(*picture, crop), "custom");
  if (!out) return out;
  // For a folder this is the picture chosen inside it, not the folder; the sizes below are those
  // of the decoded picture, not of the cropped square.
  out->original_path = platform::path_text(source);
  out->original_width = picture->width();
  out->original_height = picture->height();
  return out;
}

// The bytes come with no file behind them, so original_path is left unset here.
std::expected<CoverPreview, std::string> upload_cover_preview(std::span<const std::uint8_t> bytes,
                                                              const std::optional<CropSquare>& crop) {
  if (bytes.empty()) return std::unexpected(std::string("Uploaded image is empty"));
  auto picture = load_image_bytes(bytes);
  if (!picture) return std::unexpected(fmt::format("Failed to decode dropped image: {}", picture.error()));
  auto out = write_preview(crop_square_1000(*picture, crop), "upload");
  if (!out) return out;
  out->original_width = picture->width();
  out->original_height = picture->height();
  return out;
}

}  // namespace artwork
