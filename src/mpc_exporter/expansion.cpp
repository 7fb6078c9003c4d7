// Expansion.xml, XML escaping and the kit's cover picture.
#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <vips/vips8>

#include "mpc_exporter/internal.h"

namespace mpc_exporter {

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const std::int32_t cp = detail::next_code_point(text, i);
    switch (cp) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&apos;";
        continue;
      default:
        break;
    }
    // XML 1.0 has no way to carry C0 controls other than tab, line feed and
    // carriage return, nor U+FFFE and U+FFFF: a parser would refuse the file.
    if (cp >= 0 && cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') continue;
    if (cp == 0xFFFE || cp == 0xFFFF) continue;
    out.append(text.substr(start, i - start));
  }
  return out;
}

namespace {

Status expansion_xml(std::string_view name, std::string_view title, const fs::path& path, std::string_view type,
                     bool names_cover) {
  const std::string id = expansion_identifier(name);
  std::string x;
  x.reserve(512);
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<expansion version=\"1.0\">\n";
  x += fmt::format("    <identifier>{}</identifier>\n", id);
  x += fmt::format("    <title>{}</title>\n", xml_escape(title));
  x += "    <manufacturer>Tessaloop</manufacturer>\n";
  x += "    <version>1.0.0.0</version>\n";
  x += fmt::format("    <type>{}</type>\n", xml_escape(type));
  if (names_cover) x += fmt::format("    <img>{}.jpg</img>\n", id);
  x += "    <directory></directory>\n";
  x += "    <separator>-</separator>\n";
  x += "</expansion>\n";
  return detail::write_file_atomic(path, x);
}

}  // namespace

Status write_expansion_xml(std::string_view name, std::string_view title, const fs::path& path, std::string_view type,
                           std::string_view /*target_os: not part of the file*/) {
  return expansion_xml(name, title, path, type, true);
}

Status write_expansion_xml_without_cover(std::string_view name, std::string_view title, const fs::path& path,
                                         std::string_view type) {
  return expansion_xml(name, title, path, type, false);
}

fs::path expansion_artwork_path(const fs::path& kit_dir) {
  std::ifstream in(kit_dir / "Expansion.xml", std::ios::binary);
  if (in) {
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string xml = ss.str();
    if (!in.bad() && detail::valid_utf8(xml)) {
      const std::size_t open = xml.find("<img>");
      const std::size_t close = xml.find("</img>");
      if (open != std::string::npos && close != std::string::npos && close >= open + 5) {
        std::string_view inner = detail::trim_ws(std::string_view(xml).substr(open + 5, close - open - 5));
        if (auto cut = inner.find_last_of("/\\"); cut != std::string_view::npos) inner = inner.substr(cut + 1);
        if (!inner.empty()) return kit_dir / std::string(inner);
      }
    }
  }
  const std::string dir = kit_dir.string();
  const auto last = detail::final_component(dir);
  const std::string folder_name = last && detail::valid_utf8(*last) ? std::string(*last) : std::string();
  return kit_dir / cover_file_name(sanitize_kit_name(folder_name));
}

bool expansion_titled(const fs::path& kit_dir, std::string_view title) {
  std::ifstream in(kit_dir / "Expansion.xml", std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string xml = ss.str();
  const std::size_t open = xml.find("<title>");
  if (in.bad() || open == std::string::npos) return false;
  const std::size_t close = xml.find("</title>", open);
  return close != std::string::npos && std::string_view(xml).substr(open + 7, close - open - 7) == xml_escape(title);
}

namespace {

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] { VIPS_INIT("tessaloop"); });
}

bool has_picture_extension(const fs::path& p) {
  const std::string ext = detail::ascii_lower(p.extension().string());
  for (auto e : {".jpg", ".jpeg", ".png", ".webp", ".tif", ".tiff", ".bmp", ".gif"})
    if (ext == e) return true;
  return false;
}

}  // namespace

namespace detail {

// The placeholder's pixels: a warm gradient with lighter scan lines, a double
// frame and a 4 x 4 pad grid in the lower right corner.
std::vector<std::uint8_t> placeholder_pixels() {
  constexpr int W = 800;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(W) * W * 3);
  auto at = [&](int x, int y) { return px.data() + (static_cast<std::size_t>(y) * W + x) * 3; };
  auto chan = [](float v) {
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<int>(v);
  };
  for (int y = 0; y < W; ++y) {
    for (int x = 0; x < W; ++x) {
      int r = chan(35.0f + 45.0f * static_cast<float>(x) / 800.0f);
      int g = chan(22.0f + 22.0f * static_cast<float>(y) / 800.0f);
      int b = chan(12.0f + 17.0f * static_cast<float>(x + y) / 1600.0f);
      if (y % 4 == 0) {
        r = std::min(r + 15, 255);
        g = std::min(g + 15, 255);
        b = std::min(b + 15, 255);
      }
      std::uint8_t* p = at(x, y);
      p[0] = static_cast<std::uint8_t>(r);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(b);
    }
  }
  auto set = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = at(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  // Horizontal lines first, then vertical ones: a vertical line wins where
  // they cross.
  for (int x = 20; x <= 779; ++x) {
    set(x, 20, 230, 161, 118);
    set(x, 780, 230, 161, 118);
    set(x, 24, 111, 72, 46);
    set(x, 776, 111, 72, 46);
  }
  for (int y = 20; y <= 779; ++y) {
    set(20, y, 230, 161, 118);
    set(780, y, 230, 161, 118);
    set(24, y, 111, 72, 46);
    set(776, y, 111, 72, 46);
  }
  for (int gy : {580, 628, 676, 724})
    for (int gx : {580, 628, 676, 724})
      for (int y = gy; y < gy + 40; ++y)
        for (int x = gx; x < gx + 40; ++x) {
          std::uint8_t* p = at(x, y);
          p[0] = static_cast<std::uint8_t>(std::min(p[0] + 50, 255));
          p[1] = static_cast<std::uint8_t>(std::min(p[1] + 40, 255));
          p[2] = static_cast<std::uint8_t>(std::min(p[2] + 25, 255));
        }
  return px;
}

}  // namespace detail

Status write_placeholder_artwork(const fs::path& path, std::string_view /*label: the picture carries no text*/) {
  ensure_vips();
  const std::vector<std::uint8_t> px = detail::placeholder_pixels();
  std::string bytes;
  try {
    vips::VImage img =
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(px.data()), px.size(), 800, 800, 3, VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const std::string ext = detail::ascii_lower(path.extension().string());
    void* buf = nullptr;
    std::size_t len = 0;
    if (ext == ".png") {
      img.write_to_buffer(".png", &buf, &len);
    } else {
      img.write_to_buffer(".jpg", &buf, &len, vips::VImage::option()->set("Q", 75)->set("strip", true));
    }
    bytes.assign(static_cast<const char*>(buf), len);
    g_free(buf);
  } catch (const vips::VError& e) {
    return std::unexpected(std::string(e.what()));
  }
  return detail::write_file_atomic(path, bytes);
}

void remove_stale_artwork(const fs::path& folder, const fs::path& keep, const std::optional<fs::path>& keep2) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  // Only the engine's own pictures compete with the cover: a picture the
  // producer put in the folder is theirs, whatever it shows.
  const ownership::Record mine = engine_files_of(folder);
  std::vector<fs::path> doomed;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path p = folder / it->path().filename();
    std::error_code e2;
    if (!has_picture_extension(p) || !fs::is_regular_file(fs::symlink_status(p, e2))) continue;
    if (!ownership::unchanged_since_written(folder, mine, p.filename().string())) continue;
    if (detail::same_path_components(p, keep)) continue;
    if (keep2 && detail::same_path_components(p, *keep2)) continue;
    doomed.push_back(p);
  }
  std::vector<std::string> removed;
  for (const auto& p : doomed)
    if (fs::remove(p, ec)) removed.push_back(p.filename().string());
  if (!removed.empty()) (void)ownership::note_entries(folder, {}, removed);
}

namespace {

// A folder the engine made, or a file it wrote that nobody changed since.
bool engine_owns_unchanged(const fs::path& kit_dir, const std::string& name) {
  const ownership::Record mine = engine_files_of(kit_dir);
  return mine.folders.contains(name) || ownership::unchanged_since_written(kit_dir, mine, name);
}

}  // namespace

Status cover_replaceable(const fs::path& kit_dir, const fs::path& target) {
  std::error_code ec;
  if (fs::symlink_status(target, ec).type() == fs::file_type::not_found) return {};
  // A kit folder's record (or, from before records, its own cover name) says
  // which cover is the engine's; a folder of the producer's has no record,
  // and there the list of single files the engine wrote says it, with the
  // size and time the cover had, so a cover they replaced or edited since is
  // theirs.
  if (target.parent_path().lexically_normal() == kit_dir.lexically_normal() &&
      (engine_owns_unchanged(kit_dir, target.filename().string()) || ownership::wrote_output(target)))
    return {};
  return std::unexpected(
      fmt::format("The cover {} was not written by Tessaloop; it was left as it is", target.string()));
}

Status write_kit_cover(const fs::path& kit_dir, const fs::path& target, std::string_view bytes) {
  if (auto ok = cover_replaceable(kit_dir, target); !ok) return ok;
  const std::string name = target.filename().string();
  const bool recorded = ownership::read_record(kit_dir).has_value();
  std::error_code ec;
  const bool was_there = fs::symlink_status(target, ec).type() != fs::file_type::not_found;
  // Noted before the new cover moves in: a write cut short in between leaves
  // a cover the engine may still replace, never one that looks like the
  // producer's. A kit from before records knows its cover by name, and a list
  // in it would make it look like a folder of the producer's.
  const auto note = [&](const fs::path& finished) {
    if (recorded)
      (void)ownership::note_coming(kit_dir, name, finished);
    else if (!legacy_kit_record(kit_dir).owns(name))
      (void)ownership::note_output(target, finished);
  };
  if (auto st = detail::write_file_atomic(target, bytes, note); !st) {
    // A record that names a cover which never arrived would give the engine
    // the next file of that name.
    if (recorded && !was_there) (void)ownership::note_entries(kit_dir, {}, {name});
    return std::unexpected(fmt::format("{}: {}", st.error(), target.string()));
  }
  return {};
}

}  // namespace mpc_exporter
