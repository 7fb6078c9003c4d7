// Small building blocks for the serialize() operations of the reply records:
// absent optionals become null, 32-bit floats go through their exact widening,
// lists of records and count maps become arrays and objects.
#pragma once

#include "json/writer.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace records {

// Counts keyed by text (categories, note names). An ordered map, so the key
// order of the written object is stable from one reply to the next.
using CountMap = std::map<std::string, std::int64_t>;
using UCountMap = std::map<std::string, std::uint64_t>;

template <class T>
boost::json::array serialize_list(const std::vector<T>& items) {
  boost::json::array a;
  a.reserve(items.size());
  for (const auto& x : items) a.emplace_back(x.serialize());
  return a;
}

inline boost::json::array string_list(const std::vector<std::string>& items) {
  boost::json::array a;
  a.reserve(items.size());
  for (const auto& s : items) a.emplace_back(s);
  return a;
}

inline boost::json::array f32_list(const std::vector<float>& items) {
  boost::json::array a;
  a.reserve(items.size());
  for (float x : items) a.emplace_back(json::f32(x));
  return a;
}

inline boost::json::value opt_string(const std::optional<std::string>& s) {
  if (!s) return nullptr;
  return boost::json::value(*s);
}

inline boost::json::value opt_f32(const std::optional<float>& x) {
  if (!x) return nullptr;
  return json::f32(*x);
}

template <class I>
boost::json::value opt_int(const std::optional<I>& x) {
  if (!x) return nullptr;
  return boost::json::value(*x);
}

template <class T>
boost::json::value opt_record(const std::optional<T>& x) {
  if (!x) return nullptr;
  return x->serialize();
}

template <class Map>
boost::json::object count_map(const Map& m) {
  boost::json::object o;
  o.reserve(m.size());
  for (const auto& [k, v] : m) o.emplace(k, v);
  return o;
}

}  // namespace records
