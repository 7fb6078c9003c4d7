// The object a reply begins as: its status first, before every other key, so
// that a client reading the first key of any reply reads how it went.
#pragma once

#include <boost/json/object.hpp>

#include <cstddef>
#include <string_view>

namespace records {

// {"status": <status>}, with room for `keys` keys in all.
inline boost::json::object status_object(std::string_view status, std::size_t keys = 0) {
  boost::json::object o;
  if (keys) o.reserve(keys);
  o.emplace("status", status);
  return o;
}

}  // namespace records
