// One pass over a program's JSON text that notes where the values a rewrite
// reads or changes sit, without building a document: a 64-zone program is
// about 2.4 MB of JSON in which only a few dozen values ever change.
//
// The pass checks the syntax as strictly as the full parser does (strings,
// escapes, surrogate pairs, numbers, literals, nothing after the document),
// so that a text it accepts is one the full parser accepts too. Whatever it
// is unsure of makes it give up, and the caller parses the whole document.
#include "expansion_builder/detail.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace expansion_builder::detail {

namespace {

// Where a value sits in the document, as far as the rewrite cares.
enum class Place { other, root, data, program, drum, instruments, instrument, layers, layer, samples, entry };

constexpr int kMaxDepth = 200;

// The bytes that end a run of plain text in a string: the closing quote, a
// backslash and the control characters.
constexpr auto kStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[static_cast<std::size_t>(c)] = true;
  stops['"'] = stops['\\'] = true;
  return stops;
}();

// The helpers below take the offset where a piece of text starts and give
// the offset just past it, or kFail when the text there is not valid.
constexpr std::size_t kFail = std::string_view::npos;

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::optional<TrackLayout> run() {
    i_ = blank_end(0);
    if (!at('{')) return std::nullopt;
    if (!value(Place::root, 0)) return std::nullopt;
    i_ = blank_end(i_);
    if (i_ != s_.size() || !seen_data_ || !seen_program_) return std::nullopt;
    return std::move(out_);
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  TrackLayout out_;
  bool seen_data_ = false, seen_program_ = false;
  // The closing bracket of each container open in skip(), by its depth
  // below the value skip() started at.
  std::array<char, kMaxDepth + 1> closers_{};

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  std::size_t blank_end(std::size_t i) const {
    // Compact JSON has no blanks, so one test is all most calls make.
    while (i < s_.size() && static_cast<unsigned char>(s_[i]) <= ' ') {
      const char c = s_[i];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++i;
    }
    return i;
  }

  // The first byte from `i` on that ends a run of plain text in a string,
  // or the end of the text. UTF-8 was checked over the whole text, so only
  // those bytes matter. Sixteen bytes are tested at once while sixteen
  // remain; the last few go one by one, so nothing past the text is read.
  std::size_t plain_end(std::size_t i) const {
    const char* s = s_.data();
    const std::size_t n = s_.size();
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1f);
    for (; n - i >= 16; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                        _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
      if (const auto m = static_cast<unsigned>(_mm_movemask_epi8(stop))) return i + std::countr_zero(m);
    }
#endif
    while (i < n && !kStops[static_cast<unsigned char>(s[i])]) ++i;
    return i;
  }

  // The first byte from `i` on that is not a decimal digit. Most numbers
  // have one or two, which are tested one by one; a long fraction is tested
  // sixteen digits at once.
  std::size_t digits_end(std::size_t i) const {
    const char* s = s_.data();
    const std::size_t n = s_.size();
    auto digit = [&](std::size_t k) { return static_cast<unsigned char>(s[k] - '0') <= 9; };
    if (i < n && digit(i) && ++i < n && digit(i)) {
      ++i;
#if defined(__SSE2__)
      const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
      for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), zero);
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, nine), v))) ^ 0xFFFFu;
        if (m) return i + std::countr_zero(m);
      }
#endif
      while (i < n && digit(i)) ++i;
    }
    return i;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Four hex digits from `i`, just past "\u".
  std::size_t unicode_escape(std::size_t i, unsigned& cp) const {
    if (i + 4 > s_.size()) return kFail;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex(s_[i + k]);
      if (h < 0) return kFail;
      cp = cp * 16 + static_cast<unsigned>(h);
    }
    return i + 4;
  }

  // A string from its opening quote; `escaped` tells whether it holds a
  // backslash (a key that does, is compared after decoding). Most strings
  // end at the first byte that stops plain text.
  std::size_t string_end(std::size_t i, bool& escaped) const {
    escaped = false;
    i = plain_end(i + 1);
    if (i < s_.size() && s_[i] == '"') return i + 1;
    return string_rest(i, escaped);
  }
  // The rest of a string from a byte that stops plain text.
  std::size_t string_rest(std::size_t i, bool& escaped) const {
    const std::size_t n = s_.size();
    for (;;) {
      if (i >= n) return kFail;
      const char c = s_[i];
      if (c == '"') return i + 1;
      if (c != '\\') return kFail;  // a control character
      escaped = true;
      if (++i >= n) return kFail;
      const char e = s_[i++];
      if (e == 'u') {
        unsigned cp = 0;
        if ((i = unicode_escape(i, cp)) == kFail) return kFail;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return kFail;  // a trailing half alone
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned low = 0;
          if (i + 2 > n || s_[i] != '\\' || s_[i + 1] != 'u') return kFail;
          if ((i = unicode_escape(i + 2, low)) == kFail || low < 0xDC00 || low > 0xDFFF) return kFail;
        }
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        return kFail;
      }
      i = plain_end(i);
    }
  }

  std::size_t number_end(std::size_t i) const {
    const std::size_t n = s_.size();
    if (i < n && s_[i] == '-') ++i;
    if (i < n && s_[i] == '0') {
      ++i;
    } else {
      const std::size_t to = digits_end(i);
      if (to == i) return kFail;
      i = to;
    }
    if (i < n && s_[i] == '.') {
      const std::size_t to = digits_end(++i);
      if (to == i) return kFail;
      i = to;
    }
    if (i < n && (s_[i] == 'e' || s_[i] == 'E')) {
      if (++i < n && (s_[i] == '+' || s_[i] == '-')) ++i;
      const std::size_t to = digits_end(i);
      // An exponent too large for any double is the full parser's to judge.
      if (to == i || to - i > 4) return kFail;
      i = to;
    }
    return i;
  }

  // The literal `word` (four or five bytes) at `i`.
  template <std::size_t N>
  std::size_t literal_end(std::size_t i, const char (&word)[N]) const {
    constexpr std::size_t size = N - 1;
    if (s_.size() - i < size || std::memcmp(s_.data() + i, word, size) != 0) return kFail;
    return i + size;
  }

  // A string, number or literal at `i`, which is inside the text.
  std::size_t scalar_end(std::size_t i) const {
    switch (s_[i]) {
      case '"': {
        bool escaped = false;
        return string_end(i, escaped);
      }
      case 't':
        return literal_end(i, "true");
      case 'f':
        return literal_end(i, "false");
      case 'n':
        return literal_end(i, "null");
      default:
        return number_end(i);
    }
  }

  // A key of an object of no interest with its colon: no need to decode it.
  std::size_t key_end(std::size_t i) const {
    if (i >= s_.size() || s_[i] != '"') return kFail;
    bool escaped = false;
    if ((i = string_end(i, escaped)) == kFail) return kFail;
    i = blank_end(i);
    if (i >= s_.size() || s_[i] != ':') return kFail;
    return blank_end(i + 1);
  }

  // Passes over a value at `depth` that the layout does not look into,
  // which is nearly the whole document. One loop keeps the containers it is
  // in on a stack of closing brackets instead of a call per value.
  bool skip(const int depth_from) {
    const std::size_t n = s_.size();
    std::size_t i = i_;
    int depth = depth_from;
    for (;;) {
      // At a value.
      if (depth > kMaxDepth || i >= n) return false;
      const char c = s_[i];
      if (c == '{' || c == '[') {
        const char close = c == '{' ? '}' : ']';
        i = blank_end(i + 1);
        if (i < n && s_[i] == close) {
          ++i;
        } else {
          closers_[static_cast<std::size_t>(depth - depth_from)] = close;
          ++depth;
          if (c == '{' && (i = key_end(i)) == kFail) return false;
          continue;
        }
      } else if ((i = scalar_end(i)) == kFail) {
        return false;
      }
      // Past a value: close the containers that end here, and go on to the
      // next member or element.
      for (;;) {
        if (depth == depth_from) {
          i_ = i;
          return true;
        }
        i = blank_end(i);
        if (i >= n) return false;
        const char close = closers_[static_cast<std::size_t>(depth - 1 - depth_from)];
        if (s_[i] == ',') {
          i = blank_end(i + 1);
          if (close == '}' && (i = key_end(i)) == kFail) return false;
          break;
        }
        if (s_[i] != close) return false;
        ++i;
        --depth;
      }
    }
  }

  // The member of an object at `place` that the key names, and where its
  // value then sits. Returns the slot index (or -1 for a member of no
  // interest) and sets `child`.
  static int member_of(Place place, std::string_view key, Place& child) {
    child = Place::other;
    switch (place) {
      case Place::root:
        if (key == "data") return child = Place::data, 0;
        return -1;
      case Place::data:
        if (key == "name") return 0;
        if (key == "program") return child = Place::program, 1;
        if (key == "samples") return child = Place::samples, 2;
        return -1;
      case Place::program:
        if (key == "name") return 0;
        if (key == "version") return 1;
        if (key == "drum") return child = Place::drum, 2;
        return -1;
      case Place::drum:
        if (key == "instruments") return child = Place::instruments, 0;
        return -1;
      case Place::instrument:
        if (key == "layersv") return child = Place::layers, 0;
        return -1;
      case Place::layer:
        if (key == "sampleFile") return 0;
        if (key == "sampleName") return 1;
        if (key == "active") return 2;
        return -1;
      case Place::entry:
        if (key == "path") return 0;
        if (key == "name") return 1;
        return -1;
      default:
        return -1;
    }
  }

  // An object at a place the layout looks into (never Place::other).
  bool object(Place place, int depth) {
    const std::size_t members_index =
        place == Place::layer ? out_.layers.size() - 1 : place == Place::entry ? out_.entries.size() - 1 : 0;
    unsigned seen = 0;
    bool empty = true;
    std::string decoded;
    i_ = blank_end(i_ + 1);
    if (at('}')) {
      ++i_;
    } else {
      for (;;) {
        i_ = blank_end(i_);
        if (!at('"')) return false;
        const std::size_t key_from = i_;
        bool escaped = false;
        if ((i_ = string_end(i_, escaped)) == kFail) return false;
        std::string_view key = s_.substr(key_from + 1, i_ - key_from - 2);
        if (escaped) {
          auto v = parse_json_exact(s_.substr(key_from, i_ - key_from));
          if (!v || !v->is_string()) return false;
          decoded = std::string(v->get_string());
          key = decoded;
        }
        i_ = blank_end(i_);
        if (!at(':')) return false;
        i_ = blank_end(i_ + 1);
        Place child = Place::other;
        const int slot = member_of(place, key, child);
        if (slot >= 0) {
          if (seen & (1u << slot)) return false;  // which one counts is the full parser's call
          seen |= 1u << slot;
        }
        // A member that is not the container the layout looks into is
        // passed over like any other value.
        if (child != Place::other &&
            !at(child == Place::instruments || child == Place::samples || child == Place::layers ? '[' : '{')) {
          if (child == Place::data || child == Place::program) return false;
          child = Place::other;
        }
        if (child == Place::data) seen_data_ = true;
        if (child == Place::program) seen_program_ = true;
        const std::size_t value_from = i_;
        if (!value(child, depth + 1)) return false;
        const TextSpan span{value_from, i_};
        if (slot >= 0) {
          if (place == Place::data && slot == 0) out_.data.name = span;
          if (place == Place::program && slot == 0) out_.program.name = span;
          if (place == Place::program && slot == 1) out_.program_version = span;
          if (place == Place::layer) out_.layers[members_index][static_cast<std::size_t>(slot)] = span;
          if (place == Place::entry) out_.entries[members_index][static_cast<std::size_t>(slot)] = span;
        }
        empty = false;
        i_ = blank_end(i_);
        if (at(',')) {
          ++i_;
          continue;
        }
        if (!at('}')) return false;
        ++i_;
        break;
      }
    }
    if (place == Place::data) out_.data.close = i_ - 1, out_.data.empty = empty;
    if (place == Place::program) out_.program.close = i_ - 1, out_.program.empty = empty;
    return true;
  }

  // An array at a place the layout looks into (never Place::other).
  bool array(Place place, int depth) {
    if (place == Place::instruments) out_.has_instruments = true;
    i_ = blank_end(i_ + 1);
    if (at(']')) {
      ++i_;
      return true;
    }
    for (std::size_t n = 0;; ++n) {
      i_ = blank_end(i_);
      Place child = Place::other;
      if (at('{')) {
        if (place == Place::instruments) child = Place::instrument;
        if (place == Place::layers) child = Place::layer, out_.layers.emplace_back();
        if (place == Place::samples) child = Place::entry, out_.entries.emplace_back();
      }
      const std::size_t from = i_;
      if (!value(child, depth + 1)) return false;
      if (place == Place::instruments && n == 0) out_.first_instrument = TextSpan{from, i_};
      i_ = blank_end(i_);
      if (at(',')) {
        ++i_;
        continue;
      }
      if (!at(']')) return false;
      ++i_;
      return true;
    }
  }

  bool value(Place place, int depth) {
    if (place == Place::other) return skip(depth);
    if (depth > kMaxDepth || i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        return object(place, depth);
      case '[':
        return array(place, depth);
      default:
        return (i_ = scalar_end(i_)) != kFail;
    }
  }
};

}  // namespace

std::optional<TrackLayout> scan_track_layout(std::string_view json) { return Scanner(json).run(); }

}  // namespace expansion_builder::detail
