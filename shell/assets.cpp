// Looking up and unpacking the embedded web UI.
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace shell {

// The array is declared without a bound in the header, so its length comes from
// kEmbeddedAssetCount. The two must agree, or a lookup would run past the last entry or miss some.
std::span<const EmbeddedAsset> asset_table() {
  return {detail::kEmbeddedAssets, detail::kEmbeddedAssetCount};
}

bool ui_built() { return detail::kEmbeddedUiBuilt; }

namespace {

// Cuts at whichever mark comes first: "/a.js?v=1#top" gives "/a.js". The result is a view into the
// argument, not a copy.
std::string_view strip_query(std::string_view p) {
  const auto cut = p.find_first_of("?#");
  return cut == std::string_view::npos ? p : p.substr(0, cut);
}

// A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no extension.
std::string_view extension_of(std::string_view p) {
  const auto slash = p.rfind('/');
  const auto dot = p.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return p.substr(dot + 1);
}

}  // namespace

std::optional<std::string> load_asset(std::string_view url_path) {
  std::string_view path = strip_query(url_path);
  // Tested after the query is cut, so "/?x=1" and a bare "?x=1" also reach the index page.
  if (path.empty() || path == "/") path = "/index.html";
  const auto table = asset_table();
  const auto it = std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& a) { return path == a.path; });
  if (it == table.end()) return std::nullopt;
  std::string out(it->size, '\0');
  // In and out: the buffer's capacity going in, the bytes written coming back.
  size_t out_size = out.size();
  if (it->size == 0) {
    // An empty file still carries a (tiny) stream; nothing to unpack.
    return out;
  }
  // A stream longer than the recorded size fails in the decoder for lack of room. A shorter one
  // decodes, and only the size comparison keeps its zero-filled tail from being returned.
  if (BrotliDecoderDecompress(it->packed_size, it->data, &out_size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != it->size) {
    return std::nullopt;
  }
  return out;
}

std::string_view content_type_for(std::string_view url_path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain; charset=utf-8"},
      {"map", "application/json"},
  }};
  std::string_view path = strip_query(url_path);
  // Relies on the html entry staying first in kTypes.
  if (path.empty() || path == "/") return kTypes[0].second;
  std::string ext(extension_of(path));
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace shell
