/*
 * Stands in for real MIDI ports with an in-memory registry, so messages can be injected by hand.
 * Opening a port stores its callback under a fresh id, and push calls the callbacks stored for
 * that port directly on the caller's thread. Destroying a connection removes its entry. Backend
 * and connections share ownership of the registry, so a connection may outlive the backend that
 * made it.
 */
#include "native_midi/midi_backend.h"

#include <algorithm>
#include <map>
#include <shared_mutex>

namespace native_midi {

struct FakeShared {
  // Opening and closing take this exclusively, delivery and queries take it shared. A callback
  // runs with it held, so it must not open or close a connection.
  mutable std::shared_mutex mu;
  std::map<std::uint64_t, std::pair<std::size_t, MessageCallback>> open;  // by connection id
  // Ids are not reused after a close, so the map iterates in opening order.
  std::uint64_t next_id = 0;
  std::vector<std::string> client_names;
};

class FakeMidiBackend::Connection : public MidiConnection {
 public:
  Connection(std::shared_ptr<FakeShared> s, std::uint64_t id) : s_(std::move(s)), id_(id) {}
  ~Connection() override {
    std::unique_lock lock(s_->mu);
    s_->open.erase(id_);
  }

 private:
  std::shared_ptr<FakeShared> s_;
  std::uint64_t id_;
};

FakeMidiBackend::FakeMidiBackend(std::vector<std::optional<std::string>> names, std::vector<std::size_t> refusing)
    : names_(std::move(names)), refusing_(std::move(refusing)), shared_(std::make_shared<FakeShared>()) {}

std::vector<std::optional<std::string>> FakeMidiBackend::port_names() { return names_; }

std::unique_ptr<MidiConnection> FakeMidiBackend::open(std::size_t index, const std::string& client_name,
                                                      const std::string&, MessageCallback cb) {
  // An unknown index and a refused port both yield null and leave no trace in the registry or the
  // client names.
  if (index >= names_.size() || std::find(refusing_.begin(), refusing_.end(), index) != refusing_.end())
    return nullptr;
  std::unique_lock lock(shared_->mu);
  const auto id = shared_->next_id++;
  shared_->open.emplace(id, std::make_pair(index, std::move(cb)));
  shared_->client_names.push_back(client_name);
  return std::make_unique<Connection>(shared_, id);
}

bool FakeMidiBackend::push(std::size_t index, const std::vector<unsigned char>& bytes) {
  // Messages starting with these bytes reach no callback, yet report true even if nothing is open
  // on the port.
  if (!bytes.empty() && (bytes[0] == 0xF8 || bytes[0] == 0xFE || bytes[0] == 0xF1)) return true;
  // Shared: several driver threads deliver at once; closing waits for them.
  std::shared_lock lock(shared_->mu);
  bool any = false;
  for (const auto& [id, conn] : shared_->open) {
    if (conn.first != index) continue;
    conn.second(bytes.data(), bytes.size());
    any = true;
  }
  return any;
}

std::size_t FakeMidiBackend::open_count() const {
  std::shared_lock lock(shared_->mu);
  return shared_->open.size();
}

// Lists one name per successful open, in order; closing does not remove it.
std::vector<std::string> FakeMidiBackend::client_names() const {
  std::shared_lock lock(shared_->mu);
  return shared_->client_names;
}

}  // namespace native_midi
