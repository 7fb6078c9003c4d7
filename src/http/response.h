// What a handler answers: a status, a content type and a body, or an event stream.
#pragma once

#include <boost/json/value.hpp>

#include <chrono>
#include <expected>
#include <cstdint>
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

  // A large body made piece by piece: when set (and `next_event` is not), the
  // body is what `produce` hands to its writer, sent in chunks as it is made,
  // so a reply of any size costs the same per byte and holds one small buffer.
  // The status and headers go out with the first piece; a failure before it
  // is answered as `status` 503 with the failure's text, and one after it cuts
  // the reply off without its last chunk, so the client sees it incomplete and
  // never as a whole answer.
  using BodyWriter = std::function<bool(std::string_view piece)>;
  std::function<std::expected<void, std::string>(const BodyWriter& write)> produce;
  // A body too large to hold: when set, `stream_length` bytes are written from
  // what read_chunk gives (bytes put into the buffer, 0 at the end, negative on
  // a read error), a buffer at a time, instead of `body`. A source that ends
  // early closes the connection, so the client sees a cut reply, never a whole
  // one.
  std::function<long(char*, std::size_t)> read_chunk;
  std::uint64_t stream_length = 0;
};

// Status 200 (or the one given) with the compact JSON text of the value.
Response json_reply(const boost::json::value& v, unsigned status = 200);
// Already encoded JSON text (from json::Writer).
Response json_text_reply(std::string text, unsigned status = 200);
// A JSON body made piece by piece (see Response::produce).
Response json_stream_reply(std::function<std::expected<void, std::string>(const Response::BodyWriter&)> produce);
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
