// Field tables of records that declare their keys once: a record whose keys
// are its members' names, listed in key order with BOOST_DESCRIBE_STRUCT,
// gets its table from that list. An optional member is an optional field,
// every other member a required one; the fields that differ (a default, an
// alias, the word of a count in refusals) are given as they are and take the
// place of the member of their key.
//
//   RECORD_FIELDS(ImportRequest, source_dir, target)
//
// The reply records of src/records use the same description for their keys
// (records/encode.h), so a record read and written lists its keys once.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/decode.h"

namespace json {

namespace described_detail {
template <class M>
struct IsOptional : std::false_type {};
template <class M>
struct IsOptional<std::optional<M>> : std::true_type {};
}  // namespace described_detail

template <class T>
RecordDesc described_record(std::string_view name, std::vector<FieldDesc> special = {}) {
  std::vector<FieldDesc> fields;
  std::size_t used = 0;
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_any_access>>([&](auto m) {
    const std::string_view key = m.name;
    for (auto& f : special)
      if (f.key == key) {
        fields.push_back(std::move(f));
        ++used;
        return;
      }
    using M = std::remove_cvref_t<decltype(std::declval<const T&>().*m.pointer)>;
    if constexpr (described_detail::IsOptional<M>::value)
      fields.push_back(optional(key, m.pointer));
    else
      fields.push_back(required(key, m.pointer));
  });
  // A special field whose key is no member would be dropped without a word.
  if (used != special.size()) throw std::logic_error("a special field of " + std::string(name) + " names no member");
  return record<T>(name, std::move(fields));
}

}  // namespace json

// Declares the request keys of record T, its members of the same names in
// key order, and defines T::schema() from them (no special fields).
#define RECORD_FIELDS(T, ...)                              \
  BOOST_DESCRIBE_STRUCT(T, (), (__VA_ARGS__))              \
  const ::json::RecordDesc& T::schema() {                  \
    static const auto d = ::json::described_record<T>(#T); \
    return d;                                              \
  }

// The same with the fields that differ: RECORD_FIELDS_WITH(T, (members...),
// json::defaulted("key", &T::key, value), ...).
#define RECORD_FIELDS_WITH(T, MEMBERS, ...)                               \
  BOOST_DESCRIBE_STRUCT(T, (), MEMBERS)                                   \
  const ::json::RecordDesc& T::schema() {                                 \
    static const auto d = ::json::described_record<T>(#T, {__VA_ARGS__}); \
    return d;                                                             \
  }
