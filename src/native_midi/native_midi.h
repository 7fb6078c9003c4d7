// MIDI input state: the last 100 events for polling, live subscribers for the
// event stream, and the device filter.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace native_midi {

struct NativeMidiEvent {
  std::string kind;  // "note_on", "note_off", "cc"
  std::uint8_t channel = 1;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::string device_name;
  std::uint64_t timestamp_ms = 0;
};

class NativeMidi {
 public:
  static constexpr std::size_t kQueueSize = 100;
  static constexpr std::size_t kChannelCapacity = 256;

  // Creates the state. Connecting to the system's MIDI input ports belongs to
  // the MIDI service; without it no event arrives.
  static std::shared_ptr<NativeMidi> create();

  // Appends to the queue (last 100 kept) and wakes the stream subscribers.
  void publish(const NativeMidiEvent& ev);
  std::vector<NativeMidiEvent> events_since(std::uint64_t since_ms) const;

  std::string device_filter() const;
  void set_device_filter(std::string filter);

 private:
  mutable std::mutex mu_;
  std::deque<NativeMidiEvent> queue_;
  std::string filter_ = "all";
};

}  // namespace native_midi
