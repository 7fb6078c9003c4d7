// Reply records of MIDI input: the ports that can be listened to and one input
// message. An event also has a direct text form for the event stream, which
// writes each event by itself.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>

namespace records {

struct NativeMidiDevice {
  std::string id;
  std::string name;
  std::string manufacturer;
  bool is_connected = true;

  boost::json::object serialize() const;
  bool operator==(const NativeMidiDevice&) const = default;
};

struct NativeMidiEvent {
  std::string event_type;  // "note_on", "note_off" or "cc"
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  std::uint8_t channel = 0;  // 1..16
  std::string device_name;
  std::uint64_t timestamp_ms = 0;

  boost::json::object serialize() const;
  // The same compact text as writing serialize()'s value, without the tree.
  std::string to_json_text() const;
  bool operator==(const NativeMidiEvent&) const = default;
};

}  // namespace records
