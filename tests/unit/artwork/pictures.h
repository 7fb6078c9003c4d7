// Small real pictures for the cover tests, written with the image library: a
// gradient in any band count and size, saved as JPEG or PNG (optionally with an
// EXIF orientation), and a PNG header that claims a huge size.
#pragma once

#include <vips/vips8>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace pictures {

namespace fs = std::filesystem;

inline void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    VIPS_INIT("tessaloop-tests");
    vips_cache_set_max(0);  // a rewritten file must be read anew
  });
}

// A w x h picture with `bands` bands (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA):
// band b of pixel (x, y) is (x + 2y + 50b) mod 256.
inline vips::VImage gradient(int w, int h, int bands) {
  init();
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * bands);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int b = 0; b < bands; ++b)
        px[(static_cast<std::size_t>(y) * w + x) * bands + b] = static_cast<std::uint8_t>((x + 2 * y + 50 * b) % 256);
  vips::VImage img = vips::VImage::new_from_memory(px.data(), px.size(), w, h, bands, VIPS_FORMAT_UCHAR);
  const auto interp = bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  return img.copy(vips::VImage::option()->set("interpretation", interp)).copy_memory();
}

// Saves in the format `format` names (".jpg" or ".png") at `path`, whatever
// its extension; orientation > 1 is stored as the EXIF orientation.
inline void save(const vips::VImage& img, const fs::path& path, const std::string& format, int orientation = 1) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  vips::VImage out = img.copy();
  if (orientation > 1) out.set("orientation", orientation);
  void* buf = nullptr;
  std::size_t len = 0;
  out.write_to_buffer(format.c_str(), &buf, &len);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(buf), static_cast<std::streamsize>(len));
  g_free(buf);
}

inline void write_picture(const fs::path& path, int w, int h, const std::string& format = ".jpg", int bands = 3) {
  save(gradient(w, h, bands), path, format);
}

struct Info {
  int width = 0, height = 0, bands = 0;
};
inline Info info(const fs::path& path) {
  init();
  vips::VImage img = vips::VImage::new_from_file(path.c_str());
  return {img.width(), img.height(), img.bands()};
}

// The signature and an IHDR chunk claiming w x h RGB pixels, with no data.
inline std::string huge_png_header(std::uint32_t w, std::uint32_t h) {
  auto be32 = [](std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string chunk = "IHDR";
  be32(chunk, w);
  be32(chunk, h);
  chunk += std::string("\x08\x02\x00\x00\x00", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  be32(out, 13);
  out += chunk;
  be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())));
  // A short image-data chunk and the end chunk, so readers get past the header.
  auto add = [&](const std::string& type_and_data) {
    be32(out, static_cast<std::uint32_t>(type_and_data.size() - 4));
    out += type_and_data;
    be32(out, static_cast<std::uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()), type_and_data.size())));
  };
  add(std::string("IDAT\x78\x9c\x03\x00\x00\x00\x00\x01", 12));
  add("IEND");
  return out;
}

}  // namespace pictures
