// The decoder's reader. It walks the bytes once, front to back, and stops at the
// first failure. Positions follow one rule: the column is the 1-based byte of the
// line at which the reader stood when it noticed the failure. Syntax failures
// report either the last byte it consumed or the byte it was looking at, in the
// way common JSON readers do, so clients see familiar positions.
#include "json/decode.h"

#include "json/writer.h"
#include "text/utf8.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

namespace json {

// Renders the path in the form `items[2].name`: an index attaches directly to what precedes it,
// while a key takes a dot unless it comes first. An unreadable segment shows as `?`. When no
// segment is an index or a key, the result is empty, so a lone `?` is never shown and text()
// leaves out its prefix.
std::string DecodeFailure::render_path() const {
  bool any = false;
  for (const auto& s : path)
    if (s.kind != PathSegment::Unreadable) any = true;
  if (!any) return {};
  std::string out;
  bool first = true;
  for (const auto& s : path) {
    switch (s.kind) {
      case PathSegment::Index:
        out += '[';
        out += std::to_string(s.index);
        out += ']';
        break;
      case PathSegment::Key:
        if (!first) out += '.';
        out += s.key;
        break;
      case PathSegment::Unreadable:
        if (!first) out += '.';
        out += '?';
        break;
    }
    first = false;
  }
  return out;
}

std::string DecodeFailure::text(bool with_path) const {
  std::string out;
  if (with_path) {
    std::string p = render_path();
    if (!p.empty()) {
      out += p;
      out += ": ";
    }
  }
  out += message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

namespace {

// The bound on depth_ that enter() applies: it refuses a container once depth_ is 127. It limits
// the recursion of read_any and of nested records. skip_value does not recurse and does not count
// against it.
constexpr std::size_t kMaxDepth = 128;

// The syntax failures. A new code needs its text in code_text, and also a place in is_eof_code if
// it means that the input ran out.
enum class Code {
  EofValue,
  EofList,
  EofObject,
  EofString,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicode,
  ControlChar,
  KeyMustBeString,
  LoneLeadingSurrogate,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimit,
};

const char* code_text(Code c) {
  switch (c) {
    case Code::EofValue: return "EOF while parsing a value";
    case Code::EofList: return "EOF while parsing a list";
    case Code::EofObject: return "EOF while parsing an object";
    case Code::EofString: return "EOF while parsing a string";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedIdent: return "expected ident";
    case Code::ExpectedValue: return "expected value";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicode: return "invalid unicode code point";
    case Code::ControlChar: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeString: return "key must be a string";
    case Code::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimit: return "recursion limit exceeded";
  }
  return "";
}

// Separates text that was cut short from text that is wrong: error() and peek_error() file these
// codes under EndOfInput and the rest under Malformed.
bool is_eof_code(Code c) {
  return c == Code::EofValue || c == Code::EofList || c == Code::EofObject || c == Code::EofString;
}

// A parsed JSON number.
struct Number {
  // The kind says which of the three members holds the value. parse_number uses I64 only for
  // values below zero, so a non-negative integer is U64 if it fits. Integers that fit neither
  // type, and `-0`, become F64.
  enum Kind { U64, I64, F64 } kind = U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// Words a number for the "invalid type" and "invalid value" messages, for example "integer `300`".
std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::U64: return "integer `" + std::to_string(n.u) + "`";
    case Number::I64: return "integer `" + std::to_string(n.i) + "`";
    case Number::F64: return "floating point `" + format_double_positional(n.f) + "`";
  }
  return {};
}

// A string as the refusal texts quote it: double quotes, with quotes,
// backslashes and control characters escaped.
std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Which declared fields a record has read: bits in place for any record of up
// to 256 fields, a heap vector only beyond.
class SeenFields {
 public:
  explicit SeenFields(std::size_t n) {
    // The vector is filled only above 256 fields, and its being non-empty is what tells test() and
    // set() which store to use.
    if (n > kInline * 64) more_.assign(n, false);
  }
  // Inline, field 70 is bit 6 of word 1. The index must be below the count given to the
  // constructor, as neither store checks it.
  bool test(std::size_t k) const { return more_.empty() ? (bits_[k / 64] >> (k % 64)) & 1 : more_[k]; }
  void set(std::size_t k) {
    if (more_.empty()) bits_[k / 64] |= std::uint64_t{1} << (k % 64);
    else more_[k] = true;
  }

 private:
  static constexpr std::size_t kInline = 4;
  std::uint64_t bits_[kInline] = {};
  std::vector<bool> more_;
};

// Returns -1 for a byte that is no hex digit, which decode_hex turns into a refusal.
int hex_val(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// All parsing lives here, with access to the reader's state.
struct ReaderImpl {
  // `i` refers to the Reader's own position, so a step taken here and a `++i_` in a Reader method
  // move the same cursor. That lets each Reader method build a short-lived ReaderImpl without
  // copying anything back.
  Reader& r;
  std::string_view s;
  std::size_t& i;

  explicit ReaderImpl(Reader& rd) : r(rd), s(rd.s_), i(rd.i_) {}

  // Returns -1 at the end of the text. Going through unsigned char keeps a byte of 0xFF at 255, so
  // it can't be mistaken for the end.
  int peek() const { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; }
  // Skips the four whitespace characters of JSON, then returns the next byte without consuming it,
  // or -1 at the end. The skipped whitespace stays consumed even if the caller then refuses.
  int peek_ws() {
    while (i < s.size()) {
      char c = s[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') ++i;
      else return static_cast<unsigned char>(c);
    }
    return -1;
  }

  void position_of(std::size_t idx, std::size_t& line, std::size_t& col) const {
    std::size_t start = 0;
    line = 1;
    for (std::size_t k = 0; k < idx; ++k)
      if (s[k] == '\n') {
        ++line;
        start = k + 1;
      }
    col = idx - start;
  }

  // Records a failure and returns false, so callers can return its result directly. The current
  // path is copied into the failure, which therefore stays whole when the reader's steps and key
  // buffers change.
  bool fail_at(std::size_t idx, std::string message, FailureCategory cat) {
    // The first failure wins: a later one raised while callers unwind must not replace the
    // original position and message.
    if (r.failure_) return false;
    DecodeFailure f;
    f.message = std::move(message);
    f.category = cat;
    position_of(idx, f.line, f.column);
    f.path.reserve(r.path_.size());
    for (const auto& st : r.path_) {
      PathSegment seg;
      seg.kind = st.kind;
      seg.index = st.index;
      // A step with a slot takes its key from keys_; the others carry the key as a view of their
      // own.
      if (st.kind == PathSegment::Key)
        seg.key = st.key_slot >= 0 ? r.keys_[static_cast<std::size_t>(st.key_slot)] : std::string(st.key);
      f.path.push_back(std::move(seg));
    }
    r.failure_ = std::move(f);
    return false;
  }
  // at the last consumed byte
  bool error(Code c) {
    return fail_at(i, code_text(c), is_eof_code(c) ? FailureCategory::EndOfInput : FailureCategory::Malformed);
  }
  // at the byte being looked at
  bool peek_error(Code c) {
    // Counting the byte being looked at as consumed puts the column on it. At the end of the text
    // there is no such byte, and the clamp leaves the column on the last one.
    return fail_at(std::min(s.size(), i + 1), code_text(c),
                   is_eof_code(c) ? FailureCategory::EndOfInput : FailureCategory::Malformed);
  }
  // For a value that is well-formed JSON but not what the caller asked for, hence the Data
  // category.
  bool data_fail_peek(std::string message) {
    return fail_at(std::min(s.size(), i + 1), std::move(message), FailureCategory::Data);
  }
  bool data_fail_here(std::string message) { return fail_at(i, std::move(message), FailureCategory::Data); }

  // Must run before the opening bracket is consumed, so that a refusal's column names that
  // bracket. Each success needs one matching decrement of depth_, by leave() or directly in the
  // Reader methods. Failure paths skip the decrement, since decoding stops there.
  bool enter() {
    if (r.depth_ + 1 >= kMaxDepth) return peek_error(Code::RecursionLimit);
    ++r.depth_;
    return true;
  }
  void leave() { --r.depth_; }

  // Matches the rest of `null`, `true` or `false` once the caller has consumed the first letter.
  // The mismatching byte is consumed before the refusal, so the column names it: `nulx` fails at
  // column 4. What follows the word is left to the caller's next read.
  bool parse_ident(const char* rest) {
    for (const char* p = rest; *p; ++p) {
      if (i >= s.size()) return error(Code::EofValue);
      char c = s[i++];
      if (c != *p) return error(Code::ExpectedIdent);
    }
    return true;
  }

  // Multiplying kOnes by a byte value copies that byte into all eight lanes of a word; kHighBits
  // picks the top bit of each lane.
  static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  static constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

  // Where the run of bytes from `at` that need no care (no quote, backslash or
  // control character) stops, eight bytes at a time; the bytes passed are
  // or-ed into `high`. It may stop early; the byte loop after it finishes.
  std::size_t plain_run(std::size_t at, std::uint64_t& high) const {
    // `at` must not lie past the end of the text, or the unsigned subtraction would wrap and the
    // copy would read beyond it.
    while (s.size() - at >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + at, 8);
      // The XOR turns each matching byte into zero, and subtracting one from a zero byte sets its
      // top bit. A quote gives 0x22 ^ 0x22 = 0, then 0xFF: a stop. An `a` gives 0x43, then 0x42:
      // no stop. The third term of `stop` does the same for bytes below 0x20. The `& ~` parts drop
      // lanes whose top bit was already set, so non-ASCII bytes don't stop the run.
      const std::uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
      const std::uint64_t stop =
          ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w);
      if (stop & kHighBits) break;
      // Reached only for a block without a stop, so bytes beyond the closing quote never count
      // towards the string's high bytes.
      high |= w;
      at += 8;
    }
    return at;
  }

  // After the opening quote. Decodes escapes and checks UTF-8.
  bool parse_str(std::string& out) {
    // The buffer is reused between calls, as keys_ is for record keys. After a failure it holds
    // the part decoded so far.
    out.clear();
    // Text that is all ASCII needs no UTF-8 check; the scan notes any high byte.
    std::uint64_t high = 0;
    while (true) {
      std::size_t start = i;
      i = plain_run(i, high);
      while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        high |= c;
        ++i;
      }
      // Copies the whole plain run in one go; escapes are then appended one at a time and the loop
      // starts a new run behind them.
      out.append(s.data() + start, i - start);
      if (i == s.size()) return error(Code::EofString);
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        if ((high & kHighBits) && !text::valid_utf8(out)) return error(Code::InvalidUnicode);
        return true;
      }
      if (c == '\\') {
        ++i;
        if (!parse_escape(out)) return false;
        continue;
      }
      // Consumed first, so that error() puts the column on the control character itself.
      ++i;
      return error(Code::ControlChar);
    }
  }

  // Reads exactly four hex digits, so `00e9` gives 0xE9. With fewer than four bytes left, the text
  // counts as ended inside a string, and the reader moves to the end so the column names the last
  // byte.
  bool decode_hex(std::uint32_t& n) {
    if (s.size() - i < 4) {
      i = s.size();
      return error(Code::EofString);
    }
    n = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex_val(static_cast<unsigned char>(s[i]));
      ++i;
      if (h < 0) return error(Code::InvalidEscape);
      n = n * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }

  // Called with the backslash already consumed. Appends the one character that the escape stands
  // for, or records a failure.
  bool parse_escape(std::string& out) {
    if (i >= s.size()) return error(Code::EofString);
    char ch = s[i++];
    switch (ch) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': {
        std::uint32_t n1 = 0;
        if (!decode_hex(n1)) return false;
        // A trailing surrogate with no leading one before it can't be encoded; it is refused with
        // the same code as a leading one left alone.
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error(Code::LoneLeadingSurrogate);
        if (n1 >= 0xD800 && n1 <= 0xDBFF) {
          if (i >= s.size()) return error(Code::EofString);
          if (s[i] != '\\') {
            ++i;
            return error(Code::UnexpectedEndOfHexEscape);
          }
          ++i;
          if (i >= s.size()) return error(Code::EofString);
          if (s[i] != 'u') {
            ++i;
            return error(Code::UnexpectedEndOfHexEscape);
          }
          ++i;
          std::uint32_t n2 = 0;
          if (!decode_hex(n2)) return false;
          if (n2 < 0xDC00 || n2 > 0xDFFF) return error(Code::LoneLeadingSurrogate);
          std::uint32_t cp = (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
          text::append_utf8(out, static_cast<char32_t>(cp));
          return true;
        }
        text::append_utf8(out, static_cast<char32_t>(n1));
        return true;
      }
      default: return error(Code::InvalidEscape);
    }
  }

  // Takes an int so that the -1 from peek() at the end of the text can be passed in and is simply
  // no digit.
  bool is_digit(int c) const { return c >= '0' && c <= '9'; }

  // The number starting at the reader (after a '-' that has been consumed when
  // !positive).
  bool parse_number(bool positive, Number& out) {
    // from_chars reads a leading minus itself, so the span handed to it later has to start at the
    // sign.
    const std::size_t begin = positive ? i : i - 1;
    if (i >= s.size()) return error(Code::EofValue);
    const std::size_t int_begin = i;
    char c = s[i++];
    std::uint64_t sig = 0;
    bool overflow = false;
    if (c == '0') {
      // JSON allows no leading zeros: `01` is refused at the 1, while `0`, `0.5` and `0e1` go on.
      if (is_digit(peek())) return peek_error(Code::InvalidNumber);
    } else if (c >= '1' && c <= '9') {
      sig = static_cast<std::uint64_t>(c - '0');
      while (is_digit(peek())) {
        unsigned d = static_cast<unsigned>(s[i] - '0');
        // Tests before multiplying whether sig * 10 + d would pass the largest 64-bit value. With
        // sig 1844674407370955161, a next digit of 5 still fits exactly and a 6 does not. After an
        // overflow the digits are still consumed, but sig is no longer used.
        if (!overflow && (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10)) overflow = true;
        if (!overflow) sig = sig * 10 + d;
        ++i;
      }
    } else {
      return error(Code::InvalidNumber);
    }
    // An integer too large for 64 bits is not refused: it goes the way of a floating-point number
    // and loses precision instead.
    bool is_float = overflow;
    // Decimal exponent of the leading non-zero digit (before the exponent part);
    // only needed to tell overflow from underflow.
    long lead = c == '0' ? std::numeric_limits<long>::min() : static_cast<long>(i - int_begin) - 1;
    // For a number starting with 0, the fraction supplies `lead`: `0.05` has one zero before the
    // 5, giving -2. For `123.4` it was already 2 and stays so. An all-zero number keeps the
    // minimum as its mark.
    if (peek() == '.') {
      ++i;
      bool any = false;
      long zeros = 0;
      while (is_digit(peek())) {
        if (lead == std::numeric_limits<long>::min()) {
          if (s[i] == '0') ++zeros;
          else lead = -zeros - 1;
        }
        ++i;
        any = true;
      }
      if (!any) {
        if (peek() >= 0) return peek_error(Code::InvalidNumber);
        return error(Code::EofValue);
      }
      is_float = true;
    }
    long exponent = 0;
    if (peek() == 'e' || peek() == 'E') {
      ++i;
      bool negative_exponent = false;
      if (peek() == '+' || peek() == '-') negative_exponent = s[i++] == '-';
      if (i >= s.size()) return error(Code::EofValue);
      char e = s[i++];
      if (!is_digit(static_cast<unsigned char>(e))) return error(Code::InvalidNumber);
      // Saturates far beyond any double's range, so it never overflows itself.
      exponent = e - '0';
      while (is_digit(peek())) {
        // The digit is taken while the exponent is below a million, so it can grow to at most
        // 9,999,999; further digits are consumed without effect.
        if (exponent < 1'000'000) exponent = exponent * 10 + (s[i] - '0');
        ++i;
      }
      if (negative_exponent) exponent = -exponent;
      is_float = true;
    }
    if (!is_float) {
      if (positive) {
        out.kind = Number::U64;
        out.u = sig;
      } else {
        // Negation in unsigned arithmetic is well defined even for 9223372036854775808, which
        // becomes the smallest int64. One more, 9223372036854775809, wraps to a positive result,
        // and that is how a value below the int64 range is noticed.
        auto neg = static_cast<std::int64_t>(0 - sig);
        // Zero comes here as well, because an integer can't hold the sign of `-0`.
        if (sig == 0 || neg >= 0) {
          out.kind = Number::F64;
          out.f = -static_cast<double>(sig);
        } else {
          out.kind = Number::I64;
          out.i = neg;
        }
      }
      return true;
    }
    // std::from_chars alone judges the value: it ignores the user's locale, which
    // a comma-decimal language would otherwise impose on the C library's readers.
    double d = 0;
    auto res = std::from_chars(s.data() + begin, s.data() + i, d);
    // `1e400` has lead 0 and exponent 400, so it is refused; `1e-400` sums to -400 and reads as
    // zero. The test for the minimum comes first in the condition, so a negative exponent is never
    // added to it, which would overflow.
    if (res.ec == std::errc::result_out_of_range) {
      // Out of range is either beyond the largest double (about 1.8e308) or
      // closer to zero than the smallest (about 4.9e-324); the leading digit's
      // decimal exponent tells which. Only the first is refused; the second
      // reads as zero of the number's sign.
      if (lead != std::numeric_limits<long>::min() && lead + exponent >= 0) return error(Code::NumberOutOfRange);
      d = positive ? 0.0 : -0.0;
    } else if (res.ec != std::errc()) {
      return error(Code::InvalidNumber);
    }
    if (std::isinf(d)) return error(Code::NumberOutOfRange);
    out.kind = Number::F64;
    out.f = d;
    return true;
  }

  // Reads the (wrong-typed) value at the reader and refuses it.
  bool invalid_type(std::string_view expected) {
    int c = peek();
    std::string found;
    switch (c) {
      case 'n':
        ++i;
        if (!parse_ident("ull")) return false;
        found = "null";
        break;
      case 't':
        ++i;
        if (!parse_ident("rue")) return false;
        found = "boolean `true`";
        break;
      case 'f':
        ++i;
        if (!parse_ident("alse")) return false;
        found = "boolean `false`";
        break;
      case '-': {
        ++i;
        Number n;
        if (!parse_number(false, n)) return false;
        found = describe_number(n);
        break;
      }
      case '"': {
        ++i;
        std::string str;
        if (!parse_str(str)) return false;
        found = "string " + debug_quote(str);
        break;
      }
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      default:
        if (is_digit(c)) {
          Number n;
          if (!parse_number(true, n)) return false;
          found = describe_number(n);
          break;
        }
        return peek_error(Code::ExpectedValue);
    }
    return data_fail_peek("invalid type: " + found + ", expected " + std::string(expected));
  }

  // Skips one well-formed value without building it and without recursion.
  bool skip_value() {
    // Holds one byte for each container outside the innermost, which `enclosing` holds. In
    // `{"a":[1]}`, reading the `[` pushes the `{`; the `]` then pops it back into `frame`, the `}`
    // finds the stack empty, and the skip is done.
    std::string stack;  // enclosing '[' / '{'
    int enclosing = 0;
    while (true) {
      int c = peek_ws();
      if (c < 0) return peek_error(Code::EofValue);
      // Stays zero after a scalar. When set, a container was just opened, so it may close at once
      // but may not begin with a comma.
      int frame = 0;
      switch (c) {
        case 'n': ++i; if (!parse_ident("ull")) return false; break;
        case 't': ++i; if (!parse_ident("rue")) return false; break;
        case 'f': ++i; if (!parse_ident("alse")) return false; break;
        case '-': ++i; if (!skip_number()) return false; break;
        case '"': ++i; if (!skip_str()) return false; break;
        case '[':
        case '{':
          if (enclosing) stack.push_back(static_cast<char>(enclosing));
          enclosing = 0;
          ++i;
          frame = c;
          break;
        default:
          if (is_digit(c)) {
            if (!skip_number()) return false;
            break;
          }
          return peek_error(Code::ExpectedValue);
      }
      // True once the current container has a complete element. It both permits a comma and makes
      // one necessary: any other byte that doesn't close the container is then refused.
      bool accept_comma;
      if (frame) {
        accept_comma = false;
      } else if (enclosing) {
        frame = enclosing;
        enclosing = 0;
        accept_comma = true;
      } else if (!stack.empty()) {
        frame = stack.back();
        stack.pop_back();
        accept_comma = true;
      } else {
        return true;
      }
      // Closes as many containers as end here, so `]]}` is handled without going back to the outer
      // loop. It leaves on a comma or at a container's first element.
      while (true) {
        int p = peek_ws();
        if (p == ',' && accept_comma) {
          ++i;
          break;
        }
        if ((p == ']' && frame == '[') || (p == '}' && frame == '{')) {
          ++i;
          if (stack.empty()) return true;
          frame = stack.back();
          stack.pop_back();
          accept_comma = true;
          continue;
        }
        if (p < 0) return peek_error(frame == '[' ? Code::EofList : Code::EofObject);
        if (accept_comma) return peek_error(frame == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd);
        break;
      }
      // An object needs its key and colon skipped before the outer loop can take the value. This
      // runs for the first member and after every comma, so `{"a":1,}` fails here for want of a
      // key.
      if (frame == '{') {
        int p = peek_ws();
        if (p == '"') ++i;
        else if (p < 0) return peek_error(Code::EofObject);
        else return peek_error(Code::KeyMustBeString);
        if (!skip_str()) return false;
        p = peek_ws();
        if (p == ':') ++i;
        else if (p < 0) return peek_error(Code::EofObject);
        else return peek_error(Code::ExpectedColon);
      }
      enclosing = frame;
    }
  }

  // Follows parse_str but builds no text. An escape is checked for its form only: surrogates need
  // not pair up, and the bytes are not checked as UTF-8.
  bool skip_str() {
    while (true) {
      while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i;
      }
      if (i == s.size()) return error(Code::EofString);
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c == '\\') {
        ++i;
        if (i >= s.size()) return error(Code::EofString);
        char e = s[i++];
        switch (e) {
          case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
          case 'u': {
            std::uint32_t n;
            if (!decode_hex(n)) return false;
            break;
          }
          default: return error(Code::InvalidEscape);
        }
        continue;
      }
      return error(Code::ControlChar);
    }
  }

  // Checks the grammar alone, after any minus sign: a number beyond the range of a double is
  // skipped without complaint.
  bool skip_number() {
    // At the end of the text this yields 0, which is no digit, and steps one past the end. The
    // clamp before the refusal takes that step back, since position_of must not be given an index
    // beyond the text.
    int c = i < s.size() ? static_cast<unsigned char>(s[i++]) : (i++, 0);
    if (c == '0') {
      if (is_digit(peek())) return peek_error(Code::InvalidNumber);
    } else if (c >= '1' && c <= '9') {
      while (is_digit(peek())) ++i;
    } else {
      if (i > s.size()) i = s.size();
      return error(Code::InvalidNumber);
    }
    if (peek() == '.') {
      ++i;
      bool any = false;
      while (is_digit(peek())) {
        ++i;
        any = true;
      }
      if (!any) return peek_error(Code::InvalidNumber);
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i;
      if (peek() == '+' || peek() == '-') ++i;
      int e = i < s.size() ? static_cast<unsigned char>(s[i++]) : (i++, 0);
      if (!is_digit(e)) {
        if (i > s.size()) i = s.size();
        return error(Code::InvalidNumber);
      }
      while (is_digit(peek())) ++i;
    }
    return true;
  }

  bool read_number_value(Number& n, std::string_view word);

  // Builds any value, recursing for nested arrays and objects, with enter() bounding the depth. It
  // adds no steps to the path, so a failure deep inside is reported under the path of the value
  // being read.
  bool read_any(boost::json::value& out) {
    int c = peek_ws();
    if (c < 0) return peek_error(Code::EofValue);
    switch (c) {
      case 'n': ++i; if (!parse_ident("ull")) return false; out = nullptr; return true;
      case 't': ++i; if (!parse_ident("rue")) return false; out = true; return true;
      case 'f': ++i; if (!parse_ident("alse")) return false; out = false; return true;
      case '"': {
        ++i;
        std::string str;
        if (!parse_str(str)) return false;
        out = boost::json::string(str);
        return true;
      }
      case '[': {
        if (!enter()) return false;
        ++i;
        boost::json::array arr;
        bool first = true;
        while (true) {
          // The closing bracket is tested before a comma is looked for, so `[]` ends here. In
          // `[1,]` the bracket is seen only after the comma was consumed, which is how the
          // trailing comma is told apart from a normal end.
          int p = peek_ws();
          if (p == ']') break;
          if (p == ',' && !first) {
            ++i;
            p = peek_ws();
          } else if (p >= 0) {
            if (first) first = false;
            else return peek_error(Code::ExpectedListCommaOrEnd);
          } else {
            return peek_error(Code::EofList);
          }
          if (p == ']') return peek_error(Code::TrailingComma);
          if (p < 0) return peek_error(Code::EofValue);
          boost::json::value v;
          if (!read_any(v)) return false;
          arr.push_back(std::move(v));
        }
        ++i;
        leave();
        out = std::move(arr);
        return true;
      }
      case '{': {
        if (!enter()) return false;
        ++i;
        boost::json::object obj;
        bool first = true;
        while (true) {
          int p = peek_ws();
          if (p == '}') break;
          if (p == ',' && !first) {
            ++i;
            p = peek_ws();
          } else if (p >= 0) {
            if (first) first = false;
            else return peek_error(Code::ExpectedObjectCommaOrEnd);
          } else {
            return peek_error(Code::EofObject);
          }
          if (p == '"') {
            ++i;
          } else if (p == '}') {
            return peek_error(Code::TrailingComma);
          } else if (p < 0) {
            return peek_error(Code::EofValue);
          } else {
            return peek_error(Code::KeyMustBeString);
          }
          std::string key;
          if (!parse_str(key)) return false;
          int q = peek_ws();
          if (q == ':') ++i;
          else if (q < 0) return peek_error(Code::EofObject);
          else return peek_error(Code::ExpectedColon);
          boost::json::value v;
          if (!read_any(v)) return false;
          // A repeated key replaces the earlier value, so the last one wins. read_record, by
          // contrast, refuses a repeated declared field.
          obj[key] = std::move(v);
        }
        ++i;
        leave();
        out = std::move(obj);
        return true;
      }
      default:
        if (c == '-' || is_digit(c)) {
          if (c == '-') ++i;
          Number n;
          if (!parse_number(c != '-', n)) return false;
          // The kind carries over into the value: `1` is stored as an unsigned integer, `-1` as a
          // signed one and `1.0` as a double.
          if (n.kind == Number::U64) out = n.u;
          else if (n.kind == Number::I64) out = n.i;
          else out = n.f;
          return true;
        }
        return peek_error(Code::ExpectedValue);
    }
  }
};

Reader::Reader(std::string_view text, DecodeMode mode) : s_(text), mode_(mode) {}

void Reader::push_key(std::string_view k) { path_.push_back(Step{PathSegment::Key, k, 0, -1}); }
void Reader::push_index(std::size_t idx) { path_.push_back(Step{PathSegment::Index, {}, idx, -1}); }
void Reader::pop() { path_.pop_back(); }

// Returns false and leaves the value in place if it doesn't start with `n`, so the caller can read
// it as its proper type. A misspelt `null` records a failure yet still returns true; finish() then
// reports it.
bool Reader::take_null() {
  ReaderImpl im(*this);
  int c = im.peek_ws();
  if (c != 'n') return false;
  ++i_;
  im.parse_ident("ull");
  return true;
}

// Lets a caller choose by the value's first byte; -1 means that the text has ended.
int Reader::peek() {
  ReaderImpl im(*this);
  return im.peek_ws();
}

// `word` completes the refusal "invalid type: ..., expected ...". The other typed readers use it
// in the same way.
bool Reader::read_string(std::string& out, std::string_view word) {
  ReaderImpl im(*this);
  int c = im.peek_ws();
  if (c < 0) return im.peek_error(Code::EofValue);
  if (c == '"') {
    ++i_;
    return im.parse_str(out);
  }
  return im.invalid_type(word);
}

bool Reader::read_bool(bool& out, std::string_view word) {
  ReaderImpl im(*this);
  int c = im.peek_ws();
  if (c < 0) return im.peek_error(Code::EofValue);
  if (c == 't') {
    ++i_;
    if (!im.parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    ++i_;
    if (!im.parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return im.invalid_type(word);
}

// The number at the reader, or a refusal of any other value as `word`.
bool ReaderImpl::read_number_value(Number& n, std::string_view word) {
  int c = peek_ws();
  if (c < 0) return peek_error(Code::EofValue);
  if (c != '-' && !is_digit(c)) return invalid_type(word);
  if (c == '-') ++i;
  // `c` still holds the byte seen before the minus was consumed, so it gives the sign.
  // parse_number relies on the minus standing just before the reader.
  return parse_number(c != '-', n);
}

bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view word) {
  ReaderImpl im(*this);
  Number n;
  if (!im.read_number_value(n, word)) return false;
  switch (n.kind) {
    case Number::U64:
      // With a maximum of 255, the text 300 is refused as "invalid value: integer `300`, expected
      // ...": the right type, but out of range.
      if (n.u > max) return im.data_fail_peek("invalid value: " + describe_number(n) + ", expected " + std::string(word));
      out = n.u;
      return true;
    // An I64 is below zero by construction, so no maximum could admit it.
    case Number::I64:
      return im.data_fail_peek("invalid value: " + describe_number(n) + ", expected " + std::string(word));
    // A number with a fraction or exponent is refused even if it is whole, such as `3.0`. An
    // integer too large for 64 bits arrives here too, having been read as a double.
    case Number::F64:
      return im.data_fail_peek("invalid type: " + describe_number(n) + ", expected " + std::string(word));
  }
  return false;
}

bool Reader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view word) {
  ReaderImpl im(*this);
  Number n;
  if (!im.read_number_value(n, word)) return false;
  switch (n.kind) {
    case Number::U64:
      // Compared as unsigned, because n.u may exceed the int64 range. This needs `max` to be zero
      // or more, and `min` is tested only against negative numbers, so callers must pass a `min`
      // of at most zero.
      if (n.u > static_cast<std::uint64_t>(max))
        return im.data_fail_peek("invalid value: " + describe_number(n) + ", expected " + std::string(word));
      out = static_cast<std::int64_t>(n.u);
      return true;
    case Number::I64:
      if (n.i < min || n.i > max)
        return im.data_fail_peek("invalid value: " + describe_number(n) + ", expected " + std::string(word));
      out = n.i;
      return true;
    case Number::F64:
      return im.data_fail_peek("invalid type: " + describe_number(n) + ", expected " + std::string(word));
  }
  return false;
}

bool Reader::read_number(double& out, std::string_view word) {
  ReaderImpl im(*this);
  Number n;
  if (!im.read_number_value(n, word)) return false;
  switch (n.kind) {
    // Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case Number::U64: out = static_cast<double>(n.u); break;
    case Number::I64: out = static_cast<double>(n.i); break;
    case Number::F64: out = n.f; break;
  }
  return true;
}

bool Reader::read_any(boost::json::value& out) {
  ReaderImpl im(*this);
  return im.read_any(out);
}

// Opens a list. The caller then alternates next_element with reading one value, until `more` is
// false, and calls end_list. Nested lists work because each has its own counter on elem_index_.
bool Reader::begin_list(std::string_view word) {
  ReaderImpl im(*this);
  int c = im.peek_ws();
  if (c < 0) return im.peek_error(Code::EofValue);
  if (c != '[') return im.invalid_type(word);
  if (!im.enter()) return false;
  ++i_;
  elem_index_.push_back(0);  // 0: before the first element
  return true;
}

// Moves to the next element and leaves the reader on its first byte. The closing bracket is not
// consumed, so asking again at the end gives the same answer; read_record depends on that when
// several trailing fields take their defaults.
bool Reader::next_element(bool& more) {
  ReaderImpl im(*this);
  bool first = elem_index_.back() == 0;
  int c = im.peek_ws();
  if (c == ']') {
    more = false;
    return true;
  }
  if (c == ',' && !first) {
    ++i_;
    c = im.peek_ws();
  } else if (c >= 0) {
    // Before the first element any byte passes, even a comma; in `[,1]` it is the read of the
    // value that then refuses it.
    if (!first) return im.peek_error(Code::ExpectedListCommaOrEnd);
  } else {
    return im.peek_error(Code::EofList);
  }
  if (c == ']') return im.peek_error(Code::TrailingComma);
  if (c < 0) return im.peek_error(Code::EofValue);
  ++elem_index_.back();
  more = true;
  return true;
}

// Valid only after next_element has set `more` to false: it steps over one byte without looking at
// it, and undoes the depth and counter that begin_list added.
void Reader::end_list() {
  // next_element stopped at the closing bracket
  ++i_;
  --depth_;
  elem_index_.pop_back();
}

// Fills a record from an object, matching members by key or alias, or from an array, taking the
// fields in declared order. The fields are stored by the descriptor's decode functions, which get
// this same reader and may call back in here for nested records. After a failure the record may be
// partly filled.
bool Reader::read_record(const RecordDesc& desc, void* rec) {
  ReaderImpl im(*this);
  int c = im.peek_ws();
  if (c < 0) return im.peek_error(Code::EofValue);
  const auto struct_word = [&] { return "struct " + std::string(desc.name); };
  const std::size_t n = desc.fields.size();

  if (c == '{') {
    if (!im.enter()) return false;
    ++i_;
    SeenFields seen(n);
    // Taken after enter(), so each open record has a different key buffer, and a nested record
    // can't overwrite a key that an outer path step still refers to.
    const std::size_t slot = depth_;
    if (keys_.size() <= slot) keys_.resize(slot + 1);
    bool first = true;
    std::size_t hint = 0;  // members usually come in the declared order
    // One step of the path serves every member of this record in turn.
    path_.push_back(Step{PathSegment::Unreadable, {}, 0, -1});
    while (true) {
      // Until the next key is known the step is unreadable, so a failure between members isn't
      // blamed on the previous one.
      path_.back() = Step{PathSegment::Unreadable, {}, 0, -1};
      int p = im.peek_ws();
      if (p == '}') {
        path_.pop_back();
        break;
      }
      if (p == ',' && !first) {
        ++i_;
        p = im.peek_ws();
      } else if (p >= 0) {
        if (first) first = false;
        else return im.peek_error(Code::ExpectedObjectCommaOrEnd);
      } else {
        return im.peek_error(Code::EofObject);
      }
      if (p == '"') {
        ++i_;
      } else if (p == '}') {
        return im.peek_error(Code::TrailingComma);
      } else if (p < 0) {
        return im.peek_error(Code::EofValue);
      } else {
        return im.peek_error(Code::KeyMustBeString);
      }
      // A key of plain ASCII is compared where it stands in the text; one with
      // escapes or other bytes is decoded (and checked) into the depth's buffer,
      // which a nested record may have moved: it is taken afresh.
      std::string_view key;
      bool in_text = false;
      {
        std::uint64_t high = 0;
        std::size_t end = im.plain_run(i_, high);
        while (end < s_.size()) {
          const unsigned char b = static_cast<unsigned char>(s_[end]);
          if (b == '"' || b == '\\' || b < 0x20) break;
          high |= b;
          ++end;
        }
        // Anything else, be it an escape, a high byte, a control character or the end of the text,
        // leaves i_ at the key's first byte. parse_str then reads the key from there and either
        // decodes it or reports the failure.
        if (end < s_.size() && s_[end] == '"' && !(high & ReaderImpl::kHighBits)) {
          key = s_.substr(i_, end - i_);
          i_ = end + 1;
          in_text = true;
        }
      }
      if (!in_text) {
        if (!im.parse_str(keys_[slot])) return false;
        key = keys_[slot];
      }
      // `n` stands for a key that matches no declared field.
      std::size_t f = n;
      std::string_view matched;
      for (std::size_t j = 0; j < n; ++j) {
        // Searches from the hint and wraps round. With three fields and hint 2 the order is 2, 0,
        // 1; a hint of 3, left by the last field, starts again at 0.
        const std::size_t k = hint + j < n ? hint + j : hint + j - n;
        const auto& fd = desc.fields[k];
        // An empty alias means that the field has none, so a member with an empty key must not
        // match through it.
        if (fd.key == key || (!fd.alias.empty() && fd.alias == key)) {
          f = k;
          matched = fd.key == key ? fd.key : fd.alias;
          break;
        }
      }
      // Fields are tracked by index, so a key together with its alias also counts as a duplicate.
      // Unknown keys may repeat. The step is dropped first, so the failure is placed on the
      // record, with the field named in the message.
      if (f < n && seen.test(f)) {
        path_.pop_back();
        return im.data_fail_peek("duplicate field `" + std::string(desc.fields[f].key) + "`");
      }
      // A decoded key is recorded by its slot number, not by a view, because a deeper record may
      // resize keys_ and move the string. A matched name or a key in the text stays put, so a view
      // will do.
      path_.back() = f < n || in_text ? Step{PathSegment::Key, f < n ? matched : key, 0, -1}
                                      : Step{PathSegment::Key, {}, 0, static_cast<int>(slot)};
      int q = im.peek_ws();
      if (q == ':') ++i_;
      else if (q < 0) return im.peek_error(Code::EofObject);
      else return im.peek_error(Code::ExpectedColon);
      if (f < n) {
        seen.set(f);
        hint = f + 1;
        if (!desc.fields[f].decode(*this, rec)) return false;
      } else {
        // Unknown members are ignored, but their value must still be well formed for the reader to
        // find where it ends.
        if (!im.skip_value()) return false;
      }
    }
    ++i_;  // the closing brace
    --depth_;
    // Runs once the object is closed, since members may come in any order. The first missing
    // required field in declared order is the one reported, at the closing brace and under the
    // record's own path.
    for (std::size_t k = 0; k < n; ++k) {
      if (seen.test(k)) continue;
      const auto& fd = desc.fields[k];
      if (fd.presence == Presence::Required)
        return im.data_fail_here("missing field `" + std::string(fd.key) + "`");
      if (fd.apply_default) fd.apply_default(rec);
    }
    return true;
  }

  if (c == '[') {
    if (!im.enter()) return false;
    ++i_;
    elem_index_.push_back(0);
    for (std::size_t k = 0; k < n; ++k) {
      const auto& fd = desc.fields[k];
      bool more = false;
      if (!next_element(more)) return false;
      if (!more) {
        // A short array is accepted only if the fields left over are all Defaulted; each of those
        // must have apply_default set, as it is called here without a test. Otherwise an array of
        // one element for two required fields gives "invalid length 1, expected struct ... with 2
        // elements".
        if (fd.presence == Presence::Defaulted) {
          fd.apply_default(rec);
          continue;
        }
        return im.data_fail_peek("invalid length " + std::to_string(k) + ", expected " + struct_word() + " with " +
                                 std::to_string(n) + (n == 1 ? " element" : " elements"));
      }
      push_index(k);
      if (!fd.decode(*this, rec)) return false;
      pop();
    }
    // end_list can't be used here, because the closing bracket has not been seen yet: the array
    // may hold more elements than there are fields, which the lines below refuse.
    elem_index_.pop_back();
    int p = im.peek_ws();
    if (p == ']') {
      ++i_;
      --depth_;
      return true;
    }
    if (p == ',') {
      ++i_;
      int q = im.peek_ws();
      if (q == ']') return im.peek_error(Code::TrailingComma);
      return im.peek_error(Code::TrailingCharacters);
    }
    if (p < 0) return im.error(Code::EofList);
    return im.peek_error(Code::TrailingCharacters);
  }

  return im.invalid_type(struct_word());
}

bool Reader::finish() {
  // Catches a failure recorded by a call that still returned true, as take_null does for a
  // misspelt `null`.
  if (failure_) return false;
  // A second value or stray text after the first is refused rather than
  // ignored: the sender meant something the first value alone does not say.
  ReaderImpl im(*this);
  if (im.peek_ws() >= 0) return im.peek_error(Code::TrailingCharacters);
  return true;
}

// Decodes a whole text as one value. Both calls record a failure whenever they return false, so
// there is one to take; finish() runs only if the value was read.
std::expected<boost::json::value, DecodeFailure> decode_value(std::string_view text, DecodeMode mode) {
  Reader r(text, mode);
  boost::json::value v;
  if (!r.read_any(v) || !r.finish()) return std::unexpected(r.take_failure());
  return v;
}

}  // namespace json
