// Strict one-pass decoding of JSON text into plain records.
//
// A record is declared once, as a table of fields (key, member, presence); the
// decoder reads the bytes straight into the record without building a tree,
// refuses repeated declared keys and missing required fields, skips undeclared
// members without limit of depth, and reports the first failure with the exact
// message, line and column that clients of the API see.
//
// Declaring a record:
//
//   struct ImportRequest {
//     std::string source_dir;
//     static const json::RecordDesc& schema();
//   };
//   const json::RecordDesc& ImportRequest::schema() {
//     static const auto d = json::record<ImportRequest>("ImportRequest", {
//         json::required("source_dir", &ImportRequest::source_dir),
//     });
//     return d;
//   }
//
// Member types: std::string, bool, std::uint8_t/16/32/64, std::int32_t,
// std::int64_t, float, double, std::vector<X>, std::optional<X>, any record with
// a schema(), and boost::json::value (any JSON, decoded as a tree).
#pragma once

#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace json {

enum class Presence : std::uint8_t { Required, Optional, Defaulted };
enum class FailureCategory : std::uint8_t { Data, Malformed, EndOfInput };
enum class DecodeMode : std::uint8_t {
  Body,         // path rendered; only white space may follow the value
  CommandLine,  // no path; only white space may follow the value
};

struct PathSegment {
  enum Kind : std::uint8_t { Key, Index, Unreadable } kind = Key;
  std::string key;
  std::size_t index = 0;
};

struct DecodeFailure {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;
  FailureCategory category = FailureCategory::Malformed;
  std::vector<PathSegment> path;

  // "kit_name", "current_samples[3].duration", "[1]"; empty when nothing to show.
  std::string render_path() const;
  // "{path}: {message} at line {line} column {column}" ("{path}: " only when
  // with_path and the path renders).
  std::string text(bool with_path = true) const;
};

// Options of one field. int_word names the kind in refusal texts for integer
// fields whose width word differs from the C++ type ("usize" for counts).
struct FieldOpts {
  std::string_view alias{};
  std::string_view int_word{};
};

class Reader;

struct FieldDesc {
  std::string_view key;
  std::string_view alias;
  Presence presence = Presence::Required;
  std::string kind_word;  // the word of the field's kind, as refusals name it
  std::function<bool(Reader&, void*)> decode;
  std::function<void(void*)> apply_default;  // Defaulted fields only
};

struct RecordDesc {
  std::string_view name;
  std::vector<FieldDesc> fields;
  void* (*make)() = nullptr;  // unused by the decoder; kept for tooling
};

// ---------------------------------------------------------------------------
// The reader: a cursor over the bytes with the failure state. Codecs below use
// it; record declarations never touch it directly.
class Reader {
 public:
  Reader(std::string_view text, DecodeMode mode);

  bool failed() const { return failure_.has_value(); }
  const DecodeFailure& failure() const { return *failure_; }
  DecodeFailure take_failure() { return std::move(*failure_); }

  // Scalars. Each reads one whole value; a value of another JSON type is read
  // whole too and refused as "invalid type: {found}, expected {word}".
  bool read_string(std::string& out, std::string_view word = "a string");
  bool read_bool(bool& out, std::string_view word = "a boolean");
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view word);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view word);
  bool read_number(double& out, std::string_view word);
  // Consumes a `null` when one comes next; true if it did.
  bool take_null();
  // The next byte after white space, without consuming it; -1 at the end. Lets
  // a caller that accepts only one form of a value check it before reading.
  int peek();
  // Any JSON value as a tree (counts toward the nesting limit).
  bool read_any(boost::json::value& out);

  // Lists: begin_list consumes "[" (or refuses another type as "a sequence");
  // next_element says whether another element follows; the reader then stands on it.
  bool begin_list(std::string_view word = "a sequence");
  bool next_element(bool& more);
  std::size_t element_index() const { return elem_index_.back(); }
  // Bytes read so far and bytes left: lets a list size itself from the text.
  std::size_t offset() const { return i_; }
  std::size_t remaining() const { return s_.size() - i_; }
  void end_list();

  bool read_record(const RecordDesc& desc, void* rec);

  // After the top-level value: only white space may follow, in both modes.
  bool finish();

  // Path tracking (body mode only matters for rendering; kept in both). The
  // key's text must outlive the segment: the path is kept as views and turned
  // into text only when a failure is reported.
  void push_key(std::string_view k);
  void push_index(std::size_t i);
  void pop();

 private:
  friend struct ReaderImpl;
  // One step of the path. A key is a view of the caller's text, of a declared
  // field's key, or (key_slot >= 0) of the reader's key buffer at that depth.
  struct Step {
    PathSegment::Kind kind = PathSegment::Key;
    std::string_view key;
    std::size_t index = 0;
    int key_slot = -1;
  };
  std::string_view s_;
  std::size_t i_ = 0;
  DecodeMode mode_;
  std::size_t depth_ = 0;
  std::vector<Step> path_;
  std::vector<std::size_t> elem_index_;
  // Object keys as read, one reused buffer per nesting depth, so that reading a
  // key costs no allocation once the buffers have grown.
  std::vector<std::string> keys_;
  std::optional<DecodeFailure> failure_;
};

// ---------------------------------------------------------------------------
// Codecs: how each member type is read.
template <class M, class = void>
struct Codec;

template <class M>
concept HasSchema = requires {
  { M::schema() } -> std::same_as<const RecordDesc&>;
};

template <>
struct Codec<std::string> {
  static std::string word(const FieldOpts&) { return "a string"; }
  static bool read(Reader& r, std::string& m, const FieldOpts&) { return r.read_string(m); }
};
template <>
struct Codec<bool> {
  static std::string word(const FieldOpts&) { return "a boolean"; }
  static bool read(Reader& r, bool& m, const FieldOpts&) { return r.read_bool(m); }
};
template <class M>
struct Codec<M, std::enable_if_t<std::is_integral_v<M> && !std::is_same_v<M, bool>>> {
  static constexpr std::string_view type_word() {
    constexpr bool s = std::is_signed_v<M>;
    switch (sizeof(M)) {
      case 1: return s ? "i8" : "u8";
      case 2: return s ? "i16" : "u16";
      case 4: return s ? "i32" : "u32";
      default: return s ? "i64" : "u64";
    }
  }
  static std::string word(const FieldOpts& o) { return std::string(o.int_word.empty() ? type_word() : o.int_word); }
  static bool read(Reader& r, M& m, const FieldOpts& o) {
    const std::string_view w = o.int_word.empty() ? type_word() : o.int_word;
    if constexpr (std::is_signed_v<M>) {
      std::int64_t v = 0;
      if (!r.read_signed(v, std::numeric_limits<M>::min(), std::numeric_limits<M>::max(), w)) return false;
      m = static_cast<M>(v);
    } else {
      std::uint64_t v = 0;
      if (!r.read_unsigned(v, std::numeric_limits<M>::max(), w)) return false;
      m = static_cast<M>(v);
    }
    return true;
  }
};
template <>
struct Codec<float> {
  static std::string word(const FieldOpts&) { return "f32"; }
  static bool read(Reader& r, float& m, const FieldOpts&) {
    double d = 0;
    if (!r.read_number(d, "f32")) return false;
    m = static_cast<float>(d);
    return true;
  }
};
template <>
struct Codec<double> {
  static std::string word(const FieldOpts&) { return "f64"; }
  static bool read(Reader& r, double& m, const FieldOpts&) { return r.read_number(m, "f64"); }
};
template <>
struct Codec<boost::json::value> {
  static std::string word(const FieldOpts&) { return "any valid JSON value"; }
  static bool read(Reader& r, boost::json::value& m, const FieldOpts&) { return r.read_any(m); }
};
template <class M>
struct Codec<std::optional<M>> {
  static std::string word(const FieldOpts& o) { return Codec<M>::word(o); }
  static bool read(Reader& r, std::optional<M>& m, const FieldOpts& o) {
    if (r.take_null()) {
      m.reset();
      return !r.failed();
    }
    if (r.failed()) return false;
    M v{};
    if (!Codec<M>::read(r, v, o)) return false;
    m = std::move(v);
    return true;
  }
};
// Lists of records in bodies at least this long size themselves up front.
inline constexpr std::size_t kReserveFrom = 1 << 16;

template <class M>
struct Codec<std::vector<M>> {
  static std::string word(const FieldOpts&) { return "a sequence"; }
  static bool read(Reader& r, std::vector<M>& m, const FieldOpts& o) {
    m.clear();
    if (!r.begin_list()) return false;
    bool more = false;
    while (true) {
      if (!r.next_element(more)) return false;
      if (!more) break;
      r.push_index(m.size());
      const std::size_t at = r.offset();
      // Read in place: a large record is not built aside and moved in.
      if (!Codec<M>::read(r, m.emplace_back(), o)) return false;
      r.pop();
      // A long list of records grows by doubling through fresh memory, which
      // costs more than the decoding itself; after the first element, room is
      // made for as many more as the rest of the text would hold at that size.
      // The room never exceeds the bytes of text left, so memory stays within
      // what was read, whatever the text claims.
      if constexpr (HasSchema<M>) {
        if (m.size() == 1 && r.remaining() >= kReserveFrom) {
          const std::size_t each = std::max<std::size_t>(r.offset() - at, 1);
          m.reserve(1 + std::min(r.remaining() / each, r.remaining() / sizeof(M)));
        }
      }
    }
    r.end_list();
    return true;
  }
};
template <HasSchema M>
struct Codec<M> {
  static std::string word(const FieldOpts&) { return "struct " + std::string(M::schema().name); }
  static bool read(Reader& r, M& m, const FieldOpts&) { return r.read_record(M::schema(), &m); }
};

// ---------------------------------------------------------------------------
// Field makers.
template <class T, class M>
FieldDesc required(std::string_view key, M T::*member, FieldOpts o = {}) {
  FieldDesc f;
  f.key = key;
  f.alias = o.alias;
  f.presence = Presence::Required;
  f.kind_word = Codec<M>::word(o);
  f.decode = [member, o](Reader& r, void* rec) { return Codec<M>::read(r, static_cast<T*>(rec)->*member, o); };
  return f;
}

template <class T, class M>
FieldDesc optional(std::string_view key, std::optional<M> T::*member, FieldOpts o = {}) {
  FieldDesc f;
  f.key = key;
  f.alias = o.alias;
  f.presence = Presence::Optional;
  f.kind_word = Codec<M>::word(o);
  f.decode = [member, o](Reader& r, void* rec) {
    return Codec<std::optional<M>>::read(r, static_cast<T*>(rec)->*member, o);
  };
  f.apply_default = [member](void* rec) { (static_cast<T*>(rec)->*member).reset(); };
  return f;
}

template <class T, class M, class D>
FieldDesc defaulted(std::string_view key, M T::*member, D default_value, FieldOpts o = {}) {
  FieldDesc f;
  f.key = key;
  f.alias = o.alias;
  f.presence = Presence::Defaulted;
  f.kind_word = Codec<M>::word(o);
  f.decode = [member, o](Reader& r, void* rec) { return Codec<M>::read(r, static_cast<T*>(rec)->*member, o); };
  M def = M(std::move(default_value));
  f.apply_default = [member, def](void* rec) { static_cast<T*>(rec)->*member = def; };
  return f;
}

template <class T>
RecordDesc record(std::string_view name, std::vector<FieldDesc> fields) {
  RecordDesc d;
  d.name = name;
  d.fields = std::move(fields);
  d.make = []() -> void* { return new T(); };
  return d;
}

// ---------------------------------------------------------------------------
// Entry points.
template <HasSchema T>
std::expected<T, DecodeFailure> decode_record(std::string_view text, DecodeMode mode = DecodeMode::Body) {
  Reader r(text, mode);
  T out{};
  if (!r.read_record(T::schema(), &out) || !r.finish()) return std::unexpected(r.take_failure());
  return out;
}

// Any JSON value (nesting up to 127 levels).
std::expected<boost::json::value, DecodeFailure> decode_value(std::string_view text,
                                                              DecodeMode mode = DecodeMode::Body);

}  // namespace json
