// JSON text as the engine writes it: compact, keys in insertion order, and the
// exact number and string forms that clients of the API compare byte for byte.
//
// Two ways in: build a boost::json::value and call serialize(), or stream a large
// reply straight into a Writer (no tree, no per-row copies). Both produce the same
// text for the same data.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// Shortest text that reads back to the same double. Plain notation for magnitudes
// from 1e-5 up to below 1e16 (an integral value keeps ".0"), exponent notation
// with a lower-case "e" otherwise ("1e16", "1.5e-7"). Non-finite values give
// "null".
void append_double(std::string& out, double v);
std::string format_double(double v);

// The same shortest digits written out in positional notation, always with a
// fraction ("100.0", "0.0000001"): the form used inside decoder messages.
std::string format_double_positional(double v);

// A quoted JSON string with the reply escapes: \" \\ \b \t \n \f \r, \u00XX for
// other control characters, everything else as its UTF-8 bytes ("/" unescaped).
void append_string(std::string& out, std::string_view s);

// UTF-8 checks for text that comes from the file system or the network.
bool is_valid_utf8(std::string_view s);
// The text with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Compact text of a whole value.
std::string serialize(const boost::json::value& v);
void append_value(std::string& out, const boost::json::value& v);

// A 32-bit float as the replies carry it: its exact 64-bit widening (0.57f is
// written 0.5699999928474426); non-finite values become null.
inline boost::json::value f32(float x) { return boost::json::value(static_cast<double>(x)); }
boost::json::value f64(double x);

// Streaming writer. Commas and colons are placed automatically.
class Writer {
 public:
  Writer() { first_.push_back(true); }
  explicit Writer(std::size_t reserve) : Writer() { out_.reserve(reserve); }

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);

  Writer& null();
  Writer& boolean(bool b);
  Writer& integer(std::int64_t i);
  Writer& uinteger(std::uint64_t u);
  Writer& number(double d);  // null when not finite
  Writer& number_f32(float f) { return number(static_cast<double>(f)); }
  Writer& string(std::string_view s);
  Writer& value(const boost::json::value& v);
  // Pre-encoded JSON text, inserted as one value.
  Writer& raw(std::string_view json_text);

  // key + value in one call
  template <class V>
  Writer& member(std::string_view k, const V& v) {
    key(k);
    put(v);
    return *this;
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  // Forgets the text written so far (after it has been sent on) and keeps the
  // buffer and the nesting, so that a long document goes out in pieces.
  void discard_text() { out_.clear(); }

 private:
  void before_value();
  void put(bool b) { boolean(b); }
  void put(std::string_view s) { string(s); }
  void put(const std::string& s) { string(s); }
  void put(const char* s) { string(s); }
  void put(double d) { number(d); }
  void put(float f) { number_f32(f); }
  void put(std::int64_t i) { integer(i); }
  void put(std::int32_t i) { integer(i); }
  void put(std::uint64_t u) { uinteger(u); }
  void put(std::uint32_t u) { uinteger(u); }
  void put(std::uint16_t u) { uinteger(u); }
  void put(std::uint8_t u) { uinteger(u); }
  void put(const boost::json::value& v) { value(v); }

  std::string out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace json
