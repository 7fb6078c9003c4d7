// Square cover pictures for MPC expansions.
//
// A cover is a 1000 x 1000 JPEG of 8-bit RGB. Its source may be any picture a
// producer has: a phone photo stored sideways, a grey PNG with transparency, a
// PNG saved under a .jpg name, a huge scan. The loaders recognise the format
// from the first bytes (the extension is only a fall-back), turn the picture
// upright by its EXIF orientation and refuse pictures above 100 megapixels
// before decoding a single pixel, so a crafted header cannot make the engine
// allocate gigabytes. The crop cuts the square before resampling, so only the
// chosen square is filtered.
//
// Plain functions over values; no state; any thread may call them.
#pragma once

#include "records/crop_square.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace artwork {

namespace fs = std::filesystem;
using records::CropSquare;

// Pictures above this many pixels are refused by every loader.
inline constexpr std::uint64_t kMaxPixels = 100'000'000;

// A decoded, upright source picture in the decoder's own pixel layout (grey,
// grey with alpha, RGB, RGBA; 8 or 16 bits or floating point). At least 1 x 1.
class SourcePicture {
 public:
  struct Pixels;  // the decoder's image, kept out of this header
  SourcePicture() = default;
  explicit SourcePicture(std::shared_ptr<const Pixels> px);
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const Pixels& pixels() const { return *px_; }

 private:
  std::shared_ptr<const Pixels> px_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// 8-bit RGB, rows top to bottom, channels R, G, B.
struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// The bytes the decoder would hold for a picture, read from its header alone;
// nothing when the header cannot be read (the loader then says why).
std::optional<std::uint64_t> claimed_decode_bytes(const fs::path& path);
std::optional<std::uint64_t> claimed_decode_bytes(std::span<const std::uint8_t> bytes);

// Loads a picture file: the format comes from its first 16 bytes (JPEG, PNG,
// WebP, GIF, TIFF, BMP), else from its extension. The error is the system's
// text for a file that cannot be opened, the decoder's for an unrecognised or
// damaged picture, and "image has no pixels" for an empty one.
std::expected<SourcePicture, std::string> load_image_file(const fs::path& path);

// The same for bytes in memory (a dropped picture); there is no extension to
// fall back on.
std::expected<SourcePicture, std::string> load_image_bytes(std::span<const std::uint8_t> bytes);

// Loads a picture with the decoder its extension names (jpg and jpeg as JPEG,
// png as PNG, and so on), whatever its bytes: a PNG named .jpg fails here, as
// the builder's covers expect. Turned upright and limited like the loaders
// above.
std::expected<SourcePicture, std::string> load_image_by_extension(const fs::path& path);

// The square to cut: `crop` limited to the picture (side 1 .. shorter edge,
// moved left or up until it fits), or the largest centred square.
struct Square {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t side = 0;
  bool operator==(const Square&) const = default;
};
Square square_for(std::uint32_t width, std::uint32_t height, const std::optional<CropSquare>& crop);

// Cuts the square and resamples it to exactly 1000 x 1000 (Lanczos3, a smaller
// square enlarged the same way), then converts to 8-bit RGB without alpha.
RgbPicture crop_square_1000(const SourcePicture& picture, const std::optional<CropSquare>& crop);

// The centred square, resampled to 1000 x 1000 only when its side is above
// `max_side_kept` (0 resamples every size): the builder keeps a kit's smaller
// square pictures at their own size.
RgbPicture centred_square(const SourcePicture& picture, std::uint32_t max_side_kept);

// JPEG of quality 75.
std::expected<std::string, std::string> encode_jpeg(const RgbPicture& picture);

// The bytes encode_jpeg(centred_square(load_image_by_extension(path),
// max_side_kept)) gives, made in one pass without holding the decoded picture
// or the square in memory between the steps; with the square's side. One
// difference: a JPEG whose square is resampled and is at least twice the
// cover's side is decoded at a half, a quarter or an eighth of its size (the
// decoder's own reduction, as far as leaves the square at least 1000 pixels)
// and only the rest is Lanczos3: the same square, size and format, with
// pixels a little different from decoding it whole, for a fraction of the
// work.
struct SquareJpeg {
  std::string bytes;
  std::uint32_t side = 0;
};
std::expected<SquareJpeg, std::string> square_jpeg_by_extension(const fs::path& path, std::uint32_t max_side_kept);

// The same in two steps, for a caller that keeps the bytes it made a cover
// from: the file's bytes (the error is the system's text), and the cover of
// bytes read already, whose format `path`'s extension names.
std::expected<std::vector<std::uint8_t>, std::string> read_picture_file(const fs::path& path);
std::expected<SquareJpeg, std::string> square_jpeg_of_bytes(std::span<const std::uint8_t> bytes, const fs::path& path,
                                                            std::uint32_t max_side_kept);

// While one is alive, the image library works each picture on one thread,
// or on as many as share() last said: callers that make many pictures side
// by side (the builder's covers) keep the cores busy already, and more
// threads per picture only contend, until only a few pictures are left to
// make. The pixels made are the same whatever the number of threads.
class PictureThreads {
 public:
  PictureThreads();
  ~PictureThreads();
  PictureThreads(const PictureThreads&) = delete;
  PictureThreads& operator=(const PictureThreads&) = delete;
  // The threads each picture begun from now on may use (at least one).
  void share(std::size_t threads_per_picture);

 private:
  int previous_ = 0;
};

// The centred square resampled to 1000 x 1000 (Lanczos3) as a JPEG of quality
// 75 with 8-bit samples: a grey picture stays grey, a colour one becomes RGB,
// alpha is dropped without blending. The error is the encoder's text.
std::expected<std::string, std::string> centred_cover_jpeg(const SourcePicture& picture);

// Writes the bytes through a temporary file beside `path` and a rename, so an
// existing file is replaced whole or not at all. The temporary file has the
// hidden name of an unfinished write, which the next writer of the folder
// sweeps once this process has ended. The error names the file.
std::expected<void, std::string> write_file_replacing(const fs::path& path, std::string_view bytes);

// Encodes and writes the JPEG through a temporary file beside `path` and a
// rename, so an existing cover is replaced whole or not at all. The error
// names the file.
std::expected<void, std::string> write_jpeg(const fs::path& path, const RgbPicture& picture);

// The same JPEG as encode_jpeg of the same pixels, for an 8-bit RGB picture
// whose rows are drawn as the encoder asks for them: `rows(from, to, out)`
// writes rows [from, to), width * 3 bytes each, starting at `out`. It is
// called on the calling thread, top to bottom, for at most 16 rows at a time,
// and each row is drawn once; no buffer of the whole picture is made.
using RowSource = std::function<void(std::uint32_t from, std::uint32_t to, std::uint8_t* out)>;
std::expected<std::string, std::string> encode_jpeg_rows(std::uint32_t width, std::uint32_t height,
                                                         const RowSource& rows);
std::expected<void, std::string> write_jpeg_rows(const fs::path& path, std::uint32_t width, std::uint32_t height,
                                                 const RowSource& rows);

}  // namespace artwork
