// One square cover per built expansion: the producer's chosen picture, else the
// best picture inside the kit, else the picture beside the kits, else a texture
// seeded by the expansion's name. A cover is written through a temporary file,
// so a failed write leaves the old cover and every other picture in place and
// the next source is tried.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "artwork/artwork.h"
#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"
#include "kitgen/shared_services.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "text/text.h"

#include <fmt/format.h>

namespace expansion_builder {

using namespace detail;

namespace {

// A kit picture or the source picture keeps its own square when that is no
// larger than a cover.
constexpr std::uint32_t kKeepSide = 1000;

bool is_link(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

// Decodes, cuts and writes one candidate: the side of the square written, or
// what failed (the decoder's text, for picture_failure). A cover made ahead
// from the same bytes is the one these bytes give, so it is written as it is.
std::expected<std::uint32_t, std::string> write_cover_from(const fs::path& picture, const fs::path& cover,
                                                           std::uint32_t keep_side, const CoverAhead* ahead = nullptr) {
  std::optional<artwork::SquareJpeg> made;
  if (!ahead) {
    auto square = artwork::square_jpeg_by_extension(picture, keep_side);
    if (!square) return std::unexpected(square.error());
    made = std::move(*square);
  } else {
    const auto bytes = artwork::read_picture_file(picture);
    if (!bytes) return std::unexpected(bytes.error());
    if (*bytes != ahead->bytes) {
      auto square = artwork::square_jpeg_of_bytes(*bytes, picture, keep_side);
      if (!square) return std::unexpected(square.error());
      made = std::move(*square);
    }
  }
  const artwork::SquareJpeg& square = made ? *made : ahead->cover;
  if (auto w = artwork::write_file_replacing(cover, square.bytes); !w)
    return std::unexpected("the cover could not be written (" + w.error() + ")");
  return square.side;
}

// The kit's pictures in the order they are tried as its cover.
std::vector<std::string> cover_candidates(const std::vector<std::string>& files, std::string_view file_name) {
  std::vector<std::string> pictures;
  for (const auto& f : files)
    if (has_image_extension(f)) pictures.push_back(f);
  std::stable_sort(pictures.begin(), pictures.end(), [&](const std::string& a, const std::string& b) {
    return picture_rank(a, file_name) < picture_rank(b, file_name);
  });
  return pictures;
}

struct Rgb {
  int r, g, b;
};

int channel(float k, float m) {
  const float v = std::round((k + m) * 255.0f);
  return std::clamp(static_cast<int>(v), 0, 255);
}

Rgb from_sector(float h, float c, float x, float m) {
  float r = 0, g = 0, b = 0;
  if (h < 60) {
    r = c, g = x;
  } else if (h < 120) {
    r = x, g = c;
  } else if (h < 180) {
    g = c, b = x;
  } else if (h < 240) {
    g = x, b = c;
  } else if (h < 300) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  return {channel(r, m), channel(g, m), channel(b, m)};
}

}  // namespace

bool decodable_extension(const fs::path& p) {
  const auto ext = lower_extension(p);
  return ext && (*ext == "jpg" || *ext == "jpeg" || *ext == "png");
}

void remove_other_images(const fs::path& kit_folder, const std::optional<fs::path>& keep) {
  std::error_code ec;
  fs::directory_iterator it(kit_folder, ec);
  std::vector<fs::path> doomed;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto st = own_status(*it, sec);
    // A link is removed as the link itself; nothing behind it is touched.
    if (sec || !(fs::is_regular_file(st) || fs::is_symlink(st))) continue;
    if (!has_image_extension(path_text(it->path().filename()))) continue;
    if (keep && it->path() == *keep) continue;
    doomed.push_back(it->path());
  }
  for (const auto& p : doomed) fs::remove(p, ec);
}

std::optional<fs::path> first_image_in_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<fs::path> found;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
    if (is_cover_candidate(it->path())) found.push_back(it->path());
  std::stable_sort(found.begin(), found.end(), picture_rank_before);
  if (found.empty()) return std::nullopt;
  return found.front();
}

namespace {

// The name-seeded texture, drawn a band of rows at a time into any buffer, so
// the encoder can take its rows as it goes and no whole picture is held.
class TextureRows {
 public:
  static constexpr int W = 1000;

  explicit TextureRows(std::string_view name) {
    std::uint32_t h = 0;
    for (unsigned char c : name) h = h * 31u + c;
    const int hue = static_cast<int>(h % 360u);

    auto x_of = [](float c, float hue_f) { return c * (1.0f - std::fabs(std::fmod(hue_f / 60.0f, 2.0f) - 1.0f)); };
    const float hf = static_cast<float>(hue);
    const Rgb base = from_sector(hf, 0.546f, x_of(0.546f, hf), 0.147f);
    const float h2 = std::fmod(hf + 45.0f, 360.0f);
    const Rgb accent = from_sector(h2, 0.168f, x_of(0.168f, h2), 0.036f);
    const float bc[3] = {static_cast<float>(base.r), static_cast<float>(base.g), static_cast<float>(base.b)};
    const float ac[3] = {static_cast<float>(accent.r), static_cast<float>(accent.g), static_cast<float>(accent.b)};
    for (int ch = 0; ch < 3; ++ch) {
      bc_[ch] = bc[ch];
      step_[ch] = ac[ch] - bc[ch];
    }
    for (int x = 0; x < W; ++x) {
      const Axis a = axis(x, 0.35f);
      columns_.f[x] = a.f, columns_.scaled[x] = a.scaled, columns_.centre2[x] = a.centre2;
    }
  }

  // Rows [from, to) into `out`, W * 3 bytes each, the first at `out`.
  void operator()(int from, int to, std::uint8_t* out) const {
    for (int y = from; y < to; ++y) {
      const Axis row = axis(y, 0.75f);
      std::uint8_t* p = out + static_cast<std::size_t>(y - from) * W * 3;
      int x = 0;
#if defined(__SSE2__)
      // Four pixels at a time with the same single-precision steps in the same
      // order (no fused multiply-add), so each keeps the value the plain loop
      // below gives it.
      const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
      const __m128 row_scaled = _mm_set1_ps(row.scaled), row_centre2 = _mm_set1_ps(row.centre2),
                   row_f = _mm_set1_ps(row.f);
      const __m128 base[3] = {_mm_set1_ps(bc_[0]), _mm_set1_ps(bc_[1]), _mm_set1_ps(bc_[2])};
      const __m128 step[3] = {_mm_set1_ps(step_[0]), _mm_set1_ps(step_[1]), _mm_set1_ps(step_[2])};
      for (; x + 4 <= W; x += 4, p += 12) {
        const __m128 scaled = _mm_loadu_ps(&columns_.scaled[x]);
        const __m128 centre2 = _mm_loadu_ps(&columns_.centre2[x]);
        const __m128 f = _mm_loadu_ps(&columns_.f[x]);
        const __m128 t = _mm_min_ps(_mm_add_ps(scaled, row_scaled), one);
        const __m128 d = _mm_sqrt_ps(_mm_add_ps(centre2, row_centre2));
        const __m128 v = _mm_max_ps(
            _mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(0.35f), _mm_min_ps(_mm_div_ps(d, _mm_set1_ps(0.75f)), one))), zero);
        const __m128 s = _mm_andnot_ps(
            sign, _mm_sub_ps(_mm_mul_ps(_mm_add_ps(f, row_f), _mm_set1_ps(0.5f)), _mm_set1_ps(0.25f)));
        const __m128 b = _mm_mul_ps(
            _mm_set1_ps(26.0f),
            _mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(5.0f),
                                                  _mm_andnot_ps(sign, _mm_sub_ps(s, _mm_set1_ps(0.5f))))),
                       zero));
        // Truncation, then saturation to 0..255 (as the clamp below), of the
        // three bands: R0..R3 G0..G3 B0..B3 in one vector.
        auto band = [&](int ch) {
          return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_add_ps(base[ch], _mm_mul_ps(step[ch], t)), v), b));
        };
        const __m128i wide_b = band(2);
        const __m128i bands = _mm_packus_epi16(_mm_packs_epi32(band(0), band(1)), _mm_packs_epi32(wide_b, wide_b));
        // Each pixel's three bytes side by side with a zero after them, then
        // the four pixels' twelve bytes written as they lie.
        const __m128i rg = _mm_unpacklo_epi8(bands, _mm_srli_si128(bands, 4));
        const __m128i rgb0 = _mm_unpacklo_epi16(rg, _mm_unpacklo_epi8(_mm_srli_si128(bands, 8), _mm_setzero_si128()));
        std::uint64_t lo, hi;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&lo), rgb0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&hi), _mm_unpackhi_epi64(rgb0, rgb0));
        const std::uint64_t first = (lo & 0xFFFFFFu) | ((lo >> 8) & 0xFFFFFF000000u);
        const std::uint64_t second = (hi & 0xFFFFFFu) | ((hi >> 8) & 0xFFFFFF000000u);
        const std::uint64_t head = first | (second << 48);
        const auto tail = static_cast<std::uint32_t>(second >> 16);
        std::memcpy(p, &head, 8);
        std::memcpy(p + 8, &tail, 4);
      }
#endif
      for (; x < W; ++x, p += 3) {
        const Axis col{columns_.f[x], columns_.scaled[x], columns_.centre2[x]};
        const float t = std::min(1.0f, col.scaled + row.scaled);
        const float d = std::sqrt(col.centre2 + row.centre2);
        const float v = std::max(0.0f, 1.0f - 0.35f * std::min(1.0f, d / 0.75f));
        // Both coordinates stay below 1, so this lies in [0, 0.75) and needs
        // no wrapping into [0, 1).
        const float s = std::fabs((col.f + row.f) * 0.5f - 0.25f);
        const float b = 26.0f * std::max(0.0f, 1.0f - 5.0f * std::fabs(s - 0.5f));
        for (int ch = 0; ch < 3; ++ch) {
          const float value = (bc_[ch] + step_[ch] * t) * v + b;
          p[ch] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
        }
      }
    }
    // The white bar near the top left.
    for (int y = std::max(from, 60); y < std::min(to, 70); ++y)
      std::fill_n(out + (static_cast<std::size_t>(y - from) * W + 70) * 3, 150 * 3, std::uint8_t{255});
  }

 private:
  // What depends on x alone, or on y alone, is worked out once per column and
  // once per row, with the same float steps as per pixel, so every pixel
  // keeps its value.
  struct Axis {
    float f, scaled, centre2;
  };
  static Axis axis(int i, float scale) {
    const float f = static_cast<float>(i) / 1000.0f;
    return Axis{f, scale * f, (f - 0.5f) * (f - 0.5f)};
  }

  float bc_[3] = {}, step_[3] = {};
  // Each figure of the columns in a row of its own, so four columns' figures
  // are one load.
  struct Columns {
    float f[W], scaled[W], centre2[W];
  };
  Columns columns_{};
};

}  // namespace

std::vector<std::uint8_t> texture_pixels(std::string_view name, std::size_t threads) {
  const TextureRows texture(name);
  constexpr int W = TextureRows::W;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(W) * W * 3);
  // Every pixel stands alone, so bands of rows are drawn side by side.
  platform::parallel_ranges(
      W, threads != 0 ? threads : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8),
      [&](std::size_t from, std::size_t to) {
        texture(static_cast<int>(from), static_cast<int>(to), px.data() + from * W * 3);
      });
  return px;
}

std::expected<void, std::string> render_texture_artwork(std::string_view name, const fs::path& out, std::size_t) {
  // The encoder asks for the rows as it writes them, a band at a time on this
  // thread, so neither the picture's buffer nor its first touch is paid for,
  // nor a pipeline of threads handing the bands to one another.
  const TextureRows texture(name);
  return artwork::write_jpeg_rows(out, TextureRows::W, TextureRows::W,
                                  [&](std::uint32_t from, std::uint32_t to, std::uint8_t* rows) {
                                    texture(static_cast<int>(from), static_cast<int>(to), rows);
                                  });
}

std::optional<CoverAhead> cover_ahead(const fs::path& kit_folder) {
  // Only the pictures at the kit's top: they rank before any deeper one, and
  // the listing stays as short as the folder. The kit's own name for its
  // cover is not known yet; a picture of that name ranks differently in the
  // build, which then does not take this one.
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(kit_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (fs::is_regular_file(own_status(*it, sec)) && !sec) files.push_back(path_text(it->path().filename()));
  }
  for (const auto& rel : cover_candidates(files, "")) {
    const fs::path p = kit_folder / rel;
    if (!decodable_extension(p) || is_link(p)) continue;
    auto bytes = artwork::read_picture_file(p);
    if (!bytes) return std::nullopt;
    auto square = artwork::square_jpeg_of_bytes(*bytes, p, kKeepSide);
    if (!square) return std::nullopt;
    return CoverAhead{rel, std::move(*bytes), std::move(*square)};
  }
  return std::nullopt;
}

namespace {

// The image decoder's own texts name its internals and can carry what other
// pictures decoded at the same time left behind, so a picture it cannot
// decode is said in one text; the causes the artwork module names itself
// keep their texts.
std::string picture_failure(const std::string& why) {
  for (std::string_view own : {"not a picture file name", "image has no pixels", "picture has no pixels",
                               "unknown image format", "image of ", "the cover could not be written"})
    if (why.starts_with(own)) return why;
  return "it is damaged or is not the kind of picture its name says";
}

}  // namespace

std::expected<ArtworkOutcome, std::string> build_artwork(const fs::path& kit_folder,
                                                         const std::vector<std::string>& files,
                                                         std::string_view expansion_name, std::string_view identifier,
                                                         const std::optional<fs::path>& source_picture,
                                                         const std::optional<std::string>& custom_image,
                                                         bool allow_generated, bool sweep,
                                                         std::size_t texture_threads, const CoverAhead* ahead) {
  const std::string file_name = std::string(identifier) + ".jpg";
  const fs::path cover = kit_folder / file_name;
  // Why the producer's own picture is not the cover, said with every outcome
  // after it, so no kit looks as if it got the picture it was meant to have;
  // and so each picture of the kit that ranked before the cover and could not
  // be made into one.
  std::optional<std::string> custom_note;
  std::vector<std::string> passed_pictures;
  auto done = [&](std::string status, std::optional<fs::path> keep, std::uint32_t side) {
    if (sweep) remove_other_images(kit_folder, keep);
    std::optional<std::string> note = custom_note;
    for (const auto& line : passed_pictures) note = note ? *note + " " + line : line;
    return ArtworkOutcome{std::move(status), keep ? file_name : std::string(), std::move(note), side};
  };
  auto pass_over = [&](const std::string& rel, const std::string& why) {
    passed_pictures.push_back(fmt::format("The kit's picture {} was not made its cover: {}{}.", rel, why,
                                          sweep && rel.find('/') == std::string::npos
                                              ? "; it is not in the expansion"
                                              : ""));
  };
  // A cover that is a link would be replaced as the link itself by the rename;
  // it is never written through.
  if (custom_image) {
    const std::string cleaned = kitgen::clean_path_input(*custom_image);
    auto refuse = [&](std::string why) {
      custom_note = fmt::format("The custom picture {} was not used: {}.", cleaned, why);
    };
    const auto p = platform::path_from_text(cleaned);
    if (cleaned.empty() || !p) {
      refuse("it is not a valid path");
    } else if (platform::file_kind(*p) != platform::FileKind::regular) {
      refuse(platform::file_kind(*p) == platform::FileKind::none ? "the file does not exist" : "it is not a file");
    } else if (auto bytes = artwork::read_picture_file(*p); !bytes) {
      refuse(fmt::format("it could not be read ({})", bytes.error()));
    } else if (auto square = artwork::square_jpeg_of_bytes(*bytes, *p, 0); !square) {
      refuse(picture_failure(square.error()));
    } else if (auto w = artwork::write_file_replacing(cover, square->bytes); !w) {
      refuse(w.error());
    } else {
      return done("custom", cover, square->side);
    }
  }

  for (const auto& rel : cover_candidates(files, file_name)) {
    const fs::path p = kit_folder / rel;
    if (is_link(p)) continue;
    if (!decodable_extension(p)) {
      const std::string ext = p.extension().string();
      pass_over(rel, fmt::format("a {} picture is not one a cover is made from (only JPEG and PNG are)",
                                 ext.empty() ? std::string("nameless") : text::to_lower(ext)));
      continue;
    }
    const auto side = write_cover_from(p, cover, kKeepSide, ahead && ahead->picture == rel ? ahead : nullptr);
    if (side && *side > 0) return done("converted", cover, *side);
    pass_over(rel, side ? std::string("it has no pixels") : picture_failure(side.error()));
  }

  if (source_picture && platform::file_kind(*source_picture) == platform::FileKind::regular)
    if (const auto side = write_cover_from(*source_picture, cover, kKeepSide); side && *side > 0)
      return done("inherited", cover, *side);

  if (allow_generated) {
    if (auto r = render_texture_artwork(expansion_name, cover, texture_threads); !r)
      return std::unexpected(r.error());
    return done("generated", cover, 1000);
  }
  return done("none", std::nullopt, 0);
}

}  // namespace expansion_builder
