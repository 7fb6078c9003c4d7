/*
 * Renders strings, numbers and whole Boost.JSON trees as JSON text without white space. Everything
 * is appended to the caller's string, so earlier content stays and a nested value lands right
 * after its parent's bracket, comma or colon. The tree walk and the JsonText writer share the
 * string and double routines, which keeps their escapes and number style alike.
 */
#include "mpc_exporter/json_text.h"

#include <boost/json.hpp>
#include <charconv>
#include <cmath>

#include "mpc_exporter/mpc_exporter.h"

namespace mpc_exporter::detail {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative, pass the test below 0x20
    // and be escaped; unsigned, they go out unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void append_json_double(std::string& out, double d) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  char buf[32];
  // Without a precision, to_chars gives the shortest text that reads back as the same double, at
  // most 24 characters.
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  out.append(t);
  // Keeps a whole double from reading as an integer: 3.0 comes out as "3" and gets ".0", while
  // "1e+30" already has its exponent.
  if (t.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

JsonText& JsonText::i(std::int64_t v) {
  // Must come before the digits: it writes the comma due, or clears the mark a key left.
  sep();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  return *this;
}

JsonText& JsonText::u(std::uint64_t v) {
  sep();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  return *this;
}

// Recurses once per nesting level, so the depth of the tree sets the stack used.
void append_json_value(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out.append("null");
      break;
    case boost::json::kind::bool_:
      out.append(v.get_bool() ? "true" : "false");
      break;
    case boost::json::kind::int64: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.get_int64());
      out.append(buf, r.ptr);
      break;
    }
    case boost::json::kind::uint64: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.get_uint64());
      out.append(buf, r.ptr);
      break;
    }
    case boost::json::kind::double_:
      append_json_double(out, v.get_double());
      break;
    case boost::json::kind::string:
      append_json_string(out, v.get_string());
      break;
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_value(out, e);
      }
      out.push_back(']');
      break;
    }
    case boost::json::kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& kv : v.get_object()) {
        if (!first) out.push_back(',');
        first = false;
        // Unlike the constant keys of JsonText::k, these come from data and need escaping.
        append_json_string(out, kv.key());
        out.push_back(':');
        append_json_value(out, kv.value());
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace mpc_exporter::detail

namespace mpc_exporter {

std::string track_json_text(const boost::json::value& v) {
  std::string out;
  detail::append_json_value(out, v);
  return out;
}

}  // namespace mpc_exporter
