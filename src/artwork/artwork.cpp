// Cover pictures through libvips. Loading is lazy in libvips: the loader reads
// the header first, which is where the pixel limit is checked, and only the
// explicit copy into memory decodes the pixels, so every decoder error surfaces
// inside the loader and not later in the crop.
#include "artwork/artwork.h"
#include "artwork/lanczos.h"

#include "ownership/ownership.h"
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// After <cstdio>, which it needs.
#include <jpeglib.h>

namespace artwork {

struct SourcePicture::Pixels {
  vips::VImage image;
};

SourcePicture::SourcePicture(std::shared_ptr<const Pixels> px) : px_(std::move(px)) {
  width_ = static_cast<std::uint32_t>(px_->image.width());
  height_ = static_cast<std::uint32_t>(px_->image.height());
}

namespace {

enum class Format { none, jpeg, png, webp, gif, tiff, bmp };

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] { VIPS_INIT("tessaloop"); });
}

std::string vips_text(const vips::VError& e) {
  std::string s = e.what();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s.empty() ? std::string("the file cannot be decoded as a picture") : s;
}

Format sniff(std::span<const std::uint8_t> b) {
  auto starts = [&](std::initializer_list<std::uint8_t> sig, std::size_t at = 0) {
    if (b.size() < at + sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (starts({0xFF, 0xD8, 0xFF})) return Format::jpeg;
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Format::png;
  if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return Format::webp;
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) return Format::gif;
  if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A})) return Format::tiff;
  if (starts({'B', 'M'})) return Format::bmp;
  return Format::none;
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Format from_extension(const fs::path& path) {
  const std::string ext = lower_ascii(path.extension().string());
  if (ext == ".jpg" || ext == ".jpeg") return Format::jpeg;
  if (ext == ".png") return Format::png;
  if (ext == ".webp") return Format::webp;
  if (ext == ".gif") return Format::gif;
  if (ext == ".tif" || ext == ".tiff") return Format::tiff;
  if (ext == ".bmp") return Format::bmp;
  return Format::none;
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path) {
  auto file = platform::open_regular_file(path);
  if (!file) return std::unexpected(file.error().message());
  // Read straight into a buffer of the file's size (a file that grows meanwhile
  // is read on to its end), not 8 KiB at a time into a growing copy.
  struct stat st {};
  std::size_t want = ::fstat(file->fd(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 8192;
  std::vector<std::uint8_t> bytes;
  std::size_t used = 0;
  for (;;) {
    if (bytes.size() - used < 1) bytes.resize(std::max(want + 1, bytes.size() * 2));
    const ssize_t n = ::read(file->fd(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

// Whether a picture's stored orientation asks for a turn or a flip.
bool needs_turning(const vips::VImage& img) {
  if (img.get_typeof(VIPS_META_ORIENTATION) == 0) return false;
  try {
    return img.get_int(VIPS_META_ORIENTATION) > 1;
  } catch (const vips::VError&) {
    vips_error_clear();
    return false;
  }
}

// How the pixels of an opened picture are read.
enum class Reading {
  // Decoded whole into a buffer of the library's the first time any part is
  // asked for, so any order of reading works.
  whole,
  // Decoded strip by strip, top to bottom, as one pass over the picture asks
  // for them: no buffer of the whole picture is filled (nor its pages
  // faulted in and handed back) for a picture read once. A picture that must
  // be turned upright is read whole all the same.
  once,
};

// The decoder's upright picture over `bytes`, computed as it is read (the
// bytes must outlive it), or why it cannot be had.
// A JPEG is decoded at 1/`shrink` of its size (1, 2, 4 or 8) when asked: the
// decoder drops the finer frequencies instead of producing pixels that a
// reduction would then average away. The pixel limit applies to the size
// decoded; a caller that shrinks checks the full size first.
std::expected<vips::VImage, std::string> open_upright(std::span<const std::uint8_t> bytes, Format format,
                                                      Reading reading = Reading::whole, int shrink = 1) {
  if (format == Format::none) return std::unexpected(std::string("unknown image format"));
  ensure_vips();
  VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
  try {
    // The magick loader (BMP) reads whole whatever it is asked.
    const bool once = reading == Reading::once && format != Format::bmp;
    auto opts = [&, once] {
      auto o = format == Format::bmp ? vips::VImage::option() : vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
      if (format == Format::jpeg && shrink > 1) o = o->set("shrink", shrink);
      return once ? o->set("access", VIPS_ACCESS_SEQUENTIAL) : o;
    };
    vips::VImage img;
    switch (format) {
      case Format::jpeg: img = vips::VImage::jpegload_buffer(blob, opts()); break;
      case Format::png: img = vips::VImage::pngload_buffer(blob, opts()); break;
      case Format::webp: img = vips::VImage::webpload_buffer(blob, opts()); break;
      case Format::gif: img = vips::VImage::gifload_buffer(blob, opts()); break;
      case Format::tiff: img = vips::VImage::tiffload_buffer(blob, opts()); break;
      case Format::bmp: img = vips::VImage::magickload_buffer(blob, opts()); break;
      case Format::none: break;
    }
    if (once && needs_turning(img)) {
      // Turning reads the rows out of order: the picture is read whole.
      vips_area_unref(VIPS_AREA(blob));
      return open_upright(bytes, format, Reading::whole, shrink);
    }
    vips_area_unref(VIPS_AREA(blob));
    const auto w = static_cast<std::uint64_t>(std::max(img.width(), 0));
    const auto h = static_cast<std::uint64_t>(std::max(img.height(), 0));
    if (w == 0 || h == 0) return std::unexpected(std::string("image has no pixels"));
    if (w * h > kMaxPixels)
      return std::unexpected(fmt::format("image of {} x {} pixels is above the limit of 100 megapixels", w, h));
    // A missing or unreadable orientation leaves the picture as stored.
    try {
      return img.autorot();
    } catch (const vips::VError&) {
      vips_error_clear();
      return img;
    }
  } catch (const vips::VError& e) {
    vips_area_unref(VIPS_AREA(blob));
    vips_error_clear();
    return std::unexpected(vips_text(e));
  }
}

std::expected<SourcePicture, std::string> decode(std::span<const std::uint8_t> bytes, Format format) {
  auto upright = open_upright(bytes, format);
  if (!upright) return std::unexpected(upright.error());
  try {
    // The pixels are copied into memory while the bytes are there, so
    // nothing refers to them afterwards.
    auto px = std::make_shared<SourcePicture::Pixels>();
    px->image = upright->copy_memory();
    if (px->image.width() <= 0 || px->image.height() <= 0) return std::unexpected(std::string("image has no pixels"));
    return SourcePicture(std::move(px));
  } catch (const vips::VError& e) {
    vips_error_clear();
    return std::unexpected(vips_text(e));
  }
}

// 8-bit RGB without alpha, whatever the decoder gave.
vips::VImage to_rgb8(vips::VImage img) {
  if (img.has_alpha() && img.bands() > 1) img = img.extract_band(0, vips::VImage::option()->set("n", img.bands() - 1));
  try {
    img = img.colourspace(VIPS_INTERPRETATION_sRGB);
  } catch (const vips::VError&) {
    vips_error_clear();
  }
  if (img.format() != VIPS_FORMAT_UCHAR) img = img.cast(VIPS_FORMAT_UCHAR);
  if (img.bands() == 1) img = img.bandjoin({img, img});
  if (img.bands() == 2) img = img.extract_band(0).bandjoin({img.extract_band(0), img.extract_band(0)});
  if (img.bands() > 3) img = img.extract_band(0, vips::VImage::option()->set("n", 3));
  return img;
}

RgbPicture to_picture(const vips::VImage& img) {
  RgbPicture out;
  out.width = static_cast<std::uint32_t>(img.width());
  out.height = static_cast<std::uint32_t>(img.height());
  std::size_t len = 0;
  void* mem = img.write_to_memory(&len);
  out.rgb.assign(static_cast<const std::uint8_t*>(mem), static_cast<const std::uint8_t*>(mem) + len);
  g_free(mem);
  return out;
}

vips::VImage resample_to(vips::VImage square, std::uint32_t target) {
  const double scale = static_cast<double>(target) / square.width();
  // No box pre-shrink: the whole reduction is the Lanczos3 kernel.
  vips::VImage r = lanczos3_resize(square, scale);
  const int t = static_cast<int>(target);
  if (r.width() != t || r.height() != t) {
    // Rounding in the scale can leave a pixel too many or too few.
    if (r.width() > t || r.height() > t)
      r = r.extract_area(0, 0, std::min(r.width(), t), std::min(r.height(), t));
    if (r.width() < t || r.height() < t)
      r = r.embed(0, 0, t, t, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return r;
}

RgbPicture cut(const SourcePicture& picture, const Square& sq, std::uint32_t max_side_kept) {
  try {
    vips::VImage img = to_rgb8(picture.pixels().image.extract_area(static_cast<int>(sq.left),
                                                                      static_cast<int>(sq.top),
                                                                      static_cast<int>(sq.side),
                                                                      static_cast<int>(sq.side)));
    if (max_side_kept == 0 || sq.side > max_side_kept) img = resample_to(img, 1000);
    return to_picture(img);
  } catch (const vips::VError&) {
    vips_error_clear();
    return {};
  }
}

// JPEG of quality 75 without metadata; throws the encoder's error.
std::string jpeg_of(const vips::VImage& img) {
  void* buf = nullptr;
  std::size_t len = 0;
  img.write_to_buffer(".jpg", &buf, &len, vips::VImage::option()->set("Q", 75)->set("strip", true));
  std::string bytes(static_cast<const char*>(buf), len);
  g_free(buf);
  return bytes;
}

// The largest reduction the JPEG decoder can make (a half, a quarter or an
// eighth) that leaves a square of `side` at least a cover's 1000 pixels, so
// the Lanczos3 pass still only reduces: a 3000-pixel photo is decoded at
// 1500 and reduced by 1.5, not decoded whole and reduced by 3.
int jpeg_shrink_for(std::uint32_t side) {
  for (const int shrink : {8, 4, 2})
    if (side / static_cast<std::uint32_t>(shrink) >= 1000) return shrink;
  return 1;
}

std::uint64_t bytes_held(const vips::VImage& img) {
  return static_cast<std::uint64_t>(std::max(img.width(), 0)) * static_cast<std::uint64_t>(std::max(img.height(), 0)) *
         static_cast<std::uint64_t>(std::max(img.bands(), 0)) * vips_format_sizeof(img.format());
}

}  // namespace

std::optional<std::uint64_t> claimed_decode_bytes(const fs::path& path) {
  ensure_vips();
  try {
    return bytes_held(
        vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)));
  } catch (const vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

std::optional<std::uint64_t> claimed_decode_bytes(std::span<const std::uint8_t> bytes) {
  ensure_vips();
  try {
    return bytes_held(vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                                    vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)));
  } catch (const vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

std::expected<SourcePicture, std::string> load_image_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  Format f = sniff(*bytes);
  if (f == Format::none) f = from_extension(path);
  return decode(*bytes, f);
}

std::expected<SourcePicture, std::string> load_image_bytes(std::span<const std::uint8_t> bytes) {
  return decode(bytes, sniff(bytes));
}

std::expected<SourcePicture, std::string> load_image_by_extension(const fs::path& path) {
  const Format f = from_extension(path);
  if (f == Format::none) return std::unexpected(std::string("not a picture file name"));
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode(*bytes, f);
}

Square square_for(std::uint32_t width, std::uint32_t height, const std::optional<CropSquare>& crop) {
  const std::uint32_t shortest = std::min(width, height);
  if (!crop) return {(width - shortest) / 2, (height - shortest) / 2, shortest};
  const std::uint32_t side = std::clamp<std::uint32_t>(crop->size, 1, std::max<std::uint32_t>(shortest, 1));
  return {std::min(crop->x, width - side), std::min(crop->y, height - side), side};
}

RgbPicture crop_square_1000(const SourcePicture& picture, const std::optional<CropSquare>& crop) {
  return cut(picture, square_for(picture.width(), picture.height(), crop), 0);
}

RgbPicture centred_square(const SourcePicture& picture, std::uint32_t max_side_kept) {
  return cut(picture, square_for(picture.width(), picture.height(), std::nullopt), max_side_kept);
}

std::expected<std::string, std::string> encode_jpeg(const RgbPicture& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3)
    return std::unexpected(std::string("picture has no pixels"));
  ensure_vips();
  try {
    vips::VImage img = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(picture.rgb.data()), picture.rgb.size(),
                                                     static_cast<int>(picture.width), static_cast<int>(picture.height),
                                                     3, VIPS_FORMAT_UCHAR)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return jpeg_of(img);
  } catch (const vips::VError& e) {
    vips_error_clear();
    return std::unexpected(vips_text(e));
  }
}

std::expected<SquareJpeg, std::string> square_jpeg_by_extension(const fs::path& path, std::uint32_t max_side_kept) {
  if (from_extension(path) == Format::none) return std::unexpected(std::string("not a picture file name"));
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return square_jpeg_of_bytes(*bytes, path, max_side_kept);
}

std::expected<std::vector<std::uint8_t>, std::string> read_picture_file(const fs::path& path) { return read_file(path); }

std::expected<SquareJpeg, std::string> square_jpeg_of_bytes(std::span<const std::uint8_t> bytes, const fs::path& path,
                                                            std::uint32_t max_side_kept) {
  const Format f = from_extension(path);
  if (f == Format::none) return std::unexpected(std::string("not a picture file name"));
  auto upright = open_upright(bytes, f, Reading::once);
  if (!upright) return std::unexpected(upright.error());
  try {
    // The same steps as centred_square and encode_jpeg, in one pass of the
    // image library with no picture held whole in between.
    Square sq = square_for(static_cast<std::uint32_t>(upright->width()),
                           static_cast<std::uint32_t>(upright->height()), std::nullopt);
    const bool resample = max_side_kept == 0 || sq.side > max_side_kept;
    if (const int shrink = f == Format::jpeg && resample ? jpeg_shrink_for(sq.side) : 1; shrink > 1) {
      upright = open_upright(bytes, f, Reading::once, shrink);
      if (!upright) return std::unexpected(upright.error());
      sq = square_for(static_cast<std::uint32_t>(upright->width()), static_cast<std::uint32_t>(upright->height()),
                      std::nullopt);
    }
    vips::VImage img = upright->extract_area(static_cast<int>(sq.left), static_cast<int>(sq.top),
                                             static_cast<int>(sq.side), static_cast<int>(sq.side));
    // A plain 8-bit grey picture becomes colour by copying its one band
    // three times, and the resampler treats each band alike: resampling
    // the one band first gives the same pixels for a third of the work.
    const bool plain_grey = img.bands() == 1 && img.format() == VIPS_FORMAT_UCHAR &&
                            img.interpretation() == VIPS_INTERPRETATION_B_W;
    if (resample && plain_grey) img = resample_to(img, 1000);
    img = to_rgb8(img);
    if (resample && !plain_grey) img = resample_to(img, 1000);
    // Tagged as a picture made from memory is, so the encoder writes the same
    // header as encode_jpeg.
    img = img.copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)->set("xres", 1.0)->set("yres", 1.0));
    return SquareJpeg{jpeg_of(img), static_cast<std::uint32_t>(img.width())};
  } catch (const vips::VError& e) {
    vips_error_clear();
    return std::unexpected(vips_text(e));
  }
}

PictureThreads::PictureThreads() {
  ensure_vips();
  static std::mutex mu;
  std::lock_guard lock(mu);
  previous_ = vips_concurrency_get();
  vips_concurrency_set(1);
}

PictureThreads::~PictureThreads() { vips_concurrency_set(previous_); }

void PictureThreads::share(std::size_t threads_per_picture) {
  vips_concurrency_set(static_cast<int>(std::clamp<std::size_t>(threads_per_picture, 1, 1024)));
}

std::expected<std::string, std::string> centred_cover_jpeg(const SourcePicture& picture) {
  const Square sq = square_for(picture.width(), picture.height(), std::nullopt);
  try {
    vips::VImage img = picture.pixels().image.extract_area(static_cast<int>(sq.left), static_cast<int>(sq.top),
                                                           static_cast<int>(sq.side), static_cast<int>(sq.side));
    const bool grey = img.bands() == 1 || (img.bands() == 2 && img.has_alpha());
    if (grey) {
      if (img.bands() == 2) img = img.extract_band(0);
      // 16-bit grey keeps its upper byte; floating point is taken as 0..1.
      if (img.format() == VIPS_FORMAT_USHORT)
        img = (img >> 8).cast(VIPS_FORMAT_UCHAR);
      else if (img.format() == VIPS_FORMAT_FLOAT || img.format() == VIPS_FORMAT_DOUBLE)
        img = (img * 255.0).cast(VIPS_FORMAT_UCHAR);
      else if (img.format() != VIPS_FORMAT_UCHAR)
        img = img.cast(VIPS_FORMAT_UCHAR);
      img = img.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    } else {
      img = to_rgb8(img);
    }
    img = resample_to(img, 1000);
    return jpeg_of(img);
  } catch (const vips::VError& e) {
    vips_error_clear();
    return std::unexpected(vips_text(e));
  }
}

std::expected<void, std::string> write_file_replacing(const fs::path& path, std::string_view bytes) {
  // Through the hidden name every writer's sweep knows: a write killed half
  // way leaves a file the next write of the folder removes, never one that
  // looks like the producer's.
  return ownership::replace_file_with_bytes(path, bytes);
}

namespace {

// A failure inside the JPEG library: its text, and the way back to the call.
struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
  char text[JMSG_LENGTH_MAX];
};

void jpeg_failed(j_common_ptr cinfo) {
  auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, f->text);
  std::longjmp(f->back, 1);
}

// The encoder's passes over the rows, with nothing that has a destructor
// between the jump's start and its end. `band` holds up to 16 rows of the
// picture; `why` says what failed when the result is false.
bool compress_rows(jpeg_compress_struct& cinfo, JpegFailure& failure, std::uint32_t width, std::uint32_t height,
                   std::uint8_t* band, bool (*draw)(void*, std::uint32_t, std::uint32_t, std::uint8_t*), void* source,
                   unsigned char** bytes, unsigned long* length, const char** why) {
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = jpeg_failed;
  failure.text[0] = 0;
  if (setjmp(failure.back)) {
    *why = failure.text;
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, bytes, length);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  // The image library writes a stripped picture without the JFIF marker.
  cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPROW rows[16];
  while (cinfo.next_scanline < height) {
    const std::uint32_t from = cinfo.next_scanline, to = std::min<std::uint32_t>(from + 16, height);
    if (!draw(source, from, to, band)) {
      *why = "the picture's rows could not be drawn";
      return false;
    }
    for (std::uint32_t k = 0; k < to - from; ++k) rows[k] = band + static_cast<std::size_t>(k) * width * 3;
    jpeg_write_scanlines(&cinfo, rows, to - from);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

std::expected<std::string, std::string> encode_jpeg_rows(std::uint32_t width, std::uint32_t height,
                                                         const RowSource& rows) {
  if (width == 0 || height == 0) return std::unexpected(std::string("picture has no pixels"));
  // The JPEG library itself with the settings the image library gives it
  // for jpeg_of's picture (quality 75, the library's defaults, no metadata),
  // so the bytes are the same; the rows are drawn here, sixteen at a time,
  // as the encoder takes them, with no pipeline of threads around it.
  std::vector<std::uint8_t> band(static_cast<std::size_t>(width) * 3 * 16);
  auto draw = [](void* source, std::uint32_t from, std::uint32_t to, std::uint8_t* out) {
    try {
      (*static_cast<const RowSource*>(source))(from, to, out);
      return true;
    } catch (...) {
      return false;
    }
  };
  jpeg_compress_struct cinfo{};
  JpegFailure failure{};
  unsigned char* bytes = nullptr;
  unsigned long length = 0;
  const char* why = nullptr;
  const bool done = compress_rows(cinfo, failure, width, height, band.data(), draw,
                                  const_cast<RowSource*>(&rows), &bytes, &length, &why);
  jpeg_destroy_compress(&cinfo);
  std::string out = done ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
  std::free(bytes);
  if (!done) return std::unexpected(std::string(why && *why ? why : "the picture could not be encoded"));
  return out;
}

std::expected<void, std::string> write_jpeg_rows(const fs::path& path, std::uint32_t width, std::uint32_t height,
                                                 const RowSource& rows) {
  auto bytes = encode_jpeg_rows(width, height, rows);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", path.string(), bytes.error()));
  return write_file_replacing(path, *bytes);
}

std::expected<void, std::string> write_jpeg(const fs::path& path, const RgbPicture& picture) {
  auto bytes = encode_jpeg(picture);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", path.string(), bytes.error()));
  return write_file_replacing(path, *bytes);
}

}  // namespace artwork
