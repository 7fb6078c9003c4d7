/*
 * Reads the system's MIDI inputs through RtMidi on the ALSA sequencer. One probe when the backend
 * is made decides whether it offers ports at all; after that, port_names() scans with a
 * short-lived client, and open() gives each connection a client of its own. Failures come back as
 * empty lists, missing names or null connections, not as exceptions.
 */
#include "native_midi/midi_backend.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace native_midi {

namespace {

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// Once an error callback is set, RtMidi reports errors to it instead of throwing or printing, so
// callers here must check results as well.
void quiet_rtmidi(RtMidiError::Type, const std::string&, void*) {}

// Whether the sequencer opens; ALSA's own messages stay quiet either way.
bool sequencer_available() {
  // Set before the open, whose failure ALSA would otherwise print itself.
  snd_lib_error_set_handler(&quiet_alsa);
  snd_seq_t* seq = nullptr;
  const int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0);
  if (rc < 0) {
    std::fprintf(stderr, "[midi] no ALSA sequencer (%s): no MIDI input\n", snd_strerror(rc));
    return false;
  }
  snd_seq_close(seq);
  return true;
}

std::unique_ptr<RtMidiIn> make_client(const std::string& name) {
  try {
    auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, name, 100);
    in->setErrorCallback(&quiet_rtmidi, nullptr);
    return in;
  } catch (const RtMidiError&) {
    return nullptr;
  }
}

class RtConnection : public MidiConnection {
 public:
  RtConnection(std::unique_ptr<RtMidiIn> in, MessageCallback cb) : in_(std::move(in)), cb_(std::move(cb)) {}
  ~RtConnection() override {
    try {
      // Done in the body because members die in reverse order: cb_ would be gone before in_
      // stopped calling it.
      in_->cancelCallback();
      in_->closePort();
    } catch (...) {
    }
  }
  // RtMidi takes a plain function and a user pointer; `self` is the connection given to
  // setCallback.
  static void on_message(double, std::vector<unsigned char>* msg, void* self) {
    if (!msg || msg->empty()) return;
    try {
      static_cast<RtConnection*>(self)->cb_(msg->data(), msg->size());
    } catch (...) {
      // Nothing may escape onto the driver's thread.
    }
  }
  RtMidiIn& in() { return *in_; }

 private:
  std::unique_ptr<RtMidiIn> in_;
  MessageCallback cb_;
};

class RtMidiBackend : public MidiBackend {
 public:
  explicit RtMidiBackend(bool available) : available_(available) {}

  std::vector<std::optional<std::string>> port_names() override {
    std::vector<std::optional<std::string>> out;
    if (!available_) return out;
    auto in = make_client("Tessaloop Scan");
    if (!in) return out;
    const unsigned n = in->getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      std::string name;
      try {
        name = in->getPortName(i);
      } catch (const RtMidiError&) {
      }
      // An unreadable port keeps its place, so that a position in the list stays the index open()
      // expects.
      if (name.empty())
        out.emplace_back(std::nullopt);
      else
        out.emplace_back(std::move(name));
    }
    return out;
  }

  std::unique_ptr<MidiConnection> open(std::size_t index, const std::string& client_name, const std::string& port_name,
                                       MessageCallback cb) override {
    if (!available_) return nullptr;
    auto in = make_client(client_name);
    if (!in) return nullptr;
    try {
      // sysex, timing (clock and time code), active sensing
      in->ignoreTypes(true, true, true);
      auto conn = std::make_unique<RtConnection>(std::move(in), std::move(cb));
      // Set before the port opens, so the first message already finds it. The pointer stays valid
      // when conn is returned, as only the unique_ptr moves.
      conn->in().setCallback(&RtConnection::on_message, conn.get());
      conn->in().openPort(static_cast<unsigned>(index), port_name);
      if (!conn->in().isPortOpen()) return nullptr;
      return conn;
    } catch (const RtMidiError&) {
      return nullptr;
    }
  }

 private:
  bool available_;
};

}  // namespace

std::shared_ptr<MidiBackend> make_rtmidi_backend() { return std::make_shared<RtMidiBackend>(sequencer_available()); }

}  // namespace native_midi
