// What a handler answers: a status, a content type and a body, or an event stream.
#pragma once

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

struct Response {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further headers of the handler

  // Server-sent events: when set, the body is streamed instead. next() waits up to
  // the given time for the next event's text and returns nothing on time-out.
  std::function<std::optional<std::string>(std::chrono::milliseconds)> next_event;
  std::function<void()> on_stream_end;
  std::chrono::milliseconds keepalive{15000};
};

// Status 200 (or the one given) with the compact JSON text of the value.
Response json_reply(const boost::json::value& v, unsigned status = 200);
// Already encoded JSON text (from json::Writer).
Response json_text_reply(std::string text, unsigned status = 200);
// Plain text with "text/plain; charset=utf-8".
Response text_reply(unsigned status, std::string_view text);
// {"status":"error","message":...} with status 200 unless given.
Response error_reply(std::string_view message, unsigned status = 200);
// 501 for routes whose subsystem has not been built yet.
Response not_implemented();

// A server-sent event stream: status 200, "text/event-stream", "no-cache"; each
// event is written as "data: {text}\n\n"; after `keepalive` without a write the
// comment ":\n\n" is written; the stream ends when the client goes away.
Response event_stream_reply(std::function<std::optional<std::string>(std::chrono::milliseconds)> next_event,
                            std::function<void()> on_end = {},
                            std::chrono::milliseconds keepalive = std::chrono::milliseconds(15000));

}  // namespace http
