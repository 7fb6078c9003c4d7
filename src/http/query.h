// Query-string records: form-urlencoded pairs read into a small record.
//
//   struct PlayQuery {
//     std::optional<std::string> filepath;
//     static const http::QueryDesc& query_schema();
//   };
//   const http::QueryDesc& PlayQuery::query_schema() {
//     static const auto d = http::query_record<PlayQuery>({
//         http::query_field("filepath", &PlayQuery::filepath),
//     });
//     return d;
//   }
//
// Field types: std::optional<std::string>, std::optional<std::uint64_t>,
// std::optional<std::uint32_t>, and std::string / std::uint64_t / std::uint32_t
// for required fields.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// WHATWG application/x-www-form-urlencoded parsing ("+" is a space, bad
// percent escapes stay, invalid UTF-8 becomes U+FFFD).
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);
std::string percent_decode(std::string_view s, bool plus_as_space);

struct QueryFieldDesc {
  std::string_view name;
  bool required = false;
  // Stores the decoded value; returns the refusal reason on failure.
  std::function<std::optional<std::string>(void*, const std::string&)> set;
};

struct QueryDesc {
  std::vector<QueryFieldDesc> fields;
};

// Parses a decimal unsigned number of the given maximum: an optional "+" and digits.
std::expected<std::uint64_t, std::string> parse_query_uint(std::string_view s, std::uint64_t max);

namespace detail {
template <class M>
std::optional<std::string> assign(M& m, const std::string& v) {
  if constexpr (std::is_same_v<M, std::string>) {
    m = v;
    return std::nullopt;
  } else {
    auto n = parse_query_uint(v, std::numeric_limits<M>::max());
    if (!n) return n.error();
    m = static_cast<M>(*n);
    return std::nullopt;
  }
}
}  // namespace detail

template <class T, class M>
QueryFieldDesc query_field(std::string_view name, std::optional<M> T::*member) {
  QueryFieldDesc f;
  f.name = name;
  f.set = [member](void* rec, const std::string& v) -> std::optional<std::string> {
    M m{};
    if (auto err = detail::assign(m, v)) return err;
    static_cast<T*>(rec)->*member = std::move(m);
    return std::nullopt;
  };
  return f;
}

template <class T, class M>
QueryFieldDesc query_required(std::string_view name, M T::*member) {
  QueryFieldDesc f;
  f.name = name;
  f.required = true;
  f.set = [member](void* rec, const std::string& v) { return detail::assign(static_cast<T*>(rec)->*member, v); };
  return f;
}

template <class T>
QueryDesc query_record(std::vector<QueryFieldDesc> fields) {
  return QueryDesc{std::move(fields)};
}

// Returns the refusal text after "Failed to deserialize query string: ".
std::optional<std::string> decode_query_into(const QueryDesc& desc, std::string_view query, void* rec);

template <class T>
concept HasQuerySchema = requires {
  { T::query_schema() } -> std::same_as<const QueryDesc&>;
};

template <HasQuerySchema T>
std::expected<T, std::string> decode_query(std::string_view query) {
  T out{};
  if (auto err = decode_query_into(T::query_schema(), query, &out)) return std::unexpected(*err);
  return out;
}

}  // namespace http
