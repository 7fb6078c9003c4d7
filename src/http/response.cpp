/*
 * Builds the Response values that handlers return; nothing is sent here. Each function fills one
 * body form, and the server's write tests next_event, then produce, before it falls back to body.
 */
#include "http/response.h"

#include "json/writer.h"

#include <boost/json.hpp>

namespace http {

Response json_reply(const boost::json::value& v, unsigned status) {
  Response r;
  r.status = status;
  r.body = json::serialize(v);
  return r;
}

// The text is not parsed or checked, so the caller must pass complete, valid JSON.
Response json_text_reply(std::string text, unsigned status) {
  Response r;
  r.status = status;
  r.body = std::move(text);
  return r;
}

Response json_stream_reply(std::function<std::expected<void, std::string>(const Response::BodyWriter&)> produce) {
  Response r;
  r.produce = std::move(produce);
  return r;
}

Response text_reply(unsigned status, std::string_view text) {
  Response r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::string(text);
  return r;
}

Response error_reply(std::string_view message, unsigned status) {
  boost::json::object o;
  o["status"] = "error";
  // Copies the text into the object; serializing later escapes quotes and control characters.
  o["message"] = message;
  return json_reply(o, status);
}

Response not_implemented() { return error_reply("Not implemented yet", 501); }

Response event_stream_reply(std::function<std::optional<std::string>(std::chrono::milliseconds)> next_event,
                            std::function<void()> on_end, std::chrono::milliseconds keepalive) {
  Response r;
  r.content_type = "text/event-stream";
  // An empty function here would make the server send an ordinary reply with an empty body.
  r.next_event = std::move(next_event);
  r.on_stream_end = std::move(on_end);
  r.keepalive = keepalive;
  return r;
}

}  // namespace http
