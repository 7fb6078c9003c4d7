// Where MIDI input comes from: the system's ports (the ALSA sequencer through
// RtMidi) or, in tests, ports of our own that bytes are pushed into.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace native_midi {

struct FakeShared;

// One complete short message as the driver delivers it; called on the driver's thread.
using MessageCallback = std::function<void(const unsigned char* bytes, std::size_t len)>;

// An open input; destroying it closes the port and stops its callback.
class MidiConnection {
 public:
  virtual ~MidiConnection() = default;
};

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;
  // Input ports in enumeration order; nothing for a port whose name cannot be read.
  virtual std::vector<std::optional<std::string>> port_names() = 0;
  // Opens port `index` as the client `client_name`, its port named `port_name`;
  // timing clock, time code and active sensing never reach the callback. Nothing
  // when the port cannot be opened.
  virtual std::unique_ptr<MidiConnection> open(std::size_t index, const std::string& client_name,
                                               const std::string& port_name, MessageCallback cb) = 0;
};

// The system's MIDI inputs. Without a sequencer it lists no port, after one
// tagged start-up line; the library's own error output is kept quiet.
std::shared_ptr<MidiBackend> make_rtmidi_backend();

// Ports of our own: names as given (nothing = a name that cannot be read),
// bytes pushed from any thread reach every open connection of that port.
class FakeMidiBackend : public MidiBackend {
 public:
  explicit FakeMidiBackend(std::vector<std::optional<std::string>> names, std::vector<std::size_t> refusing = {});

  std::vector<std::optional<std::string>> port_names() override;
  std::unique_ptr<MidiConnection> open(std::size_t index, const std::string& client_name,
                                       const std::string& port_name, MessageCallback cb) override;

  // Delivers the bytes on the calling thread, as a driver would; false when the
  // port is not open. Timing clock (0xF8) and active sensing (0xFE) are dropped
  // here, as the real backend drops them.
  bool push(std::size_t index, const std::vector<unsigned char>& bytes);
  std::size_t open_count() const;
  // Client names of the connections opened so far, in opening order.
  std::vector<std::string> client_names() const;

 private:
  class Connection;
  std::vector<std::optional<std::string>> names_;
  std::vector<std::size_t> refusing_;
  std::shared_ptr<FakeShared> shared_;
};

}  // namespace native_midi
