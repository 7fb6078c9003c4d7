// How the reply records are written: one rule for each kind of field, and an
// encoder that writes a record from the list of its keys.
//
// A record whose keys are its members' names, each written by the rules
// below, declares those members once, in key order, and gets its serialize()
// from that list:
//
//   RECORD_KEYS(KitFailure, name, reason)
//
// A record with a key of another name, a key written only sometimes or a
// value computed at writing time keeps a serialize() of its own; it may still
// describe the plain part (BOOST_DESCRIBE_STRUCT) and write it with
// encode_fields before its tail.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "records/reply_object.h"

namespace records {

// Counts keyed by text (categories, note names). An ordered map, so the key
// order of the written object is stable from one reply to the next.
using CountMap = std::map<std::string, std::int64_t>;
using UCountMap = std::map<std::string, std::uint64_t>;

template <class T>
boost::json::value encode_value(const T& v);

// The rules of encode_value below, for serializers that write a field by hand.
template <class T>
boost::json::array serialize_list(const std::vector<T>& items) {
  return std::move(encode_value(items).as_array());
}

inline boost::json::array string_list(const std::vector<std::string>& items) { return serialize_list(items); }

inline boost::json::array f32_list(const std::vector<float>& items) { return serialize_list(items); }

inline boost::json::value opt_string(const std::optional<std::string>& s) { return encode_value(s); }

inline boost::json::value opt_f32(const std::optional<float>& x) { return encode_value(x); }

template <class I>
boost::json::value opt_int(const std::optional<I>& x) {
  return encode_value(x);
}

template <class T>
boost::json::value opt_record(const std::optional<T>& x) {
  return encode_value(x);
}

template <class Map>
boost::json::object count_map(const Map& m) {
  return std::move(encode_value(m).as_object());
}

namespace encode_detail {

template <class T>
struct Kind {
  static constexpr bool optional = false, list = false, map = false, pair = false;
};
template <class T>
struct Kind<std::optional<T>> : Kind<void> {
  static constexpr bool optional = true;
};
template <class T, class A>
struct Kind<std::vector<T, A>> : Kind<void> {
  static constexpr bool list = true;
};
template <class T, std::size_t N>
struct Kind<std::array<T, N>> : Kind<void> {
  static constexpr bool list = true;
};
template <class V, class C, class A>
struct Kind<std::map<std::string, V, C, A>> : Kind<void> {
  static constexpr bool map = true;
};
template <class A, class B>
struct Kind<std::pair<A, B>> : Kind<void> {
  static constexpr bool pair = true;
};

template <class T>
concept Record = requires(const T& r) {
  r.serialize();
};

}  // namespace encode_detail

// A field as the replies carry it: an absent optional is null, a float its
// exact widening (json::f32), a list an array and a count map an object of
// values written by these same rules, a pair a two-element array, a record
// its serialize(); text, booleans and numbers as they are (a signed integer
// stays signed, an unsigned one unsigned).
template <class T>
boost::json::value encode_value(const T& v) {
  using K = encode_detail::Kind<T>;
  if constexpr (std::is_same_v<T, float>) {
    return json::f32(v);
  } else if constexpr (K::optional) {
    if (!v) return nullptr;
    return encode_value(*v);
  } else if constexpr (K::list) {
    boost::json::array a;
    a.reserve(v.size());
    for (const auto& x : v) a.emplace_back(encode_value(x));
    return a;
  } else if constexpr (K::map) {
    boost::json::object o;
    o.reserve(v.size());
    for (const auto& [k, x] : v) o.emplace(k, encode_value(x));
    return o;
  } else if constexpr (K::pair) {
    return boost::json::array{encode_value(v.first), encode_value(v.second)};
  } else if constexpr (encode_detail::Record<T>) {
    return v.serialize();
  } else {
    // An enumeration would pass as its number where the reply wants its name.
    static_assert(!std::is_enum_v<T>, "an enumeration needs a serialize() of its own");
    return boost::json::value(v);
  }
}

// The described members of `r`, in the order they are described, each under
// its own name, after the keys `head` already holds (a "status" first, say).
template <class T>
boost::json::object encode_fields(const T& r, boost::json::object head = {}) {
  using Members = boost::describe::describe_members<T, boost::describe::mod_any_access>;
  head.reserve(head.size() + boost::mp11::mp_size<Members>::value);
  boost::mp11::mp_for_each<Members>([&](auto m) { head.emplace(m.name, encode_value(r.*m.pointer)); });
  return head;
}

// Writes the list `items` under `key` only when it holds something (the
// files left out of a write, the sounds passed over: named only when there
// are some).
template <class T>
void emplace_unless_empty(boost::json::object& o, std::string_view key, const std::vector<T>& items) {
  if (!items.empty()) o.emplace(key, encode_value(items));
}

}  // namespace records

// Declares the reply keys of record T, its members of the same names in the
// order they are written, and defines T::serialize() from them. At namespace
// scope in records, once, beside the record's other definitions.
#define RECORD_KEYS(T, ...)                   \
  BOOST_DESCRIBE_STRUCT(T, (), (__VA_ARGS__)) \
  boost::json::object T::serialize() const { return ::records::encode_fields(*this); }

// The same, after a first key "status" of the fixed text `status`.
#define RECORD_KEYS_AFTER_STATUS(T, status, ...) \
  BOOST_DESCRIBE_STRUCT(T, (), (__VA_ARGS__))    \
  boost::json::object T::serialize() const { return ::records::encode_fields(*this, ::records::status_object(status)); }
