// Reply text: numbers in their shortest round-trip form, strings with the fixed
// escape set, always valid UTF-8 (paths that are not become U+FFFD in place).
#include "json/writer.h"
#include "text/utf8.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>

namespace json {

namespace {

// Shortest round-trip digits of a finite, non-zero |v|: digits "d1d2..." and the
// decimal exponent e such that v = 0.d1d2... x 10^e... we use the scientific form
// d1.d2d3 x 10^sci instead.
struct Digits {
  char buf[32];
  int len = 0;   // number of significant digits
  int sci = 0;   // scientific exponent
};

// Formats v in scientific form and takes it apart: 1234.5 prints as "1.2345e+03", which gives
// digits "12345", len 5 and sci 3. The value must be finite, because "inf" and "nan" hold no
// exponent for the code after the loop to read.
Digits shortest_digits(double v) {
  char tmp[64];
  auto res = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific);
  Digits d;
  const char* p = tmp;
  const char* end = res.ptr;
  for (; p < end && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.buf[d.len++] = *p;
  }
  // p at 'e'
  int exp = 0;
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over first.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
  d.sci = exp;
  // trim trailing zeros of the mantissa (to_chars shortest already does, keep safe)
  while (d.len > 1 && d.buf[d.len - 1] == '0') --d.len;
  return d;
}

}  // namespace

// Writes v as JSON, choosing between positional and exponent form by where the decimal point
// falls. Non-finite values become null, since JSON has no notation for them.
void append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The sign is taken from the sign bit before the zero test, so negative zero comes out as
  // "-0.0".
  if (std::signbit(v)) out += '-';
  v = std::fabs(v);
  if (v == 0.0) {
    out += "0.0";
    return;
  }
  Digits d = shortest_digits(v);
  const int length = d.len;
  const int kk = d.sci + 1;  // position of the decimal point relative to the digits
  // Whole numbers: 100 has digits "1" and kk 3, so two zeros are padded and ".0" keeps it
  // recognisable as a float. The bound of 16 makes 1e15 the last power of ten written out; 1e16
  // has kk 17 and takes the exponent form.
  if (length <= kk && kk <= 16) {
    out.append(d.buf, length);
    out.append(kk - length, '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out.append(d.buf, kk);
    out += '.';
    out.append(d.buf + kk, length - kk);
  } else if (-5 < kk && kk <= 0) {
    // Small fractions: 0.00001234 has kk -4, so four zeros go between the point and "1234". At
    // 1e-6 kk is -5 and the exponent form takes over.
    out += "0.";
    out.append(-kk, '0');
    out.append(d.buf, length);
  } else {
    out += d.buf[0];
    if (length > 1) {
      out += '.';
      out.append(d.buf + 1, length - 1);
    }
    out += 'e';
    // The point now stands after the first digit, so the exponent is kk - 1, written with no plus
    // sign or padding: "1e16", "1.5e-7".
    out += std::to_string(kk - 1);
  }
}

std::string format_double(double v) {
  std::string s;
  append_double(s, v);
  return s;
}

// Same digits as append_double but never an exponent: 1e20 is written with all its zeros and 1e-7
// as "0.0000001". Non-finite values come back as words, so the result is not always a JSON number.
std::string format_double_positional(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(v)) out += '-';
  v = std::fabs(v);
  if (v == 0.0) {
    out += "0.0";
    return out;
  }
  Digits d = shortest_digits(v);
  const int length = d.len;
  const int kk = d.sci + 1;
  if (kk >= length) {
    out.append(d.buf, length);
    out.append(kk - length, '0');
    out += ".0";
  } else if (kk > 0) {
    out.append(d.buf, kk);
    out += '.';
    out.append(d.buf + kk, length - kk);
  } else {
    out += "0.";
    out.append(-kk, '0');
    out.append(d.buf, length);
  }
  return out;
}

// Kept for the callers of this header; the rule lives in text/utf8.h.
bool is_valid_utf8(std::string_view s) { return text::valid_utf8(s); }
std::string to_valid_utf8(std::string_view s) { return text::lossy_utf8(s); }

void append_string(std::string& out, std::string_view sv) {
  static const char* hex = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const std::size_t n = sv.size();
  out += '"';
  // Bytes that need no change are not copied one by one: they pile up between run and i until
  // flush appends them together. Each replacement must therefore flush first and then move run
  // past the byte it replaced.
  std::size_t run = 0;  // start of a run of bytes copied verbatim
  std::size_t i = 0;
  auto flush = [&](std::size_t upto) {
    if (upto > run) out.append(sv.data() + run, upto - run);
  };
  while (i < n) {
    // Eight plain ASCII bytes at a time (no quote, backslash, control or high
    // byte); any other byte falls to the byte-wise cases below.
    while (n - i >= 8) {
      constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
      // memcpy reads the word without any alignment requirement on the text.
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
      // Each term sets the high bit of some byte if the word holds a quote, a backslash, a byte
      // below 0x20 or one above 0x7F. A borrow can also mark a neighbouring byte, but only when a
      // real match exists, so the yes-or-no answer is exact though the position is not.
      if ((((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w) | w) & highs) break;
      i += 8;
    }
    if (i == n) break;
    unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = text::utf8_sequence_length(sv, i);
      if (len) {
        i += len;
        continue;
      }
      // Only one byte is skipped for each U+FFFD, so a valid character right after a bad byte is
      // still kept.
      flush(i);
      out += "\xEF\xBF\xBD";
      ++i;
      run = i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    ++i;
    run = i;
  }
  flush(n);
  out += '"';
}

// Recurses once per nesting level, so stack use grows with the depth of the tree. Integers and
// doubles keep their kind: an int64 3 prints "3", a double 3 prints "3.0".
void append_value(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out += "null"; break;
    case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case boost::json::kind::int64: out += std::to_string(v.get_int64()); break;
    case boost::json::kind::uint64: out += std::to_string(v.get_uint64()); break;
    case boost::json::kind::double_: append_double(out, v.get_double()); break;
    case boost::json::kind::string: {
      const auto& s = v.get_string();
      append_string(out, std::string_view(s.data(), s.size()));
      break;
    }
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        append_value(out, e);
      }
      out += ']';
      break;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& kv : v.get_object()) {
        if (!first) out += ',';
        first = false;
        append_string(out, std::string_view(kv.key().data(), kv.key().size()));
        out += ':';
        append_value(out, kv.value());
      }
      out += '}';
      break;
    }
  }
}

std::string serialize(const boost::json::value& v) {
  std::string s;
  append_value(s, v);
  return s;
}

boost::json::value f64(double x) { return boost::json::value(x); }

// Writes the comma due before a value. first_ holds one flag per open level, true until something
// is written there, and must not be empty, even for a top-level value. After a key nothing is due,
// because key() has already placed the comma and cleared the flag.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

Writer& Writer::begin_object() {
  // Must come before the push, since the comma belongs to the enclosing level, not to the new one.
  before_value();
  out_ += '{';
  first_.push_back(true);
  return *this;
}
Writer& Writer::end_object() {
  out_ += '}';
  first_.pop_back();
  return *this;
}
Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
  return *this;
}
Writer& Writer::end_array() {
  out_ += ']';
  first_.pop_back();
  return *this;
}
// Must be followed by exactly one value, which clears after_key_; a second key in between would
// leave the first without a value.
Writer& Writer::key(std::string_view k) {
  if (!first_.back()) out_ += ',';
  first_.back() = false;
  append_string(out_, k);
  out_ += ':';
  after_key_ = true;
  return *this;
}
Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}
Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}
Writer& Writer::integer(std::int64_t i) {
  before_value();
  // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
  // room here.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
  return *this;
}
Writer& Writer::uinteger(std::uint64_t u) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
  return *this;
}
Writer& Writer::number(double d) {
  before_value();
  append_double(out_, d);
  return *this;
}
Writer& Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
  return *this;
}
// The whole tree counts as one element of the current level; append_value places the commas inside
// it without touching first_.
Writer& Writer::value(const boost::json::value& v) {
  before_value();
  append_value(out_, v);
  return *this;
}
// The text is spliced in as it stands, so it must be exactly one complete JSON value for the
// surrounding commas to stay right.
Writer& Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

}  // namespace json
