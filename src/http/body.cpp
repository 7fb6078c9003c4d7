// The JSON body road: content type, body under the limit, decoding.
#include "http/router.h"

#include <boost/beast/core/string.hpp>

namespace http {

namespace {

bool header_text(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x21 && c <= 0x7E) || c == ' ')) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Accepts application/json and application types ending in +json, ignoring case. The header splits
// at the first semicolon: the part before it must be two non-empty tokens around a slash, the rest
// must pass the parameter loop.
bool is_json_media_type(std::string_view v) {
  if (!header_text(v)) return false;
  std::string_view essence = trim(v.substr(0, v.find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = essence.substr(0, slash);
  // A second slash stays in the subtype and fails the token check below, so "application/json/x"
  // is refused.
  std::string_view sub = essence.substr(slash + 1);
  if (type.empty() || sub.empty()) return false;
  for (char c : type)
    if (!token_char(c)) return false;
  for (char c : sub)
    if (!token_char(c)) return false;
  // parameters must be name=value pairs
  std::string_view rest = v.find(';') == std::string_view::npos ? std::string_view() : v.substr(v.find(';') + 1);
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view param = trim(rest.substr(0, semi));
    // Empty parameters are skipped, so a trailing semicolon as in "application/json;" is accepted.
    if (!param.empty()) {
      auto eq = param.find('=');
      if (eq == std::string_view::npos || eq == 0) return false;
    }
    if (semi == std::string_view::npos) break;
    rest = rest.substr(semi + 1);
  }
  if (!boost::beast::iequals(type, "application")) return false;
  if (boost::beast::iequals(sub, "json")) return true;
  // The size test demands something before the suffix and keeps the subtraction from wrapping:
  // "problem+json" has 12 characters and compares its last 5, while a bare "+json" is refused.
  return sub.size() > 5 && boost::beast::iequals(sub.substr(sub.size() - 5), "+json");
}

}  // namespace

// An empty result means the request may go on; a missing header gets the same 415 as a wrong one.
std::optional<Response> check_json_content_type(const RequestContext& ctx) {
  auto ct = ctx.header("Content-Type");
  if (!ct || !is_json_media_type(*ct))
    return text_reply(415, "Expected request with `Content-Type: application/json`");
  return std::nullopt;
}

// Only the Data category, JSON that does not fit the target type, becomes 422; every other
// category is answered with 400.
Response refusal_for(const json::DecodeFailure& f) {
  if (f.category == json::FailureCategory::Data)
    return text_reply(422, "Failed to deserialize the JSON body into the target type: " + f.text(true));
  return text_reply(400, "Failed to parse the request body as JSON: " + f.text(true));
}

// The content type is checked before the body is read, so a wrong type is answered without waiting
// for the body. Each step's failure comes back as a finished reply for the caller to send.
std::expected<boost::json::value, Response> read_json_value(RequestContext& ctx) {
  if (auto bad = check_json_content_type(ctx)) return std::unexpected(std::move(*bad));
  auto body = ctx.read_body();
  if (!body) return std::unexpected(std::move(body.error()));
  auto v = json::decode_value(*body, json::DecodeMode::Body);
  if (!v) return std::unexpected(refusal_for(v.error()));
  return std::move(*v);
}

}  // namespace http
