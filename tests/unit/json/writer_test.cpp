/*
 * Pins the exact text the JSON writer produces. Doubles are checked in the default form, which
 * changes to an exponent for very large and very small values, and in the positional form, which
 * writes out all the places. The last two tests compare whole documents, one made from a
 * boost::json tree and one from chained Writer calls.
 */
#include "json/writer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Writer, FloatTexts) {
  struct Case {
    double v;
    const char* text;
  };
  // A float widened to double shows the digits of the double, hence 0.5699999928474426 for 0.57f.
  // Plain digits reach up to 9999999999999998.0 and down to 0.00001.
  const Case cases[] = {
      {static_cast<double>(0.57f), "0.5699999928474426"},
      {0.57, "0.57"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {2800.0, "2800.0"},
      {120.0, "120.0"},
      {-12.0, "-12.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e-7, "1.5e-7"},
      {2.5e20, "2.5e20"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_double(c.v), c.text) << c.text;
}

TEST(Writer, PositionalFloats) {
  EXPECT_EQ(json::format_double_positional(1.5), "1.5");
  EXPECT_EQ(json::format_double_positional(100.0), "100.0");
  EXPECT_EQ(json::format_double_positional(1e-7), "0.0000001");
  EXPECT_EQ(json::format_double_positional(2e20), "200000000000000000000.0");
}

TEST(Writer, StringEscapesAndOrder) {
  boost::json::object o;
  o["z"] = "q\"b\\s/\t\n\x01\x7f\xC3\xA9";
  o["a"] = json::f32(0.57f);
  o["n"] = nullptr;
  o["l"] = boost::json::array{1, -2, true};
  // Members keep the order in which they were added, z before a.
  EXPECT_EQ(json::serialize(o), "{\"z\":\"q\\\"b\\\\s/\\t\\n\\u0001\x7f\xC3\xA9\",\"a\":0.5699999928474426,\"n\":null,\"l\":[1,-2,true]}");
  // invalid UTF-8 never reaches a reply
  EXPECT_EQ(json::serialize(boost::json::value("a\xFF" "b")), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Writer, StreamingMatchesTree) {
  json::Writer w;
  w.begin_object().member("a", 1.0).member("b", std::string("x")).key("c").begin_array();
  w.integer(1).number(std::nan("")).end_array().key("d").begin_object().end_object().end_object();
  EXPECT_EQ(w.text(), "{\"a\":1.0,\"b\":\"x\",\"c\":[1,null],\"d\":{}}");
}

}  // namespace
