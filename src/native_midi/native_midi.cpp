/*
 * Turns raw MIDI bytes from the backend's ports into events and hands them out in two ways.
 * connect() opens the matching ports; their callbacks run on_message(), which decodes a message,
 * stamps and numbers it, queues it for pollers and sends it to the broadcast ring. poll() reads
 * the queue, while each Receiver walks the ring at its own position. Queue and ring have separate
 * mutexes, so a receiver waiting for its next item holds up no poller.
 */
#include "native_midi/native_midi.h"

#include <algorithm>
#include <cctype>

namespace native_midi {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char of a non-ASCII name can hold.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Digits with one optional leading "+", within 64 bits.
std::optional<std::uint64_t> port_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently. With v at
    // 1844674407370955161 a 5 still fits and gives UINT64_MAX; a 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::mutex default_mu;
std::shared_ptr<MidiBackend> default_backend_override;

}  // namespace

std::uint64_t system_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A negative count cast to unsigned would read as a time far in the future.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string guess_manufacturer(std::string_view port_name) {
  static constexpr std::pair<const char*, const char*> kGuesses[] = {
      {"minilab", "Arturia"},  {"arturia", "Arturia"}, {"mpc", "MPC Hardware"},
      {"akai", "MPC Hardware"}, {"dsi", "Dave Smith Instruments"}, {"tetra", "Dave Smith Instruments"},
      {"moog", "Moog"},        {"network", "Apple Network MIDI"},
  };
  const std::string n = lower(port_name);
  // The first match wins, so "Network Moog" gives Moog. Needles must be lower case, since they are
  // sought in the lowered name.
  for (const auto& [needle, maker] : kGuesses)
    if (n.find(needle) != std::string::npos) return maker;
  return "Hardware MIDI";
}

bool filter_matches(std::string_view filter, std::size_t index, std::string_view name) {
  if (filter.empty() || filter == "all") return true;
  // A numeric filter is compared with the index alone: "2" picks the third port and is never
  // sought in the names.
  if (const auto n = port_number(filter)) return *n == index;
  return lower(name).find(lower(filter)) != std::string::npos;
}

std::optional<NativeMidiEvent> decode_message(const unsigned char* bytes, std::size_t len) {
  if (len < 3) return std::nullopt;
  const unsigned char s = bytes[0];
  NativeMidiEvent ev;
  // A note-on with velocity 0 is MIDI's other form of note-off: 90 3C 00 gives note_off for note
  // 60 on channel 1.
  if (s >= 0x90 && s <= 0x9F)
    ev.event_type = bytes[2] > 0 ? "note_on" : "note_off";
  else if (s >= 0x80 && s <= 0x8F)
    ev.event_type = "note_off";
  else if (s >= 0xB0 && s <= 0xBF)
    ev.event_type = "cc";
  else
    return std::nullopt;
  // For a cc these two fields hold the controller number and its value.
  ev.note = bytes[1];
  ev.velocity = bytes[2];
  ev.channel = static_cast<std::uint8_t>((s & 0x0F) + 1);
  return ev;
}

// ---- broadcast channel ----

BroadcastChannel::BroadcastChannel(std::size_t capacity) : ring_(capacity) {}

void BroadcastChannel::send(std::shared_ptr<const Broadcast> item) {
  {
    std::lock_guard lock(mu_);
    if (receivers_ == 0) return;
    // Item n lives in slot n % size, so with 256 slots item 256 replaces item 0. The capacity must
    // not be zero.
    ring_[sent_ % ring_.size()] = std::move(item);
    ++sent_;
  }
  // Every receiver keeps its own position, so all of them have to wake for one item.
  cv_.notify_all();
}

std::size_t BroadcastChannel::receiver_count() const {
  std::lock_guard lock(mu_);
  return receivers_;
}

Receiver::Receiver(std::shared_ptr<BroadcastChannel> ch) : ch_(std::move(ch)) {
  std::lock_guard lock(ch_->mu_);
  // Position and count change under the lock send() takes, so no item slips between subscribing
  // and being counted.
  next_ = ch_->sent_;
  ++ch_->receivers_;
}

Receiver::~Receiver() {
  std::lock_guard lock(ch_->mu_);
  --ch_->receivers_;
}

std::shared_ptr<const Broadcast> Receiver::recv(std::chrono::milliseconds wait) {
  std::unique_lock lock(ch_->mu_);
  if (!ch_->cv_.wait_for(lock, wait, [&] { return ch_->sent_ > next_; })) return nullptr;
  // Fallen behind: the oldest unread items were overwritten; go on from the oldest held.
  const std::uint64_t oldest = ch_->sent_ > ch_->ring_.size() ? ch_->sent_ - ch_->ring_.size() : 0;
  // With 300 sent and 256 slots the oldest held is 44; a receiver still at 10 jumps there and
  // loses 34 items.
  if (next_ < oldest) next_ = oldest;
  return ch_->ring_[next_++ % ch_->ring_.size()];
}

// ---- the service ----

NativeMidi::NativeMidi(std::shared_ptr<MidiBackend> backend, WallClock clock)
    : backend_(std::move(backend)),
      clock_(clock ? std::move(clock) : WallClock(&system_clock_ms)),
      channel_(std::make_shared<BroadcastChannel>(kChannelCapacity)) {}

std::shared_ptr<NativeMidi> NativeMidi::create(std::shared_ptr<MidiBackend> backend, WallClock clock) {
  auto midi = std::make_shared<NativeMidi>(backend ? std::move(backend) : default_backend(), std::move(clock));
  midi->connect("all");
  return midi;
}

std::vector<NativeMidiDevice> NativeMidi::list_devices() const {
  std::vector<NativeMidiDevice> out;
  const auto names = backend_->port_names();
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    NativeMidiDevice d;
    // The id is the port's index as text, so connect() given this id selects the same port.
    d.id = std::to_string(i);
    d.name = names[i] ? *names[i] : "MIDI Port " + std::to_string(i);
    d.manufacturer = guess_manufacturer(d.name);
    out.push_back(std::move(d));
  }
  return out;
}

std::string NativeMidi::selected_device() const {
  std::lock_guard lock(filter_mu_);
  return device_filter_;
}

std::size_t NativeMidi::connect(const std::string& filter) {
  std::lock_guard lock(connections_mu_);
  connections_.clear();
  {
    // Held for the assignment alone, so selected_device() need not wait while ports open.
    std::lock_guard flock(filter_mu_);
    device_filter_ = filter;
  }
  const auto names = backend_->port_names();
  std::size_t opened = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i] ? *names[i] : "Port " + std::to_string(i);
    if (!filter_matches(filter, i, name)) continue;
    // The raw `this` holds because connections_ is declared after the queue and channel the
    // callback uses, and so is destroyed before them.
    auto conn = backend_->open(i, "Tessaloop In " + std::to_string(i), name,
                               [this, name](const unsigned char* bytes, std::size_t len) { on_message(name, bytes, len); });
    if (!conn) continue;
    connections_.push_back(std::move(conn));
    ++opened;
  }
  return opened;
}

void NativeMidi::on_message(const std::string& device_name, const unsigned char* bytes, std::size_t len) {
  auto ev = decode_message(bytes, len);
  if (!ev) return;
  ev->device_name = device_name;
  auto item = std::make_shared<Broadcast>();
  {
    std::lock_guard lock(events_mu_);
    // The stamp is the clock as it reads: a burst never runs ahead of it. The
    // order, within one millisecond too, is the sequence number's.
    ev->timestamp_ms = clock_();
    ev->seq = ++last_seq_;
    if (recent_events_.size() >= kQueueSize) recent_events_.pop_front();
    recent_events_.push_back(*ev);
  }
  // Encoded once stamp and number are set, and before the event is moved away.
  item->json = ev->to_json_text();
  item->event = std::move(*ev);
  channel_->send(std::move(item));
}

// Sequence numbers start at 1, so 0 leaves none out.
std::vector<NativeMidiEvent> NativeMidi::events_since(std::uint64_t since_ms) const { return poll(since_ms, 0).events; }

Poll NativeMidi::poll(std::uint64_t since_ms, std::uint64_t after_seq) const {
  std::lock_guard lock(events_mu_);
  Poll out;
  // Read under the same lock as the queue, so no event can fall between the list and its cursor.
  out.cursor = last_seq_;
  for (const auto& e : recent_events_)
    if (e.timestamp_ms > since_ms && e.seq > after_seq) out.events.push_back(e);
  return out;
}

std::unique_ptr<Receiver> NativeMidi::subscribe() const { return std::make_unique<Receiver>(channel_); }

void set_default_backend(std::shared_ptr<MidiBackend> backend) {
  std::lock_guard lock(default_mu);
  default_backend_override = std::move(backend);
}

std::shared_ptr<MidiBackend> default_backend() {
  std::lock_guard lock(default_mu);
  // Without an override each call builds a new backend, which probes the sequencer again.
  if (default_backend_override) return default_backend_override;
  return make_rtmidi_backend();
}

}  // namespace native_midi
