// The kit-destination catalogue. Its one definition is catalog.json, embedded
// at build time; every call decodes the text again, so callers own their copy
// and nothing is shared between threads.
#include <fmt/core.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kit_formats/kit_formats.h"

namespace kit_formats {
namespace detail {
extern const std::string_view kCatalogText;
}

namespace {

// The text is fixed at build time and a unit test decodes it; a failure here is
// a build defect, so it stops the process loudly instead of returning a partial
// list.
[[noreturn]] void catalog_defect(std::string_view why) {
  std::fprintf(stderr, "[kit_formats] embedded format catalog is broken: %.*s\n", static_cast<int>(why.size()),
               why.data());
  std::abort();
}

std::string text_member(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string()) catalog_defect(fmt::format("`{}` is missing or not a string", key));
  return std::string(v->get_string());
}

KitFormat decode_entry(const boost::json::value& v) {
  if (!v.is_object()) catalog_defect("an entry is not an object");
  const auto& o = v.get_object();
  KitFormat f;
  f.id = text_member(o, "id");
  f.name = text_member(o, "name");
  f.group = text_member(o, "group");
  f.kind = text_member(o, "kind");
  f.delivery = text_member(o, "delivery");
  f.instructions = text_member(o, "instructions");
  f.reference = text_member(o, "reference");
  const auto* m = o.if_contains("max_sample_seconds");
  if (!m) catalog_defect("`max_sample_seconds` is missing");
  if (m->is_uint64() && m->get_uint64() <= std::numeric_limits<std::uint32_t>::max()) {
    f.max_sample_seconds = static_cast<std::uint32_t>(m->get_uint64());
  } else if (m->is_int64() && m->get_int64() >= 0 && m->get_int64() <= std::numeric_limits<std::uint32_t>::max()) {
    f.max_sample_seconds = static_cast<std::uint32_t>(m->get_int64());
  } else {
    catalog_defect("`max_sample_seconds` is not a 32-bit unsigned integer");
  }
  return f;
}

}  // namespace

std::string_view catalog_text() { return detail::kCatalogText; }

std::vector<KitFormat> format_catalog() {
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(detail::kCatalogText, ec);
  if (ec) catalog_defect(ec.message());
  if (!v.is_array()) catalog_defect("the text is not an array");
  std::vector<KitFormat> out;
  out.reserve(v.get_array().size());
  for (const auto& e : v.get_array()) out.push_back(decode_entry(e));
  return out;
}

std::optional<KitFormat> find_format(std::string_view id) {
  for (auto& f : format_catalog()) {
    if (f.id == id) return std::move(f);
  }
  return std::nullopt;
}

records::KitFormatCatalog catalog_reply() { return {format_catalog()}; }

}  // namespace kit_formats
