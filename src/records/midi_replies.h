// Reply records of MIDI input: the ports that can be listened to, one input
// message, and the replies of the MIDI routes. An event also has a text form
// of its own for the event stream, which sends each event by itself.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace records {

struct NativeMidiDevice {
  std::string id;  // position in the enumeration, "0", "1", ...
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
  std::uint8_t channel = 1;  // 1..16
  std::string device_name;
  // The wall clock when the message arrived, as it read then: never later.
  // Events of one millisecond share a stamp; `seq` tells their order.
  std::uint64_t timestamp_ms = 0;
  // 1 for the first event of this run of the engine, one more for each next
  // (written last).
  std::uint64_t seq = 0;

  boost::json::object serialize() const;
  // The compact text of serialize()'s value.
  std::string to_json_text() const;
  bool operator==(const NativeMidiEvent&) const = default;
};

// GET /api/midi/devices: every input port and the filter in use.
struct MidiDevicesReply {
  std::vector<NativeMidiDevice> devices;
  std::string active_filter;

  boost::json::object serialize() const;
};

// POST /api/midi/select: how many ports the new filter opened.
struct MidiSelectReply {
  std::uint64_t connected_count = 0;
  std::string active_filter;

  boost::json::object serialize() const;
};

// GET /api/midi/poll: the queued events asked for, oldest first, and the
// cursor to ask with next time.
struct MidiPollReply {
  std::vector<NativeMidiEvent> events;
  std::uint64_t cursor = 0;

  boost::json::object serialize() const;
};

}  // namespace records
