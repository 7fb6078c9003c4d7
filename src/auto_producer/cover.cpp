// The procedural cover: a dark background blending into the first accent
// towards the bottom right, a glowing ring, a target in the centre, two bars,
// a title block and four corner marks. Deterministic: the same words always
// give the same picture. Everything is computed in single precision in the
// order written, so the pixels do not depend on the compiler's choices.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include "artwork/artwork.h"
#include "audio/audio_engine.h"
#include "auto_producer/auto_producer.h"
#include "kitgen/shared_services.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ownership/ownership.h"
#include "platform/paths.h"
#include "text/text.h"

namespace auto_producer {

namespace {

// The drawing code below uses literals matched to this side: 500 for the centre, 1000 for the
// blends, 707 for the distance from centre to corner, 902 and 929 for the frame. A new side needs
// all of them changed together.
constexpr int kSide = 1000;

struct Rgb {
  std::uint8_t r, g, b;
};

// The base is held as floats because it goes straight into the background blend. Colour a tints
// the blend, the disc, its rim and the top bar; b colours the ring and the bottom bar. With grid
// set, straight lines replace the ripples and rays.
struct Palette {
  std::array<float, 3> base;
  Rgb a;
  Rgb b;
  bool grid;
};

// An initializer_list only refers to its words and does not own them, which holds here because the
// rows are written in place inside a static table.
struct KeywordRow {
  std::initializer_list<std::string_view> words;
  Palette palette;
};

// Order matters: the first row with a word in the prompt wins, so "neon trap" gets the neon
// palette. The words must stay in lower case, because they are searched for in a lowered prompt.
const std::array<KeywordRow, 8>& keyword_rows() {
  static const std::array<KeywordRow, 8> rows{{
      {{"neon", "cyber", "synth", "laser", "future"}, {{11, 15, 25}, {6, 182, 212}, {244, 63, 94}, true}},
      {{"gold", "luxury", "regal", "royal", "brass"}, {{10, 10, 10}, {245, 158, 11}, {251, 191, 36}, false}},
      {{"vintage", "vinyl", "soul", "analog", "tape", "crate", "70s"},
       {{28, 19, 13}, {194, 65, 12}, {245, 158, 11}, false}},
      {{"trap", "drill", "dark", "808", "midnight"}, {{5, 5, 8}, {139, 92, 246}, {6, 182, 212}, false}},
      {{"lofi", "chill", "nostalgia", "dream", "cloud"}, {{30, 27, 46}, {167, 139, 250}, {110, 231, 183}, false}},
      {{"house", "club", "dance", "techno", "rave"}, {{8, 9, 12}, {132, 204, 22}, {59, 130, 246}, true}},
      {{"afro", "latin", "dembow", "tropical", "sun"}, {{20, 18, 16}, {249, 115, 22}, {245, 158, 11}, false}},
      {{"green", "nature", "organic", "forest"}, {{11, 23, 19}, {16, 185, 129}, {52, 211, 153}, false}},
  }};
  return rows;
}

struct GenreRow {
  std::string_view id;
  Palette palette;
};

// Ids are compared whole and with their case, unlike the keywords, which match inside longer
// words.
const std::array<GenreRow, 8>& genre_rows() {
  static const std::array<GenreRow, 8> rows{{
      {"rnb", {{30, 27, 75}, {236, 72, 153}, {244, 114, 182}, false}},
      {"trap", {{9, 9, 11}, {139, 92, 246}, {6, 182, 212}, false}},
      {"lofi", {{31, 41, 55}, {167, 139, 250}, {110, 231, 183}, false}},
      {"boombap", {{24, 24, 27}, {217, 119, 6}, {251, 191, 36}, false}},
      {"afrobeat", {{15, 23, 42}, {245, 158, 11}, {16, 185, 129}, false}},
      {"pop_club", {{3, 7, 18}, {59, 130, 246}, {244, 63, 94}, true}},
      {"latin_dembow", {{24, 24, 27}, {249, 115, 22}, {6, 182, 212}, false}},
      {"house_garage", {{9, 9, 11}, {132, 204, 22}, {59, 130, 246}, true}},
  }};
  return rows;
}

// Red sits in the lowest byte, the order in which hue_to_rgb packs its channels.
Rgb unpack(std::uint32_t c) {
  return {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
          static_cast<std::uint8_t>((c >> 16) & 0xFF)};
}

// Prompt words come first, then the genre id, then a hue hashed from the name, so there is a
// palette for any input. Keywords match as substrings: "Sunday" contains "sun" and gets the
// tropical row. An empty prompt matches no keyword and leaves the choice to genre and name.
Palette choose_palette(std::string_view prompt, std::string_view name, std::string_view genre_id) {
  const std::string lower = text::to_lower(prompt);
  for (const KeywordRow& row : keyword_rows())
    for (std::string_view w : row.words)
      if (lower.find(w) != std::string::npos) return row.palette;
  for (const GenreRow& row : genre_rows())
    if (row.id == genre_id) return row.palette;
  // The hash wraps at 32 bits, which is well defined for unsigned numbers. For "ab" it is 97 * 31
  // + 98 = 3105, and 3105 % 360 gives hue 225. An empty name gives hue 0.
  std::uint32_t hash = 0;
  // Reading the name as unsigned char keeps bytes above 127 positive on platforms where plain char
  // is signed; otherwise the colour of a non-ASCII name would differ between them.
  for (unsigned char c : name) hash = hash * 31u + c;
  return {{15, 23, 42}, unpack(hue_to_rgb(static_cast<float>(hash % 360u))), {245, 158, 11}, false};
}

// The clamp must come before the cast, since converting an out-of-range float to a byte is
// undefined. Fractions are cut, not rounded: 254.9 becomes 254.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// Both ends are included, so 70 to 929 covers 860 pixels. Nothing is clipped: callers must keep
// all coordinates within 0 to kSide - 1.
void fill(std::vector<std::uint8_t>& px, int x0, int x1, int y0, int y1, Rgb c) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
}

}  // namespace

// This is the HSL conversion at saturation 0.7 and lightness 0.5, for a hue in degrees from 0 up
// to 360. Hue 225 gives x = 0.175 and so the channels 38, 83 and 217.
std::uint32_t hue_to_rgb(float h) {
  const float c = 0.7f;
  // The middle channel climbs and falls in turn from one 60 degree sector to the next: it is 0 at
  // hue 0, 0.35 at 30 and 0.7 at 60.
  const float x = 0.7f * (1.0f - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1.0f));
  float r, g, b;
  if (h < 60.0f) {
    r = c, g = x, b = 0;
  } else if (h < 120.0f) {
    r = x, g = c, b = 0;
  } else if (h < 180.0f) {
    r = 0, g = c, b = x;
  } else if (h < 240.0f) {
    r = 0, g = x, b = c;
  } else if (h < 300.0f) {
    r = x, g = 0, b = c;
  } else {
    r = c, g = 0, b = x;
  }
  auto ch = [](float v) {
    // The added 0.15 lifts the darkest channel to 38 and holds the brightest at 217, so a hashed
    // accent is never pure black or full white in any channel.
    return static_cast<std::uint32_t>(std::clamp(std::round((v + 0.15f) * 255.0f), 0.0f, 255.0f));
  };
  return ch(r) | (ch(g) << 8) | (ch(b) << 16);
}

// The result holds three bytes per pixel, row after row from the top, without padding. Each pixel
// of the background and target is computed first; the bars and corner marks are then painted over
// it.
std::vector<std::uint8_t> render_cover_pixels(std::string_view prompt, std::string_view name,
                                              std::string_view genre_id) {
  const Palette pal = choose_palette(prompt, name, genre_id);
  const std::array<float, 3> a{float(pal.a.r), float(pal.a.g), float(pal.a.b)};
  const std::array<float, 3> b{float(pal.b.r), float(pal.b.g), float(pal.b.b)};
  std::vector<std::uint8_t> px(static_cast<std::size_t>(kSide) * kSide * 3, 0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float dx = fx - 500.0f, dy = fy - 500.0f;
      const float d = std::sqrt(dx * dx + dy * dy);
      // The blend weight runs along the diagonal: 0 at the top left, 0.5 in the centre, nearly 1
      // at the bottom right.
      const float t = std::min(1.0f, (fx / 1000.0f) * 0.5f + (fy / 1000.0f) * 0.5f);
      // The vignette is 1 in the centre and falls to 0.25 in the corners, where the inner min caps
      // a distance slightly above 707.
      const float v = std::clamp(1.0f - 0.75f * std::min(1.0f, d / 707.0f), 0.0f, 1.0f);
      // The glow peaks 280 pixels from the centre and fades to nothing 90 pixels to either side,
      // at 190 and 370.
      const float ring = std::clamp(1.0f - std::fabs(d - 280.0f) / 90.0f, 0.0f, 1.0f);
      float p;
      if (pal.grid) {
        p = 0.0f;
        // Lines two pixels wide every 40 pixels. Where two cross, the shares add up to 0.24, about
        // 61 of 255.
        if (x % 40 < 2) p += 0.12f;
        if (y % 40 < 2) p += 0.12f;
      } else {
        // Rings repeat about every 88 pixels (14 times two pi); the fourth power narrows their
        // bright part.
        const float s = 0.5f + 0.5f * std::sin(d / 14.0f);
        // Eight whole waves fit round the circle, so the rays meet without a seam where atan2
        // jumps from pi to -pi.
        const float q = 0.5f + 0.5f * std::sin(8.0f * std::atan2(dy, dx));
        p = 0.15f * (s * s * s * s) + 0.07f * (q * q);
      }
      std::uint8_t* out = &px[(static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)) * 3];
      for (int c = 0; c < 3; ++c) {
        float value;
        // The zones are tested from the inside out, so each limit only needs its outer edge: dot,
        // disc, rim, then background.
        if (d < 22.0f) {
          value = 10.0f;
        } else if (d < 116.0f) {
          const float g = std::min(1.0f, (fx / 1000.0f) * 0.3f + (fy / 1000.0f) * 0.7f);
          // The disc is a quarter of the first accent plus a little of the second, growing mostly
          // downwards. Where g is 0.5, channels of 182 and 63 give 45.5 + 4.7, about 50.
          value = 0.25f * a[c] + g * (0.15f * b[c]);
        } else if (d < 120.0f) {
          value = a[c];
        } else {
          // The vignette darkens only the blend; ring and pattern are added afterwards at full
          // strength. The sum can pass 255, which to_byte cuts off.
          value = ((1.0f - t) * pal.base[c] + (t * a[c]) * 0.6f) * v + (ring * b[c]) * 0.7f + 255.0f * p;
        }
        out[c] = to_byte(value);
      }
    }
  }
  fill(px, 70, 929, 70, 75, pal.a);
  fill(px, 70, 929, 924, 929, pal.b);
  fill(px, 70, 279, 88, 101, pal.a);
  const Rgb white{255, 255, 255};
  // The marks are painted last because they cover the ends of both bars. 902 + 27 = 929 keeps them
  // flush with the outer edge.
  for (auto [x0, y0] : {std::pair{70, 70}, std::pair{902, 70}, std::pair{70, 902}, std::pair{902, 902}})
    fill(px, x0, x0 + 27, y0, y0 + 27, white);
  return px;
}

// Returns the JPEG's bytes and touches no file, so the caller decides where and whether they are
// written.
std::expected<std::string, std::string> prompt_reactive_cover(std::string_view prompt, std::string_view name,
                                                              std::string_view genre_id) {
  artwork::RgbPicture pic;
  pic.width = kSide;
  pic.height = kSide;
  pic.rgb = render_cover_pixels(prompt, name, genre_id);
  auto jpeg = artwork::encode_jpeg(pic);
  if (!jpeg) return std::unexpected("Failed to save prompt-reactive image: " + jpeg.error());
  return jpeg;
}

std::expected<void, std::string> render_prompt_reactive_artwork(std::string_view prompt, std::string_view name,
                                                                std::string_view genre_id, const fs::path& output) {
  if (output.has_parent_path()) {
    std::error_code ec;
    // The error code is not looked at; the result of the write below decides what the caller is
    // told.
    fs::create_directories(output.parent_path(), ec);
  }
  auto jpeg = prompt_reactive_cover(prompt, name, genre_id);
  if (!jpeg) return std::unexpected(jpeg.error());
  if (auto written = ownership::replace_file_with_bytes(output, *jpeg); !written)
    return std::unexpected("Failed to save prompt-reactive image: " + written.error());
  return {};
}

// The picture is decoded in full, so a returned size also proves that the file can be read. The
// kind is checked first to give a missing file and a folder their own reasons.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> decoded_size(const fs::path& path) {
  const platform::FileKind kind = platform::file_kind(path);
  if (kind == platform::FileKind::none) return std::unexpected(std::string("the file is not there"));
  if (kind != platform::FileKind::regular) return std::unexpected(std::string("it is not a file"));
  auto picture = artwork::load_image_file(path);
  if (!picture) return std::unexpected(picture.error());
  return std::pair{picture->width(), picture->height()};
}

// Nothing is returned as an error: path is set only when the cover file decodes, and note stays
// empty only when the kit has the cover asked for. Ownership is settled before a picture is made,
// and the file is read back last.
CoverOutcome give_kit_cover(const fs::path& kit_dir, const fs::path& cover, std::string_view kit_name,
                            std::string_view genre_id, const std::optional<std::string>& custom_image_path,
                            const std::optional<std::string>& artwork_choice) {
  CoverOutcome out;
  const std::string name = audio_engine::path_text(cover.filename());
  if (auto ours = mpc_exporter::cover_replaceable(kit_dir, cover); !ours) {
    // Not the engine's cover: it stays as it is, readable or not, and no
    // picture is made.
    mpc_exporter::remove_stale_artwork(kit_dir, cover);
    if (auto size = decoded_size(cover)) {
      out.path = cover;
      out.note = fmt::format("The cover {} is not Tessaloop's; it was kept as it is.", name);
    } else {
      out.note = fmt::format("The cover {} is not Tessaloop's and cannot be read as a picture ({}); it was kept as "
                             "it is, and the reply names no cover.",
                             name, size.error());
    }
    return out;
  }

  // Why the cover asked for is not the one the kit has; empty while it is.
  std::string why;
  std::optional<fs::path> custom;
  // No value means no picture was tried; a value holding an error means the attempt failed. The
  // write below therefore tests both levels.
  std::optional<std::expected<std::string, std::string>> jpeg;
  // A given path outranks artwork_choice. When it is blank or unusable, the reason is noted and no
  // generated cover takes its place.
  if (custom_image_path) {
    const std::string cleaned = kitgen::clean_path_input(*custom_image_path);
    auto p = platform::path_from_text(cleaned);
    if (cleaned.empty()) {
      why = "Your picture was not used as the cover: no path was given.";
    } else if (!p) {
      why = fmt::format("Your picture {} was not used as the cover: {}.", cleaned, p.error().message());
    } else {
      custom = *p;
      jpeg = custom_cover(*p);
      if (!*jpeg) why = fmt::format("Your picture {} was not used as the cover: {}.", cleaned, jpeg->error());
    }
  } else if (artwork_choice == "none") {
    why = "No cover was asked for.";
  } else if (artwork_choice == "custom") {
    why = "No picture was chosen for the cover.";
  } else {
    jpeg = prompt_reactive_cover("", kit_name, genre_id);
    if (!*jpeg) why = fmt::format("The generated cover could not be made: {}.", jpeg->error());
  }
  if (jpeg && *jpeg)
    if (auto w = mpc_exporter::write_kit_cover(kit_dir, cover, **jpeg); !w)
      why = fmt::format("The cover could not be written: {}.", w.error());
  mpc_exporter::remove_stale_artwork(kit_dir, cover, custom);

  // What the kit has is read from the file: the cover made, else the
  // builder's placeholder, else nothing.
  auto size = decoded_size(cover);
  if (size) out.path = cover;
  if (why.empty() && size) return out;
  // Reached only when no step reported a problem and yet the file did not decode.
  if (why.empty()) why = "The cover that was written cannot be read back.";
  out.note = size ? fmt::format("{} The kit keeps the plain {} \u00d7 {} placeholder cover {}.", why, size->first,
                                size->second, name)
                  : fmt::format("{} The kit has no cover: {} cannot be read ({}).", why, name, size.error());
  return out;
}

}  // namespace auto_producer
