#include "records/midi_replies.h"

#include "json/writer.h"

namespace records {

boost::json::object NativeMidiDevice::serialize() const {
  boost::json::object o;
  o.reserve(4);
  o.emplace("id", id);
  o.emplace("name", name);
  o.emplace("manufacturer", manufacturer);
  o.emplace("is_connected", is_connected);
  return o;
}

boost::json::object NativeMidiEvent::serialize() const {
  boost::json::object o;
  o.reserve(6);
  o.emplace("event_type", event_type);
  o.emplace("note", note);
  o.emplace("velocity", velocity);
  o.emplace("channel", channel);
  o.emplace("device_name", device_name);
  o.emplace("timestamp_ms", timestamp_ms);
  return o;
}

std::string NativeMidiEvent::to_json_text() const {
  json::Writer w(96 + device_name.size());
  w.begin_object();
  w.member("event_type", event_type);
  w.member("note", note);
  w.member("velocity", velocity);
  w.member("channel", channel);
  w.member("device_name", device_name);
  w.member("timestamp_ms", timestamp_ms);
  w.end_object();
  return w.take();
}

}  // namespace records
