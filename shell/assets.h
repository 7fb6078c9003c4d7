// The web UI compiled into the program: one brotli stream per file of the
// web build, looked up by URL path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct EmbeddedAsset {
  const char* path;             // URL path, beginning with "/"
  const unsigned char* data;    // brotli stream
  std::size_t packed_size;
  std::size_t size;             // bytes once decompressed
};

std::span<const EmbeddedAsset> asset_table();

// False when the program was built without the web UI (a placeholder page
// stands in for it).
bool ui_built();

// The file's bytes, or nothing when the path is not in the table (or its
// stream is damaged). "/" means "/index.html"; a query or fragment is ignored.
std::optional<std::string> load_asset(std::string_view url_path);

// The content type answered for a path, by its extension.
std::string_view content_type_for(std::string_view url_path);

namespace detail {
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
extern const bool kEmbeddedUiBuilt;
}  // namespace detail

}  // namespace shell
