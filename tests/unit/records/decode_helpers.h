// Shorthands for the record tests: decode a text and look at the outcome as
// the refusal texts show it.
#pragma once

#include "json/decode.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace records_test {

// "path: message" (path left out when it does not render), or "ok".
template <class T>
std::string outcome(std::string_view text) {
  auto r = json::decode_record<T>(text, json::DecodeMode::Body);
  if (r) return "ok";
  const std::string p = r.error().render_path();
  return p.empty() ? r.error().message : p + ": " + r.error().message;
}

// The whole failure text with its position, or "ok".
template <class T>
std::string failure_text(std::string_view text, json::DecodeMode mode = json::DecodeMode::Body) {
  auto r = json::decode_record<T>(text, mode);
  if (r) return "ok";
  return r.error().text(mode == json::DecodeMode::Body);
}

template <class T>
T decoded(std::string_view text) {
  auto r = json::decode_record<T>(text, json::DecodeMode::Body);
  if (!r) throw std::runtime_error("decode failed: " + r.error().text());
  return std::move(*r);
}

}  // namespace records_test
