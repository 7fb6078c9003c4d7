#include "native_midi/native_midi.h"

namespace native_midi {

std::shared_ptr<NativeMidi> NativeMidi::create() { return std::make_shared<NativeMidi>(); }

void NativeMidi::publish(const NativeMidiEvent& ev) {
  std::lock_guard lock(mu_);
  queue_.push_back(ev);
  while (queue_.size() > kQueueSize) queue_.pop_front();
}

std::vector<NativeMidiEvent> NativeMidi::events_since(std::uint64_t since_ms) const {
  std::lock_guard lock(mu_);
  std::vector<NativeMidiEvent> out;
  for (const auto& e : queue_)
    if (e.timestamp_ms > since_ms) out.push_back(e);
  return out;
}

std::string NativeMidi::device_filter() const {
  std::lock_guard lock(mu_);
  return filter_;
}

void NativeMidi::set_device_filter(std::string filter) {
  std::lock_guard lock(mu_);
  filter_ = std::move(filter);
}

}  // namespace native_midi
