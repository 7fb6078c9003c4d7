// The POST that most API tests make: a JSON body, a 200 expected, the reply's
// object back.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "api/harness.h"

namespace api {

// POSTs `body` as JSON and expects 200 (a failure names the route and the
// reply): the reply's object, or an empty one when the status is not 200 or
// the reply is no object.
inline boost::json::object post_ok(const Engine& engine, const std::string& target, const boost::json::value& body) {
  const auto r = engine.post_json(target, boost::json::serialize(body));
  EXPECT_EQ(r.status, 200) << target << ": " << r.body;
  if (r.status != 200) return {};
  const auto j = r.json();
  return j.is_object() ? j.as_object() : boost::json::object{};
}

}  // namespace api
