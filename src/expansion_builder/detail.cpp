// Name and extension handling shared by discovery, naming and tidying, and the
// track-data container: one gzip member holding a short text header and a
// JSON document.
#include "expansion_builder/detail.h"

#include "mpc_exporter/mpc_exporter.h"
#include "platform/paths.h"
#include "text/text.h"

#include <fmt/format.h>
#include <unicode/utf8.h>
#include <zlib.h>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <span>
#include <vector>

#include <unistd.h>

namespace expansion_builder::detail {

namespace {

// Decodes one code point at i (moving i past it); negative for an ill-formed
// sequence.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  auto k = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(p, k, static_cast<std::int32_t>(s.size()), c);
  i = static_cast<std::size_t>(k);
  return c;
}

// The text with each ill-formed UTF-8 sequence replaced by what `bad` makes
// of its bytes.
template <class Bad>
std::string replace_ill_formed(std::string_view s, Bad bad) {
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out.push_back(s[i++]);
      continue;
    }
    if (next_code_point(s, i) < 0)
      out += bad(s.substr(at, i - at));
    else
      out.append(s.substr(at, i - at));
  }
  return out;
}

}  // namespace

std::string escaped_name(std::string_view s) {
  return replace_ill_formed(s, [](std::string_view bytes) {
    std::string out;
    for (const char c : bytes) out += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
    return out;
  });
}

std::optional<std::string> final_name(const fs::path& p) {
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  const auto slash = s.rfind('/');
  std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<std::string_view> raw_extension(std::string_view file_name) {
  if (file_name == "..") return std::nullopt;
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

std::string_view raw_stem(std::string_view file_name) {
  if (file_name == "..") return file_name;
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

std::optional<std::string> lower_extension(const fs::path& p) {
  const std::string name = p.filename().native();
  const auto ext = raw_extension(name);
  if (!ext || !valid_utf8(*ext)) return std::nullopt;
  return text::to_lower(*ext);
}

std::optional<std::string> utf8_stem(const fs::path& p) {
  const std::string name = p.filename().native();
  if (name.empty()) return std::nullopt;
  const std::string_view stem = raw_stem(name);
  if (!valid_utf8(stem)) return std::nullopt;
  return std::string(stem);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    bool space = false;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      const char c = s[i++];
      space = c == ' ' || (c >= '\t' && c <= '\r');
    } else {
      const UChar32 c = next_code_point(s, i);
      space = c >= 0 && text::is_white_space(static_cast<char32_t>(c));
    }
    if (space) {
      if (at > start) pieces.push_back(s.substr(start, at - start));
      start = i;
    }
  }
  if (s.size() > start) pieces.push_back(s.substr(start));
  return pieces;
}

bool is_sample_extension(std::string_view e) {
  return e == "wav" || e == "aif" || e == "aiff" || e == "flac" || e == "mp3" || e == "ogg" || e == "snd";
}
bool is_program_extension(std::string_view e) { return e == "xpm" || e == "xty" || e == "xtd"; }
bool is_midi_extension(std::string_view e) { return e == "mid" || e == "midi" || e == "mpcpattern"; }
bool is_kit_extension(std::string_view e) {
  return is_sample_extension(e) || is_program_extension(e) || is_midi_extension(e);
}

std::string_view bare_file_name(std::string_view reference) {
  const std::string_view t = text::trim(reference);
  const auto sep = t.find_last_of("/\\");
  return sep == std::string_view::npos ? t : t.substr(sep + 1);
}

// ---------------------------------------------------------------------------
// Track-data container

namespace {

// A program far larger than any kit writes is not track data: inflating stops
// one chunk past this, so a small hostile file never fills memory.
constexpr std::size_t kMaxTrackText = 64u << 20;

// An inflated program runs to megabytes. A buffer of that size fresh from the
// allocator is mapped page by page as it is first written and handed back to
// the system when it is freed; with kits converted side by side, those page
// faults and unmappings (which stall every thread of the process) cost more
// than the inflating. So the buffers of texts no longer needed are kept, a
// few and bounded in size, for the next text any thread reads.
struct SpareTexts {
  static constexpr std::size_t kMaxCount = 8, kMaxBytes = 32u << 20, kMaxOne = 16u << 20;
  std::mutex mu;
  std::vector<std::string> spare;
  std::size_t bytes = 0;
};
SpareTexts& spare_texts() {
  static SpareTexts s;
  return s;
}

// A string of `size` bytes, in a kept buffer when one is large enough.
std::string text_buffer(std::size_t size) {
  std::string out;
  {
    SpareTexts& s = spare_texts();
    std::lock_guard lock(s.mu);
    std::size_t best = s.spare.size();
    for (std::size_t k = 0; k < s.spare.size(); ++k)
      if (s.spare[k].capacity() >= size && (best == s.spare.size() || s.spare[k].capacity() < s.spare[best].capacity()))
        best = k;
    if (best < s.spare.size()) {
      out = std::move(s.spare[best]);
      s.spare.erase(s.spare.begin() + static_cast<std::ptrdiff_t>(best));
      s.bytes -= out.capacity();
    }
  }
  // Not filled with zeros first: the inflater writes every byte the text
  // keeps, and a megabyte-long fill costs as much as a good part of it.
  out.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
  return out;
}


// Inflates the gzip members read from `fd`; further members of a concatenated
// stream continue the text. The text is inflated straight into its string,
// sized from the size the last member records, so a program is not copied
// chunk by chunk nor moved again as it grows.
std::expected<std::string, ReadFailure> gunzip(int fd, std::uint64_t file_size, TrackPacking* packing) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected(ReadFailure::NotTrackData);
  std::size_t hint = 64 * 1024;
  if (file_size >= 18) {
    unsigned char tail[4];
    if (::pread(fd, tail, 4, static_cast<off_t>(file_size - 4)) == 4) {
      const std::size_t recorded = tail[0] | (tail[1] << 8) | (tail[2] << 16) | (std::size_t{tail[3]} << 24);
      // Deflate shrinks text at most about a thousand times, so a size no
      // stream of this length can hold is not believed.
      const std::size_t possible = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kMaxTrackText)) * 1032;
      hint = std::clamp<std::size_t>(std::min(recorded + 1, possible), hint, kMaxTrackText + 1);
    }
  }
  std::string out = text_buffer(hint);
  std::size_t used = 0;
  std::vector<unsigned char> in(64 * 1024);
  bool ok = false, ended = false, unreadable = false;
  std::uint64_t read_total = 0;
  // Only a program small enough to keep is looked at for reuse.
  if (packing && file_size > (std::uint64_t{16} << 20)) packing = nullptr;
  if (packing) *packing = TrackPacking{};
  for (;;) {
    if (zs.avail_in == 0) {
      const ssize_t n = ::read(fd, in.data(), in.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        unreadable = true;
        break;
      }
      if (n == 0) {
        ok = ended;  // the file ends between members, never inside one
        break;
      }
      if (ended) {
        if (inflateReset(&zs) != Z_OK) break;
        ended = false;
        packing = nullptr;  // several members: nothing is reused
      }
      if (packing) packing->bytes.append(reinterpret_cast<const char*>(in.data()), static_cast<std::size_t>(n));
      read_total += static_cast<std::uint64_t>(n);
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(n);
    } else if (ended) {
      if (inflateReset(&zs) != Z_OK) break;
      ended = false;
      packing = nullptr;
    }
    if (used == out.size()) out.resize_and_overwrite(out.size() * 2, [](char*, std::size_t n) { return n; });
    const std::size_t room = std::min<std::size_t>(out.size() - used, 1u << 30);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = static_cast<uInt>(room);
    // With a packing to fill, inflation stops at every block boundary.
    const int rc = inflate(&zs, packing ? Z_BLOCK : Z_NO_FLUSH);
    used += room - zs.avail_out;
    if (used > kMaxTrackText) break;
    const std::uint64_t at = read_total - zs.avail_in;
    if (rc == Z_STREAM_END) {
      ended = true;
      if (packing) packing->deflate_end = static_cast<std::size_t>(at) - 8;
      continue;
    }
    // The end of a block that is not the last, on a byte boundary: what
    // follows is a block of its own that needs only the text before it.
    if (packing && rc == Z_OK && (zs.data_type & 128) && !(zs.data_type & 64) && (zs.data_type & 7) == 0 && used > 0)
      packing->points.push_back({static_cast<std::size_t>(at), used, static_cast<std::uint32_t>(zs.adler)});
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) continue;  // wants more input
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;  // wants more room
    if (rc != Z_OK) break;
  }
  inflateEnd(&zs);
  if (!ok) return std::unexpected(unreadable ? ReadFailure::Io : ReadFailure::NotTrackData);
  if (packing) packing->single_member = packing->deflate_end + 8 == packing->bytes.size();
  out.resize(used);
  return out;
}

// One gzip member of the pieces one after the other. The output grows with
// what deflate gives back (a program shrinks about a hundred times), so no
// buffer of the text's size is made and filled.
std::string gzip(std::span<const std::string_view> pieces, bool& ok) {
  ok = false;
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  gz_header header{};
  header.os = 255;  // the writer's own files say "unknown"; keep them alike
  deflateSetHeader(&zs, &header);
  std::string out(64 * 1024, '\0');
  int rc = Z_OK;
  for (std::size_t k = 0; k <= pieces.size() && rc != Z_STREAM_ERROR; ++k) {
    const bool last = k == pieces.size();
    std::string_view piece = last ? std::string_view() : pieces[k];
    do {
      const std::size_t step = std::min<std::size_t>(piece.size(), 1u << 30);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      zs.avail_in = static_cast<uInt>(step);
      const bool finish = last;
      do {
        if (zs.total_out == out.size()) out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - zs.total_out, 1u << 30));
        rc = deflate(&zs, finish ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && zs.avail_out != 0) break;  // no progress possible
      } while (rc != Z_STREAM_ERROR && (finish ? rc != Z_STREAM_END : zs.avail_out == 0));
      piece.remove_prefix(step);
    } while (!piece.empty() && rc != Z_STREAM_ERROR);
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  ok = rc == Z_STREAM_END;
  return out;
}

// Boost.JSON's own number conversion may land one unit in the last place away
// from the written decimal; a track-data file that is read and written back
// must keep every float exactly, so doubles are converted here from their text.
struct ExactHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  boost::json::value_stack st;
  std::string number;

  using ec_t = boost::json::error_code;
  using sv = boost::json::string_view;
  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_object_begin(ec_t&) { return true; }
  bool on_object_end(std::size_t n, ec_t&) {
    st.push_object(n);
    return true;
  }
  bool on_array_begin(ec_t&) { return true; }
  bool on_array_end(std::size_t n, ec_t&) {
    st.push_array(n);
    return true;
  }
  bool on_key_part(sv s, std::size_t, ec_t&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(sv s, std::size_t, ec_t&) {
    st.push_key(s);
    return true;
  }
  bool on_string_part(sv s, std::size_t, ec_t&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(sv s, std::size_t, ec_t&) {
    st.push_string(s);
    return true;
  }
  bool on_number_part(sv s, ec_t&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, sv, ec_t&) {
    number.clear();
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, sv, ec_t&) {
    number.clear();
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, sv s, ec_t&) {
    number.append(s.data(), s.size());
    double exact = d;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), exact);
    if (r.ec != std::errc() || r.ptr != number.data() + number.size()) exact = d;
    number.clear();
    st.push_double(exact);
    return true;
  }
  bool on_bool(bool b, ec_t&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(ec_t&) {
    st.push_null();
    return true;
  }
  bool on_comment_part(sv, ec_t&) { return true; }
  bool on_comment(sv, ec_t&) { return true; }
};

}  // namespace

std::optional<boost::json::value> parse_json_exact(std::string_view text) {
  boost::json::parse_options opts;
  opts.max_depth = 256;
  boost::json::basic_parser<ExactHandler> p(opts);
  p.handler().st.reset();
  boost::json::error_code ec;
  const std::size_t n = p.write_some(false, text.data(), text.size(), ec);
  if (ec || n < text.size() || !p.done()) return std::nullopt;
  return p.handler().st.release();
}

std::expected<std::string, TrackReadError> read_track_text(const fs::path& file, TrackPacking* packing) {
  // A FIFO or a device under a program's name is refused before anything waits on it.
  auto opened = platform::open_regular_file(file);
  if (!opened) return std::unexpected(TrackReadError{ReadFailure::Io, fmt::format("Failed to open {}", path_text(file))});

  auto plain = gunzip(opened->fd(), opened->size(), packing);
  if (!plain && plain.error() == ReadFailure::Io)
    return std::unexpected(TrackReadError{ReadFailure::Io, fmt::format("Failed to read {}", path_text(file))});
  if (!plain || !valid_utf8(*plain) || plain->find('{') == std::string::npos)
    return std::unexpected(TrackReadError{ReadFailure::NotTrackData, {}});
  return std::move(*plain);
}

void recycle_text_buffer(std::string&& text) {
  const std::size_t held = text.capacity();
  if (held < (64u << 10) || held > SpareTexts::kMaxOne) return;
  SpareTexts& s = spare_texts();
  std::lock_guard lock(s.mu);
  if (s.spare.size() >= SpareTexts::kMaxCount || s.bytes + held > SpareTexts::kMaxBytes) return;
  text.clear();
  s.bytes += held;
  s.spare.push_back(std::move(text));
}

std::optional<TrackText> parse_track_text(std::string_view plain) {
  const auto brace = plain.find('{');
  if (brace == std::string_view::npos) return std::nullopt;
  auto doc = parse_json_exact(plain.substr(brace));
  if (!doc) return std::nullopt;
  return TrackText{std::string(plain.substr(0, brace)), std::move(*doc)};
}

std::expected<TrackText, TrackReadError> read_track_file(const fs::path& file) {
  auto plain = read_track_text(file);
  if (!plain) return std::unexpected(std::move(plain.error()));
  auto parsed = parse_track_text(*plain);
  recycle_text_buffer(std::move(*plain));
  if (!parsed) return std::unexpected(TrackReadError{ReadFailure::NotTrackData, {}});
  return std::move(*parsed);
}

fs::file_status own_status(const fs::directory_entry& entry, std::error_code& ec) {
  ec.clear();
  // Each of these asks the file system only when the listing did not say.
  if (entry.is_symlink(ec)) return fs::file_status(fs::file_type::symlink);
  if (ec) return fs::file_status(fs::file_type::none);
  // Not a link, so the followed type is its own.
  if (entry.is_regular_file(ec)) return fs::file_status(fs::file_type::regular);
  if (ec) return fs::file_status(fs::file_type::none);
  if (entry.is_directory(ec)) return fs::file_status(fs::file_type::directory);
  if (ec) return fs::file_status(fs::file_type::none);
  return entry.symlink_status(ec);
}

// A name cut to at most `max_bytes` bytes, on a character boundary, without
// white space left at its end.
std::string fit_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  std::size_t cut = max_bytes;
  // Back to the first byte of a character.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  std::string out(name.substr(0, cut));
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

fs::path temporary_sibling(const fs::path& folder, std::string_view stem) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (;;) {
    // A long stem is cut so that the temporary name still fits in 255 bytes.
    fs::path p = folder / fmt::format("{}.tmp-{:016x}", stem.size() > 255 - 21 ? fit_name(stem, 255 - 21) : std::string(stem), rng());
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
}

std::expected<void, std::string> write_track_file(const fs::path& file, std::string_view header,
                                                  const boost::json::value& document) {
  // The exporter's number style, so that a float keeps its written form.
  return write_track_text(file, std::string(header) + mpc_exporter::track_json_text(document));
}

std::expected<void, std::string> write_track_text(const fs::path& file, std::string_view plain) {
  return write_track_text(file, std::span<const std::string_view>(&plain, 1));
}

// How far back a deflate block may refer.
constexpr std::size_t kWindow = 32 * 1024;

std::optional<std::string> spliced_gzip(std::span<const std::string_view> head, const TrackPacking& packing,
                                        const TrackPacking::Point& point, std::string_view tail) {
  if (!packing.single_member || point.packed > packing.deflate_end || packing.bytes.size() < packing.deflate_end + 8)
    return std::nullopt;
  // The tail is the text the file holds from the point on: with the text
  // before the point it makes the file's own length and check sum.
  auto trailer = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(packing.bytes[packing.deflate_end + at + i]);
    return v;
  };
  const uLong tail_crc = crc32_z(0L, reinterpret_cast<const Bytef*>(tail.data()), tail.size());
  if (static_cast<std::uint32_t>(point.text + tail.size()) != trailer(4) ||
      crc32_combine(point.check, tail_crc, static_cast<z_off_t>(tail.size())) != trailer(0))
    return std::nullopt;
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // The header the track-data writer gives its files.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  const std::size_t start = out.size();
  out.resize(start + 64 * 1024);
  uLong crc = crc32_z(0L, Z_NULL, 0);
  std::size_t length = 0;
  int rc = Z_OK;
  for (std::size_t k = 0; k < head.size() && rc == Z_OK; ++k) {
    const bool last = k + 1 == head.size();
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(head[k].data()), head[k].size());
    length += head[k].size();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head[k].data()));
    zs.avail_in = static_cast<uInt>(head[k].size());
    // The head ends on a byte boundary and not as the last block, so the
    // kept blocks follow it as they stand.
    do {
      if (start + zs.total_out == out.size()) out.resize(out.size() * 2);
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + start + zs.total_out);
      zs.avail_out = static_cast<uInt>(out.size() - start - zs.total_out);
      rc = deflate(&zs, last ? Z_SYNC_FLUSH : Z_NO_FLUSH);
    } while (rc == Z_OK && zs.avail_out == 0);
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  out.resize(start + zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_OK) return std::nullopt;
  out.append(packing.bytes, point.packed, packing.deflate_end - point.packed);
  crc = crc32_combine(crc, tail_crc, static_cast<z_off_t>(tail.size()));
  length += tail.size();
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));

  // The new stream must give the intended text. Inflating it through the
  // head and the first 32 KiB after the point is enough: a kept block refers
  // back at most 32 KiB, so once that much of the tail has come out right the
  // window is the one the file had there, the kept blocks are decoded from
  // the same bits as when the file was read (and its check sum verified), and
  // they give the rest of the tail as they gave it then. A short tail is
  // inflated to its end, check sum included.
  const std::size_t head_length = length - tail.size();
  const bool to_the_end = tail.size() <= kWindow;
  const std::size_t must_match = to_the_end ? length : head_length + kWindow;
  // The bytes of head + tail at [at, at + n) are `p`.
  auto intended = [&](std::size_t at, const unsigned char* p, std::size_t n) {
    for (std::size_t k = 0, from = 0; n > 0 && k <= head.size(); ++k) {
      const std::string_view piece = k < head.size() ? head[k] : tail;
      if (at < from + piece.size()) {
        const std::size_t off = at - from, take = std::min(n, piece.size() - off);
        if (std::memcmp(piece.data() + off, p, take) != 0) return false;
        at += take, p += take, n -= take;
      }
      from += piece.size();
    }
    return n == 0;
  };
  z_stream check{};
  if (inflateInit2(&check, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::array<unsigned char, 64 * 1024> sink{};
  check.next_in = reinterpret_cast<Bytef*>(out.data());
  check.avail_in = static_cast<uInt>(out.size());
  int crc_rc = Z_OK;
  bool same = true;
  while (crc_rc == Z_OK && same && (to_the_end || check.total_out < must_match)) {
    const std::size_t before = check.total_out;
    check.next_out = sink.data();
    check.avail_out = static_cast<uInt>(to_the_end ? sink.size() : std::min(sink.size(), must_match - before));
    crc_rc = inflate(&check, Z_NO_FLUSH);
    same = check.total_out <= must_match && intended(before, sink.data(), check.total_out - before);
  }
  const bool whole = same && (to_the_end ? crc_rc == Z_STREAM_END && check.avail_in == 0 && check.total_out == length
                                         : (crc_rc == Z_OK || crc_rc == Z_BUF_ERROR) && check.total_out == must_match);
  inflateEnd(&check);
  if (!whole) return std::nullopt;
  return out;
}

std::expected<void, std::string> write_track_text(const fs::path& file, std::span<const std::string_view> pieces) {
  bool ok = false;
  const std::string packed = gzip(pieces, ok);
  if (!ok) return std::unexpected(fmt::format("Failed to compress {}", path_text(file)));
  return write_track_bytes(file, packed);
}

std::expected<void, std::string> write_track_bytes(const fs::path& file, std::string_view packed) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string stem(raw_stem(file.filename().native()));
  const fs::path tmp = temporary_sibling(folder, stem);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(fmt::format("Failed to write {}: cannot create {}", path_text(file), path_text(tmp)));
    out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(tmp, ec);
      return std::unexpected(fmt::format("Failed to write {} (through {})", path_text(file), path_text(tmp)));
    }
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return std::unexpected(fmt::format("Failed to replace {}: {}", path_text(file), ec.message()));
  }
  return {};
}

}  // namespace expansion_builder::detail
