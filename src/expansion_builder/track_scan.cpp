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
#include <cstring>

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

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::optional<TrackLayout> run() {
    ws();
    if (!at('{')) return std::nullopt;
    if (!value(Place::root, 0)) return std::nullopt;
    ws();
    if (i_ != s_.size() || !seen_data_ || !seen_program_) return std::nullopt;
    return std::move(out_);
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  TrackLayout out_;
  bool seen_data_ = false, seen_program_ = false;

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void ws() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++i_;
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool unicode_escape(unsigned& cp) {  // i_ just past "\u"
    if (i_ + 4 > s_.size()) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex(s_[i_ + k]);
      if (h < 0) return false;
      cp = cp * 16 + static_cast<unsigned>(h);
    }
    i_ += 4;
    return true;
  }

  // A string from its opening quote; `escaped` tells whether it holds a
  // backslash (a key that does, is compared after decoding).
  bool string(bool& escaped) {
    escaped = false;
    ++i_;
    for (;;) {
      // Plain bytes go by in bulk; UTF-8 was checked over the whole text.
      while (i_ < s_.size() && !kStops[static_cast<unsigned char>(s_[i_])]) ++i_;
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c != '\\') return false;  // a control character
      escaped = true;
      if (++i_ >= s_.size()) return false;
      const char e = s_[i_++];
      if (e == 'u') {
        unsigned cp = 0;
        if (!unicode_escape(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a trailing half alone
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned low = 0;
          if (i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
          i_ += 2;
          if (!unicode_escape(low) || low < 0xDC00 || low > 0xDFFF) return false;
        }
      } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
        return false;
      }
    }
  }

  bool digits() {
    const std::size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > from;
  }
  bool number() {
    if (at('-')) ++i_;
    if (at('0')) {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (at('.')) {
      ++i_;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      const std::size_t from = i_;
      // An exponent too large for any double is the full parser's to judge.
      if (!digits() || i_ - from > 4) return false;
    }
    return true;
  }
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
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

  bool object(Place place, int depth) {
    ++i_;
    const std::size_t members_index =
        place == Place::layer ? out_.layers.size() - 1 : place == Place::entry ? out_.entries.size() - 1 : 0;
    unsigned seen = 0;
    bool empty = true;
    ws();
    if (at('}')) {
      ++i_;
    } else {
      for (;;) {
        ws();
        if (!at('"')) return false;
        const std::size_t key_from = i_;
        bool escaped = false;
        if (!string(escaped)) return false;
        std::string decoded;
        std::string_view key = s_.substr(key_from + 1, i_ - key_from - 2);
        if (escaped && place != Place::other) {
          auto v = parse_json_exact(s_.substr(key_from, i_ - key_from));
          if (!v || !v->is_string()) return false;
          decoded = std::string(v->get_string());
          key = decoded;
        }
        ws();
        if (!at(':')) return false;
        ++i_;
        ws();
        Place child = Place::other;
        const int slot = place == Place::other ? -1 : member_of(place, key, child);
        if (slot >= 0) {
          if (seen & (1u << slot)) return false;  // which one counts is the full parser's call
          seen |= 1u << slot;
        }
        // A member that is not the container the layout looks into is
        // passed over like any other value.
        if (child != Place::other && !at(child == Place::instruments || child == Place::samples ||
                                                 child == Place::layers
                                             ? '['
                                             : '{')) {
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
        ws();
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

  bool array(Place place, int depth) {
    ++i_;
    if (place == Place::instruments) out_.has_instruments = true;
    ws();
    if (at(']')) {
      ++i_;
      return true;
    }
    for (std::size_t n = 0;; ++n) {
      ws();
      Place child = Place::other;
      if (at('{')) {
        if (place == Place::instruments) child = Place::instrument;
        if (place == Place::layers) child = Place::layer, out_.layers.emplace_back();
        if (place == Place::samples) child = Place::entry, out_.entries.emplace_back();
      }
      const std::size_t from = i_;
      if (!value(child, depth + 1)) return false;
      if (place == Place::instruments && n == 0) out_.first_instrument = TextSpan{from, i_};
      ws();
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
    if (depth > kMaxDepth || i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        return object(place, depth);
      case '[':
        return array(place, depth);
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }
};

}  // namespace

std::optional<TrackLayout> scan_track_layout(std::string_view json) { return Scanner(json).run(); }

}  // namespace expansion_builder::detail
