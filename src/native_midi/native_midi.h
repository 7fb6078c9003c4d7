// The engine's MIDI input: every input port opened at start-up, each note and
// controller message decoded, the last 100 kept for polling and every one
// offered to the live subscribers of the event stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native_midi/midi_backend.h"
#include "records/midi_replies.h"

namespace native_midi {

// The events and ports are the reply records; their text is written there.
using records::NativeMidiDevice;
using records::NativeMidiEvent;

// The maker guessed from a port name.
std::string guess_manufacturer(std::string_view port_name);
// Whether port `index` named `name` matches a device filter.
bool filter_matches(std::string_view filter, std::size_t index, std::string_view name);
// One message decoded; nothing for messages that are not notes or controllers.
std::optional<NativeMidiEvent> decode_message(const unsigned char* bytes, std::size_t len);

// An event with its JSON text, encoded once for every stream.
struct Broadcast {
  NativeMidiEvent event;
  std::string json;
};

class BroadcastChannel;

// One live subscriber. It sees every event sent after it subscribed; one that
// falls more than 256 behind goes on from the oldest still held.
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<BroadcastChannel> ch);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  // The next event, or nothing when none arrives within `wait`.
  std::shared_ptr<const Broadcast> recv(std::chrono::milliseconds wait);

 private:
  std::shared_ptr<BroadcastChannel> ch_;
  std::uint64_t next_;
};

class BroadcastChannel {
 public:
  explicit BroadcastChannel(std::size_t capacity);
  // Dropped when nobody listens.
  void send(std::shared_ptr<const Broadcast> item);
  std::size_t receiver_count() const;

 private:
  friend class Receiver;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<const Broadcast>> ring_;
  std::uint64_t sent_ = 0;  // sequence number of the next item
  std::size_t receivers_ = 0;
};

// Milliseconds since 1970 (0 before it); the system's clock unless a test
// gives its own.
using WallClock = std::function<std::uint64_t()>;
std::uint64_t system_clock_ms();

// What one poll answers: the queued events it asked for, oldest first, and the
// cursor to ask with next time (the `seq` of the newest event received so far;
// 0 before the first).
struct Poll {
  std::vector<NativeMidiEvent> events;
  std::uint64_t cursor = 0;
};

class NativeMidi : public std::enable_shared_from_this<NativeMidi> {
 public:
  static constexpr std::size_t kQueueSize = 100;
  static constexpr std::size_t kChannelCapacity = 256;

  // Creates the state and opens every input port of the backend (the process's
  // default backend when none is given).
  static std::shared_ptr<NativeMidi> create(std::shared_ptr<MidiBackend> backend = nullptr, WallClock clock = nullptr);

  // Every input port, each guessed maker; connections and filter untouched.
  std::vector<NativeMidiDevice> list_devices() const;
  std::string selected_device() const;
  // Closes every open input, stores the filter, opens the matching ports and
  // answers how many opened.
  std::size_t connect(const std::string& filter);
  // Queued events stamped strictly after `since_ms`, oldest first.
  std::vector<NativeMidiEvent> events_since(std::uint64_t since_ms) const;
  // Queued events stamped after `since_ms` whose `seq` is above `after_seq`,
  // with the cursor for the next poll. A client that passes back the cursor
  // it got sees each event once: never again, and none that share a
  // millisecond with one it saw are skipped.
  Poll poll(std::uint64_t since_ms, std::uint64_t after_seq) const;
  std::unique_ptr<Receiver> subscribe() const;
  std::size_t subscriber_count() const { return channel_->receiver_count(); }

  // One message from port `device_name`, as a driver callback delivers it.
  void on_message(const std::string& device_name, const unsigned char* bytes, std::size_t len);

  NativeMidi(std::shared_ptr<MidiBackend> backend, WallClock clock);

 private:
  std::shared_ptr<MidiBackend> backend_;
  WallClock clock_;
  std::shared_ptr<BroadcastChannel> channel_;

  mutable std::mutex events_mu_;
  std::deque<NativeMidiEvent> recent_events_;
  std::uint64_t last_seq_ = 0;

  std::mutex connections_mu_;  // taken before filter_mu_
  std::vector<std::unique_ptr<MidiConnection>> connections_;

  mutable std::mutex filter_mu_;
  std::string device_filter_ = "all";
};

// The backend NativeMidi::create uses when given none: RtMidi unless a test
// engine installed its own before start-up.
void set_default_backend(std::shared_ptr<MidiBackend> backend);
std::shared_ptr<MidiBackend> default_backend();

}  // namespace native_midi
