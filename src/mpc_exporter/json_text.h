// Compact JSON text in the track-data number style, written straight into a
// string: keys in call order, a float always with a fraction or an exponent,
// texts with the ordinary escapes and UTF-8 as it is. No tree is built, which
// keeps a 128-instrument file to one pass over its text.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace mpc_exporter::detail {

void append_json_string(std::string& out, std::string_view s);
void append_json_double(std::string& out, double d);

class JsonText {
 public:
  std::string out;

  // Containers. A container or value that directly follows key() needs no
  // comma; otherwise a comma precedes every element but the first.
  JsonText& obj() {
    sep();
    out.push_back('{');
    first_ = true;
    return *this;
  }
  JsonText& arr() {
    sep();
    out.push_back('[');
    first_ = true;
    return *this;
  }
  JsonText& end_obj() {
    out.push_back('}');
    first_ = false;
    return *this;
  }
  JsonText& end_arr() {
    out.push_back(']');
    first_ = false;
    return *this;
  }
  // Keys are the writer's own constants: no escaping needed.
  JsonText& k(std::string_view key) {
    if (!first_) out.push_back(',');
    first_ = false;
    out.push_back('"');
    out.append(key);
    out.append("\":");
    after_key_ = true;
    return *this;
  }
  JsonText& i(std::int64_t v);
  JsonText& u(std::uint64_t v);
  JsonText& f(double v) {
    sep();
    append_json_double(out, v);
    return *this;
  }
  JsonText& b(bool v) {
    sep();
    out.append(v ? "true" : "false");
    return *this;
  }
  JsonText& s(std::string_view v) {
    sep();
    append_json_string(out, v);
    return *this;
  }
  // Pre-rendered JSON text of one value.
  JsonText& raw(std::string_view text) {
    sep();
    out.append(text);
    return *this;
  }
  JsonText& empty_arr() { return raw("[]"); }

  // {"value0": x} wrappers.
  JsonText& wf(std::string_view key, double v) { return k(key).obj().k("value0").f(v).end_obj(); }
  JsonText& wb(std::string_view key, bool v) { return k(key).obj().k("value0").b(v).end_obj(); }
  JsonText& wi(std::string_view key, std::int64_t v) { return k(key).obj().k("value0").i(v).end_obj(); }

 private:
  void sep() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_) out.push_back(',');
    first_ = false;
  }
  bool first_ = true;
  bool after_key_ = false;
};

// The same text for a Boost.JSON value.
void append_json_value(std::string& out, const boost::json::value& v);

}  // namespace mpc_exporter::detail
