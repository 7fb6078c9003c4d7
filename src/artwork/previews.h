// Cover previews of the builder: a picture named on disk (or the one chosen in
// a folder) or dropped as bytes becomes a 1000 x 1000 JPEG in the preview cache
// folder, whose path the web UI shows and later hands to a build as its custom
// cover. Nothing is ever written into a kit or expansion folder here.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "artwork/artwork.h"

namespace artwork {

// mpc-pellucine/preview_cache in the user's cache folder (platform::cache_dir):
// what it holds can be made again,
// else a private folder (0700, ours alone) in the system's temporary folder.
// Created on every call; a failure shows later as the failed write.
fs::path preview_cache_dir();

// A new file in the preview cache named "{stem}_{millisecond}.jpg", created
// empty so that no other request takes the name; a name already taken in the
// same millisecond gets "_1", "_2" and so on before ".jpg".
fs::path reserve_preview_path(std::string_view stem);

// The reported form of a written preview: its canonical path, else the path,
// as text with ill-formed UTF-8 replaced.
std::string preview_path_text(const fs::path& path);

struct CoverPreview {
  std::string artwork_path;   // canonical path of the written cover, as text
  std::string original_path;  // the picture used, as text (apply only)
  std::uint32_t original_width = 0;
  std::uint32_t original_height = 0;
};

// The picture inside a folder: a "com.*" picture at once, else cover/artwork
// jpg/png (the one listed last first), else the first other jpg, jpeg, png,
// webp or bmp; the error names the folder.
std::expected<fs::path, std::string> folder_picture(const fs::path& folder, std::string_view shown);

// apply-artwork: `cleaned` is the path text already cleaned of quotes and
// "file://". Errors are the full reply messages.
std::expected<CoverPreview, std::string> apply_cover_preview(const std::string& cleaned,
                                                             const std::optional<CropSquare>& crop);

// upload-artwork: the dropped picture's bytes.
std::expected<CoverPreview, std::string> upload_cover_preview(std::span<const std::uint8_t> bytes,
                                                              const std::optional<CropSquare>& crop);

}  // namespace artwork
